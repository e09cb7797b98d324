// The figures the review shows beside its reports, from the rows of the report queries:
// sums over the rows of a daily report (one row per day with data) and their averages,
// and the overview's split into computer time (item type 1) and other goods. Money is
// summed exactly; average sales and price are rounded to the nearest ten-thousandth,
// halves to even; average customers and seconds drop the remainder; every average is 0
// when there are no customers. A NULL amount (a cancelled bill) arrives as 0.
#pragma once

#include <cstdint>
#include <span>

#include "common/money.h"

namespace orlo::console {

struct DailyReviewRow {
    std::int64_t customers = 0;
    common::Money sales;
    std::int64_t seconds = 0;  // computers only
};

struct DailyReviewFigures {
    std::int64_t days = 0;
    std::int64_t customers = 0;
    common::Money sales;
    std::int64_t seconds = 0;
    std::int64_t averageCustomers = 0;
    common::Money averageSales;
    common::Money averagePrice;
    std::int64_t averageSeconds = 0;
};

DailyReviewFigures SumDailyReview(std::span<const DailyReviewRow> rows);

struct OverviewRow {
    std::int32_t itemType = 0;
    common::Money price;
};

struct OverviewFigures {
    common::Money computers;
    common::Money goods;
};

OverviewFigures SumOverview(std::span<const OverviewRow> rows);

}  // namespace orlo::console
