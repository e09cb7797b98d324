#include "console/sessions/session_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "common/billable_minutes.h"
#include "console/data/console_config.h"
#include "console/sessions/sessions.h"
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
        clock.Advance(static_cast<double>(tick.monotonic_ms) / 1000);
        clock.SetBy(tick.wall_seconds - static_cast<double>(tick.monotonic_ms) / 1000);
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

// The local time of Europe/Prague as the system converts it (TZ set in this process),
// at a moment the test moves; the monotonic clock runs with the real time.
class PragueClock final : public SessionClock {
  public:
    PragueClock() {
        if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
        setenv("TZ", "Europe/Prague", 1);
        tzset();
    }
    ~PragueClock() override {
        if (saved_tz_) {
            setenv("TZ", saved_tz_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    common::DateTime Now() override { return LocalDateTime(utc_ms); }
    std::int64_t MonotonicMilliseconds() override { return utc_ms; }

    std::int64_t utc_ms = 0;

  private:
    std::optional<std::string> saved_tz_;
};

constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kSpring2026 = 1774746000'000;  // 2026-03-29 01:00 UTC: 02:00 -> 03:00
constexpr std::int64_t kAutumn2026 = 1792890000'000;  // 2026-10-25 01:00 UTC: 03:00 -> 02:00

// Sessions across a daylight-saving change, with no clock tick of the main window in
// between: every reading of the time checks the clock first, so a session tick or a
// logout in the first second after the change sees the login moved with it.
TEST(SessionsAcrossDaylightSaving, ElapsedTimeIsTheRealTime) {
    struct Case {
        const char* shows;
        std::int64_t change;
        std::int64_t login_before;  // minutes before the change
        bool time_limit;            // a 60-minute limit, else a logout 0.5 s after the change
    };
    const Case cases[] = {
        {"spring: a 60-minute limit", kSpring2026, 20, true},
        {"autumn: a 60-minute limit", kAutumn2026, 20, true},
        {"spring: a logout just after the change", kSpring2026, 90, false},
        {"autumn: a logout just after the change", kAutumn2026, 90, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        PragueClock clock;
        ASSERT_NE(std::llround((LocalDateTime(c.change) - LocalDateTime(c.change - 1)) * 24), 0)
            << "no time zone data for Europe/Prague";
        const std::int64_t login = c.change - c.login_before * kMinuteMs;
        clock.utc_ms = login - 1000;
        const ConsoleConfig config = DefaultConsoleConfig();
        test::RecordingSender sender;
        test::FakeBillDesk bills;
        test::MemoryRows rows;
        test::CountingView view;
        Sessions sessions(config, {clock, sender, bills, rows, view});
        test::RecordingConnection connection;
        tcomputer& computer = sessions.RegisterComputer(connection, "PC1", "");
        clock.utc_ms = login;
        sessions.LoginComputer(
            computer,
            {.limit_kind = static_cast<std::uint8_t>(c.time_limit ? kTimeLimit : kNoLimit),
             .limit_value = common::Money::FromUnits(60)},
            0);
        if (c.time_limit) {
            // A tick every second, the change passed at 0.3 s after a tick.
            std::int64_t ended_at = 0;
            for (std::int64_t t = login + 300; t <= login + 62 * kMinuteMs; t += 1000) {
                clock.utc_ms = t;
                sessions.Tick();
                if (!IsRunning(computer)) {
                    ended_at = t;
                    break;
                }
            }
            ASSERT_NE(ended_at, 0);
            EXPECT_GE(ended_at - login, 60 * kMinuteMs) << "ended after real minutes";
            EXPECT_LE(ended_at - login, 60 * kMinuteMs + 1300);
            EXPECT_EQ(common::BillableMinutes(computer.logout, computer.login), 60);
        } else {
            for (std::int64_t t = login + 1000; t < c.change; t += 1000) {
                clock.utc_ms = t;
                sessions.Tick();
            }
            clock.utc_ms = c.change + 500;
            sessions.LogoutComputer(computer, false);
            EXPECT_NEAR((computer.logout - computer.login) * common::kSecondsPerDay, 90 * 60 + 0.5,
                        0.01);
            EXPECT_EQ(common::BillableMinutes(computer.logout, computer.login), 90);
        }
    }
}

}  // namespace
}  // namespace orlo::console
