/*
 * Runs a ClientController in this process against a ScriptedConsole over loopback sockets, and
 * checks what the console receives and what the windows are told. Network traffic needs the Qt
 * event loop, which WaitFor turns, so a result that depends on it is waited for before it is
 * checked. The fixture collects the effects: RecordingWindows holds the screen and the window
 * calls, while power requests, started commands and changes of the shutdown permission land in
 * vectors instead of reaching the system. The common pattern is StartConnected, lines from the
 * console, then Barrier, after which the effects of those lines can be compared.
 */
#include "client/client_controller.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTcpSocket>
#include <QUdpSocket>
#include <algorithm>
#include <functional>
#include <memory>

#include "common/password_verifier.h"
#include "platform/os/log_file.h"
#include "platform/os/power.h"
#include "tests/client/scripted_console.h"
#include "tests/client/test_application.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace orlo::client {
namespace {

using platform::PowerAction;

// The defaulted comparison lets whole vectors of requests be checked at once, so an extra request
// or a wrong order fails as well.
struct PowerRequest {
    PowerAction action;
    bool force;
    friend bool operator==(const PowerRequest&, const PowerRequest&) = default;
};

// Holds one client and everything it talks to. The client keeps using windows and the callbacks
// from Options(), which capture the fixture, so it must go before the other members do.
class ClientAgainstConsole : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::OverrideLogFileName(folder.File("client.log"));
        // Recording the request and returning true makes the client see a success without the
        // machine being turned off.
        platform::SetPowerBackEnd([this](PowerAction action, bool force) {
            power.push_back({action, force});
            return true;
        });
    }
    void TearDown() override {
        // The client goes first, while the power back end and the log file it may still use are in
        // place. The back end is then cleared because its lambda points to this fixture.
        client.reset();
        platform::SetPowerBackEnd({});
        platform::OverrideLogFileName("");
    }

    ClientControllerOptions Options() {
        ClientControllerOptions options;
        options.link.port = console.TcpPort();
        // Discovery and broadcast are both kept on the loopback address, so no datagram leaves the
        // machine. The listening port is picked anew at each call of Options().
        options.link.discovery_listen_address = QHostAddress::LocalHost;
        options.link.discovery_listen_port = test::FreeUdpPort();
        options.link.broadcast_address = QHostAddress::LocalHost;
        options.link.broadcast_port = console.UdpPort();
        // With the short tick, keep-alives and reconnects happen within a test's waiting time;
        // tests that must rule out a further tick set a minute instead.
        options.link.tick_interval = std::chrono::milliseconds(50);
        // The name has 18 characters, three more than the 15 bytes that NAME carries, so the cut
        // is visible.
        options.computer_name = "reading-room-pc-07";
        options.start_command = [this](const std::string& line) {
            started.push_back(line);
            return true;
        };
        options.shutdown_allowed_changed = [this](bool allowed) {
            shutdown_allowed.push_back(allowed);
        };
        return options;
    }
    // A client with SERVER 127.0.0.1, connected and announced.
    void StartConnected(ClientConfig config = {}) {
        config.SERVER = "127.0.0.1";
        // The count is taken before the client exists. A console that served earlier connections
        // would otherwise pass the wait below at once.
        const int before = console.connections;
        client = std::make_unique<ClientController>(Options(), config, windows);
        // The wait that follows asks for two lines, XHKEY and NAME, so on return the keys are
        // exchanged and the client has named itself.
        client->Start();
        ASSERT_TRUE(test::WaitFor(
            [&] { return console.connections > before && console.Received().size() >= 2; }));
    }
    // Lines are handled in order: once the marker password is in, so is all before it.
    void Barrier() {
        // The counter is static, so no password repeats within the process: marker-1, marker-2 and
        // so on. A repeated one could already be in place, and the wait would end before the lines
        // sent ahead of it were handled.
        static int marker = 0;
        const std::string password = "marker-" + std::to_string(++marker);
        // This replaces the administrator password the client holds, so a test that depends on
        // that password has to wait in another way.
        console.Send("PASSWORD", password);
        ASSERT_TRUE(test::WaitFor([&] { return client->AdminPassword() == password; }));
    }
    std::string Log() const { return test::ReadFileBytes(folder.File("client.log")); }

    // Members are destroyed in reverse order. The application object comes first because the
    // sockets and the event loop need it for as long as any other member lives.
    test::TestApplication<QApplication> application_;
    test::TempFolder folder;
    test::ScriptedConsole console;
    test::RecordingWindows windows;
    std::vector<PowerRequest> power;
    std::vector<std::string> started;
    std::vector<bool> shutdown_allowed;
    std::unique_ptr<ClientController> client;
};

