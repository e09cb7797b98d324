// A report of the review run afresh on a private query of the console's database, so the
// review's own queries and grids stay as they are: its cells, and the figures of its
// totals rows computed from the same rows as the review computes them.
#pragma once

#include <cstdint>
#include <string>

#include "common/console_settings.h"
#include "common/date_time.h"
#include "console/reports/report_builder.h"
#include "console/reports/review_chart.h"

namespace orlo::console {

struct ReportSpan {
    std::string userText;   // an operator's name or "*All*"
    common::DateTime from;  // inclusive
    common::DateTime to;    // exclusive
};

struct ReportRun {
    ReportSource source;
    ReportFigures figures;
    std::vector<DailyAmount> days;    // daily reports: each row's day and sales, for the charts
    std::vector<std::int32_t> bills;  // sales detailed: each row's BILLNO
};

// The heading of a review report: the title, the user text, the span's ends as the rows
// show date-times, and the system code page the text is written in.
ReportHeading ReviewHeading(const std::string& title, const ReportSpan& span);

// Raises what the engine raises.
ReportRun RunReport(std::int32_t report, const ReportSpan& span,
                    const common::ConsoleSettings& settings);

// The items of one bill as the review shows them under the sales detailed review.
// Raises what the engine raises.
ReportSource RunBillItems(std::int32_t billNo, const common::ConsoleSettings& settings);

// BuildReport of a report run afresh; false on any failure, the query's included.
bool ExportReport(const ReportHeading& heading, std::int32_t report, const ReportSpan& span,
                  const common::ConsoleSettings& settings, ReportFormat format, ReportMode mode,
                  const std::string& fileName, std::string* result);

}  // namespace orlo::console
