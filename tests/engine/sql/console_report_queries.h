// The console's report queries with their named parameters (:DATEFROM, :DATETO, :USERNAME),
// each beside SQLite's equivalent over the same rows kept as text dates (?1 from, ?2 to,
// ?3 user), and the detail query of a bill's items. Shared by the report test and the
// year-of-data benchmark.
#pragma once

namespace orlo::engine::testing {

// Pairs one report with two texts that must stay equivalent: a change to a condition, grouping or
// order in one has to be made in the other, or rows compared between them stop matching. Result
// columns correspond by position, since the SQLite texts drop most of the aliases.
struct ConsoleReport {
    const char* name;
    // Uses the engine's own dialect: a select-list alias may be used again inside the same list,
    // as in count(DDATE), and TRANSACTION stands unquoted. :USERNAME occurs at least twice in each
    // text, once tested against '*' and once against the column, so one value has to reach every
    // occurrence.
    const char* engine;
    // SQLite cannot refer to an alias within the same select list, so date(...) is written out
    // again inside count, and TRANSACTION, a keyword there, is quoted. Numbered parameters let one
    // bound value serve every place it appears. Dates compare as text, which follows time order
    // only while all values share the ISO layout: '2026-11-30 23:59:59' is below '2026-12-01'.
    const char* sqlite;  // ?1 from, ?2 to, ?3 user
};

// The date range includes its start and excludes its end, so November runs from the 1st to
// December 1st. User '*' lets all rows through, also those with a NULL USERNAME, which no named
// user matches. A bill without items is missing from "daily sales" but kept by the outer join of
// "bills one by one", with a NULL sum. "overview" folds ITEMTYPE 1 into one row named 'c'; its
// halves exclude each other, so union all counts nothing twice. Reports with select * need the
// same column order in both databases.
inline constexpr ConsoleReport kConsoleReports[] = {
    {"daily sessions",
     "select\n cast(LOGOUT as DATE) as DDATE,\n count(DDATE) as TCOUNT,\n sum(PRICE) as SSALES,\n"
     " sum(DURATION) as STIME,\n avg(PRICE) as APRICE,\n avg(DURATION) as ATIME\n"
     "from TRANSACTION\n"
     "where LOGOUT>=:DATEFROM and LOGOUT<:DATETO and (:USERNAME='*' or USERNAME=:USERNAME)\n"
     "group by DDATE\norder by DDATE",
     "select date(LOGOUT) as DDATE, count(date(LOGOUT)), sum(PRICE), sum(DURATION), avg(PRICE), "
     "avg(DURATION) from \"TRANSACTION\" where LOGOUT>=?1 and LOGOUT<?2 and (?3='*' or "
     "USERNAME=?3) group by DDATE order by DDATE"},
    {"sessions one by one",
     "select *\nfrom TRANSACTION\n"
     "where LOGOUT>=:DATEFROM and LOGOUT<:DATETO and (:USERNAME='*' or USERNAME=:USERNAME)\n"
     "order by TID",
     "select * from \"TRANSACTION\" where LOGOUT>=?1 and LOGOUT<?2 and (?3='*' or USERNAME=?3) "
     "order by TID"},
    {"daily sales",
     "select\n cast(B.PTIME as DATE) as DDATE,\n count(DDATE) as TCOUNT,\n"
     " sum(I.TOTAL) as SSALES,\n avg(I.TOTAL) as APRICE\nfrom\n BILL B,\n"
     " (select BILLNO, sum(PRICE*NUMBER) as TOTAL from BILLITEM where BILLNO>0 group by BILLNO) I"
     "\nwhere BILLNO>0 and PTIME>=:DATEFROM and PTIME<:DATETO and (:USERNAME='*' or "
     "USERNAME=:USERNAME) and I.BILLNO=B.BILLNO\ngroup by DDATE\norder by DDATE",
     "select date(B.PTIME) as DDATE, count(date(B.PTIME)), sum(I.TOTAL), avg(I.TOTAL) from BILL "
     "B, (select BILLNO, sum(PRICE*NUMBER) as TOTAL from BILLITEM where BILLNO>0 group by "
     "BILLNO) I where B.BILLNO>0 and PTIME>=?1 and PTIME<?2 and (?3='*' or USERNAME=?3) and "
     "I.BILLNO=B.BILLNO group by DDATE order by DDATE"},
    {"bills one by one",
     "select B.BILLNO, B.BILLNAME, B.USERNAME, B.PTIME, sum(I.PRICE*I.NUMBER) as PRICE\n"
     "from BILL B left outer join BILLITEM I on B.BILLNO=I.BILLNO\n"
     "where B.BILLNO>0 and B.PTIME>=:DATEFROM and B.PTIME<:DATETO and (:USERNAME='*' or "
     "B.USERNAME=:USERNAME)\ngroup by B.BILLNO, B.BILLNAME, B.USERNAME, B.PTIME\n"
     "order by B.BILLNO",
     "select B.BILLNO, B.BILLNAME, B.USERNAME, B.PTIME, sum(I.PRICE*I.NUMBER) from BILL B left "
     "outer join BILLITEM I on B.BILLNO=I.BILLNO where B.BILLNO>0 and B.PTIME>=?1 and "
     "B.PTIME<?2 and (?3='*' or B.USERNAME=?3) group by B.BILLNO, B.BILLNAME, B.USERNAME, "
     "B.PTIME order by B.BILLNO"},
    {"overview",
     "select I.ITEMTYPE, I.ITEM, sum(I.NUMBER) as AMOUNT, sum(I.PRICE*I.NUMBER) as PRICE\n"
     "from BILL B join BILLITEM I on B.BILLNO=I.BILLNO\n"
     "where B.BILLNO>0 and B.PTIME>=:DATEFROM and B.PTIME<:DATETO and (:USERNAME='*' or "
     "B.USERNAME=:USERNAME) and I.ITEMTYPE<>1\ngroup by I.ITEMTYPE, I.ITEM\nunion all\n"
     "select I.ITEMTYPE, 'c' as ITEM, sum(I.NUMBER) as AMOUNT, sum(I.PRICE*I.NUMBER) as PRICE\n"
     "from BILL B join BILLITEM I on B.BILLNO=I.BILLNO\n"
     "where B.BILLNO>0 and B.PTIME>=:DATEFROM and B.PTIME<:DATETO and (:USERNAME='*' or "
     "B.USERNAME=:USERNAME) and I.ITEMTYPE=1\ngroup by I.ITEMTYPE\norder by ITEMTYPE, ITEM",
     "select I.ITEMTYPE, I.ITEM as ITEM, sum(I.NUMBER), sum(I.PRICE*I.NUMBER) from BILL B join "
     "BILLITEM I on B.BILLNO=I.BILLNO where B.BILLNO>0 and B.PTIME>=?1 and B.PTIME<?2 and "
     "(?3='*' or B.USERNAME=?3) and I.ITEMTYPE<>1 group by I.ITEMTYPE, I.ITEM union all select "
     "I.ITEMTYPE, 'c', sum(I.NUMBER), sum(I.PRICE*I.NUMBER) from BILL B join BILLITEM I on "
     "B.BILLNO=I.BILLNO where B.BILLNO>0 and B.PTIME>=?1 and B.PTIME<?2 and (?3='*' or "
     "B.USERNAME=?3) and I.ITEMTYPE=1 group by I.ITEMTYPE order by 1, 2"},
    {"registered customers",
     "select *\nfrom TRANSACTION\n"
     "where LOGOUT>=:DATEFROM and LOGOUT<:DATETO and (:USERNAME='*' or USERNAME=:USERNAME)\n"
     "order by CUSTOMERNAME, TID",
     "select * from \"TRANSACTION\" where LOGOUT>=?1 and LOGOUT<?2 and (?3='*' or USERNAME=?3) "
     "order by CUSTOMERNAME, TID"},
};

// SQLite's tables for those queries: date-times as ISO texts.
inline constexpr const char* kConsoleSqliteSchema =
    "CREATE TABLE \"TRANSACTION\" (TID INTEGER, USERNAME TEXT, COMPUTER TEXT, LOGIN TEXT, "
    "LOGOUT TEXT, DURATION INTEGER, PRICE REAL, DISCOUNT REAL, NOTE TEXT, BILLNO INTEGER, "
    "CUSTOMERNAME TEXT);"
    "CREATE TABLE BILL (BILLNO INTEGER, BILLNAME TEXT, USERNAME TEXT, PTIME TEXT, VAT INTEGER, "
    "VAT1 REAL, VAT2 REAL, RATE REAL, CURRENCY2 TEXT);"
    "CREATE TABLE BILLITEM (BILLNO INTEGER, ITEM TEXT, ITEMTYPE INTEGER, REFNR INTEGER, "
    "NUMBER INTEGER, PRICE REAL, VAT INTEGER)";

// The items of a bill, as the detail query shows them beside its master, and SQLite's form.
inline constexpr const char* kBillItemsQuery =
    "select ITEM, PRICE, NUMBER, (PRICE*NUMBER) as TOTAL, VAT\nfrom BILLITEM\n"
    "where BILLNO=:BILLNO";
// ?1 is the bill number, and the five columns match the engine's by position: PRICE 1.5 with
// NUMBER 3 gives 4.5 in the fourth. Neither text has an ORDER BY, so the statements themselves
// promise no row order.
inline constexpr const char* kBillItemsSqlite =
    "select ITEM, PRICE, NUMBER, PRICE*NUMBER, VAT from BILLITEM where BILLNO=?1";

}  // namespace orlo::engine::testing
