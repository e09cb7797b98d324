// The review's pages: reports and print orientation by page, the registered customers'
// page only when switched on, the page in front at creation, the figures of each page.
#include "console/reports/review_pages.h"

#include <gtest/gtest.h>

#include "common/display_texts.h"
#include "console/reports/report_builder.h"
#include "platform/os/user_locale.h"

namespace orlo::console {
namespace {

// Chart pages are the rows with kPrinters: they have no report, and the loop takes that
// orientation as the expected answer of IsChartPage, so a new chart page needs kPrinters in its
// row.
TEST(ReviewPages, ReportsAndOrientationByPage) {
    using O = PageOrientation;
    struct Case {
        std::int32_t page;
        std::optional<std::int32_t> report;
        O orientation;
    };
    // The last row, page 8, is one past the highest index, 7; it must give no report, portrait and
    // an empty caption.
    const Case cases[] = {
        {kPageCompDaily, kReportComputersDaily, O::kPortrait},
        {kPageCompDetailed, kReportComputersDetailed, O::kLandscape},
        {kPageCompChart, std::nullopt, O::kPrinters},
        {kPageSalesDaily, kReportSalesDaily, O::kPortrait},
        {kPageSalesDetailed, kReportSalesDetailed, O::kLandscape},
        {kPageSalesChart, std::nullopt, O::kPrinters},
        {kPageOverview, kReportOverview, O::kPortrait},
        {kPageRegisteredCustomers, kReportRegisteredCustomers, O::kLandscape},
        {8, std::nullopt, O::kPortrait},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(ReportOfPage(c.page), c.report);
        EXPECT_EQ(PrintOrientation(c.page), c.orientation);
        EXPECT_EQ(IsChartPage(c.page), c.orientation == O::kPrinters);
    }
    EXPECT_EQ(PageCaption(kPageSalesChart), "Sales - Chart");
    EXPECT_EQ(PageCaption(8), "");
}

TEST(ReviewPages, PageInFrontAtCreation) {
    EXPECT_EQ(ReviewPageCount(false), 7);
    EXPECT_EQ(ReviewPageCount(true), 8);
    EXPECT_EQ(InitialReviewPage(std::nullopt, false), kPageOverview) << "the last page";
    EXPECT_EQ(InitialReviewPage(std::nullopt, true), kPageRegisteredCustomers);
    EXPECT_EQ(InitialReviewPage(3, false), 3);
    // Index 7 is valid only while there are eight pages. An index out of range, too high or
    // negative, leads to page 0, whereas a missing one leads to the last page.
    EXPECT_EQ(InitialReviewPage(7, false), 0) << "the customers' page is not there";
    EXPECT_EQ(InitialReviewPage(7, true), 7);
    EXPECT_EQ(InitialReviewPage(-1, true), 0);
}

TEST(ReviewPages, FiguresBesideEachTablePage) {
    platform::SetUserLocale("en_US");
    using common::Money;
    // Two days add up to 3 customers, 40 in money and 5400 seconds, which gives 40 / 2 = 20 per
    // day, 40 / 3 = 13.3333 per customer and 5400 / 3 = 1800 seconds each.
    const std::vector<DailyReviewRow> computers = {{2, Money::FromUnits(30), 3600},
                                                   {1, Money::FromUnits(10), 1800}};
    // A single day, so the daily averages equal the totals and the price is 45 / 3 = 15. The sales
    // page has no average time.
    const std::vector<DailyReviewRow> sales = {{3, Money::FromUnits(45), 0}};
    const ReviewFigureSet figures{SumDailyReview(computers),
                                  SumDailyReview(sales),
                                  {Money::FromUnits(40), Money::FromUnits(5)}};
    using Shown = std::vector<std::pair<std::string_view, std::string>>;
    // Expected amounts go through MoneyText as well, so the table checks which amount is shown and
    // not how it is written.
    const auto money = [](std::int64_t units) {
        return common::MoneyText(Money::FromUnits(units));
    };
    const struct {
        std::int32_t page;
        Shown shown;
    } pages[] = {
        {kPageCompDaily,
         {{"Total customers:", "3"},
          {"Total sales:", money(40)},
          {"Avg. customers:", "1"},  // 3 customers over 2 days, remainder dropped
          {"Avg. sales:", money(20)},
          {"Avg. price:", common::MoneyText(Money::FromDouble(13.3333))},
          {"Avg. time:", common::SecondsToText(1800)}}},
        {kPageCompDetailed, {{"Total customers:", "3"}, {"Total sales:", money(40)}}},
        {kPageCompChart, {}},
        {kPageSalesDaily,
         {{"Total customers:", "3"},
          {"Total sales:", money(45)},
          {"Avg. customers:", "3"},
          {"Avg. sales:", money(45)},
          {"Avg. price:", money(15)}}},
        {kPageSalesDetailed, {{"Total customers:", "3"}, {"Total sales:", money(45)}}},
        {kPageOverview,
         {{"Computers:", money(40)}, {"Total sales:", money(45)}, {"Other goods:", money(5)}}},
        {kPageRegisteredCustomers, {}},
    };
    // Whole lists are compared, so the labels, their order and their number count too; the chart
    // and customers' pages must give an empty list.
    for (const auto& page : pages)
        EXPECT_EQ(PageFigures(page.page, figures), page.shown) << page.page;
    platform::SetUserLocale(platform::UserLocaleFromEnvironment());
}

}  // namespace
}  // namespace orlo::console