// The connection announces the computer under the session key it chose, with
// the name cut to 15 bytes, and the lock window shows the name.
TEST_F(ClientAgainstConsole, ConnectExchangesKeysAndNamesTheComputer) {
    StartConnected();
    const std::vector<std::string> lines = console.Received();
    ASSERT_GE(lines.size(), 2u) << "a tick's ECHO may follow at once";
    EXPECT_EQ(lines[0].substr(0, 6), "XHKEY ");
    // A line is the command, one blank and the argument, so the six characters with the blank are
    // followed by the key.
    EXPECT_EQ(lines[0].size(), 6u + 8u) << "eight hex digits";
    EXPECT_EQ(lines[1], "NAME reading-room-pc");
    // Both ends must hold the same key, or the client could not read what the console sends next.
    EXPECT_EQ(client->Link().ReceiveKey(), console.session_key);
    EXPECT_FALSE(windows.screen.wait_panel_visible);
    EXPECT_FALSE(windows.screen.shutdown_menu_button_visible);
    // The cut applies to the line sent to the console; the lock window shows the name in full.
    EXPECT_EQ(windows.screen.status_text, "reading-room-pc-07");
    EXPECT_TRUE(windows.screen.lock_visible);

    // The keep-alive of each tick reaches the console under the same key.
    ASSERT_TRUE(test::WaitFor([&] { return console.HasReceived("ECHO"); }));
}

