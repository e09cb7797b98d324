/*
 * Forks a child joined to its parent by two pipes, one for each direction, and turns its end into
 * a single number. The constructor splits the pipe ends between the processes; Wait and Poll reap
 * the child once and share the result through status_, which stays negative until then.
 * HoldingChild builds a lock-step exchange on top of this.
 */
#include "tests/support/forked_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace orlo::test {
namespace {

// The exit code, or 128 + the signal that ended the child.
int ExitCode(int raw) {
    // A child ended by SIGKILL (9) gives 137.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace

void ChildChannel::Send(char message) const {
    while (write(out_, &message, 1) < 0 && errno == EINTR) {
    }
}

char ChildChannel::Receive() const {
    char message = 0;
    ssize_t n;
    while ((n = read(in_, &message, 1)) < 0 && errno == EINTR) {
    }
    return n == 1 ? message : 0;
}

ForkedChild::ForkedChild(const std::function<int(const ChildChannel&)>& body) {
    int down[2], up[2];
    if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Each process closes the ends it does not use; a write end left open here would keep
        // Receive from seeing the end of the pipe.
        close(down[1]);
        close(up[0]);
        ChildChannel mine;
        mine.in_ = down[0];
        mine.out_ = up[1];
        int code = kThrew;
        try {
            code = body(mine);
        } catch (...) {
        }
        _exit(code);
    }
    close(down[0]);
    close(up[1]);
    channel_.in_ = up[0];
    channel_.out_ = down[1];
}

ForkedChild::~ForkedChild() {
    if (status_ < 0) {
        Kill();
        Wait();
    }
    close(channel_.in_);
    close(channel_.out_);
}

int ForkedChild::Wait() {
    // A reaped child cannot be waited for again, so later calls answer from the stored status.
    if (status_ >= 0) return status_;
    int raw = 0;
    while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    status_ = ExitCode(raw);
    return status_;
}

std::optional<int> ForkedChild::Poll() {
    if (status_ >= 0) return status_;
    int raw = 0;
    pid_t ended;
    while ((ended = waitpid(pid_, &raw, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (ended != pid_) return std::nullopt;
    status_ = ExitCode(raw);
    return status_;
}

void ForkedChild::Kill() {
    // After reaping, the system may give the pid to another process, so no signal is sent then.
    if (status_ < 0) kill(pid_, SIGKILL);
}

HoldingChild::HoldingChild(const Body& body)
    : child_([&](const ChildChannel& channel) {
          const bool taken = body([&] {
              channel.Send('l');
              channel.Receive();  // the parent's word, or its end
          });
          return taken ? 0 : kNotTaken;
      }) {
    // If the body returns without calling hold(), the child exits, its pipe closes and Receive
    // gives 0.
    holding_ = child_.Receive() == 'l';
}

int HoldingChild::Release() {
    child_.Send('r');
    return child_.Wait();
}

int RunInChild(const std::function<int()>& body) {
    ForkedChild child([&](const ChildChannel&) { return body(); });
    return child.Wait();
}

}  // namespace orlo::test
