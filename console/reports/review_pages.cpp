/*
 * Maps a page index of the review window to its report, orientation, caption and figures. The
 * functions keep no state: the page count depends only on the registered customers switch, and the
 * starting page is checked against that count. PageFigures formats sums that were computed
 * beforehand and adds up only the overview's total itself.
 */
#include "console/reports/review_pages.h"

#include <array>

#include "common/display_texts.h"
#include "console/reports/report_builder.h"

namespace orlo::console {
namespace {

// Indexed by the ReviewPage value, so the order here must follow that enum and a new page needs
// its caption at the same position.
constexpr std::array<std::string_view, 8> kCaptions = {"Computers - Daily review",
                                                       "Computers - Detailed review",
                                                       "Computers - Chart",
                                                       "Sales - Daily review",
                                                       "Sales - Detailed review",
                                                       "Sales - Chart",
                                                       "Overview",
                                                       "Registered customers"};

}  // namespace

// Chart pages fall to the default together with unknown indexes, so a caller has to handle the
// empty result before it prints or exports.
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
        default:
            return std::nullopt;
    }
}

bool IsChartPage(std::int32_t page) {
    return page == kPageCompChart || page == kPageSalesChart;
}

PageOrientation PrintOrientation(std::int32_t page) {
    if (IsChartPage(page)) return PageOrientation::kPrinters;
    return page == kPageCompDetailed || page == kPageSalesDetailed ||
                   page == kPageRegisteredCustomers
               ? PageOrientation::kLandscape
               : PageOrientation::kPortrait;
}

// An index outside the table gives an empty caption instead of a read past the array.
std::string_view PageCaption(std::int32_t page) {
    return page >= 0 && page < static_cast<std::int32_t>(kCaptions.size()) ? kCaptions[page]
                                                                           : std::string_view();
}

// The optional page is the last one, so its index 7 is also the number of pages without it: 7 when
// off, 8 when on.
std::int32_t ReviewPageCount(bool registeredCustomers) {
    return registeredCustomers ? kPageRegisteredCustomers + 1 : kPageRegisteredCustomers;
}

// With registered customers on and nothing stored, the result is 8 - 1 = 7. A stored 7 with them
// off fails 7 < 7 and gives 0.
std::int32_t InitialReviewPage(std::optional<std::int32_t> stored, bool registeredCustomers) {
    const std::int32_t count = ReviewPageCount(registeredCustomers);
    if (!stored) return count - 1;
    return *stored >= 0 && *stored < count ? *stored : 0;
}

// The labels are views of string literals and stay valid after the return; the texts are owned by
// the result.
std::vector<std::pair<std::string_view, std::string>> PageFigures(std::int32_t page,
                                                                  const ReviewFigureSet& figures) {
    const auto totals = [](const DailyReviewFigures& daily) {
        return std::vector<std::pair<std::string_view, std::string>>{
            {"Total customers:", std::to_string(daily.customers)},
            {"Total sales:", common::MoneyText(daily.sales)}};
    };
    // Extends the list from totals, so a daily page begins with the same two figures as its
    // detailed page.
    const auto averages = [&totals](const DailyReviewFigures& daily) {
        auto shown = totals(daily);
        shown.insert(shown.end(), {{"Avg. customers:", std::to_string(daily.averageCustomers)},
                                   {"Avg. sales:", common::MoneyText(daily.averageSales)},
                                   {"Avg. price:", common::MoneyText(daily.averagePrice)}});
        return shown;
    };
    switch (page) {
        case kPageCompDaily: {
            auto shown = averages(figures.computers);
            // Only the computer page adds a time; the 64-bit average is narrowed to 32 bits for
            // SecondsToText.
            shown.emplace_back(
                "Avg. time:",
                common::SecondsToText(static_cast<std::int32_t>(figures.computers.averageSeconds)));
            return shown;
        }
        case kPageCompDetailed:
            return totals(figures.computers);
        case kPageSalesDaily:
            return averages(figures.sales);
        case kPageSalesDetailed:
            return totals(figures.sales);
        // OverviewFigures holds just the two parts, so the total is their sum, formed before it is
        // turned into text.
        case kPageOverview:
            return {{"Computers:", common::MoneyText(figures.overview.computers)},
                    {"Total sales:",
                     common::MoneyText(figures.overview.computers + figures.overview.goods)},
                    {"Other goods:", common::MoneyText(figures.overview.goods)}};
        default:
            return {};
    }
}

}  // namespace orlo::console
