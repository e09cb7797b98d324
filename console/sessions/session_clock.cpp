/*
 * Gives local time as a day count and detects a set wall clock. The watch takes its baseline at
 * construction and each Tick replaces it, so a jump is reported once and the caller must apply it
 * then.
 */
#include "console/sessions/session_clock.h"

#include <time.h>

#include <cmath>
#include <cstdlib>

namespace orlo::console {
namespace {

constexpr double kUnixEpochDay = 25569;  // 1970-01-01 in days since 1899-12-30

}  // namespace

common::DateTime LocalDateTime(std::int64_t unix_milliseconds) {
    // Keeps the remainder in 0 to 999 before 1970 too: -1 gives 999 and the whole second -1.
    const std::int64_t milliseconds = (unix_milliseconds % 1000 + 1000) % 1000;
    const time_t whole = static_cast<time_t>((unix_milliseconds - milliseconds) / 1000);
    tm local{};
    localtime_r(&whole, &local);
    const double seconds =
        static_cast<double>(whole + local.tm_gmtoff) + static_cast<double>(milliseconds) / 1000.0;
    return kUnixEpochDay + seconds / common::kSecondsPerDay;
}

common::DateTime SystemSessionClock::Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return LocalDateTime(static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

std::int64_t SystemSessionClock::MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

ClockJumpWatch::ClockJumpWatch(SessionClock& clock)
    : clock_(clock), wall_(clock.Now()), monotonic_(clock.MonotonicMilliseconds()) {}

std::optional<common::DateTime> ClockJumpWatch::Tick() {
    const common::DateTime wall = clock_.Now();
    const std::int64_t monotonic = clock_.MonotonicMilliseconds();
    // In whole milliseconds, so that the 2 s bound is exact.
    const std::int64_t wall_step_ms =
        std::llround((wall - wall_) * common::kSecondsPerDay * 1000.0);
    const std::int64_t jump_ms = wall_step_ms - (monotonic - monotonic_);
    // The baseline moves on without a jump too, so small differences don't add up: two of 1.5 s
    // stay unreported.
    wall_ = wall;
    monotonic_ = monotonic;
    // Setting the clock an hour ahead within a 1 s tick gives 3601000 - 1000 = 3600000 ms, about
    // 0.0417 days.
    if (std::llabs(jump_ms) <= kJumpMilliseconds) return std::nullopt;
    return static_cast<double>(jump_ms) / (common::kSecondsPerDay * 1000.0);
}

}  // namespace orlo::console
