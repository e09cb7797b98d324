// The close request against scripted programs on real sockets under a temporary
// run/user/ folder: one that ends on a request with the right check value, and one that
// ignores it and so stops the installation. The scripted programs step by the test's
// messages, never by the clock.
#include "setup/close_request_sender.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "common/close_request.h"
#include "platform/qt/close_request_channel.h"
#include "tests/support/forked_child.h"
#include "tests/support/temp_folder.h"

namespace orlo::setup {
namespace {

using orlo::test::ChildChannel;
using orlo::test::ForkedChild;

// A program listening on `path`: it reports 'Y' or 'N' for the check value of the first
// request, then ends (removing its socket) when `obeys`, or keeps listening until the
// test sends 'r'.
int ScriptedProgram(const ChildChannel& channel, const std::string& path, bool obeys) {
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0) {
        return 1;
    }
    channel.Send('L');
    const int peer = accept(listener, nullptr, nullptr);
    char line[64] = {};
    for (std::size_t got = 0; got < sizeof line - 1;) {
        const ssize_t n = read(peer, line + got, sizeof line - 1 - got);
        if (n <= 0 || std::memchr(line, '\n', got + n) != nullptr) break;
        got += static_cast<std::size_t>(n);
    }
    close(peer);
    const auto request = platform::ParseCloseRequestLine(line);
    channel.Send(request && common::CloseRequestMatches(request->parameter, request->check) ? 'Y'
                                                                                            : 'N');
    if (obeys) {
        close(listener);
        unlink(path.c_str());
        return 0;
    }
    return channel.Receive() == 'r' ? 0 : 1;
}

TEST(CloseRequestSender, ParameterIsNonNegative) {
    for (int i = 0; i < 3; ++i) EXPECT_GE(CloseRequestParameter(), 0);
}

TEST(CloseRequestSender, ProgramThatEndsIsWaitedForOneThatIgnoresItIsReported) {
    orlo::test::TempFolder root;
    const std::string users = root.File("run/user/");
    std::filesystem::create_directories(users + "1000/orlo");
    std::filesystem::create_directories(users + "1001/orlo");
    const std::string console = users + "1000/orlo/orlosrv.sock";
    const std::string client = users + "1001/orlo/orlo.sock";

    EXPECT_TRUE(CloseRunningPrograms(users, 100).empty()) << "nothing runs";

    ForkedChild obeying([&](const ChildChannel& c) { return ScriptedProgram(c, console, true); });
    ASSERT_EQ(obeying.Receive(), 'L');
    // The wait ends as soon as the program is gone; its limit is only for a failure.
    EXPECT_TRUE(CloseRunningPrograms(users, 60000).empty());
    EXPECT_EQ(obeying.Receive(), 'Y') << "the check value matches";
    EXPECT_EQ(obeying.Wait(), 0);

    ForkedChild ignoring([&](const ChildChannel& c) { return ScriptedProgram(c, client, false); });
    ASSERT_EQ(ignoring.Receive(), 'L');
    // The program listens until it is told, so only the time limit can end this wait.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CloseRunningPrograms(users, 300), std::vector<std::string>{client});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300))
        << "it waited out its time for the program";
    EXPECT_EQ(ignoring.Receive(), 'Y');
    ignoring.Send('r');
    EXPECT_EQ(ignoring.Wait(), 0);
}

}  // namespace
}  // namespace orlo::setup
