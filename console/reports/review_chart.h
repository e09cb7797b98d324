// The review's two charts of daily takings as data: one bar per calendar day of the span
// (both ends included, ascending), the day's sales from its daily report row or 0 when it
// has none; bars of Saturdays and Sundays with data are fuchsia, all others red; each
// bar labelled with the day's short date; beside them a flat blue line at the average
// sales per day with data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/money.h"

namespace orlo::console {

enum class ChartColour { kRed, kFuchsia, kBlue };

// A daily report's row: the day (whole days since 1899-12-30) and its sales.
struct DailyAmount {
    std::int32_t day = 0;
    common::Money sales;
};

struct ChartBar {
    double value = 0;  // money units
    ChartColour colour = ChartColour::kRed;
    std::string label;
};

struct ReviewChart {
    std::vector<ChartBar> bars;
    std::vector<double> line;  // one point per bar, under the same label
    ChartColour lineColour = ChartColour::kBlue;
};

bool IsWeekend(std::int32_t day);

// Rows ascending by day, as the daily reports order them; rows outside the span are passed over.
ReviewChart DailyChart(std::int32_t firstDay, std::int32_t lastDay,
                       std::span<const DailyAmount> rows, common::Money averageSales);

}  // namespace orlo::console
