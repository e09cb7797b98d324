/*
 * Keeps one process-wide event counter, armed position and action, against which Next checks each
 * event.
 */
#include "tests/support/fault_injector.h"

#include <unistd.h>

#include <atomic>

namespace orlo::test {

namespace {

std::atomic<std::int64_t> armedAt{0};
std::atomic<std::int64_t> seen{0};
std::atomic<FaultAction> armedAction{FaultAction::None};

}  // namespace

void FaultInjector::Arm(std::int64_t nth, FaultAction action) {
    seen = 0;
    armedAt = nth;
    armedAction = action;
}

void FaultInjector::Disarm() {
    Arm(0, FaultAction::None);
}

FaultAction FaultInjector::Next() {
    const std::int64_t n = ++seen;
    const FaultAction action = armedAction.load();
    // Armed with Fail for event 3, events 1 and 2 pass and those from 3 on fail.
    if (action == FaultAction::None || n < armedAt.load()) return FaultAction::None;
    if (action == FaultAction::Exit) Crash();
    // The armed event itself gets TornExit back, so its caller can still act on it; the next event
    // ends the process.
    if (action == FaultAction::TornExit && n > armedAt.load()) Crash();
    return action;
}

std::int64_t FaultInjector::Count() {
    return seen.load();
}

void FaultInjector::Crash() {
    _exit(kCrashed);
}

}  // namespace orlo::test
