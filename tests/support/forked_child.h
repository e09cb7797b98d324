// A child process made by fork that runs one function and ends with its result, and
// a two-way byte channel between parent and child for step-by-step tests of locks and
// crashes. The child never returns into the test framework: it leaves through _exit.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>

namespace orlo::test {

class ForkedChild;

// One end of the channel: the child's inside the body, the parent's through ForkedChild.
class ChildChannel {
  public:
    void Send(char message) const;
    // The next message; 0 when the other side has gone.
    char Receive() const;

  private:
    friend class ForkedChild;
    int in_ = -1;
    int out_ = -1;
};

class ForkedChild {
  public:
    // Exit code of a child whose body threw.
    static constexpr int kThrew = 97;

    explicit ForkedChild(const std::function<int(const ChildChannel&)>& body);
    ~ForkedChild();  // kills a child still running
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    void Send(char message) const { channel_.Send(message); }
    char Receive() const { return channel_.Receive(); }
    // Waits for the end: the exit code, or 128 + the signal that ended it.
    int Wait();
    // The exit code as Wait gives it once the child has ended; none while it runs.
    std::optional<int> Poll();
    void Kill();
    pid_t Pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    ChildChannel channel_;
    int status_ = -1;
};

// A child that takes something another process must wait for (a table's lock, say), says
// so, and holds it until the parent lets it go: the two are ordered by messages alone,
// whatever the machine's load.
class HoldingChild {
  public:
    // Runs in the child: takes what is to be held, calls hold() while it holds it and gives
    // it back after; false when it could not take it.
    using Body = std::function<bool(const std::function<void()>& hold)>;
    // Exit code of a child that could not take what it was to hold.
    static constexpr int kNotTaken = 2;

    explicit HoldingChild(const Body& body);
    // Whether the child holds it now (it said so before the constructor returned).
    bool Holding() const { return holding_; }
    // Lets go and waits for the end: 0 once the child gave back what it held.
    int Release();

  private:
    ForkedChild child_;
    bool holding_ = false;
};

// Runs `body` in a child and waits for it: its exit code (see ForkedChild::Wait).
int RunInChild(const std::function<int()>& body);

}  // namespace orlo::test
