// The review's report queries: their SQL texts with the parameters DATEFROM (inclusive),
// DATETO (exclusive) and USERNAME (one operator, or "*" for all), and their fields as
// the grids and reports show them: label, display width in characters, alignment
// (numbers right, texts and dates left), display handler, hidden or not.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/data/display_handlers.h"
#include "console/reports/report_builder.h"

namespace orlo::engine {
class TZEMQuery;
}

namespace orlo::console {

struct ReportField {
    std::string_view name;
    std::string_view label;
    std::int32_t width = 10;
    ReportAlignment alignment = ReportAlignment::kLeft;
    DisplayHandler handler = nullptr;  // none: the field's own text
    bool visible = true;
};

struct ReportQuery {
    std::string_view name;
    std::string_view caption;  // the review page's
    std::string_view sql;
    std::span<const ReportField> fields;
};

// A moment as the reports show date-times: the locale's short date and long time.
std::string ReportDateTimeText(double moment);

// The query of a report number (kReportComputersDaily ... kReportRegisteredCustomers).
const ReportQuery& ReportQueryOf(std::int32_t report);
// The items of one bill (BILLNO), shown under the bills of the sales detailed review.
const ReportQuery& BillItemsQuery();

// The parameter USERNAME takes for the review's user text.
std::string ReportUserParameter(std::string_view userText);

// The rows of an open query as the report's cells: its visible fields in order, each
// through its display handler or as the field's own text.
ReportSource ReadReportSource(engine::TZEMQuery& query, const ReportQuery& definition,
                              const common::ConsoleSettings& settings);

}  // namespace orlo::console
