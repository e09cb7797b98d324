select *
from TRANSACTION
where LOGOUT>=:DATEFROM and LOGOUT<:DATETO and (:USERNAME='*' or USERNAME=:USERNAME)
order by CUSTOMERNAME, TID;
select distinct USERNAME from BILL order by USERNAME
