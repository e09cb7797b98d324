// What writing every console action whole and flushed costs, at a venue of 250 computers
// on a real disk: a login (bill and computer row in one flushed commit), paying a
// computer's bill, a round of 250 session ticks (each computer visited once, as the tick
// timer does every 10 s) with every computer running, one with every computer's time
// limit ending in it (250 logouts), and saving all 250 computer rows at once. Each
// benchmark counts the syncs the database file layer asks for per iteration ("syncs":
// file and folder syncs; run under strace -c -f -e trace=fsync,fdatasync,sync_file_range
// to see the system calls themselves). The tick's own budget is 10000/250 = 40 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>

#include "bench/bench_folder.h"
#include "bench/quiet_console.h"
#include "console/bills/bills.h"
#include "console/commands/server_main.h"
#include "console/data/console_config.h"
#include "console/data/data_computer_rows.h"
#include "console/data/data_module.h"
#include "console/sessions/computer_state.h"
#include "console/sessions/sessions.h"
#include "engine/storage/file/database_file.h"
#include "tests/console/session_fakes.h"

namespace {

using namespace orlo;
using namespace orlo::console;

constexpr int kComputers = 250;
using test::kMinute;

// The syncs of the database files while counting is on.
struct SyncCount {
    static void Hook(const engine::FileChange& change) {
        if (on && (change.kind == engine::FileChangeKind::Sync ||
                   change.kind == engine::FileChangeKind::SyncFolder)) {
            ++count;
        }
    }
    static inline bool on = false;
    static inline std::int64_t count = 0;
};

// Counts the syncs of the timed part of each iteration: on while timing runs.
class CountedSyncs {
  public:
    explicit CountedSyncs(benchmark::State& state) : state_(state) {
        SyncCount::count = 0;
        SyncCount::on = true;
        engine::SetFileChangeHook(&SyncCount::Hook);
    }
    ~CountedSyncs() {
        engine::SetFileChangeHook(nullptr);
        SyncCount::on = false;
        state_.counters["syncs"] = benchmark::Counter(static_cast<double>(SyncCount::count),
                                                      benchmark::Counter::kAvgIterations);
    }
    CountedSyncs(const CountedSyncs&) = delete;
    CountedSyncs& operator=(const CountedSyncs&) = delete;
    void Pause() {
        state_.PauseTiming();
        SyncCount::on = false;
    }
    void Resume() {
        SyncCount::on = true;
        state_.ResumeTiming();
    }

  private:
    benchmark::State& state_;
};

// A console over a fresh file with kComputers connected computers, none running.
struct Venue {
    Venue() : rows(data) {
        data.CreateIfMissing();
        bills.Bind(sessions);
        for (int i = 1; i <= kComputers; ++i) {
            sessions.RegisterComputer(connections.emplace_back(), "PC" + std::to_string(i), "");
        }
        sessions.SaveAllComputers();
    }
    static std::string NewFile() {
        static int made = 0;
        const std::string file = BenchFolder() + "/venue" + std::to_string(++made) + ".zdb";
        std::filesystem::remove(file);
        return file;
    }
    tcomputer& Computer(int i) { return *sessions.FindComputer("PC" + std::to_string(i)); }
    // Every computer logged in; with a limit, one that the next round of ticks ends.
    void LoginAll(bool limitEnds) {
        for (int i = 1; i <= kComputers; ++i) {
            SessionTerms terms;
            if (limitEnds) {
                terms.limit_kind = kTimeLimit;
                terms.limit_value = common::Money::FromUnits(30);
            }
            sessions.LoginComputer(Computer(i), terms, 0);
        }
    }
    void LogoutAll() {
        for (int i = 1; i <= kComputers; ++i) {
            if (IsRunning(Computer(i))) sessions.LogoutComputer(Computer(i), false);
        }
    }
    int Running() {
        int running = 0;
        for (int i = 1; i <= kComputers; ++i) running += IsRunning(Computer(i)) ? 1 : 0;
        return running;
    }
    // The open bills of logged-out computers, paid: the console as the operator leaves it.
    void PayAll() {
        while (!bills.OpenBills().empty()) bills.PayAndClose(*bills.OpenBills().front(), false);
    }
    void TickRound() {
        for (int i = 0; i < kComputers; ++i) sessions.Tick();
    }

    bench::EngineStarted engine;
    std::string file = NewFile();
    Tdata data{file, file + ".bak", "secret"};
    ConsoleConfig config = DefaultConsoleConfig();
    test::FakeClock clock;
    bench::QuietConsole quiet;
    DataComputerRows rows;
    Bills bills{{data, config, clock, quiet, quiet, quiet, nullptr, "operator"}};
    Sessions sessions{config, {clock, quiet, bills, rows, quiet}};
    std::deque<bench::QuietConnection> connections;
};

void BM_Login(benchmark::State& state) {
    Venue venue;
    CountedSyncs syncs(state);
    for (auto _ : state) {
        venue.sessions.LoginComputer(venue.Computer(1), {}, 0);
        syncs.Pause();
        venue.clock.wall += 30 * kMinute;
        venue.sessions.LogoutComputer(venue.Computer(1), false);
        venue.PayAll();
        syncs.Resume();
    }
}
BENCHMARK(BM_Login)->Unit(benchmark::kMillisecond);

void BM_PayComputerBill(benchmark::State& state) {
    Venue venue;
    CountedSyncs syncs(state);
    for (auto _ : state) {
        syncs.Pause();
        venue.sessions.LoginComputer(venue.Computer(1), {}, 0);
        OpenBill& bill = *venue.bills.FindBillOfComputer(venue.Computer(1));
        venue.bills.ChangeItemCount(bill, "Cola", kGoodsItem, 2, common::Money::FromDouble(1.5), 2);
        venue.clock.wall += 45 * kMinute;
        venue.sessions.LogoutComputer(venue.Computer(1), false);
        syncs.Resume();
        venue.bills.PayAndClose(bill, false);
    }
}
BENCHMARK(BM_PayComputerBill)->Unit(benchmark::kMillisecond);

// A round with every computer running and no limit reached: prices and figures only.
void BM_TickRoundAllRunning(benchmark::State& state) {
    Venue venue;
    venue.LoginAll(false);
    CountedSyncs syncs(state);
    for (auto _ : state) {
        venue.clock.wall += 10.0 / 86400;
        venue.TickRound();
    }
}
BENCHMARK(BM_TickRoundAllRunning)->Unit(benchmark::kMillisecond);

// A round in which every computer's 30-minute limit has ended: 250 logouts, each with its
// bill and computer row written whole.
void BM_TickRoundAllLimitsEnd(benchmark::State& state) {
    Venue venue;
    CountedSyncs syncs(state);
    std::int64_t ended = 0;
    for (auto _ : state) {
        syncs.Pause();
        venue.LogoutAll();
        venue.PayAll();
        venue.LoginAll(true);
        venue.clock.wall += 31 * kMinute;
        syncs.Resume();
        venue.TickRound();
        syncs.Pause();
        ended += kComputers - venue.Running();
        syncs.Resume();
    }
    state.counters["logouts"] =
        benchmark::Counter(static_cast<double>(ended), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TickRoundAllLimitsEnd)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveAllComputers(benchmark::State& state) {
    Venue venue;
    venue.LoginAll(false);
    CountedSyncs syncs(state);
    for (auto _ : state) venue.sessions.SaveAllComputers();
}
BENCHMARK(BM_SaveAllComputers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
