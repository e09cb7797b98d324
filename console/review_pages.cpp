/*
 * Answers questions about a review page from its index alone: its report, whether it is a chart,
 * its orientation and its caption. It also works out how many pages exist and which one opens
 * first, the second resting on the first.
 */
#include "console/review_pages.h"

#include <array>

#include "console/report_builder.h"

namespace orlo::console {
namespace {

// The position is the page index, so the order must match the ReviewPage values.
constexpr std::array<std::string_view, 8> kCaptions = {"Computers - Daily review",
                                                       "Computers - Detailed review",
                                                       "Computers - Chart",
                                                       "Sales - Daily review",
                                                       "Sales - Detailed review",
                                                       "Sales - Chart",
                                                       "Overview",
                                                       "Registered customers"};

}  // namespace

std::optional<std::int32_t> ReportOfPage(std::int32_t page) {
    switch (page) {
        case kPageCompDaily:
            return kReportComputersDaily;
        case kPageCompDetailed:
            return kReportComputersDetailed;
        case kPageSalesDaily:
            return kReportSalesDaily;
        case kPageSalesDetailed:
            return kReportSalesDetailed;
        case kPageOverview:
            return kReportOverview;
        case kPageRegisteredCustomers:
            return kReportRegisteredCustomers;
        // Charts have no report number and end here, as does an index that is not a page.
        default:
            return std::nullopt;
    }
}

bool IsChartPage(std::int32_t page) {
    return page == kPageCompChart || page == kPageSalesChart;
}

PageOrientation PrintOrientation(std::int32_t page) {
    // Charts are settled first; of the remaining indexes, those not named below, unknown ones
    // included, print upright.
    if (IsChartPage(page)) return PageOrientation::kPrinters;
    return page == kPageCompDetailed || page == kPageSalesDetailed ||
                   page == kPageRegisteredCustomers
               ? PageOrientation::kLandscape
               : PageOrientation::kPortrait;
}

std::string_view PageCaption(std::int32_t page) {
    return page >= 0 && page < static_cast<std::int32_t>(kCaptions.size()) ? kCaptions[page]
                                                                           : std::string_view();
}

// Works because the optional page has the highest index.
std::int32_t ReviewPageCount(bool registeredCustomers) {
    return registeredCustomers ? kPageRegisteredCustomers + 1 : kPageRegisteredCustomers;
}

// The stored index may come from a time when the optional page was shown: 7 is kept while the
// count is 8, but becomes 0 when it is 7.
std::int32_t InitialReviewPage(std::optional<std::int32_t> stored, bool registeredCustomers) {
    const std::int32_t count = ReviewPageCount(registeredCustomers);
    if (!stored) return count - 1;
    return *stored >= 0 && *stored < count ? *stored : 0;
}

}  // namespace orlo::console
