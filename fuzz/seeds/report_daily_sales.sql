select
 cast(B.PTIME as DATE) as DDATE,
 count(DDATE) as TCOUNT,
 sum(I.TOTAL) as SSALES,
 avg(I.TOTAL) as APRICE
from
 BILL B,
 (select BILLNO, sum(PRICE*NUMBER) as TOTAL from BILLITEM where BILLNO>0 group by BILLNO) I
where BILLNO>0 and PTIME>=:DATEFROM and PTIME<:DATETO and (:USERNAME='*' or USERNAME=:USERNAME) and I.BILLNO=B.BILLNO
group by DDATE
order by DDATE
