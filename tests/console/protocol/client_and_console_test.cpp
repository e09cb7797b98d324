// The client's own classes against the console's on 127.0.0.1: the key
// exchange both ways, the announcement, a login asked by the client, printed
// pages and the operator's logout reach the other side.
#include <gtest/gtest.h>

#include "client/client_controller.h"
#include "common/display_texts.h"
#include "tests/console/protocol/protocol_rig.h"

namespace orlo::console::test {
namespace {

TEST(ClientAndConsole, SessionFromLoginRequestToLogout) {
    ProtocolRig rig;
    orlo::test::RecordingWindows windows;
    client::ClientControllerOptions options;
    options.link.port = rig.server.Port();
    options.link.discovery_listen_address = QHostAddress::LocalHost;
    options.link.discovery_listen_port = orlo::test::FreeUdpPort();
    options.link.tick_interval = std::chrono::milliseconds(50);
    options.computer_name = "reading-room-pc-07";
    options.start_command = [](const std::string&) { return true; };
    client::ClientConfig config;
    config.SERVER = "127.0.0.1";
    config.LOGIN = true;
    client::ClientController client(options, config, windows);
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

}  // namespace
}  // namespace orlo::console::test
