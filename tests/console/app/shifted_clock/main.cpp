// orlosrv whose wall clock runs the given number of seconds off the system's: the
// number is read, on every reading of the clock, from the file named by the variable
// ORLO_CLOCK_OFFSET_FILE (missing or unreadable: 0), so a test sets the clock of a
// running console by writing that file. The monotonic clock stays the system's. The
// first reading of a non-zero offset creates the file's name with ".seen" appended.
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/date_time.h"
#include "console/app/console_program.h"
#include "console/sessions/session_clock.h"

namespace {

class ShiftedClock final : public orlo::console::SessionClock {
  public:
    explicit ShiftedClock(std::string offsetFile) : offsetFile_(std::move(offsetFile)) {}

    orlo::common::DateTime Now() override {
        double seconds = 0;
        std::ifstream(offsetFile_) >> seconds;
        if (seconds != 0 && !seen_) {
            seen_ = true;
            std::ofstream(offsetFile_ + ".seen") << seconds;
        }
        return system_.Now() + seconds / orlo::common::kSecondsPerDay;
    }
    std::int64_t MonotonicMilliseconds() override { return system_.MonotonicMilliseconds(); }

  private:
    orlo::console::SystemSessionClock system_;
    std::string offsetFile_;
    bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    const char* file = std::getenv("ORLO_CLOCK_OFFSET_FILE");
    ShiftedClock clock(file != nullptr ? file : "");
    return orlo::console::RunConsoleProgram(argc, argv, clock);
}
