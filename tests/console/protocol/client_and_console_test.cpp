// The client's own classes against the console's on 127.0.0.1: the key
// exchange both ways, the announcement, a login asked by the client, printed
// pages and the operator's logout reach the other side; pages saved up offline
// beyond one line's bound all count after the client is back.
#include <gtest/gtest.h>

#include "client/client_controller.h"
#include "common/display_texts.h"
#include "common/protocol_line.h"
#include "tests/console/protocol/protocol_rig.h"

namespace orlo::console::test {
namespace {

// A client of `rig`'s console on 127.0.0.1 that may ask for a login.
client::ClientControllerOptions LoopbackClient(const ProtocolRig& rig) {
    client::ClientControllerOptions options;
    options.link.port = rig.server.Port();
    options.link.discovery_listen_address = QHostAddress::LocalHost;
    options.link.discovery_listen_port = orlo::test::FreeUdpPort();
    options.link.tick_interval = std::chrono::milliseconds(50);
    options.computer_name = "reading-room-pc-07";
    options.start_command = [](const std::string&) { return true; };
    return options;
}

client::ClientConfig LoginConfig() {
    client::ClientConfig config;
    config.SERVER = "127.0.0.1";
    config.LOGIN = true;
    return config;
}

TEST(ClientAndConsole, SessionFromLoginRequestToLogout) {
    ProtocolRig rig;
    orlo::test::RecordingWindows windows;
    client::ClientController client(LoopbackClient(rig), LoginConfig(), windows);
    client.Start();

    // The name arrives cut to 15 bytes; the client learns the password verifier.
    ASSERT_TRUE(WaitFor([&] { return rig.sessions.FindComputer("reading-room-pc") != nullptr; }));
    tcomputer& computer = *rig.sessions.FindComputer("reading-room-pc");
    ASSERT_TRUE(WaitFor([&] { return client.AdminPassword() == rig.config.Password; }));
    ASSERT_TRUE(WaitFor([&] { return windows.screen.start_visible; }));

    client.StartClick();
    ASSERT_TRUE(WaitFor([&] { return IsRunning(computer); }));
    client.ReportMonoPages(4);
    ASSERT_TRUE(WaitFor([&] { return computer.pages_mono == 4; }));

    rig.clock.Advance(300);
    rig.sessions.LogoutComputer(computer, false);
    const std::string elapsed = common::ElapsedText(computer.evaluation, computer.login);
    ASSERT_TRUE(WaitFor([&] { return windows.screen.time_text == elapsed; }))
        << windows.screen.time_text << " " << elapsed;
    EXPECT_TRUE(rig.log.empty()) << rig.log.front();

    client.Link().Stop();
    ASSERT_TRUE(WaitFor([&] { return ConnectionState(computer) == kOffline; }));
}

// The console takes at most kMaxPagesPerLine pages a line; the client sends
// more as several lines, so nothing printed offline is lost.
TEST(ClientAndConsole, PagesSavedUpOfflineBeyondOneLineAllCount) {
    ProtocolRig rig;
    orlo::test::RecordingWindows windows;
    client::ClientController client(LoopbackClient(rig), LoginConfig(), windows);
    client.Start();
    ASSERT_TRUE(WaitFor([&] { return windows.screen.start_visible; }));
    tcomputer& computer = *rig.sessions.FindComputer("reading-room-pc");
    client.StartClick();
    ASSERT_TRUE(WaitFor([&] { return IsRunning(computer); }));

    client.Link().Stop();
    ASSERT_TRUE(WaitFor([&] { return ConnectionState(computer) == kOffline; }));
    client.ReportMonoPages(25000);
    client.ReportColorPages(2 * common::kMaxPagesPerLine);
    ASSERT_EQ(client.PendingMonoPages(), 25000);

    client.Link().Start();
    ASSERT_TRUE(WaitFor([&] {
        return computer.pages_mono == 25000 && computer.pages_color == 2 * common::kMaxPagesPerLine;
    })) << computer.pages_mono
        << " " << computer.pages_color;
    EXPECT_EQ(client.PendingMonoPages(), 0);
    EXPECT_EQ(client.PendingColorPages(), 0);
    EXPECT_TRUE(rig.log.empty()) << rig.log.front();
    client.Link().Stop();
}

}  // namespace
}  // namespace orlo::console::test
