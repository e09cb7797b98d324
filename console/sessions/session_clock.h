// The console's clock: the local wall-clock time that sessions are timed by,
// and the detection of a set clock. A wall-clock step that differs from the
// monotonic clock's step of the same interval by more than 2 seconds is a
// jump (the clock was set, or daylight saving began or ended); the sessions
// then move their times by it, so that their elapsed time stays.
#pragma once

#include <cstdint>
#include <optional>

#include "common/date_time.h"
#include "console/sessions/session_seams.h"

namespace orlo::console {

// The local time (under the TZ in force) of a moment given in milliseconds since
// 1970-01-01 UTC, in days since 1899-12-30.
common::DateTime LocalDateTime(std::int64_t unix_milliseconds);

// The system's clocks: local time (with the current UTC offset) and
// CLOCK_MONOTONIC.
class SystemSessionClock final : public SessionClock {
  public:
    common::DateTime Now() override;
    std::int64_t MonotonicMilliseconds() override;
};

class ClockJumpWatch {
  public:
    static constexpr std::int64_t kJumpMilliseconds = 2000;

    explicit ClockJumpWatch(SessionClock& clock);
    // Called on every clock tick: the jump in days since the previous call
    // when the wall clock moved more than 2 s apart from the monotonic one,
    // else none.
    std::optional<common::DateTime> Tick();
    // The wall-clock time the last Tick read.
    common::DateTime LastWall() const { return wall_; }

  private:
    SessionClock& clock_;
    common::DateTime wall_;
    std::int64_t monotonic_;
};

}  // namespace orlo::console
