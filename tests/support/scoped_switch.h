// A test switch (one of the engine's static `...Allowed` flags that turn a fast path off)
// set for one scope: the value before is put back as the scope ends, also when a failed
// assertion ends the test early.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orlo::test {

class ScopedSwitch {
  public:
    ScopedSwitch(bool& flag, bool value) : flag_(flag), before_(flag) { flag_ = value; }
    ~ScopedSwitch() { flag_ = before_; }
    ScopedSwitch(const ScopedSwitch&) = delete;
    ScopedSwitch& operator=(const ScopedSwitch&) = delete;

  private:
    bool& flag_;
    bool before_;
};

// What a fresh Script's Run(seed) answers with the switch as it stands, then with it off:
// the lines a test compares to show the fast path changes nothing.
template <typename Script, typename Seed>
std::pair<std::vector<std::string>, std::vector<std::string>> RunOnAndOff(bool& flag, Seed seed) {
    std::vector<std::string> on = Script().Run(seed);
    ScopedSwitch off(flag, false);
    return {std::move(on), Script().Run(seed)};
}

}  // namespace orlo::test
