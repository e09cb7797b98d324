// orlosrv whose wall clock runs the given number of seconds off the system's: the
// number is read, on every reading of the clock, from the file named by the variable
// ORLO_CLOCK_OFFSET_FILE (missing or unreadable: 0), so a test sets the clock of a
// running console by writing that file. The wall clock moves with the monotonic one from
// the system's time at start, and the monotonic reading is the one taken with the latest
// wall reading, so a jump the console sees is the offset to the millisecond. Marks for
// the test, made as files named after the offset file: ".read" at the first reading of
// the clock (the console reads it only once past its check for a first console), ".seen"
// at the first monotonic reading that follows a shifted wall reading (the jump watch's
// tick that takes the jump).
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/date_time.h"
#include "console/app/console_program.h"
#include "console/sessions/session_clock.h"

namespace {

class ShiftedClock final : public orlo::console::SessionClock {
  public:
    explicit ShiftedClock(std::string offsetFile)
        : offsetFile_(std::move(offsetFile)),
          startWall_(system_.Now()),
          startMonotonic_(system_.MonotonicMilliseconds()),
          monotonic_(startMonotonic_) {}

    orlo::common::DateTime Now() override {
        if (!read_ && !offsetFile_.empty()) {
            read_ = true;
            std::ofstream(offsetFile_ + ".read") << 1;
        }
        seconds_ = 0;
        std::ifstream(offsetFile_) >> seconds_;
        monotonic_ = system_.MonotonicMilliseconds();
        const double run = static_cast<double>(monotonic_ - startMonotonic_) / 1000.0;
        return startWall_ + (run + seconds_) / orlo::common::kSecondsPerDay;
    }
    std::int64_t MonotonicMilliseconds() override {
        if (seconds_ != 0 && !seen_) {
            seen_ = true;
            std::ofstream(offsetFile_ + ".seen") << seconds_;
        }
        return monotonic_;
    }

  private:
    orlo::console::SystemSessionClock system_;
    std::string offsetFile_;
    orlo::common::DateTime startWall_;
    std::int64_t startMonotonic_;
    std::int64_t monotonic_;
    double seconds_ = 0;
    bool read_ = false;
    bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    const char* file = std::getenv("ORLO_CLOCK_OFFSET_FILE");
    ShiftedClock clock(file != nullptr ? file : "");
    return orlo::console::RunConsoleProgram(argc, argv, clock);
}
