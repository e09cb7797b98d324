#include "console/sessions/session_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "session_fakes.h"

namespace orlo::console {
namespace {

// Each tick moves the wall clock and the monotonic clock by their own steps;
// a difference of more than 2 s is the jump, measured to the millisecond.
TEST(ClockJumpWatch, ReportsOnlyStepsTheMonotonicClockDidNotMake) {
    const struct {
        const char* what;
        double wall_seconds;
        std::int64_t monotonic_ms;
        double jump_seconds;  // 0: none
    } kTicks[] = {
        {"a regular second", 1, 1000, 0},
        {"a late tick", 5, 5000, 0},
        {"drift of 2 s is no jump", 3, 1000, 0},
        {"set back an hour", 1 - 3600, 1000, -3600},
        {"daylight saving begins", 3601, 1000, 3600},
        {"set forward 2.5 s", 3.5, 1000, 2.5},
        {"a stalled wall clock over 3 s", 0, 3000, -3},
    };
    test::FakeClock clock;
    ClockJumpWatch watch(clock);
    for (const auto& tick : kTicks) {
        SCOPED_TRACE(tick.what);
        clock.wall += tick.wall_seconds * test::kSecond;
        clock.monotonic += tick.monotonic_ms;
        const std::optional<common::DateTime> jump = watch.Tick();
        ASSERT_EQ(jump.has_value(), tick.jump_seconds != 0);
        if (jump) {
            EXPECT_NEAR(*jump / test::kSecond, tick.jump_seconds, 0.001);
        }
    }
}

TEST(SystemSessionClock, TellsLocalTimeAndRunsForward) {
    SystemSessionClock clock;
    const std::int64_t before = clock.MonotonicMilliseconds();
    const common::DateTime now = clock.Now();
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    const double seconds_of_day = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    const double fraction = now - std::floor(now);
    EXPECT_NEAR(fraction * common::kSecondsPerDay, seconds_of_day, 2.0);
    EXPECT_GE(clock.MonotonicMilliseconds(), before);
}

}  // namespace
}  // namespace orlo::console
