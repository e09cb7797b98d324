// The showing rule of the wait window.
#include "widgets/engine_dialogs/wait_show_rule.h"

#include <utility>

namespace orlo::widgets {

// Nothing fires by itself: Due must be polled, and compares the clock with the time of Start.
TWaitShowRule::TWaitShowRule(Clock clock) : clock_(std::move(clock)) {}

void TWaitShowRule::Start() {
    started_ = clock_();
    armed_ = true;
    aborted_ = false;
    finished_ = false;
}

bool TWaitShowRule::Due() {
    if (!armed_ || clock_() - started_ < kDelay) return false;
    // Disarmed whatever the answer: at 51 % after 500 ms, the window stays hidden until another
    // Start.
    armed_ = false;
    return !finished_ && percent_ <= 50;
}

}  // namespace orlo::widgets
