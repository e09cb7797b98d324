// The block on ending the machine while the SHUTDOWN setting is off: a
// shutdown inhibitor of the login manager, held as a file descriptor that
// the manager watches (closing it lifts the block). The login manager's own
// forced requests pass it, so the console's commands still work.
#pragma once

#include <functional>

namespace orlo::client {

class ShutdownInhibitor {
  public:
    // Takes an inhibitor: its descriptor, or -1 when none could be had.
    using Taker = std::function<int()>;
    // By default asks the login manager on the system bus.
    explicit ShutdownInhibitor(Taker taker = {});
    ~ShutdownInhibitor();
    ShutdownInhibitor(const ShutdownInhibitor&) = delete;
    ShutdownInhibitor& operator=(const ShutdownInhibitor&) = delete;

    // Holds the block (taking it once) or lifts it. A failure to take it is
    // logged; the next call tries again.
    void SetHeld(bool held);
    bool Held() const { return fd_ >= 0; }

  private:
    Taker taker_;
    int fd_ = -1;
};

}  // namespace orlo::client
