/*
 * Starts a program with posix_spawnp and collects its exit status, either before returning or in a
 * detached thread. The argument array and the file actions are needed only while the spawn call
 * runs.
 */
#include "platform/os/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace orlo::platform {
namespace {

// Owns the file actions of one spawn.
class FileActions {
  public:
    // Only a successfully initialised object may be destroyed, so ok_ guards both the destructor
    // and the adding of actions.
    FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    // Closes every descriptor from 3 up in the child.
    bool CloseAllButStandard() {
        return ok_ && posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

int WaitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // An interrupted wait is repeated; after any other error there is no status to report.
        if (errno != EINTR) return kNoExitCode;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A program ended by signal 9 gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return kNoExitCode;
}

}  // namespace

bool RunProgram(const std::vector<std::string>& arguments, bool wait_for_exit, int& exit_code) {
    exit_code = kNoExitCode;
    if (arguments.empty() || arguments[0].empty()) return false;

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    // The pointers refer to the caller's strings, which outlive the call; posix_spawnp does not
    // change them despite the missing const.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    FileActions actions;
    if (!actions.CloseAllButStandard()) return false;
    pid_t pid = 0;
    // glibc reports a failed exec as the result of posix_spawnp itself.
    if (posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ) != 0)
        return false;

    if (wait_for_exit) {
        exit_code = WaitForExit(pid);
    } else {
        // The pid is captured by value because this function returns before the thread is done.
        std::thread([pid] { WaitForExit(pid); }).detach();
    }
    return true;
}

}  // namespace orlo::platform
