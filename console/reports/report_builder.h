// BuildReport: one review page as a text, CSV or HTML document, from the rows of its
// report query as display texts and the review's figures, with the page's totals rows.
// Reports: 0 computers by day, 1 computers one by one, 2 sales by day, 3 sales bill by
// bill, 4 overview, 5 registered customers. Formats: text, CSV, HTML documents and Excel
// sheets (files only). A file is replaced as a whole (written beside it, renamed over
// it), its folder made when missing, so a failure leaves the old file.
// BuildReport never throws: every failure is the result false.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/money.h"
#include "console/reports/report_document.h"
#include "console/reports/review_figures.h"

namespace orlo::console {

enum ReportNumber : std::int32_t {
    kReportComputersDaily = 0,
    kReportComputersDetailed = 1,
    kReportSalesDaily = 2,
    kReportSalesDetailed = 3,
    kReportOverview = 4,
    kReportRegisteredCustomers = 5,
};

// A report's query: the page caption, the visible fields (names and columns) and the
// rows' display texts, one per visible field.
struct ReportSource {
    std::string caption;
    std::vector<std::string> fields;
    std::vector<ReportColumn> columns;
    std::vector<std::vector<std::string>> rows;
};

// What the totals rows show, as the review computes it.
struct ReportFigures {
    DailyReviewFigures daily;     // reports 0 and 2
    common::Money detailedTotal;  // reports 1 and 3: the sum of PRICE
    OverviewFigures overview;     // report 4
};

inline constexpr std::size_t kReportMaxColumns = 8;

// The totals rows of a report, their cells placed by field name (a field the report does
// not show is left out).
std::vector<std::vector<std::string>> ReportTotalsRows(std::int32_t report,
                                                       std::span<const std::string> fields,
                                                       const ReportFigures& figures);

// The document of a report in a text format (text, CSV, HTML), into `result` when given
// and, with a file name, into that file; an Excel sheet into the file (no result).
bool BuildReport(const ReportHeading& heading, std::int32_t report, const ReportSource& source,
                 const ReportFigures& figures, ReportFormat format, ReportMode mode,
                 const std::string& fileName, std::string* result);

}  // namespace orlo::console
