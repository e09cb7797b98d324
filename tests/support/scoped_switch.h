// A test switch (one of the engine's static `...Allowed` flags that turn a fast path off)
// set for one scope: the value before is put back as the scope ends, also when a failed
// assertion ends the test early.
#pragma once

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

}  // namespace orlo::test
