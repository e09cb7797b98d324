select
 cast(LOGOUT as DATE) as DDATE,
 count(DDATE) as TCOUNT,
 sum(PRICE) as SSALES,
 sum(DURATION) as STIME,
 avg(PRICE) as APRICE,
 avg(DURATION) as ATIME
from TRANSACTION
where LOGOUT>='2026-12-01' and LOGOUT<'2026-12-08' and ('*'='*' or USERNAME='ann')
group by DDATE
order by DDATE
