/*
 * Adds up report rows in a single pass and derives the averages only from the finished sums.
 */
#include "console/reports/review_figures.h"

namespace orlo::console {

DailyReviewFigures SumDailyReview(std::span<const DailyReviewRow> rows) {
    DailyReviewFigures figures;
    for (const DailyReviewRow& row : rows) {
        ++figures.days;
        figures.customers += row.customers;
        figures.sales += row.sales;
        figures.seconds += row.seconds;
    }
    // A customer sum other than 0 needs at least one row, so days is not 0 here either.
    if (figures.customers != 0) {
        figures.averageCustomers = figures.customers / figures.days;
        figures.averageSales = figures.sales / figures.days;
        figures.averagePrice = figures.sales / figures.customers;
        figures.averageSeconds = figures.seconds / figures.customers;
    }
    return figures;
}

OverviewFigures SumOverview(std::span<const OverviewRow> rows) {
    OverviewFigures figures;
    // The conditional picks the sum itself, by reference; an item type other than 1 counts as
    // goods.
    for (const OverviewRow& row : rows)
        (row.itemType == 1 ? figures.computers : figures.goods) += row.price;
    return figures;
}

}  // namespace orlo::console
