/*
 * Runs the real client server on loopback sockets against scripted clients and checks both ends:
 * the lines a client receives, and the computers, rows, bills and log on the console's side. A
 * client first gets its key line, then sends NAME, and only from then on do its commands reach a
 * computer; rig.Announced goes through all of that in one call. Socket traffic arrives in its own
 * time, so the tests poll with WaitFor before they look at state. Where a line is refused, its log
 * entry is the sign that the server has dealt with it.
 */
#include "console/protocol/client_server.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>

#include "tests/console/protocol/protocol_rig.h"

namespace orlo::console::test {
namespace {

// Matches a part of any line, so a test need not fix the whole wording or the place of an entry in
// the log.
bool Logged(const std::vector<std::string>& log, const std::string& part) {
    for (const std::string& line : log)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

TEST(ClientServer, AnnouncedComputerIsToldItsStateInOrder) {
    ProtocolRig rig;
    ScriptedClient client(rig.server.Port());
    ASSERT_TRUE(client.Handshake());
    client.Send("NAME", "PC1");
    // Seven lines are the key line from the handshake and the six that answer NAME.
    ASSERT_TRUE(client.WaitForLines(7));
    EXPECT_EQ(client.Commands(), (std::vector<std::string>{"XHKEY", "PASSWORD", "TIME", "PRICE",
                                                           "LIMIT", "LOGOUT", "PAY"}));
    // "XHKEY " is 6 characters and the key 8, so the line is 14 long.
    EXPECT_EQ(client.lines[0].size(), 6u + 8u) << "eight hex digits of key";
    EXPECT_EQ(client.lines[1], "PASSWORD " + rig.config.Password)
        << "the verifier, never a clear text";
    const tcomputer* computer = rig.sessions.FindComputer("PC1");
    ASSERT_NE(computer, nullptr);
    ASSERT_NE(computer->connection, nullptr);
    EXPECT_EQ(computer->connection->PeerAddress(), "127.0.0.1");
    EXPECT_TRUE(rig.log.empty());
}

TEST(ClientServer, CommandsBeforeNameAreIgnored) {
    ProtocolRig rig;
    ScriptedClient client(rig.server.Port());
    ASSERT_TRUE(client.Handshake());
    client.Send("LOGINREQ");
    client.Send("PRINTPAGESMONO", "3");
    // Both commands leave an entry, so once two are there neither can still be on its way when the
    // checks below find no computer.
    ASSERT_TRUE(rig.WaitForLog(2));
    EXPECT_TRUE(Logged(rig.log, "command without a computer"));
    EXPECT_EQ(rig.sessions.computers().size(), 0u);
    EXPECT_EQ(client.lines.size(), 1u) << "only the key";
}

TEST(ClientServer, LoginRequestAndLogoutFromTheClient) {
    ProtocolRig rig;
    auto client = rig.Announced("PC1");
    tcomputer& computer = *rig.sessions.FindComputer("PC1");
    // Remembers where the announcement's lines end, so that Commands(before) returns just what the
    // login brought.
    const std::size_t before = client->lines.size();
    client->Send("LOGINREQ");
    ASSERT_TRUE(WaitFor([&] { return IsRunning(computer); }));
    ASSERT_TRUE(WaitFor([&] { return client->Commands().back() == "ONLOGIN"; }));
    const std::vector<std::string> login = client->Commands(before);
    // Three lines are compared at the front and two at the back; with fewer than five the ranges
    // would overlap or run outside the vector. Lines between them are left open.
    ASSERT_GE(login.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(login.begin(), login.begin() + 3),
              (std::vector<std::string>{"TIME", "PRICE", "LIMIT"}));
    EXPECT_EQ(std::vector<std::string>(login.end() - 2, login.end()),
              (std::vector<std::string>{"LOGIN", "ONLOGIN"}));
    rig.clock.Advance(600);
    client->Send("LOGOUT");
    ASSERT_TRUE(WaitFor([&] { return !IsRunning(computer); }));
    // Bill and row are read without a further wait: they must be there by the time the session is
    // seen to have ended.
    EXPECT_EQ(rig.bills.shown, std::vector<std::string>{"PC1"});
    EXPECT_EQ(rig.rows.computers.count("PC1"), 1u);
}

TEST(ClientServer, TakeoverBySameNameAndTheOldConnectionsEndLeaveTheComputerOnline) {
    ProtocolRig rig;
    auto first = rig.Announced("PC1");
    auto second = rig.Announced("PC1");
    tcomputer& computer = *rig.sessions.FindComputer("PC1");
    // The superseded connection no longer reaches the computer.
    first->Send("LOGINREQ");
    // The refusal has to be logged first; otherwise the next check could pass merely because the
    // request had not arrived yet.
    ASSERT_TRUE(rig.WaitForLog(1));
    EXPECT_FALSE(IsRunning(computer));
    first->Close();
    // The count falls to 1 once the server has handled the old connection's end. Only then does
    // kConnectedIdle show that this end left the new owner's connection attached.
    ASSERT_TRUE(WaitFor([&] { return rig.server.ConnectionCount() == 1; }));
    EXPECT_EQ(ConnectionState(computer), kConnectedIdle);
    second->Send("LOGINREQ");
    ASSERT_TRUE(WaitFor([&] { return IsRunning(computer); }));
    second->Close();
    ASSERT_TRUE(WaitFor([&] { return ConnectionState(computer) == kOffline; }));
}

// The hardware address is compared when a name is taken over. A different one is refused, while an
// unknown one is let through and does not overwrite the address kept.
TEST(ClientServer, TakeoverFromAnotherHardwareAddressIsRefusedUnlessTheTableMissesThePeer) {
    ProtocolRig rig;
    rig.SetLoopbackMac("00:11:22:33:44:55");
    auto owner = rig.Announced("PC1");
    tcomputer& computer = *rig.sessions.FindComputer("PC1");
    EXPECT_EQ(computer.mac_address, "00-11-22-33-44-55");
    // Kept only for comparing identity: the same pointer after the refused attempt means the owner
    // was not replaced.
    const tthreadext* live = dynamic_cast<tthreadext*>(computer.connection);

    rig.SetLoopbackMac("66:77:88:99:aa:bb");
    ScriptedClient intruder(rig.server.Port());
    ASSERT_TRUE(intruder.Handshake());
    intruder.Send("NAME", "PC1");
    ASSERT_TRUE(intruder.WaitForClose());
    EXPECT_TRUE(Logged(rig.log, "known with another hardware address"));
    EXPECT_EQ(computer.connection, live);
    // One line means just the key: a refused takeover must not be told the password verifier or
    // the computer's state.
    EXPECT_EQ(intruder.lines.size(), 1u);

    // A client the ARP table does not list is not locked out; the address stays.
    rig.SetLoopbackMac("");
    auto unlisted = rig.Announced("PC1");
    EXPECT_NE(computer.connection, live);
    EXPECT_EQ(computer.mac_address, "00-11-22-33-44-55");
}

// The expected numbers are running totals, so the order of the rows matters. After "3" is counted,
// "-5", "99999999999" and "0" all leave 3; after "10000" is counted, "10001" leaves 10000 where
// adding it would make 20001.
TEST(ClientServer, PagesCountOnlyWithinOneToTenThousand) {
    ProtocolRig rig;
    auto client = rig.Announced("PC1");
    tcomputer& computer = *rig.sessions.FindComputer("PC1");
    client->Send("LOGINREQ");
    ASSERT_TRUE(WaitFor([&] { return IsRunning(computer); }));
    const struct {
        const char* command;
        const char* argument;
        std::int32_t mono;
        std::int32_t color;
    } cases[] = {
        {"PRINTPAGESMONO", "abc", 0, 0},        {"PRINTPAGESMONO", "3", 3, 0},
        {"PRINTPAGESMONO", "-5", 3, 0},         {"PRINTPAGESMONO", "99999999999", 3, 0},
        {"PRINTPAGESMONO", "0", 3, 0},          {"PRINTPAGESCOLOR", "10000", 3, 10000},
        {"PRINTPAGESCOLOR", "10001", 3, 10000}, {"PRINTPAGESCOLOR", "", 3, 10000},
    };
    for (const auto& each : cases) {
        const std::size_t lines = client->lines.size();
        const std::size_t logged = rig.log.size();
        client->Send(each.command, each.argument);
        // An accepted count sends the client a line and a refused one adds a log entry. Waiting
        // for either covers both kinds of row without saying in the table which is expected.
        ASSERT_TRUE(WaitFor([&] {
            return client->lines.size() > lines || rig.log.size() > logged;
        })) << each.command
            << " " << each.argument;
        EXPECT_EQ(computer.pages_mono, each.mono) << each.argument;
        EXPECT_EQ(computer.pages_color, each.color) << each.argument;
    }
}

// Each line here fails a different check, and the connection has to outlive all of them with the
// session, the rows and the keys as they were.
TEST(ClientServer, HostileLinesAreRefusedOneByOneAndChangeNothing) {
    ProtocolRig rig;
    auto client = rig.Announced("PC1");
    tcomputer& computer = *rig.sessions.FindComputer("PC1");
    client->Send("LOGINREQ");
    ASSERT_TRUE(WaitFor([&] { return IsRunning(computer); }));
    ASSERT_TRUE(WaitFor([&] { return client->Commands().back() == "ONLOGIN"; }))
        << "the login's lines all came";
    // The snapshot is taken after the login's last line has come, so the login's own saves are not
    // mistaken for changes made by the refused lines.
    const auto rows = rig.rows.computers;
    const int saves = rig.rows.saves;
    // This is well-formed hex of even length, so it passes the first check. Unscrambled with the
    // connection's real key it does not give LOGOUT, and it is refused as an unknown command.
    const std::string wrong_key = ToHex(ScrambleBytes("LOGOUT ", "WXYZ")) + "\r\n";
    const struct {
        const char* shows;
        std::string raw;
        const char* refusal;
    } cases[] = {
        {"bad hex", "4G4F\r\n", "no even-length hex"},
        {"odd length", "ABC\r\n", "no even-length hex"},
        {"wrong key", wrong_key, "unknown command"},
        {"empty key", "", "empty key"},
        {"empty name", "", "empty computer name"},
        {"16 characters", "", "longer than 15"},
        {"control byte", "", "control character"},
        {"another name", "", "another computer"},
        {"pages -5", "", "page count"},
        {"pages 99999999999", "", "page count"},
    };
    // Runs parallel to cases by index; the first three are blank because those rows send raw
    // bytes. The 16-character name is one over the limit of 15. "PC\x01" and "2" are joined at run
    // time because a hex escape takes every hex digit that follows, so "\x012" would be a single
    // character.
    const std::pair<std::string, std::string> commands[] = {
        {},
        {},
        {},
        {"XHKEY", ""},
        {"NAME", ""},
        {"NAME", "PC-456789012345X"},
        {"NAME", std::string("PC\x01") + "2"},
        {"NAME", "PC2"},
        {"PRINTPAGESMONO", "-5"},
        {"PRINTPAGESMONO", "99999999999"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::size_t logged = rig.log.size();
        // An empty raw text selects the ordinary Send, which scrambles with the client's current
        // key, so these rows get past the hex and key checks and fail on their content.
        if (cases[i].raw.empty())
            client->Send(commands[i].first, commands[i].second);
        else
            client->SendRaw(cases[i].raw);
        ASSERT_TRUE(rig.WaitForLog(logged + 1)) << cases[i].shows;
        // The last entry belongs to this row, since each row waits for its own entry before the
        // next one is sent.
        EXPECT_NE(rig.log.back().find(cases[i].refusal), std::string::npos)
            << cases[i].shows << ": " << rig.log.back();
        EXPECT_TRUE(client->Connected()) << cases[i].shows;
    }
    EXPECT_EQ(rig.rows.computers, rows);
    EXPECT_EQ(rig.rows.saves, saves);
    EXPECT_EQ(rig.sessions.computers().size(), 1u);
    EXPECT_TRUE(IsRunning(computer));
    // The keys are still in step: the next good line is taken.
    client->Send("PRINTPAGESMONO", "2");
    ASSERT_TRUE(WaitFor([&] { return computer.pages_mono == 2; }));
}

// The letters are valid hex digits and no line end ever comes, so length alone must close the
// connection, without waiting for the line to be complete. The name is free for a new connection
// afterwards.
TEST(ClientServer, OverlongLineClosesOnlyItsConnection) {
    ProtocolRig rig;
    auto client = rig.Announced("PC1");
    client->SendRaw(std::string(1'000'000, 'A'));
    ASSERT_TRUE(client->WaitForClose());
    EXPECT_TRUE(Logged(rig.log, "longer than 16384"));
    EXPECT_EQ(ConnectionState(*rig.sessions.FindComputer("PC1")), kOffline);
    auto next = rig.Announced("PC1");
    EXPECT_EQ(ConnectionState(*rig.sessions.FindComputer("PC1")), kConnectedIdle);
}

TEST(ClientServer, FloodOfRefusedLinesIsServedInOrderAndLoggedOnlyAtFirst) {
    ProtocolRig rig;
    auto client = rig.Announced("PC1");
    const auto rows = rig.rows.computers;
    std::string flood;
    // Scrambled once and repeated: with the key unchanged, the same text gives the same hex for
    // each line.
    const std::string line = ToHex(ScrambleBytes("PRINTPAGESMONO -5", client->send_key)) + "\r\n";
    for (int i = 0; i < 100000; ++i) flood += line;
    client->SendRaw(flood);
    // Refused lines bring the client no answer, so the count taken here stays right although the
    // server may still be working through the flood.
    const std::size_t before = client->lines.size();
    // Naming itself again brings the six state lines, PASSWORD first, without a new key. As a
    // connection's lines are taken in order, this answer shows that all 100000 before it were
    // handled.
    client->Send("NAME", "PC1");
    ASSERT_TRUE(client->WaitForLines(before + 6, 60000));
    EXPECT_EQ(client->Commands(before).front(), "PASSWORD");
    // Only the first refusals of a peer are written, so a flood cannot make the log grow with it.
    EXPECT_EQ(rig.log.size(), static_cast<std::size_t>(ClientServer::kLoggedRefusalsPerPeer));
    EXPECT_EQ(rig.rows.computers, rows);
}

TEST(ClientServer, ConnectionsBeyondTheLimitAreClosed) {
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    // Client and server sockets live in this one process, so 2000 connections can need about 4000
    // descriptors. Only the soft limit is raised, and only where the hard limit allows it.
    if (files.rlim_cur < 8192 && files.rlim_max >= 8192) {
        files.rlim_cur = 8192;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    if (files.rlim_cur < 8192) GTEST_SKIP() << "needs 8192 open files";
    ProtocolRig rig;
    std::vector<std::unique_ptr<ScriptedClient>> clients;
    // Ten from each of 200 addresses: within what one address may hold.
    for (std::uint32_t i = 0; i < 2000; ++i)
        clients.push_back(
            std::make_unique<ScriptedClient>(rig.server.Port(), LoopbackAddress(2 + i / 10)));
    int keyed = 0;
    int closed = 0;
    // Counts afresh on each poll, because a client may move from undecided to keyed or closed
    // between two polls. The key line is the sign of having been let in.
    const auto settled = [&] {
        keyed = 0;
        closed = 0;
        for (const auto& client : clients) {
            if (!client->lines.empty())
                ++keyed;
            else if (client->Ended())
                ++closed;
        }
        return keyed == 1000 && closed == 1000;
    };
    ASSERT_TRUE(WaitFor(settled, 60000)) << keyed << " keyed, " << closed << " closed";
    EXPECT_EQ(rig.server.ConnectionCount(), 1000u);
    EXPECT_TRUE(Logged(rig.log, "more than 1000 connections"));
    // Room again once some leave.
    for (int i = 0; i < 2000; ++i)
        if (!clients[i]->lines.empty()) clients[i]->Close();
    // Waits for the server to notice the closes; until then the places still count as taken and
    // the late client could be turned away.
    ASSERT_TRUE(WaitFor([&] { return rig.server.ConnectionCount() == 0; }, 20000));
    auto late = rig.Announced("PC1");
    EXPECT_EQ(late->Commands().back(), "PAY");
}

// One address holding idle connections, and naming computer after computer, takes no
// more than its share: a client from another address still gets in and is served.
TEST(ClientServer, OnePeerAddressCannotCrowdOutTheRoom) {
    ClientServerOptions options;
    // With 100 places in all and 200 clients from one address, the limit of 16 for one address
    // must take effect long before the total does.
    options.max_connections = 100;
    ProtocolRig rig(options);
    std::vector<std::unique_ptr<ScriptedClient>> crowd;
    for (int i = 0; i < 200; ++i)
        crowd.push_back(std::make_unique<ScriptedClient>(rig.server.Port(), LoopbackAddress(7)));
    int keyed = 0;
    int closed = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            keyed = closed = 0;
            for (const auto& client : crowd) {
                if (!client->lines.empty())
                    ++keyed;
                else if (client->Ended())
                    ++closed;
            }
            // Waits only until each client is decided, not for a certain split, so a wrong limit
            // shows up as a wrong number below and not as a time-out.
            return keyed + closed == 200;
        },
        20000))
        << keyed << " keyed, " << closed << " closed";
    EXPECT_EQ(keyed, 16);
    EXPECT_EQ(rig.server.ConnectionCount(), 16u);
    EXPECT_TRUE(Logged(rig.log, "more than 16 connections from 127.0.0.7"));

    // The crowd names itself and keeps talking; each further name is a new connection.
    for (int i = 0; i < 16; ++i) {
        // The order matters: the XHKEY line still goes out under the old key, and only later lines
        // use the new one. The loop relies on the first 16 clients made being the 16 that were let
        // in.
        crowd[static_cast<std::size_t>(i)]->Send("XHKEY", "5EC0FFEE");
        crowd[static_cast<std::size_t>(i)]->send_key = "5EC0FFEE";
        crowd[static_cast<std::size_t>(i)]->Send("NAME", "FAKE" + std::to_string(i));
    }
    ASSERT_TRUE(WaitFor([&] { return rig.sessions.computers().size() == 16; }, 5000));
    // Frees one of the address's 16 places, so the next client gets past the connection limit and
    // is stopped by the limit on names. FAKE0 still counts as named although its connection is
    // gone.
    crowd[0]->Close();
    ASSERT_TRUE(WaitFor([&] { return rig.server.ConnectionCount() == 15; }, 5000));
    ScriptedClient one_more(rig.server.Port(), LoopbackAddress(7));
    ASSERT_TRUE(one_more.Handshake());
    one_more.Send("NAME", "FAKE16");
    ASSERT_TRUE(one_more.WaitForClose());
    EXPECT_TRUE(Logged(rig.log, "more than 16 computers named from this address"));
    EXPECT_EQ(rig.sessions.FindComputer("FAKE16"), nullptr);

    ScriptedClient real(rig.server.Port(), LoopbackAddress(8));
    ASSERT_TRUE(real.Handshake());
    real.Send("NAME", "PC1");
    ASSERT_TRUE(real.WaitForLines(7));
    EXPECT_EQ(real.Commands().back(), "PAY");
    // The 16 FAKE computers and PC1; the refused FAKE16 was not added.
    EXPECT_EQ(rig.sessions.computers().size(), 17u);
}

// The time-outs are measured on the test's clock, which moves only when the test says:
// each sweep sees the moment the test set, however slow the machine.
TEST(ClientServer, SilentAndNamelessConnectionsAreClosed) {
    // The server reads this variable through the lambda below, so an assignment moves its time at
    // once. It has to outlive the rig, which is why it is declared first.
    std::int64_t now = 0;
    ClientServerOptions options;
    options.name_timeout = std::chrono::milliseconds(300);
    options.silence_timeout = std::chrono::milliseconds(600);
    options.sweep_interval = std::chrono::milliseconds(10);
    options.clock = [&now] { return now; };
    ProtocolRig rig(options);
    ScriptedClient nameless(rig.server.Port());
    ASSERT_TRUE(nameless.Handshake());
    auto silent = rig.Announced("PC1");
    auto talking = rig.Announced("PC2");

    now = 500;  // past the name time-out, within the silence time-out
    ASSERT_TRUE(nameless.WaitForClose());
    EXPECT_EQ(rig.server.ConnectionCount(), 2u) << "the sweep that closed it kept the others";
    const std::size_t logged = rig.log.size();
    // ECHO brings nothing to wait for here, so a line sure to be refused follows it. Its log entry
    // proves the echo was heard at 500; if the clock moved on before that, the talking client
    // would count as silent since 0 and be closed too.
    talking->Send("ECHO");
    talking->Send("PRINTPAGESMONO", "-5");  // logged when taken, after the echo
    ASSERT_TRUE(rig.WaitForLog(logged + 1));

    now = 1000;  // the silent one heard 1000 ms ago, the talking one 500 ms ago
    ASSERT_TRUE(silent->WaitForClose());
    EXPECT_EQ(rig.server.ConnectionCount(), 1u) << "the sweep that closed it kept the talking one";
    EXPECT_TRUE(talking->Connected());
    EXPECT_EQ(ConnectionState(*rig.sessions.FindComputer("PC1")), kOffline);
    EXPECT_EQ(ConnectionState(*rig.sessions.FindComputer("PC2")), kConnectedIdle);
    EXPECT_TRUE(Logged(rig.log, "no NAME in time"));
    EXPECT_TRUE(Logged(rig.log, "silent too long"));
}

// Here the end starts on the console's side: removing the computer must also close the socket, or
// a client would stay connected with no computer behind it.
TEST(ClientServer, RemovedComputerEndsItsConnection) {
    ProtocolRig rig;
    auto client = rig.Announced("PC1");
    ASSERT_TRUE(rig.sessions.RemoveComputer(*rig.sessions.FindComputer("PC1")));
    ASSERT_TRUE(client->WaitForClose());
    EXPECT_EQ(rig.server.ConnectionCount(), 0u);
    EXPECT_EQ(rig.sessions.FindComputer("PC1"), nullptr);
}

TEST(ClientServer, WhileClosingCommandsChangeNothing) {
    bool closing = false;
    ClientServerOptions options;
    options.closing = [&] { return closing; };
    ProtocolRig rig(options);
    auto client = rig.Announced("PC1");
    // Set after the announcement, so PC1 exists and is attached when its commands stop being
    // carried out.
    closing = true;
    client->Send("LOGINREQ");
    client->Close();
    // The login request was sent before the close, so once the connection is gone the request is
    // behind the server too. The end itself must still be handled while closing, or the computer
    // would keep a pointer to a connection that no longer exists.
    ASSERT_TRUE(WaitFor([&] { return rig.server.ConnectionCount() == 0; }));
    const tcomputer& computer = *rig.sessions.FindComputer("PC1");
    EXPECT_FALSE(IsRunning(computer));
    EXPECT_EQ(computer.connection, nullptr) << "detached, never dangling";
}

}  // namespace
}  // namespace orlo::console::test
