// 250 scripted clients on 127.0.0.1 against the console's client server over
// real sessions: every client handshakes, announces itself and asks for a
// session; then each sends "ECHO" and a page count. Reported: the time until
// all are served; the time until every client's page line is answered (its
// "TIME" back), the main thread's dispatch under load; and one whole round of
// session ticks, which must reach every client (its "TIME" and "PRICE") well
// within the 10 s a round may take.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <memory>
#include <vector>

#include "console/data/console_config.h"
#include "console/protocol/client_server.h"
#include "console/sessions/sessions.h"
#include "tests/console/protocol/scripted_client.h"
#include "tests/console/session_fakes.h"

namespace {

using namespace orlo::console;
using namespace orlo::console::test;

constexpr int kClients = 250;

ClientServerOptions Options() {
    ClientServerOptions options;
    options.listen_address = QHostAddress::LocalHost;
    options.port = 0;
    options.log = [](const std::string&) {};
    return options;
}

struct Console {
    ConsoleConfig config = DefaultConsoleConfig();
    FakeClock clock;
    FakeBillDesk bills;
    MemoryRows rows;
    CountingView view;
    ClientServer server{Options(), view};
    Sessions sessions{config, {clock, server, bills, rows, view}};
    Console() { server.Listen(sessions); }
    ~Console() { server.Stop(); }
};

std::size_t Count(const ScriptedClient& client, const std::string& command, std::size_t from) {
    const std::vector<std::string> commands = client.Commands(from);
    return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), command));
}

void BM_TwoHundredFiftyClients(benchmark::State& state) {
    for (auto _ : state) {
        Console console;
        std::vector<std::unique_ptr<ScriptedClient>> clients;
        QElapsedTimer clock;
        clock.start();
        // Each client from an address of its own, as a room's computers are.
        for (int i = 0; i < kClients; ++i)
            clients.push_back(std::make_unique<ScriptedClient>(
                console.server.Port(), LoopbackAddress(2 + static_cast<std::uint32_t>(i))));
        for (int i = 0; i < kClients; ++i) {
            if (!clients[i]->Handshake()) return state.SkipWithError("no key");
            clients[i]->Send("NAME", "PC" + std::to_string(i + 1));
            clients[i]->Send("LOGINREQ");
        }
        const auto all = [&](const std::string& command, const std::vector<std::size_t>& from) {
            return WaitFor(
                [&] {
                    for (int i = 0; i < kClients; ++i)
                        if (Count(*clients[i], command, from[i]) == 0) return false;
                    return true;
                },
                60000);
        };
        if (!all("ONLOGIN", std::vector<std::size_t>(kClients, 0)))
            return state.SkipWithError("not every client logged in");
        const double served_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;

        std::vector<std::size_t> before;
        for (const auto& client : clients) before.push_back(client->lines.size());
        clock.restart();
        for (const auto& client : clients) {
            client->Send("ECHO");
            client->Send("PRINTPAGESMONO", "1");
        }
        if (!all("TIME", before)) return state.SkipWithError("pages not answered");
        const double pages_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;

        before.clear();
        for (const auto& client : clients) before.push_back(client->lines.size());
        console.clock.Advance(60);
        clock.restart();
        for (int i = 0; i < kClients; ++i) console.sessions.Tick();
        if (!all("PRICE", before)) return state.SkipWithError("tick round incomplete");
        const double round_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;

        state.SetIterationTime((served_ms + pages_ms + round_ms) / 1000);
        state.counters["served_all_ms"] = served_ms;
        state.counters["page_lines_all_ms"] = pages_ms;
        state.counters["per_client_us"] = pages_ms * 1000 / kClients;
        state.counters["tick_round_ms"] = round_ms;
    }
}
BENCHMARK(BM_TwoHundredFiftyClients)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
