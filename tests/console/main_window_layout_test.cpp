// Figures of the main window: column widths worked out by hand and filling any width,
// the wait animation's frame order, and the texts of computer rows in each state.
#include "console/commands/main_window_layout.h"

#include <gtest/gtest.h>

#include <numeric>

#include "console/sessions/sessions.h"
#include "platform/os/user_locale.h"
#include "tests/console/session_rig.h"

namespace orlo::console {
namespace {

TEST(MainWindowLayout, ColumnWidths) {
    // 800 / 9 - 1 = 87; 87 + 87 * (6, 1, -1, -1, -3, -3, 2, -1, -3) / 10 truncated sums to
    // 758, so column 0 takes the 42 pixels left.
    const std::array<std::int32_t, 9> expected{181, 95, 79, 79, 61, 61, 104, 79, 61};
    EXPECT_EQ(ComputerColumnWidths(800), expected);
    for (std::int32_t width : {0, 9, 100, 641, 1920, 3841}) {
        const auto widths = ComputerColumnWidths(width);
        EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0), width) << width;
    }
}

TEST(MainWindowLayout, WaitFramesRunForthAndBack) {
    std::vector<std::int32_t> shown;
    std::int32_t counter = 0;
    for (int i = 0; i < 9; ++i) {
        shown.push_back(std::abs(counter));
        counter = NextWaitFrame(counter, 4);
    }
    EXPECT_EQ(shown, (std::vector<std::int32_t>{0, 1, 2, 3, 2, 1, 0, 1, 2}));
}

TEST(MainWindowLayout, ComputerRowTexts) {
    platform::SetUserLocale("en_US");
    test::SessionRig rig;
    Sessions& sessions = rig.sessions;
    SavedComputerState running;
    running.login = 46000.5;  // noon
    running.pages_mono = 3;
    running.correction_color = 2;
    tcomputer& pc = sessions.RestoreComputer("PC1", running);
    pc.evaluation = running.login + 65 * test::kMinute;
    const auto texts = ComputerRowTexts(pc, sessions);
    EXPECT_EQ(texts[0], "PC1");
    EXPECT_EQ(texts[1], "Offline");
    EXPECT_EQ(texts[2], "12:00:00");
    EXPECT_EQ(texts[3], "");
    EXPECT_EQ(texts[4], "01:05");
    EXPECT_EQ(texts[8], "5");
    const auto idle = ComputerRowTexts(sessions.RestoreComputer("PC2", {}), sessions);
    EXPECT_EQ(idle[2], "");
    EXPECT_EQ(idle[6], "") << "no session: no price";
    EXPECT_EQ(idle[8], "0");
}

}  // namespace
}  // namespace orlo::console
