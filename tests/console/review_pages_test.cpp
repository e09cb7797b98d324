// The review's pages: reports and print orientation by page, the registered customers'
// page only when switched on, the page in front at creation.
#include "console/review_pages.h"

#include <gtest/gtest.h>

#include "console/report_builder.h"

namespace orlo::console {
namespace {

TEST(ReviewPages, ReportsAndOrientationByPage) {
    using O = PageOrientation;
    struct Case {
        std::int32_t page;
        std::optional<std::int32_t> report;
        O orientation;
    };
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
    EXPECT_EQ(InitialReviewPage(7, false), 0) << "the customers' page is not there";
    EXPECT_EQ(InitialReviewPage(7, true), 7);
    EXPECT_EQ(InitialReviewPage(-1, true), 0);
}

}  // namespace
}  // namespace orlo::console
