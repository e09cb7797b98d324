// TWaitShowRule: when the wait window of an operation shows. The window is due once per
// start, 500 ms after it; it then shows only when the operation has not finished and its
// progress is still at most 50 %, so short operations and those past their middle never
// show it. Abort is remembered until the next start.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace orlo::widgets {

class TWaitShowRule {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kDelay{500};

    explicit TWaitShowRule(Clock clock);

    // The delay runs again from now; abort and finish are cleared, the progress kept.
    void Start();
    void SetProgress(std::int32_t percent) { percent_ = percent; }
    // True once per start: the delay has passed and the window is to be shown now.
    bool Due();
    void Abort() { aborted_ = true; }
    bool Aborted() const { return aborted_; }
    void Finish() { finished_ = true; }

  private:
    Clock clock_;
    std::chrono::steady_clock::time_point started_{};
    bool armed_ = false;
    bool aborted_ = false;
    bool finished_ = false;
    std::int32_t percent_ = 0;
};

}  // namespace orlo::widgets
