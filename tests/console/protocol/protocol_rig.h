// The console's client server on 127.0.0.1 over real sessions with the
// stand-ins of session_fakes.h: refusals and failures are collected instead
// of logged, the ARP table is a file of the test's folder, and the server is
// stopped before the sessions go, as the program does.
#pragma once

#include <QCoreApplication>
#include <fstream>
#include <string>
#include <vector>

#include "console/data/console_config.h"
#include "console/protocol/client_server.h"
#include "console/sessions/sessions.h"
#include "tests/client/test_application.h"
#include "tests/console/protocol/scripted_client.h"
#include "tests/console/session_fakes.h"
#include "tests/support/temp_folder.h"

namespace orlo::console::test {

struct ProtocolRig {
    explicit ProtocolRig(ClientServerOptions options = {})
        : server(Configure(std::move(options)), view) {
        config.Password = "pbkdf2-sha256$1000$00$00";
        server.Listen(sessions);
    }
    ~ProtocolRig() { server.Stop(); }

    ClientServerOptions Configure(ClientServerOptions options) {
        options.listen_address = QHostAddress::LocalHost;
        options.port = 0;
        options.arp_table = folder.File("arp");
        options.log = [this](const std::string& text) { log.push_back(text); };
        return options;
    }

    // The ARP table with one complete row for 127.0.0.1, or none.
    void SetLoopbackMac(const std::string& mac) {
        std::ofstream table(folder.File("arp"), std::ios::trunc);
        table << "IP address       HW type     Flags       HW address            Mask     Device\n";
        if (!mac.empty())
            table << "127.0.0.1        0x1         0x2         " << mac << "     *        lo\n";
    }

    // A client that took the key and announced `name`; the announcement's
    // answer (PASSWORD to PAY or LOGIN) has arrived.
    std::unique_ptr<ScriptedClient> Announced(const std::string& name) {
        auto client = std::make_unique<ScriptedClient>(server.Port());
        EXPECT_TRUE(client->Handshake());
        client->Send("NAME", name);
        EXPECT_TRUE(client->WaitForLines(7));
        return client;
    }

    // Waits until `count` refusals or failures were logged in all.
    bool WaitForLog(std::size_t count, int limit_ms = kPatience) {
        return WaitFor([&] { return log.size() >= count; }, limit_ms);
    }

    orlo::test::TestApplication<QCoreApplication> application;
    orlo::test::TempFolder folder;
    ConsoleConfig config = DefaultConsoleConfig();
    FakeClock clock;
    FakeBillDesk bills;
    MemoryRows rows;
    CountingView view;
    std::vector<std::string> log;
    ClientServer server;
    Sessions sessions{config, {clock, server, bills, rows, view}};
};

}  // namespace orlo::console::test
