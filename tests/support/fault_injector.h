// Counts the events of a seam (writes and syncs of a file layer, say) and decides the
// fate of each: carry on, fail, or end the process at once (optionally after a torn,
// partial write). Armed for the Nth event; failures are sticky from then on, so that a
// retry cannot mask them. Process-wide; meant for a forked child or a single test.
#pragma once

#include <cstdint>

namespace orlo::test {

enum class FaultAction { None, Fail, Exit, TornExit };

class FaultInjector {
  public:
    // Exit code of a process that the injector ended.
    static constexpr int kCrashed = 77;

    static void Arm(std::int64_t nth, FaultAction action);
    static void Disarm();
    // Called by the seam for every event; returns what to do with this one. For Exit it
    // does not return.
    static FaultAction Next();
    // Events seen since the last Arm or Disarm.
    static std::int64_t Count();
    // Ends the process the way a crash would (no destructors, no flushing).
    [[noreturn]] static void Crash();
};

}  // namespace orlo::test
