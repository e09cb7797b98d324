// The close-request socket: request lines and peers accepted or refused by table, then a
// real server in this process with senders in forked children: a good request reaches the
// handler, malformed and oversized ones never do, a user of another uid cannot connect,
// a stale socket file is replaced and a live one left to its owner.
#include "platform/qt/close_request_channel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "tests/support/forked_child.h"
#include "tests/support/temp_folder.h"

namespace orlo::platform {
namespace {

TEST(CloseRequestLine, ParsedOnlyInItsExactForm) {
    struct Case {
        const char* line;
        bool reads;
        std::int32_t parameter, check;
    } cases[] = {
        {"CLOSE 12 -34\n", true, 12, -34},
        {"CLOSE -2147483648 2147483647", true, INT32_MIN, INT32_MAX},
        {"CLOSE 12 34\r\n", false, 0, 0},
        {"CLOSE 12", false, 0, 0},
        {"CLOSE 12  34", false, 0, 0},
        {"close 12 34", false, 0, 0},
        {"CLOSE 2147483648 1", false, 0, 0},
        {"CLOSE 1 2 3", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<CloseRequestValues> values = ParseCloseRequestLine(c.line);
        ASSERT_EQ(values.has_value(), c.reads);
        if (values) {
            EXPECT_EQ(values->parameter, c.parameter);
            EXPECT_EQ(values->check, c.check);
        }
    }
}

TEST(CloseRequestLine, PeersOfRootOrTheOwnUserOnly) {
    EXPECT_TRUE(CloseRequestPeerAllowed(0, 1000));
    EXPECT_TRUE(CloseRequestPeerAllowed(1000, 1000));
    EXPECT_FALSE(CloseRequestPeerAllowed(1001, 1000));
    EXPECT_TRUE(CloseRequestPeerAllowed(0, 0));
}

// Raw bytes to the socket from a child, which then waits until the server has dropped its
// connection; its exit code: 0 once dropped, 1 when it could not connect.
constexpr int kDropped = 0;
constexpr int kNoConnection = 1;
int SendRaw(const test::ChildChannel&, const std::string& path, const std::string& bytes,
            uid_t uid) {
    if (uid != ::getuid() && ::setuid(uid) != 0) return 2;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return kNoConnection;
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return 3;
    ::shutdown(fd, SHUT_WR);
    pollfd wait{fd, POLLIN, 0};
    char byte;
    const bool dropped = ::poll(&wait, 1, 60000) > 0 && ::read(fd, &byte, 1) <= 0;
    ::close(fd);
    return dropped ? kDropped : 4;
}

class CloseRequestServerTest : public ::testing::Test {
  protected:
    CloseRequestServerTest()
        : path(folder.File("run/orlo/test.sock")),
          server([this](const CloseRequestValues& request) { received.push_back(request); }) {}

    // Sends `bytes` from a child and serves until the child has ended: the server hands
    // a request to its handler in the step that drops the connection, so what the child
    // sent has reached the handler, or never will, by the time the child ends.
    int Send(const std::string& bytes, uid_t uid = ::getuid()) {
        test::ForkedChild child(
            [&](const test::ChildChannel& channel) { return SendRaw(channel, path, bytes, uid); });
        return Served(child);
    }
    int Served(test::ForkedChild& child) {
        QElapsedTimer clock;
        clock.start();
        std::optional<int> code;
        while (!(code = child.Poll()) && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return code.value_or(-1);
    }

    int argc = 1;
    char name[5] = "test";
    char* argv[1] = {name};
    QCoreApplication application{argc, argv};
    test::TempFolder folder;
    std::string path;
    std::vector<CloseRequestValues> received;
    CloseRequestServer server;
};

TEST_F(CloseRequestServerTest, GoodRequestsReachTheHandlerOthersNever) {
    ASSERT_TRUE(server.Listen(path));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.File("run/orlo").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    const struct {
        std::string bytes;
        bool arrives;
    } cases[] = {
        {"CLOSE 5 9\n", true},
        {"HELLO\n", false},
        {std::string(100, '7') + "\n", false},
        {"CLOSE 5", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        received.clear();
        ASSERT_EQ(Send(c.bytes), kDropped);
        ASSERT_EQ(received.size(), c.arrives ? 1u : 0u);
    }
    received.clear();
    test::ForkedChild sender(
        [&](const test::ChildChannel&) { return SendCloseRequest(path, -7, 11) ? 0 : 1; });
    ASSERT_EQ(Served(sender), 0);
    // The sender only writes; the request has come once it is handed over.
    QElapsedTimer clock;
    clock.start();
    while (received.empty() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].parameter, -7);
    EXPECT_EQ(received[0].check, 11);
}

TEST_F(CloseRequestServerTest, AnotherUserCannotConnect) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_TRUE(server.Listen(path));
    EXPECT_EQ(Send("CLOSE 5 9\n", 65534), kNoConnection);
    EXPECT_EQ(Send("CLOSE 6 10\n"), kDropped);
    ASSERT_EQ(received.size(), 1u) << "only the own user's request";
    EXPECT_EQ(received[0].parameter, 6);
}

TEST_F(CloseRequestServerTest, StaleSocketReplacedLiveOneKept) {
    ASSERT_TRUE(server.Listen(path));
    CloseRequestServer second([](const CloseRequestValues&) {});
    EXPECT_FALSE(second.Listen(path)) << "a running program keeps its socket";
    server.Close();
    EXPECT_FALSE(std::filesystem::exists(path));
    // A socket file whose program is gone: bound, never listened on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(second.Listen(path));
    EXPECT_FALSE(SendCloseRequest(folder.File("none.sock"), 1, 2, 200));
}

}  // namespace
}  // namespace orlo::platform
