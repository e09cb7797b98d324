#include "console/config/config_live_table.h"

#include <gtest/gtest.h>

namespace orlo::console {
namespace {

// What the discount grid takes as typed: a percentage from 0 to 100; the card types'
// money column any amount.
TEST(LiveCells, TypedPercentagesStayWithinTheWholePrice) {
    struct Case {
        LiveCellKind kind;
        const char* text;
        bool taken;
    } cases[] = {
        {LiveCellKind::kPercent, "0", true},
        {LiveCellKind::kPercent, "12,5", true},
        {LiveCellKind::kPercent, "100", true},
        {LiveCellKind::kPercent, "100.0001", false},
        {LiveCellKind::kPercent, "-0.0001", false},
        {LiveCellKind::kPercent, "-922337203685477", false},
        {LiveCellKind::kMoney, "-5", true},
        {LiveCellKind::kMoney, "922337203685477", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseLiveCell(c.kind, c.text).has_value(), c.taken);
    }
}

}  // namespace
}  // namespace orlo::console
