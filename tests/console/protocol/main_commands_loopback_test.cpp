// The main window's control commands through the real client server to a scripted client
// on 127.0.0.1: each state of the command table made the way the console meets it (a
// client that announced itself, logged in and out, or went away), each command answered
// No and Yes, the questions asked, the lines the client received and the magic packets
// captured on a loopback UDP socket up to its own marker; and the control menu's enabling
// from the same table.
#include <gtest/gtest.h>

#include <algorithm>

#include "console/commands/main_commands.h"
#include "console/protocol/wake_on_lan.h"
#include "tests/console/main_command_table.h"
#include "tests/console/protocol/protocol_rig.h"
#include "tests/console/protocol/udp_capture.h"
#include "tests/console/server_fakes.h"

namespace orlo::console {
namespace {

using test::ComputerState;

// The peer's hardware address as the ARP table lists it, and as the console keeps it.
constexpr const char* kArpMac = "00:1a:2b:3c:4d:5e";
constexpr const char* kMac = "00-1A-2B-3C-4D-5E";
// The console's own line after each command: whatever the client received before it
// is all the command sent (one connection keeps its lines in order).
constexpr const char* kMark = "MARK";

class LoopbackPorts final : public MainCommandPorts {
  public:
    LoopbackPorts(test::FakeBillDesk& bills, WakeTarget target) : bills_(bills), target_(target) {}
    int CurrentComputerRow() override { return row; }
    bool AskPassword() override { return true; }
    void WakeComputer(const tcomputer& computer) override {
        console::WakeComputer(computer, target_);
    }
    std::string PeerAddress(const tcomputer&) override { return {}; }
    bool HasOpenBill(const tcomputer& computer) override { return bills_.HasBillWindow(computer); }
    void ShowBill(tcomputer&) override {}
    void ShowBillAtRow(int) override {}
    void NewCounterBill() override {}
    void ShowWindow(Window) override {}

    int row = 1;

  private:
    test::FakeBillDesk& bills_;
    WakeTarget target_;
};

class NoDialog final : public SessionDialogPort {
  public:
    bool ShowSessionDialog(const std::vector<std::string>&, const std::string&, bool,
                           SessionDialogResult&) override {
        return false;
    }
};

// One state of the table over the real server: PC1 and, while it is connected, its client.
struct StateRig {
    explicit StateRig(ComputerState state) {
        EXPECT_TRUE(bound);
        protocol.SetLoopbackMac(kArpMac);
        if (state == test::kEmpty) return;
        if (state == test::kOffline) {
            protocol.sessions.RestoreComputer("PC1", {}).mac_address = kMac;
            return;
        }
        client = protocol.Announced("PC1");
        tcomputer& pc = *protocol.sessions.FindComputer("PC1");
        if (state == test::kRunning || state == test::kUnpaid || state == test::kOfflineUnpaid)
            protocol.sessions.LoginComputer(pc, {}, 0);
        if (state == test::kUnpaid || state == test::kOfflineUnpaid)
            protocol.sessions.LogoutComputer(pc, false);
        if (state == test::kOfflineUnpaid) {
            client->Close();
            EXPECT_TRUE(test::WaitFor([&] { return pc.connection == nullptr; }));
            client.reset();
        }
        if (state == test::kNoneSelected) ports.row = 0;
    }

    // What the client received since the last call, up to the console's mark.
    std::vector<std::string> Received() {
        if (!client) return {};
        tcomputer* pc = protocol.sessions.FindComputer("PC1");
        protocol.server.SendCommand(pc->connection, kMark, "");
        EXPECT_TRUE(test::WaitFor(
            [&] { return client->lines.size() > seen && client->lines.back() == kMark; }));
        std::vector<std::string> lines = client->Commands(seen);
        seen = client->lines.size();
        if (!lines.empty() && lines.back() == kMark) lines.pop_back();
        return lines;
    }

    // The magic packets captured so far: all that were sent before the call.
    std::vector<QByteArray> Packets() {
        for (QByteArray& packet : capture.UpToMarker()) packets.push_back(std::move(packet));
        return packets;
    }

    test::ProtocolRig protocol;
    test::UdpCapture capture;
    const bool bound = capture.Bound();
    test::ScriptedMessages messages;
    LoopbackPorts ports{protocol.bills, {QHostAddress::LocalHost, capture.Port()}};
    NoDialog dialog;
    MainCommands commands{
        {protocol.config, protocol.sessions, protocol.server, messages, dialog, ports}};
    std::unique_ptr<test::ScriptedClient> client;
    std::size_t seen = 0;
    std::vector<QByteArray> packets;
};

QByteArray MagicPacketFor(const char* mac) {
    QByteArray packet(6, '\xFF');
    const QByteArray address = QByteArray::fromHex(QByteArray(mac).replace('-', ""));
    for (int i = 0; i < 16; ++i) packet += address;
    return packet;
}

TEST(MainCommandsLoopback, ControlCommandsByComputerState) {
    for (int s = test::kOffline; s < test::kComputerStates; ++s) {
        const auto state = static_cast<ComputerState>(s);
        SCOPED_TRACE(test::kComputerStateNames[s]);
        StateRig rig(state);
        rig.Received();  // the announcement's and the session's lines
        std::size_t wakes = 0;
        for (const auto& command : test::kControlCommands) {
            SCOPED_TRACE(command.name);
            const bool wakes_up = std::string(command.sends) == test::kWake;
            const auto asked = command.asks.find(state);
            for (const bool yes : {false, true}) {
                rig.messages.questions.clear();
                rig.messages.answers = {yes};
                (rig.commands.*command.run)();
                const bool acts = yes && asked != command.asks.end();
                if (asked == command.asks.end()) {
                    EXPECT_TRUE(rig.messages.questions.empty());
                } else {
                    EXPECT_EQ(rig.messages.questions, std::vector<std::string>{asked->second});
                }
                EXPECT_EQ(rig.Received(), acts && !wakes_up
                                              ? std::vector<std::string>{command.sends}
                                              : std::vector<std::string>{});
                if (acts && wakes_up) ++wakes;
                const std::vector<QByteArray> packets = rig.Packets();
                ASSERT_EQ(packets.size(), wakes);
                if (!packets.empty()) {
                    EXPECT_EQ(packets.back(), MagicPacketFor(kMac));
                }
            }
        }
        if (rig.client) {
            EXPECT_TRUE(rig.client->Connected()) << "the commands close nothing";
        }
    }
}

TEST(MainCommandsLoopback, ControlMenuEnablesWhatTheCommandWouldAsk) {
    const std::pair<const char*, bool ComputerMenuState::*> items[] = {
        {"Shutdown", &ComputerMenuState::shutdown},
        {"Reboot", &ComputerMenuState::reboot},
        {"Sleep", &ComputerMenuState::sleep},
        {"Wake up", &ComputerMenuState::wakeup},
        {"Maintenance", &ComputerMenuState::maintenance}};
    for (int s = test::kOffline; s < test::kComputerStates; ++s) {
        const auto state = static_cast<ComputerState>(s);
        StateRig rig(state);
        const ComputerMenuState menu = rig.commands.ControlMenu();
        for (const auto& [name, item] : items) {
            const auto& command = *std::find_if(
                std::begin(test::kControlCommands), std::end(test::kControlCommands),
                [&](const test::ControlCommandCase& c) { return std::string(c.name) == name; });
            EXPECT_EQ(menu.*item, command.asks.contains(state))
                << name << " on " << test::kComputerStateNames[s];
        }
    }
}

}  // namespace
}  // namespace orlo::console
