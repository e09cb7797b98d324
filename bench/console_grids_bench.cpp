// The main window's two grids with 250 computers and 250 open bills (real bills in a
// database file): RefreshGrids, as every change to a computer and every session tick
// runs it, followed by a full repaint of both grids' visible area (a 1280x1024 window,
// offscreen). Cases: one computer's figures changed since the last refresh, as a tick
// leaves them; every running session's time, price and bill total changed. The aim is
// under 16 ms, one frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QTableWidget>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bench/bench_folder.h"
#include "bench/quiet_console.h"
#include "console/app/forlosrv.h"
#include "console/bills/bill.h"
#include "console/bills/bills.h"
#include "console/commands/server_main.h"
#include "console/data/console_config.h"
#include "console/data/data_computer_rows.h"
#include "console/data/data_module.h"
#include "console/sessions/sessions.h"
#include "tests/console/session_fakes.h"

namespace {

using namespace orlo;
using namespace orlo::console;

constexpr int kComputers = 250;
constexpr int kRunning = 175;      // sessions running, each with its computer's bill
constexpr int kLoggedOut = 25;     // sessions ended, their bills still open
constexpr int kCounterBills = 50;  // bills without a computer

// A console without clients, message boxes and bill windows, whose counter bills are named
// "Table 1", "Table 2", ... and whose questions are answered No.
struct NamedBills final : bench::QuietConsole {
    NamedBills() { answer = false; }
    std::optional<std::string> AskBillName() override {
        return "Table " + std::to_string(++counter_bills);
    }
    int counter_bills = 0;
};

struct Console {
    Console() {
        data.CreateIfMissing();
        bills.Bind(sessions);
        window.Bind(main, &sessions, &bills);
        for (int i = 1; i <= kComputers; ++i) {
            tcomputer& computer =
                sessions.RegisterComputer(connections.emplace_back(), "PC" + std::to_string(i), "");
            if (i > kRunning + kLoggedOut) continue;
            sessions.LoginComputer(computer, {.customer_name = "Customer " + std::to_string(i)},
                                   clock.Now() - i * test::kMinute);
            if (i > kRunning) sessions.LogoutComputer(computer, false);
        }
        for (int i = 0; i < kCounterBills; ++i) bills.NewBill(nullptr);
        window.resize(1280, 1024);
        window.show();
        // Each page is laid out when it first comes to the front, and keeps its size.
        window.SetPage(1);
        QApplication::processEvents();
        window.SetPage(0);
        QApplication::processEvents();
        dgcomputers = window.findChild<QTableWidget*>("dgcomputers");
        dgbills = window.findChild<QTableWidget*>("dgbills");
        window.RefreshGrids();
    }

    // Both grids' visible area painted into images kept from one repaint to the next, as
    // a window's backing store is.
    void Repaint() {
        for (auto [grid, image] :
             {std::pair{dgcomputers, &computer_image}, std::pair{dgbills, &bill_image}}) {
            if (image->size() != grid->viewport()->size())
                *image = QImage(grid->viewport()->size(), QImage::Format_RGB32);
            grid->viewport()->render(image);
            benchmark::DoNotOptimize(image->constBits());
        }
    }

    // A minute passes for every running session: its time, price and bill total change.
    void MinutePasses() {
        clock.Advance(60);
        for (int i = 0; i < kRunning; ++i) sessions.UpdatePrice(sessions.computers()[i]);
    }

    bench::EngineStarted engine;
    Tdata data{BenchFolder() + "/orlosrv.zdb", BenchFolder() + "/orlobak.zdb", "secret"};
    ConsoleConfig config = DefaultConsoleConfig();
    test::FakeClock clock;
    NamedBills quiet;
    DataComputerRows rows{data};
    Tforlosrv window;
    Bills bills{{data, config, clock, quiet, quiet, quiet, nullptr, "operator"}};
    Sessions sessions{config, {clock, quiet, bills, rows, window}};
    ServerMain main{config, {data, window, quiet, clock, &sessions, nullptr, "0.1", "operator"}};
    std::deque<test::RecordingConnection> connections;
    QTableWidget* dgcomputers = nullptr;
    QTableWidget* dgbills = nullptr;
    QImage computer_image, bill_image;
};

// Made by the first benchmark, released before the application object goes.
std::unique_ptr<Console> the_console;

Console& TheConsole() {
    if (!the_console) the_console = std::make_unique<Console>();
    return *the_console;
}

// Times RefreshGrids and the repaint after `change` (untimed) in each iteration; the
// counters give each step's share in milliseconds.
template <typename Change>
void RefreshAndRepaint(benchmark::State& state, Change change) {
    Console& console = TheConsole();
    double refresh_ms = 0, repaint_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        change(console);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        console.window.RefreshGrids();
        const auto refreshed = std::chrono::steady_clock::now();
        console.Repaint();
        const auto painted = std::chrono::steady_clock::now();
        refresh_ms += std::chrono::duration<double, std::milli>(refreshed - start).count();
        repaint_ms += std::chrono::duration<double, std::milli>(painted - refreshed).count();
    }
    state.counters["refresh_ms"] =
        benchmark::Counter(refresh_ms, benchmark::Counter::kAvgIterations);
    state.counters["repaint_ms"] =
        benchmark::Counter(repaint_ms, benchmark::Counter::kAvgIterations);
}

void BM_RefreshGridsAfterOneTick(benchmark::State& state) {
    int next = 0;
    RefreshAndRepaint(state, [&next](Console& console) {
        console.clock.Advance(10.0 / kComputers);
        console.sessions.UpdatePrice(console.sessions.computers()[next]);
        next = (next + 1) % kRunning;
    });
}
BENCHMARK(BM_RefreshGridsAfterOneTick)->Unit(benchmark::kMillisecond);

void BM_RefreshGridsAllSessionsChanged(benchmark::State& state) {
    RefreshAndRepaint(state, [](Console& console) { console.MinutePasses(); });
}
BENCHMARK(BM_RefreshGridsAllSessionsChanged)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The grids paint into images; no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    the_console.reset();
    benchmark::Shutdown();
    return 0;
}
