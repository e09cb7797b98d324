// The idle console's cost: the main window (offscreen, 1280x1024) with its real timers
// (the session tick every 10000/N ms, the clock every second) over N computers whose
// clients are connected and idle, no session running, for a few seconds of its event
// loop; and the same with every fourth computer, and every computer, running a session
// whose bill (real bills in a database file) the main window's bill grid shows as the
// program wires it. Printed: the share
// of one core the process used (user and system time over wall time) for N = 250, 750
// and 1000. The aim is a cost that grows at most linearly with N, and under 5 % of a
// core at 1000 computers. Seconds per case: the first argument (default 5).
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "bench/bench_folder.h"
#include "bench/quiet_console.h"
#include "console/app/forlosrv.h"
#include "console/bills/bills.h"
#include "console/commands/server_main.h"
#include "console/data/console_config.h"
#include "console/data/data_module.h"
#include "console/sessions/session_clock.h"
#include "console/sessions/sessions.h"
#include "tests/console/session_fakes.h"

namespace {

using namespace orlo;
using namespace orlo::console;

// A console without clients, message boxes and bill windows whose main window's grids
// follow the bills as the program has them do; errors go to stderr.
struct GridsFollowBills final : bench::QuietConsole {
    explicit GridsFollowBills(Tforlosrv& window) : window(window) { answer = false; }
    void ErrorBox(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    void BillsChanged() override { window.RefreshGrids(); }
    void BillChanged(const OpenBill& bill) override { window.RefreshBill(bill); }
    Tforlosrv& window;
};

struct IdleConsole {
    IdleConsole(int computers, int running_every) {
        data.CreateIfMissing();
        bills.Bind(sessions);
        window.Bind(main, &sessions, &bills);
        for (int i = 1; i <= computers; ++i) {
            tcomputer& computer =
                sessions.RegisterComputer(connections.emplace_back(), "PC" + std::to_string(i), "");
            if (running_every > 0 && i % running_every == 0)
                sessions.LoginComputer(computer, {}, clock.Now() - i / 1440.0);
        }
        window.resize(1280, 1024);
        window.show();
        window.RefreshGrids();
        QApplication::processEvents();
        window.StartTimers();
    }

    bench::EngineStarted engine;
    Tdata data{BenchFolder() + "/orlosrv.zdb", BenchFolder() + "/orlobak.zdb", "secret"};
    ConsoleConfig config = DefaultConsoleConfig();
    SystemSessionClock clock;
    test::MemoryRows rows;
    Tforlosrv window;
    GridsFollowBills quiet{window};
    Bills bills{{data, config, clock, quiet, quiet, quiet, nullptr, "operator"}};
    Sessions sessions{config, {clock, quiet, bills, rows, window}};
    ServerMain main{config, {data, window, quiet, clock, &sessions, nullptr, "0.1", "operator"}};
    std::deque<bench::QuietConnection> connections;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The share of a core the event loop used over `seconds` of wall time, in percent.
double IdleCpuPercent(int computers, int running_every, double seconds) {
    IdleConsole console(computers, running_every);
    // A second to settle (first paints, first round under way), then the measure.
    QEventLoop settle;
    QTimer::singleShot(1000, &settle, &QEventLoop::quit);
    settle.exec();
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    const double before = CpuSeconds();
    wall.start();
    loop.exec();
    const double used = CpuSeconds() - before;
    return 100.0 * used / (static_cast<double>(wall.nsecsElapsed()) / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    QApplication application(argc, argv);
    std::printf("%-10s %-22s %s\n", "computers", "running sessions", "% of a core");
    for (const int running_every : {0, 4, 1}) {
        for (const int computers : {250, 750, 1000}) {
            const double percent = IdleCpuPercent(computers, running_every, seconds);
            std::printf("%-10d %-22s %.1f\n", computers,
                        running_every == 0   ? "none"
                        : running_every == 4 ? "every fourth"
                                             : "every computer",
                        percent);
            std::fflush(stdout);
        }
    }
    return 0;
}
