/*
 * Finds the sockets of running programs, asks each program to close and polls until no socket
 * accepts a connection or the time is up. The folder is scanned again on every poll, so a socket
 * that disappears drops out by itself. No state is kept between calls.
 */
#include "setup/close_request_sender.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "common/close_request.h"
#include "platform/qt/close_request_channel.h"

namespace orlo::setup {

// Half the clock, cut to 31 bits so it is never negative: 5001 ms gives 2500. Past the top it
// starts again from 0.
std::int32_t CloseRequestParameter() {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::int32_t>((static_cast<std::uint64_t>(now.count()) >> 1) & 0x7FFFFFFF);
}

std::vector<std::string> ProgramSockets(const std::string& runtimeUsersFolder) {
    std::vector<std::string> sockets;
    std::error_code error;
    // With the error code, a missing folder gives an empty range instead of an exception.
    for (const auto& user : std::filesystem::directory_iterator(runtimeUsersFolder, error)) {
        for (const char* program : {"orlosrv.sock", "orlo.sock"}) {
            const std::filesystem::path socket = user.path() / "orlo" / program;
            if (std::filesystem::is_socket(socket, error)) sockets.push_back(socket.string());
        }
    }
    return sockets;
}

bool ProgramListens(const std::string& socketPath) {
    sockaddr_un address{};
    // The path must leave room for its terminating NUL, which the copy below includes.
    if (socketPath.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A socket file left by an ended program refuses the connection, so it does not count as
    // running.
    const bool listens =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return listens;
}

void SendCloseRequests(const std::string& runtimeUsersFolder) {
    for (const std::string& socket : ProgramSockets(runtimeUsersFolder)) {
        const std::int32_t parameter = CloseRequestParameter();
        platform::SendCloseRequest(socket, parameter, common::CloseMessageCheckValue(parameter),
                                   500);
    }
}

std::vector<std::string> CloseRunningPrograms(const std::string& runtimeUsersFolder,
                                              int timeoutMs) {
    SendCloseRequests(runtimeUsersFolder);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::vector<std::string> running;
        for (const std::string& socket : ProgramSockets(runtimeUsersFolder)) {
            if (ProgramListens(socket)) running.push_back(socket);
        }
        // Tested after a full probe, so even a timeout of 0 looks once.
        if (running.empty() || std::chrono::steady_clock::now() >= deadline) return running;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace orlo::setup
