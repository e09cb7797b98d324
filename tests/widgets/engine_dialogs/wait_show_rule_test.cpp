// The wait window's showing rule on an injected clock: due once per start 500 ms after it,
// then only for an unfinished operation at most half done; abort held until a new start.
#include "widgets/engine_dialogs/wait_show_rule.h"

#include <gtest/gtest.h>

#include <vector>

namespace orlo::widgets {
namespace {

TEST(WaitShowRule, ShowsOnlySlowOperationsBeforeTheirMiddle) {
    struct Step {
        int atMs;      // clock time of the step
        int percent;   // progress reported (-1: none)
        bool finish;   // the operation ends here
        bool restart;  // Start again (a restore from background mode)
        bool due;      // what Due answers
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"done within 500 ms",
         {{100, 40, false, false, false},
          {499, 90, true, false, false},
          {800, -1, false, false, false}}},
        {"slow and below half",
         {{499, 10, false, false, false},
          {500, 30, false, false, true},
          {900, 40, false, false, false}}},
        {"exactly half at 500 ms", {{500, 50, false, false, true}}},
        {"past half at 500 ms never shows",
         {{500, 51, false, false, false}, {5000, 52, false, false, false}}},
        {"finished before the timer",
         {{200, 10, true, false, false}, {600, 10, false, false, false}}},
        {"a restart waits another 500 ms",
         {{600, 20, false, false, true},
          {1000, 30, false, true, false},
          {1499, 30, false, false, false},
          {1500, 30, false, false, true}}},
        {"a restart keeps the progress",
         {{300, 70, false, true, false}, {800, -1, false, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::chrono::steady_clock::time_point now{};
        const auto start = now;
        TWaitShowRule rule([&] { return now; });
        rule.Start();
        for (const Step& step : c.steps) {
            now = start + std::chrono::milliseconds(step.atMs);
            if (step.restart) rule.Start();
            if (step.percent >= 0) rule.SetProgress(step.percent);
            if (step.finish) rule.Finish();
            EXPECT_EQ(rule.Due(), step.due) << "at " << step.atMs << " ms";
        }
    }
}

TEST(WaitShowRule, AbortHoldsUntilTheNextStart) {
    std::chrono::steady_clock::time_point now{};
    TWaitShowRule rule([&] { return now; });
    rule.Start();
    EXPECT_FALSE(rule.Aborted());
    rule.Abort();
    EXPECT_TRUE(rule.Aborted());
    rule.SetProgress(10);
    EXPECT_TRUE(rule.Aborted());
    rule.Start();
    EXPECT_FALSE(rule.Aborted());
}

}  // namespace
}  // namespace orlo::widgets
