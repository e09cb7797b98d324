/*
 * Walks the days of the span and the ascending report rows side by side, so a day without a row
 * still yields a bar and a line point.
 */
#include "console/reports/review_chart.h"

#include "platform/qt/date_time_text.h"

namespace orlo::console {

// The second modulo keeps days before day 0 in range: day -1 gives -1, then 6, a Friday.
bool IsWeekend(std::int32_t day) {
    // Day 0, 1899-12-30, was a Saturday.
    const std::int32_t weekday = ((day % 7) + 7) % 7;  // 0 Saturday, 1 Sunday
    return weekday <= 1;
}

ReviewChart DailyChart(std::int32_t firstDay, std::int32_t lastDay,
                       std::span<const DailyAmount> rows, common::Money averageSales) {
    ReviewChart chart;
    // Moves forward only, across the days.
    std::size_t at = 0;
    for (std::int32_t day = firstDay; day <= lastDay; ++day) {
        while (at < rows.size() && rows[at].day < day) ++at;
        ChartBar bar;
        bar.label = platform::ShortDateText(day);
        if (at < rows.size() && rows[at].day == day) {
            bar.value = rows[at].sales.ToDouble();
            if (IsWeekend(day)) bar.colour = ChartColour::kFuchsia;
        }
        chart.bars.push_back(std::move(bar));
        chart.line.push_back(averageSales.ToDouble());
    }
    return chart;
}

}  // namespace orlo::console
