// The review window's pages by index (what "ReviewDefaultPage" stores): which report a
// table page prints and exports, which pages are charts, how a page prints, which pages
// exist ("Registered customers" only while RegisteredCustomers is on), which comes to
// the front at creation, and the figures each table page shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/reports/review_figures.h"

namespace orlo::console {

enum ReviewPage : std::int32_t {
    kPageCompDaily = 0,
    kPageCompDetailed = 1,
    kPageCompChart = 2,
    kPageSalesDaily = 3,
    kPageSalesDetailed = 4,
    kPageSalesChart = 5,
    kPageOverview = 6,
    kPageRegisteredCustomers = 7,
};

enum class PageOrientation { kPortrait, kLandscape, kPrinters };

// The report number of a table page; none for a chart page or an unknown index.
std::optional<std::int32_t> ReportOfPage(std::int32_t page);
bool IsChartPage(std::int32_t page);
// Daily reviews and the overview print upright, the detailed ones across; charts in the
// printer's own orientation.
PageOrientation PrintOrientation(std::int32_t page);
std::string_view PageCaption(std::int32_t page);
std::int32_t ReviewPageCount(bool registeredCustomers);
// The figures of one refresh: the two daily reports' sums and averages, the overview's split.
struct ReviewFigureSet {
    DailyReviewFigures computers;
    DailyReviewFigures sales;
    OverviewFigures overview;
};

// What a table page shows beside its grid, in order: each figure's label and text (counts
// in decimal, money as MoneyText, time as SecondsToText). The detailed pages repeat their
// daily report's customers and sales; none for the charts and the registered customers.
std::vector<std::pair<std::string_view, std::string>> PageFigures(std::int32_t page,
                                                                  const ReviewFigureSet& figures);

// The page in front at creation: the stored index, the last page when none is stored,
// the first when the stored one does not exist.
std::int32_t InitialReviewPage(std::optional<std::int32_t> stored, bool registeredCustomers);

}  // namespace orlo::console
