select ITEM, ABBREV from PRICELIST where [ORDER]<>1 and VAT<=2 or ITEM||ABBREV = :"a b" or 1E+5 > 2.5E-3;
select ?, ? from BILL
