/*
 * Defines the review's queries as constant tables and turns an open query's rows into display
 * texts. ReportQueryOf and BillItemsQuery hand out a definition; the caller opens its SQL, and
 * ReadReportSource then walks the rows, looking up each visible field by name and passing it
 * through its handler if it has one. A field table and its SQL therefore belong together: a
 * visible field's name must be a column of the result.
 */
#include "console/reports/report_queries.h"

#include <array>
#include <cmath>
#include <stdexcept>

#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "platform/qt/date_time_text.h"

namespace orlo::console {
namespace {

// Dates in the locale's short date format, date-times followed by its long time.
std::string DateText(engine::TField& field, const common::ConsoleSettings&) {
    // floor drops the time of day, so 45000.75 is shown as day 45000; a NULL date gives an empty
    // text.
    return field.IsNull() ? std::string() : platform::ShortDateText(std::floor(field.GetAsFloat()));
}

std::string DateTimeText(engine::TField& field, const common::ConsoleSettings&) {
    return field.IsNull() ? std::string() : ReportDateTimeText(field.GetAsFloat());
}

constexpr auto kLeft = ReportAlignment::kLeft;
constexpr auto kRight = ReportAlignment::kRight;

constexpr std::string_view kSpanAndUser =
    "LOGOUT>=:DATEFROM and LOGOUT<:DATETO and (:USERNAME='*' or USERNAME=:USERNAME)";

const ReportField kCompDailyFields[] = {
    {"DDATE", "Date", 10, kLeft, DateText},
    {"TCOUNT", "Customers", 10, kRight},
    {"SSALES", "Sales", 14, kRight, gettextasprice},
    {"STIME", "Total time", 15, kRight, gettextasminutes},
    {"APRICE", "Avg. price", 10, kRight, gettextasprice},
    {"ATIME", "Avg. time", 10, kRight, gettextasminutes},
};

// TID is hidden, which leaves eight visible columns, exactly kReportMaxColumns.
const ReportField kCompDetailedFields[] = {
    {"TID", "TID", 10, kRight, nullptr, false},
    {"USERNAME", "User name", 16, kLeft},
    {"COMPUTER", "Computer", 15, kLeft},
    {"LOGIN", "Login", 19, kLeft, DateTimeText},
    {"LOGOUT", "Logout", 19, kLeft, DateTimeText},
    {"DURATION", "Time", 10, kRight, gettextasminutes},
    {"PRICE", "Price", 14, kRight, gettextasprice},
    {"DISCOUNT", "Dis.", 10, kRight},
    {"NOTE", "Note", 40, kLeft},
};

// SSALES and APRICE work on whole bills: the inner select first sums each bill's items, so two
// bills of 10 and 20 on one day give 30 and an average of 15, however many items they hold. Bills
// without items drop out in the join.
const ReportField kSalesDailyFields[] = {
    {"DDATE", "Date", 10, kLeft, DateText},
    {"TCOUNT", "Customers", 10, kRight},
    {"SSALES", "Sales", 14, kRight, gettextasprice},
    {"APRICE", "Avg. price", 14, kRight, gettextasprice},
};

// BILLNO is hidden but still read by Figures for the list of bills. The left outer join keeps a
// bill without items, its PRICE then being NULL.
const ReportField kSalesDetailedFields[] = {
    {"BILLNO", "BILLNO", 10, kRight, nullptr, false},
    {"BILLNAME", "Bill no.", 20, kLeft},
    {"USERNAME", "User name", 16, kLeft},
    {"PTIME", "Time", 19, kLeft, DateTimeText},
    {"PRICE", "Total", 14, kRight, gettextasprice},
};

const ReportField kBillItemFields[] = {
    {"ITEM", "Item", 40, kLeft},
    {"PRICE", "Price/unit", 14, kRight, gettextasprice},
    {"NUMBER", "Number", 10, kRight},
    {"TOTAL", "Price", 14, kRight, gettextasprice},
    {"VAT", "VAT", 10, kRight, gettextasvat},
};

// ITEMTYPE isn't shown, yet the query sorts by it first and Figures passes it on to SumOverview.
const ReportField kOverviewFields[] = {
    {"ITEMTYPE", "ITEMTYPE", 10, kRight, nullptr, false},
    {"ITEM", "Item", 40, kLeft, gettextasitem},
    {"AMOUNT", "Amount", 10, kRight},
    {"PRICE", "Price", 14, kRight, gettextasprice},
};

const ReportField kRegCustomersFields[] = {
    {"CUSTOMERNAME", "Customer's name", 40, kLeft},
    {"COMPUTER", "Computer", 15, kLeft},
    {"LOGIN", "Login", 19, kLeft, DateTimeText},
    {"LOGOUT", "Logout", 19, kLeft, DateTimeText},
    {"DURATION", "Time", 10, kRight, gettextasminutes},
    {"PRICE", "Price", 14, kRight, gettextasprice},
};

// Indexed by report number, so the order must match ReportNumber. The span is half-open: a LOGOUT
// or PTIME equal to DATETO is left out, so adjoining spans don't count a row twice. USERNAME set
// to '*' makes the user test true for every row. The overview joins two selects: items of a type
// other than 1 are grouped by type and name, while type 1 becomes a single row with ITEM 'c'. No
// item falls in both, so union all counts nothing twice.
const std::array<ReportQuery, 6> kReports = {{
    {"qcompdaily", "Computers - Daily review",
     "select\n"
     " cast(LOGOUT as DATE) as DDATE,\n"
     " count(DDATE) as TCOUNT,\n"
     " sum(PRICE) as SSALES,\n"
     " sum(DURATION) as STIME,\n"
     " avg(PRICE) as APRICE,\n"
     " avg(DURATION) as ATIME\n"
     "from TRANSACTION\n"
     "where LOGOUT>=:DATEFROM and LOGOUT<:DATETO and (:USERNAME='*' or USERNAME=:USERNAME)\n"
     "group by DDATE\n"
     "order by DDATE",
     kCompDailyFields},
    {"qcompdetailed", "Computers - Detailed review",
     "select *\n"
     "from TRANSACTION\n"
     "where LOGOUT>=:DATEFROM and LOGOUT<:DATETO and (:USERNAME='*' or USERNAME=:USERNAME)\n"
     "order by TID",
     kCompDetailedFields},
    {"qsalesdaily", "Sales - Daily review",
     "select\n"
     " cast(B.PTIME as DATE) as DDATE,\n"
     " count(DDATE) as TCOUNT,\n"
     " sum(I.TOTAL) as SSALES,\n"
     " avg(I.TOTAL) as APRICE\n"
     "from\n"
     " BILL B,\n"
     " (select BILLNO, sum(PRICE*NUMBER) as TOTAL from BILLITEM where BILLNO>0 group by BILLNO) I\n"
     "where BILLNO>0 and PTIME>=:DATEFROM and PTIME<:DATETO and (:USERNAME='*' or "
     "USERNAME=:USERNAME) and I.BILLNO=B.BILLNO\n"
     "group by DDATE\n"
     "order by DDATE",
     kSalesDailyFields},
    {"qsalesdetailed", "Sales - Detailed review",
     "select B.BILLNO, B.BILLNAME, B.USERNAME, B.PTIME, sum(I.PRICE*I.NUMBER) as PRICE\n"
     "from BILL B left outer join BILLITEM I on B.BILLNO=I.BILLNO\n"
     "where B.BILLNO>0 and B.PTIME>=:DATEFROM and B.PTIME<:DATETO and (:USERNAME='*' or "
     "B.USERNAME=:USERNAME)\n"
     "group by B.BILLNO, B.BILLNAME, B.USERNAME, B.PTIME\n"
     "order by B.BILLNO",
     kSalesDetailedFields},
    {"qoverview", "Overview",
     "select I.ITEMTYPE, I.ITEM, sum(I.NUMBER) as AMOUNT, sum(I.PRICE*I.NUMBER) as PRICE\n"
     "from BILL B join BILLITEM I on B.BILLNO=I.BILLNO\n"
     "where B.BILLNO>0 and B.PTIME>=:DATEFROM and B.PTIME<:DATETO and (:USERNAME='*' or "
     "B.USERNAME=:USERNAME) and I.ITEMTYPE<>1\n"
     "group by I.ITEMTYPE, I.ITEM\n"
     "union all\n"
     "select I.ITEMTYPE, 'c' as ITEM, sum(I.NUMBER) as AMOUNT, sum(I.PRICE*I.NUMBER) as PRICE\n"
     "from BILL B join BILLITEM I on B.BILLNO=I.BILLNO\n"
     "where B.BILLNO>0 and B.PTIME>=:DATEFROM and B.PTIME<:DATETO and (:USERNAME='*' or "
     "B.USERNAME=:USERNAME) and I.ITEMTYPE=1\n"
     "group by I.ITEMTYPE\n"
     "order by ITEMTYPE, ITEM",
     kOverviewFields},
    {"qregcustomers", "Registered customers",
     "select *\n"
     "from TRANSACTION\n"
     "where LOGOUT>=:DATEFROM and LOGOUT<:DATETO and (:USERNAME='*' or USERNAME=:USERNAME)\n"
     "order by CUSTOMERNAME, TID",
     kRegCustomersFields},
}};

// Takes BILLNO alone, with no span or user, and stays out of kReports because it has no report
// number.
const ReportQuery kBillItems = {"qsalesdetailed2", "Items:",
                                "select ITEM, PRICE, NUMBER, (PRICE*NUMBER) as TOTAL, VAT\n"
                                "from BILLITEM\n"
                                "where BILLNO=:BILLNO",
                                kBillItemFields};

}  // namespace

std::string ReportDateTimeText(double moment) {
    return platform::ShortDateText(moment) + " " + platform::LongTimeText(moment);
}

const ReportQuery& ReportQueryOf(std::int32_t report) {
    if (report < 0 || report >= static_cast<std::int32_t>(kReports.size())) {
        throw std::out_of_range("no report " + std::to_string(report));
    }
    return kReports[static_cast<std::size_t>(report)];
}

const ReportQuery& BillItemsQuery() {
    return kBillItems;
}

std::string ReportUserParameter(std::string_view userText) {
    // Only the exact text *All* becomes the wildcard; other texts, an empty one included, pass
    // unchanged and are compared with USERNAME.
    return userText == "*All*" ? std::string("*") : std::string(userText);
}

ReportSource ReadReportSource(engine::TZEMQuery& query, const ReportQuery& definition,
                              const common::ConsoleSettings& settings) {
    ReportSource source;
    source.caption = definition.caption;
    // Cells, source.fields and source.columns all follow this one list of visible fields, which
    // keeps them in step.
    std::vector<const ReportField*> shown;
    for (const ReportField& field : definition.fields) {
        if (!field.visible) continue;
        shown.push_back(&field);
        source.fields.emplace_back(field.name);
        // The extra character keeps a full cell apart from the next: a field of width 10 gets 11.
        source.columns.push_back({std::string(field.label), field.width + 1, field.alignment});
    }
    // First starts the read at the top wherever the cursor stood, and the loop leaves it at the
    // end, so a second reader must call First again. Without rows the caption and columns are
    // still filled.
    for (query.First(); !query.Eof(); query.Next()) {
        std::vector<std::string>& row = source.rows.emplace_back();
        for (const ReportField* field : shown) {
            engine::TField& value = query.FieldByName(std::string(field->name));
            row.push_back(field->handler != nullptr ? field->handler(value, settings)
                                                    : value.GetAsString());
        }
    }
    return source;
}

}  // namespace orlo::console