// Every message of the table, each on a fresh connected client: the screen as
// a whole, the power requests, the started commands and the window events.
TEST_F(ClientAgainstConsole, ReactionToEveryMessage) {
    struct Line {
        std::string command, argument;
    };
    struct Case {
        const char* shows;
        std::function<void(ClientConfig&)> configure;
        std::vector<Line> lines;
        // Applied to a copy of the screen taken after the connect, so a row names just the fields
        // that its lines change.
        std::function<void(ClientScreen&)> screen;  // change from the connected screen
        std::vector<PowerRequest> power;
        std::vector<std::string> started;
        std::vector<std::pair<std::string, std::string>> messages;
        int raised, quits;
        // The value of Config().SHUTDOWN after the lines. REBOOT and SHUTDOWN start with it off
        // and must end with it on, while SUSPEND must leave it off.
        bool shutdown_setting;
    };
    const auto none = [](ClientConfig&) {};
    const auto same = [](ClientScreen&) {};
    const auto login_off = [](ClientConfig& c) { c.LOGIN = false; };
    const auto login_on = [](ClientConfig& c) { c.LOGIN = true; };
    // The values carry arguments and quotes to show that a command line reaches start_command
    // unchanged.
    const auto commands = [](ClientConfig& c) {
        c.ONLOGIN = "/bin/on-login a";
        c.ONLOGOUT = "/bin/on-logout";
        c.ONUNDO = "/bin/on-undo";
        c.ONPAY = "/bin/on-pay \"x y\"";
    };
    // With the information window on screen the tray's Info entry is hidden, which is why both
    // fields change together.
    const auto unlocked = [](ClientScreen& s) {
        s.lock_visible = false;
        s.info_visible = true;
        s.tray_info_visible = false;
    };
    // An empty list or a zero is a check too: the loop compares every column, so a row also states
    // which reactions must not happen. The MESSAGE row shows the split: "DESK \r\nLine one\r\nLine
    // two" gives the sender "DESK", trimmed, and keeps the second CR LF in the text. The row with
    // "login" shows that commands are matched by case.
    const Case cases[] = {
        {"LOGIN unlocks and shows the information window in mode 0",
         none,
         {{"LOGIN", ""}},
         unlocked,
         {},
         {},
         {},
         0,
         0,
         true},
        {"LOGIN in tray mode leaves the window hidden, Info in the tray",
         [](ClientConfig& c) { c.INFO = kInfoTray; },
         {{"LOGIN", ""}},
         [](ClientScreen& s) { s.lock_visible = false; },
         {},
         {},
         {},
         0,
         0,
         true},
        {"LOGIN with the window always hidden hides the tray's Info",
         [](ClientConfig& c) { c.INFO = kInfoHidden; },
         {{"LOGIN", ""}},
         [](ClientScreen& s) {
             // Here both ways to the information are closed: the window stays hidden and so does
             // its tray entry.
             s.lock_visible = false;
             s.tray_info_visible = false;
         },
         {},
         {},
         {},
         0,
         0,
         true},
        {"LOGOUT after LOGIN locks again and raises the lock window",
         none,
         {{"LOGIN", ""}, {"LOGOUT", ""}},
         [](ClientScreen& s) { s.tray_info_visible = false; },
         {},
         {},
         {},
         1,
         0,
         true},
        {"PAY with LOGIN on shows Start",
         login_on,
         {{"PAY", ""}},
         [](ClientScreen& s) { s.start_visible = true; },
         {},
         {},
         {},
         0,
         0,
         true},
        {"PAY with LOGIN off keeps Start hidden",
         login_off,
         {{"PAY", ""}},
         same,
         {},
         {},
         {},
         0,
         0,
         true},
        {"LOGIN hides a shown Start",
         login_on,
         {{"PAY", ""}, {"LOGIN", ""}},
         unlocked,
         {},
         {},
         {},
         0,
         0,
         true},
        {"event commands start their settings",
         commands,
         {{"ONLOGIN", ""}, {"ONLOGOUT", ""}, {"ONUNDO", ""}, {"ONPAY", "ignored"}},
         same,
         {},
         {"/bin/on-login a", "/bin/on-logout", "/bin/on-undo", "/bin/on-pay \"x y\""},
         {},
         0,
         0,
         true},
        {"an empty event command starts nothing",
         none,
         {{"ONLOGIN", ""}},
         same,
         {},
         {},
         {},
         0,
         0,
         true},
        {"TIME, PRICE and LIMIT fill the labels",
         none,
         {{"TIME", "01:05"}, {"PRICE", "12.50 CZK"}, {"LIMIT", "02:00"}},
         [](ClientScreen& s) {
             s.time_text = "01:05";
             s.price_text = "12.50 CZK";
             s.limit_text = "02:00";
         },
         {},
         {},
         {},
         0,
         0,
         true},
        {"REBOOT allows the end of the session, then reboots by force",
         [](ClientConfig& c) { c.SHUTDOWN = false; },
         {{"REBOOT", ""}},
         same,
         {{PowerAction::kReboot, true}},
         {},
         {},
         0,
         0,
         true},
        {"SHUTDOWN powers off by force",
         [](ClientConfig& c) { c.SHUTDOWN = false; },
         {{"SHUTDOWN", ""}},
         same,
         {{PowerAction::kPowerOff, true}},
         {},
         {},
         0,
         0,
         true},
        {"SUSPEND hibernates with SHUTDOWN off and leaves it off",
         [](ClientConfig& c) { c.SHUTDOWN = false; },
         {{"SUSPEND", ""}},
         same,
         {{PowerAction::kHibernate, true}},
         {},
         {},
         0,
         0,
         false},
        {"KILL closes the client", none, {{"KILL", ""}}, same, {}, {}, {}, 0, 1, true},
        {"MESSAGE splits sender and text at the first CR LF",
         none,
         {{"MESSAGE", "DESK \r\nLine one\r\nLine two"}},
         same,
         {},
         {},
         {{"DESK", "Line one\r\nLine two"}},
         0,
         0,
         true},
        {"MESSAGE without CR LF opens an empty window",
         none,
         {{"MESSAGE", "just text"}},
         same,
         {},
         {},
         {{"", ""}},
         0,
         0,
         true},
        {"unknown commands and the console's ECHO are ignored",
         none,
         {{"ECHO", ""}, {"login", ""}, {"FORMAT", "C:"}},
         same,
         {},
         {},
         {},
         0,
         0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        // The rows share one fixture, so what the row before recorded is cleared before the next
        // client is made.
        power.clear();
        started.clear();
        windows = test::RecordingWindows{};
        ClientConfig config;
        c.configure(config);
        StartConnected(config);
        // Taken once the client is connected and before any line is sent, so the effects of
        // connecting are not counted as reactions.
        ClientScreen expected = windows.screen;
        for (const Line& line : c.lines) console.Send(line.command, line.argument);
        // After KILL the client closes and would not take Barrier's marker password, so that row
        // waits for the quit itself.
        if (c.quits == 0)
            Barrier();
        else
            ASSERT_TRUE(test::WaitFor([&] { return windows.quits > 0; }));
        c.screen(expected);
        EXPECT_EQ(windows.screen, expected);
        EXPECT_EQ(power, c.power);
        EXPECT_EQ(started, c.started);
        EXPECT_EQ(windows.messages, c.messages);
        EXPECT_EQ(windows.raised, c.raised);
        EXPECT_EQ(windows.quits, c.quits);
        EXPECT_EQ(client->Config().SHUTDOWN, c.shutdown_setting);
        // The console must see this client leave before the next row connects, so that lines of
        // two clients do not mix.
        client.reset();
        ASSERT_TRUE(test::WaitFor([&] { return !console.Connected(); }));
    }
}

// LOGIN twice leaves the state of one LOGIN; pending pages drop at each.
TEST_F(ClientAgainstConsole, LoginTwiceEqualsOnce) {
    StartConnected();
    console.Send("LOGIN");
    Barrier();
    // The state after the first LOGIN is the reference; a reaction that toggled a window would
    // differ after the second.
    const ClientScreen once = windows.screen;
    console.Send("LOGIN");
    Barrier();
    EXPECT_EQ(windows.screen, once);
    EXPECT_EQ(windows.raised, 0);
}

// Every line that has arrived is acted on without waiting for a further one:
// two lines in one packet, and a line that the socket took in while a reaction
// ran (a window that turns the event loop inside the read handler, after
// which the socket raises no second readyRead).
TEST_F(ClientAgainstConsole, EveryArrivedLineIsActedOn) {
    StartConnected();
    // Both lines go out in a single write, so one read on the client's side can find them
    // together. The second must not wait for more data.
    console.SendRaw(console.Line("LOGIN") + console.Line("TIME", "00:01"));
    ASSERT_TRUE(test::WaitFor([&] { return windows.screen.time_text == "00:01"; }));
    EXPECT_FALSE(windows.screen.lock_visible);

    // The client's own socket is looked up among the link's children to see when bytes have
    // arrived that were not yet read.
    auto* socket = client->Link().findChild<QTcpSocket*>();
    ASSERT_NE(socket, nullptr);
    // LOGOUT raises the lock window, so this runs inside the handling of that line. It sends PRICE
    // and stays until the bytes are in the socket, which puts the new line exactly between the
    // handler's read and its return.
    windows.on_raise = [&] {
        console.Send("PRICE", "9.00");
        ASSERT_TRUE(test::WaitFor([&] { return socket->bytesAvailable() > 0; }));
    };
    console.Send("LOGOUT");
    // Nothing further is sent, so the price can appear only if the client looks at the socket
    // again after the reaction.
    ASSERT_TRUE(test::WaitFor([&] { return windows.screen.price_text == "9.00"; }))
        << "the line that came in during LOGOUT";
    EXPECT_TRUE(windows.screen.lock_visible);
    EXPECT_EQ(windows.raised, 1);
}

// LOGOUT also closes the message windows and cancels an open logout dialog;
// a lost connection leaves a running session unlocked.
TEST_F(ClientAgainstConsole, LogoutClosesWindowsAndDropKeepsSession) {
    StartConnected();
    console.Send("LOGIN");
    console.Send("MESSAGE", "DESK\r\nhello");
    Barrier();
    ASSERT_EQ(windows.messages.size(), 1u);
    // Drops the screens recorded so far, so the search below sees just those drawn after the
    // connection is lost.
    windows.shown.clear();
    console.Drop();
    // StartConnected made connection 1. The wait for two lines as well makes sure that the new
    // connection has its key and name before LOGOUT is sent.
    ASSERT_TRUE(test::WaitFor([&] {
        return console.connections == 2 && console.Received().size() >= 2;
    })) << "the next tick reconnects to the configured server";
    // The offline screen lasts until that tick: it is looked up among those drawn.
    const auto offline = std::find_if(
        windows.shown.begin(), windows.shown.end(),
        [](const ClientScreen& screen) { return screen.status_text == "* Offline *"; });
    // The iterator is read in the next lines, which is valid only if an offline screen was found.
    ASSERT_NE(offline, windows.shown.end()) << "the lost connection was shown";
    // Losing the console must not lock a customer out in the middle of a session, while the
    // shutdown menu's button becomes available offline.
    EXPECT_FALSE(offline->lock_visible);
    EXPECT_TRUE(offline->shutdown_menu_button_visible);
    EXPECT_EQ(console.Received()[1], "NAME reading-room-pc");
    console.Send("LOGOUT");
    Barrier();
    EXPECT_TRUE(windows.screen.lock_visible);
    EXPECT_TRUE(windows.messages.empty());
    // The test opens no logout dialog: the cancel counted in the next line is requested by LOGOUT
    // whether one is open or not.
    EXPECT_EQ(windows.messages_closed, 1);
    EXPECT_EQ(windows.dialogs_cancelled, 1);
}

// Pages printed while offline are summed, sent after the next connect, and
// dropped when a LOGIN comes first.
TEST_F(ClientAgainstConsole, PendingPagesResentAfterConnectAndDroppedAtLogin) {
    ClientConfig config;
    config.SERVER = "127.0.0.1";
    ClientControllerOptions options = Options();
    // On a port where nobody listens no pages can be sent, so the counts stay with the client.
    options.link.port = test::ClosedTcpPort();
    client = std::make_unique<ClientController>(options, config, windows);
    client->ReportMonoPages(3);
    client->ReportMonoPages(2);
    client->ReportColorPages(4);
    // Reports of one kind add up, 3 + 2 = 5, and colour pages are counted apart from them.
    EXPECT_EQ(client->PendingMonoPages(), 5);
    EXPECT_EQ(client->PendingColorPages(), 4);
    // Without a connection no line can arrive, so the message is handed to the controller
    // directly.
    client->MessageReceived("LOGIN", "");
    EXPECT_EQ(client->PendingMonoPages(), 0);
    EXPECT_EQ(client->PendingColorPages(), 0);
    // These pages go with the first client. The second one reports 6 and 1 of its own and sends
    // just these, which shows that the counts are kept in the object.
    client->ReportMonoPages(6);
    client->ReportColorPages(1);
    client.reset();

    client = std::make_unique<ClientController>(Options(), config, windows);
    client->ReportMonoPages(6);
    client->ReportColorPages(1);
    // A report of no pages must neither change the sum nor add a line of its own.
    client->ReportMonoPages(0);
    client->Start();
    // Four lines are awaited in a fixed order: key, name, then mono and colour pages. The pages
    // follow the name, so the console already knows which computer they belong to.
    ASSERT_TRUE(test::WaitFor([&] { return console.Received().size() >= 4; }));
    const std::vector<std::string> lines = console.Received();
    EXPECT_EQ(lines[1], "NAME reading-room-pc");
    EXPECT_EQ(lines[2], "PRINTPAGESMONO 6");
    EXPECT_EQ(lines[3], "PRINTPAGESCOLOR 1");
    EXPECT_EQ(client->PendingMonoPages(), 0);
    client->ReportColorPages(2);
    EXPECT_EQ(client->PendingColorPages(), 0) << "sent at once while connected";
    ASSERT_TRUE(test::WaitFor([&] { return console.HasReceived("PRINTPAGESCOLOR 2"); }));
}

// Without SERVER the tick broadcasts "?" with the local addresses; the "@"
// answer connects to its sender at once.
TEST_F(ClientAgainstConsole, DiscoveryFindsTheConsole) {
    ClientControllerOptions options = Options();
    options.link.tick_interval = std::chrono::milliseconds(60000);  // only the first tick
    // The test answers on this port, so it must be read from the same options that the client is
    // made with.
    const std::uint16_t listen = options.link.discovery_listen_port;
    client = std::make_unique<ClientController>(options, ClientConfig{}, windows);
    client->Start();
    ASSERT_TRUE(test::WaitFor([&] { return !console.datagrams.empty(); }));
    EXPECT_EQ(console.datagrams[0].substr(0, 3), "?\r\n");
    // The broadcast alone chooses no host; that waits for an answer.
    EXPECT_EQ(client->Link().Host(), "");
    auto* discovery = client->Link().findChild<QUdpSocket*>();
    ASSERT_NE(discovery, nullptr);
    console.SendDatagram("@ ", listen);
    console.SendDatagram("#\r\n", listen);
    // Waits until the client has read both datagrams. Checked earlier, the empty host would prove
    // nothing about them.
    ASSERT_TRUE(test::DatagramsTaken(*discovery));
    EXPECT_EQ(client->Link().Host(), "") << "only an exact @ answers";
    console.SendDatagram("@", listen);
    // The next tick is a minute away, so this connection can come only from the answer itself.
    ASSERT_TRUE(test::WaitFor([&] { return console.Received().size() >= 2; }));
    EXPECT_EQ(client->Link().Host(), "127.0.0.1");
    EXPECT_NE(Log().find("Server IP: 127.0.0.1"), std::string::npos);

    // Lost without SERVER: the host is forgotten and discovery starts again.
    console.Drop();
    ASSERT_TRUE(test::WaitFor([&] { return client->Link().Host().empty(); }));
}

// With SERVER set no datagram is sent and "@" starts no connect attempt.
TEST_F(ClientAgainstConsole, ConfiguredServerNeverBroadcasts) {
    ClientConfig config;
    config.SERVER = "127.0.0.1";
    ClientControllerOptions options = Options();
    options.link.tick_interval = std::chrono::milliseconds(60000);
    console.StopListening();  // the first tick's connect is refused
    client = std::make_unique<ClientController>(options, config, windows);
    client->Start();
    // The refused connect must show on the screen as well: the shutdown menu's button appears once
    // the client knows that it is offline.
    ASSERT_TRUE(test::WaitFor([&] {
        return !client->Link().IsConnected() && windows.screen.shutdown_menu_button_visible;
    }));
    test::ScriptedConsole second;
    // The same options are used again with the second console's port; the assignment below also
    // ends the first client.
    options.link.port = second.TcpPort();
    client = std::make_unique<ClientController>(options, config, windows);
    client->Start();
    ASSERT_TRUE(test::WaitFor([&] { return second.connections == 1; }));
    second.Drop();
    // The answer is sent after the loss is shown, because a connected client would have no reason
    // to connect and the check would say nothing.
    ASSERT_TRUE(test::WaitFor([&] { return windows.screen.status_text == "* Offline *"; }));
    auto* discovery = client->Link().findChild<QUdpSocket*>();
    auto* connection = client->Link().findChild<QTcpSocket*>();
    ASSERT_NE(discovery, nullptr);
    ASSERT_NE(connection, nullptr);
    second.SendDatagram("@", options.link.discovery_listen_port);
    ASSERT_TRUE(test::DatagramsTaken(*discovery));
    EXPECT_EQ(connection->state(), QAbstractSocket::UnconnectedState)
        << "@ ignored; the next tick is a minute away";
    // A configured host survives the loss of the connection, unlike one found by discovery, which
    // is forgotten.
    EXPECT_EQ(client->Link().Host(), "127.0.0.1");
    // A datagram still on its way would be missed by the checks for empty lists, so both consoles
    // settle first.
    ASSERT_TRUE(console.DatagramsSettled());
    ASSERT_TRUE(second.DatagramsSettled());
    EXPECT_TRUE(console.datagrams.empty());
    EXPECT_TRUE(second.datagrams.empty());
}

// A console that stops writing counts as lost after the silence limit.
TEST_F(ClientAgainstConsole, SilentConsoleIsLost) {
    ClientConfig config;
    config.SERVER = "127.0.0.1";
    ClientControllerOptions options = Options();
    // The limit spans six ticks of 50 ms, so the client has several ticks on which to notice the
    // silence.
    options.link.silence_limit = std::chrono::milliseconds(300);
    client = std::make_unique<ClientController>(options, config, windows);
    client->Start();
    // Nothing in this test drops the connection, so a second one means that the client gave up the
    // first by itself and connected again.
    ASSERT_TRUE(test::WaitFor([&] { return console.connections == 2; }));
    EXPECT_NE(Log().find("silent"), std::string::npos);
}

// Hostile lines: each either has the table's reaction or ends the connection
// with a log entry; the client stays usable after each.
TEST_F(ClientAgainstConsole, HostileLines) {
    StartConnected();
    // The longest line allowed passes; one byte more ends the connection.
    console.SendRaw(std::string(kMaxLineLength, 'A') + "\r\n");
    Barrier();
    // The line at the limit is no valid message either, but it is skipped without ending the
    // connection.
    EXPECT_EQ(console.connections, 1);
    console.SendRaw(std::string(kMaxLineLength + 1, 'A') + "\r\n");
    // Each cut connection is followed by a reconnect. Waiting for its two lines makes sure that
    // the new key is in use before the next bytes are sent.
    ASSERT_TRUE(
        test::WaitFor([&] { return console.connections == 2 && console.Received().size() >= 2; }));
    // The log entry names the limit itself, so this text has to change together with
    // kMaxLineLength.
    EXPECT_NE(Log().find("Line longer than 16384"), std::string::npos);
    // An endless line without LF is cut off as well.
    console.SendRaw(std::string(3 * kMaxLineLength, '0'));
    // No line end was sent, so the client must act on the amount of data alone and not wait for
    // the line to finish.
    ASSERT_TRUE(
        test::WaitFor([&] { return console.connections == 3 && console.Received().size() >= 2; }));

    // Bad hex digits, odd length and a line under a wrong key are ignored.
    console.SendRaw("ZZ\xff\x01GG\r\n");
    console.SendRaw("ABC\r\n");
    console.SendRaw("\r\n");
    // This is well-formed hex, but under another key it does not decode to KILL. The quit count
    // below shows that the command had no effect.
    console.SendRaw(common::ScrambleToHex("KILL ", "wrong") + "\r\n");
    Barrier();
    EXPECT_EQ(windows.quits, 0);
    // Unlike lines that are too long, unreadable ones leave the connection open.
    EXPECT_EQ(console.connections, 3);

    // An empty key is a key like any other.
    console.Send("XHKEY", "");
    // The key changes after the send, because the XHKEY line itself must still go out under the
    // key in force. In the other order the client could not read it.
    console.send_key = "";
    Barrier();
    EXPECT_EQ(client->Link().ReceiveKey(), "");

    // A flood of messages opens a bounded number of windows, logged once.
    for (int i = 0; i < 200; ++i) console.Send("MESSAGE", "DESK\r\nflood " + std::to_string(i));
    Barrier();
    // Messages beyond the limit open no window, and the 200 sent are more than the limit allows.
    EXPECT_EQ(windows.messages.size(), static_cast<std::size_t>(kMaxMessageWindows));
    const std::string log = Log();
    const std::size_t first = log.find("Too many open messages");
    ASSERT_NE(first, std::string::npos);
    // Searching on from just behind the first entry shows that the other refused messages added
    // none.
    EXPECT_EQ(log.find("Too many open messages", first + 1), std::string::npos);
    EXPECT_TRUE(console.Connected());
}

// The lock window's commands: the administrator exit needs a received
// password, a wrong one keeps the panel; the shutdown menu allows the end of
// the session before it acts; Start asks for a session.
TEST_F(ClientAgainstConsole, LockWindowCommands) {
    ClientConfig config;
    config.SHUTDOWN = false;
    StartConnected(config);
    EXPECT_FALSE(client->AdminExitKey()) << "no password received yet";
    EXPECT_FALSE(windows.screen.password_panel_visible);
    // A clear password (what older consoles sent) opens nothing.
    console.Send("PASSWORD", "s3cret");
    // Barrier would replace the password under test with its marker, so this waits for the
    // password itself.
    ASSERT_TRUE(test::WaitFor([&] { return client->AdminPassword() == "s3cret"; }));
    // Any received password lets the panel open; whether an entry is right is decided in
    // PasswordEntered, which accepts a verifier and not clear text.
    EXPECT_TRUE(client->AdminExitKey());
    EXPECT_FALSE(client->PasswordEntered("s3cret"));
    const std::string verifier = common::MakePasswordVerifier("s3cret", 1000);
    console.Send("PASSWORD", verifier);
    ASSERT_TRUE(test::WaitFor([&] { return client->AdminPassword() == verifier; }));
    EXPECT_TRUE(client->AdminExitKey());
    EXPECT_TRUE(windows.screen.password_panel_visible);
    // The entry must match in full: a missing last letter, a trailing blank and the text of the
    // verifier itself are all refused.
    EXPECT_FALSE(client->PasswordEntered("s3cre"));
    EXPECT_FALSE(client->PasswordEntered("s3cret "));
    EXPECT_FALSE(client->PasswordEntered(verifier));
    EXPECT_TRUE(windows.screen.password_panel_visible);
    EXPECT_EQ(windows.quits, 0);
    // A click on the background puts the panel away without counting as an exit.
    client->BackgroundClicked();
    EXPECT_FALSE(windows.screen.password_panel_visible);

    client->ShutdownMenuClick();
    EXPECT_TRUE(windows.screen.shutdown_menu_visible);
    // The same click opens and closes the menu, so the second call must bring back the first
    // state.
    client->ShutdownMenuClick();
    EXPECT_FALSE(windows.screen.shutdown_menu_visible);
    EXPECT_FALSE(client->SessionEndAllowed());
    // With SHUTDOWN off the session's end is not allowed until this command; it gives the
    // permission and then makes the forced request.
    client->LogOffByCommand();
    EXPECT_TRUE(client->SessionEndAllowed());
    EXPECT_EQ(power, (std::vector<PowerRequest>{{PowerAction::kLogOff, true}}));
    // The first entry reports the setting the client started with, the second the permission given
    // by the log off command.
    EXPECT_EQ(shutdown_allowed, (std::vector<bool>{false, true}));

    client->StartClick();
    client->LogoutConfirmed();
    // StartClick's LOGINREQ was sent before LOGOUT on the same connection, and TCP keeps the
    // order. Once LOGOUT is in, the other line can be checked without a wait.
    ASSERT_TRUE(test::WaitFor([&] { return console.HasReceived("LOGOUT"); }));
    EXPECT_TRUE(console.HasReceived("LOGINREQ"));

    // The right password is checked against the stored verifier and closes the client, which shows
    // as one quit and the loss of the connection.
    EXPECT_TRUE(client->PasswordEntered("s3cret"));
    EXPECT_EQ(windows.quits, 1);
    ASSERT_TRUE(test::WaitFor([&] { return !console.Connected(); })) << "CloseClient disconnects";
}

}  // namespace
}  // namespace orlo::client
