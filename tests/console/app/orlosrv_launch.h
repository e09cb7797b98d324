// The program orlosrv started as a real process for a test: its own data and runtime
// folder, listening on 127.0.0.1 and a free port, a fixed environment (the Qt platform
// the launch names, offscreen unless told), killed if still running when the test ends;
// and the raw socket steps by which a test learns that the program took a request.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// Reads from `fd` until `done` holds for what came, the peer ends, or the time runs out;
// what came.
template <class Done>
std::string ReadUntil(int fd, std::chrono::milliseconds limit, Done done) {
    const auto end = LaunchClock::now() + limit;
    std::string got;
    while (!done(got)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - LaunchClock::now());
        pollfd wait{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// Writes `line` to the Unix socket `path` and waits until the program has read it and
// dropped the connection (it reads one line and then closes). False when nobody listens
// or the connection outlived the time.
inline bool SendAndSeeTaken(const std::string& path, const std::string& line,
                            std::chrono::milliseconds limit) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool taken = fd >= 0 &&
                 ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (taken) {
        // The end of the connection is the sign; a program never answers.
        const auto end = LaunchClock::now() + limit;
        bool ended = false;
        while (!ended && LaunchClock::now() < end) {
            pollfd wait{fd, POLLIN, 0};
            char byte;
            ended = ::poll(&wait, 1, 100) > 0 && ::read(fd, &byte, 1) <= 0;
        }
        taken = ended;
    }
    if (fd >= 0) ::close(fd);
    return taken;
}

// The first bytes a new connection to 127.0.0.1:`port` receives: the program served an
// event that came after everything it had taken before. Empty when none came in time.
inline std::string FirstBytesFrom(std::uint16_t port, std::chrono::milliseconds limit) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::string got;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        got = ReadUntil(fd, limit, [](const std::string& bytes) { return !bytes.empty(); });
    if (fd >= 0) ::close(fd);
    return got;
}

}  // namespace orlo::console::test
