// The program orlosrv started as a real process for a test: its own data and runtime
// folder, listening on 127.0.0.1 and a free port, a fixed environment (the Qt platform
// the launch names, offscreen unless told), killed if still running when the test ends.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orlo::console::test {

using LaunchClock = std::chrono::steady_clock;

// The program (orlosrv unless given), its switches beyond the data folder, its Qt
// platform, and variables beyond the fixed environment.
struct Launch {
    std::vector<std::string> switches{};
    const char* program = ORLOSRV_PATH;
    std::vector<std::string> variables{};
    std::string platform = "offscreen";
};

// One orlosrv process; killed if still running when the object goes.
class Console {
  public:
    Console(const std::string& dataFolder, const std::string& runtimeFolder, Launch launch = {}) {
        std::vector<std::string> arguments{launch.program, "-datafolder=" + dataFolder};
        arguments.insert(arguments.end(), launch.switches.begin(), launch.switches.end());
        arguments.push_back("-listen=127.0.0.1:0");  // the first "-listen" counts
        std::vector<std::string> environment{"QT_QPA_PLATFORM=" + launch.platform,
                                             "XDG_RUNTIME_DIR=" + runtimeFolder,
                                             "HOME=" + dataFolder, "LANG=C.UTF-8"};
        environment.insert(environment.end(), launch.variables.begin(), launch.variables.end());
        for (const char* name : {"PATH", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) {
                environment.push_back(std::string(name) + "=" + value);
            }
        }
        std::vector<char*> argv, envp;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        for (std::string& entry : environment) envp.push_back(entry.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, launch.program, nullptr, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
    }
    ~Console() {
        if (pid_ > 0 && !exit_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t Pid() const { return pid_; }

    // The exit code once the process ended within the time; nothing while it runs.
    std::optional<int> WaitExit(std::chrono::milliseconds limit) {
        const auto end = LaunchClock::now() + limit;
        while (!exit_) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (LaunchClock::now() >= end) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return exit_;
    }

  private:
    pid_t pid_ = -1;
    std::optional<int> exit_;
};

inline bool WaitForFile(const std::string& path, std::chrono::milliseconds limit) {
    const auto end = LaunchClock::now() + limit;
    while (!std::filesystem::exists(path)) {
        if (LaunchClock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace orlo::console::test
