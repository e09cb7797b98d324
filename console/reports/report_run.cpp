/*
 * Runs a report's query and gathers what a document or the review needs from it. RunReport reads
 * the open query twice: ReadReportSource takes the cells as display texts, then Figures takes the
 * totals from the field values. ExportReport passes both on to BuildReport and turns standard
 * exceptions into false, while RunBillItems reads the display texts alone.
 */
#include "console/reports/report_run.h"

#include <exception>
#include <vector>

#include "console/data/data_module.h"
#include "console/data/sql_value.h"
#include "console/reports/report_queries.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "platform/os/code_page.h"

namespace orlo::console {
namespace {

std::int64_t IntegerOf(engine::TZEMQuery& query, const char* name) {
    engine::TField& field = query.FieldByName(name);
    return field.IsNull() ? 0 : field.GetAsLargeInt();
}

// A NULL amount (a cancelled bill's, a bill without items) counts 0.
common::Money MoneyOf(engine::TZEMQuery& query, const char* name) {
    engine::TField& field = query.FieldByName(name);
    return field.IsNull() ? common::Money() : common::Money::FromDouble(field.GetAsFloat());
}

// Reads field values rather than display texts, and so reaches the hidden BILLNO and ITEMTYPE too.
// Besides the returned figures it fills run.bills or run.days in row order. Three bills with PRICE
// 10, NULL and 5 give a detailedTotal of 15 and three entries in run.bills.
ReportFigures Figures(std::int32_t report, engine::TZEMQuery& query, ReportRun& run) {
    ReportFigures figures;
    std::vector<DailyReviewRow> days;
    std::vector<OverviewRow> overview;
    // ReadReportSource left the cursor at the end; without First no row would be counted.
    for (query.First(); !query.Eof(); query.Next()) {
        switch (report) {
            case kReportComputersDaily:
                days.push_back({IntegerOf(query, "TCOUNT"), MoneyOf(query, "SSALES"),
                                IntegerOf(query, "STIME")});
                break;
            case kReportSalesDaily:
                // The daily sales query has no STIME, so the time is given as 0.
                days.push_back({IntegerOf(query, "TCOUNT"), MoneyOf(query, "SSALES"), 0});
                break;
            case kReportSalesDetailed:
                run.bills.push_back(static_cast<std::int32_t>(IntegerOf(query, "BILLNO")));
                figures.detailedTotal += MoneyOf(query, "PRICE");
                break;
            case kReportComputersDetailed:
                figures.detailedTotal += MoneyOf(query, "PRICE");
                break;
            case kReportOverview:
                overview.push_back({static_cast<std::int32_t>(IntegerOf(query, "ITEMTYPE")),
                                    MoneyOf(query, "PRICE")});
                break;
            default:
                break;
        }
        if (report == kReportComputersDaily || report == kReportSalesDaily) {
            // The cast cuts DDATE to its whole day number.
            run.days.push_back({static_cast<std::int32_t>(query.FieldByName("DDATE").GetAsFloat()),
                                MoneyOf(query, "SSALES")});
        }
    }
    // Both sums run for any report; where the loop collected no rows for one, it gets an empty
    // vector.
    figures.daily = SumDailyReview(days);
    figures.overview = SumOverview(overview);
    return figures;
}

}  // namespace

ReportHeading ReviewHeading(const std::string& title, const ReportSpan& span) {
    // Labels and values pair up by position, and the HTML heading names its inputs by the same
    // positions.
    return {title,
            {"User name:", "Time from:", "Time to:"},
            {span.userText, ReportDateTimeText(span.from), ReportDateTimeText(span.to)},
            platform::SystemCodePage()};
}

ReportRun RunReport(std::int32_t report, const ReportSpan& span,
                    const common::ConsoleSettings& settings) {
    const ReportQuery& definition = ReportQueryOf(report);
    engine::TZEMQuery query;
    query.SetDatabaseName(std::string(Tdata::kDatabaseName));
    query.SetSQL(std::string(definition.sql));
    // The names must match those in the SQL, and the values must be set before Open runs it.
    BindParams(query, {{"DATEFROM", SqlDateTime(span.from)},
                       {"DATETO", SqlDateTime(span.to)},
                       {"USERNAME", SqlText(ReportUserParameter(span.userText))}});
    query.Open();
    ReportRun run;
    run.source = ReadReportSource(query, definition, settings);
    run.figures = Figures(report, query, run);
    query.Close();
    return run;
}

ReportSource RunBillItems(std::int32_t billNo, const common::ConsoleSettings& settings) {
    engine::TZEMQuery query;
    query.SetDatabaseName(std::string(Tdata::kDatabaseName));
    query.SetSQL(std::string(BillItemsQuery().sql));
    BindParams(query, {{"BILLNO", SqlInt(billNo)}});
    query.Open();
    ReportSource source = ReadReportSource(query, BillItemsQuery(), settings);
    query.Close();
    return source;
}

bool ExportReport(const ReportHeading& heading, std::int32_t report, const ReportSpan& span,
                  const common::ConsoleSettings& settings, ReportFormat format, ReportMode mode,
                  const std::string& fileName, std::string* result) {
    try {
        const ReportRun run = RunReport(report, span, settings);
        return BuildReport(heading, report, run.source, run.figures, format, mode, fileName,
                           result);
    } catch (const std::exception&) {
        // Reached for an unknown report number too, as ReportQueryOf throws std::out_of_range.
        return false;
    }
}

}  // namespace orlo::console
