// A review report of many rows built as text, CSV and HTML (in memory, no file): the
// time per row must stay flat as the rows grow (the buffer grows in 32768-character
// steps, never once per cell). Arguments: format, rows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "console/report_builder.h"

namespace {

using namespace orlo::console;

ReportSource Rows(std::int64_t count) {
    using A = ReportAlignment;
    ReportSource source{
        "Computers - Detailed review",
        {"USERNAME", "COMPUTER", "LOGIN", "LOGOUT", "DURATION", "PRICE", "DISCOUNT", "NOTE"},
        {{"User name", 17, A::kLeft},
         {"Computer", 16, A::kLeft},
         {"Login", 20, A::kLeft},
         {"Logout", 20, A::kLeft},
         {"Time", 11, A::kRight},
         {"Price", 15, A::kRight},
         {"Dis.", 11, A::kRight},
         {"Note", 41, A::kLeft}},
        {}};
    source.rows.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        source.rows.push_back({"operator", "PC" + std::to_string(i % 200), "12/13/2026 10:00:00",
                               "12/13/2026 11:30:00", "01:30", "90.00", "10",
                               "a \"regular\"; note"});
    }
    return source;
}

void BM_BuildReport(benchmark::State& state) {
    const auto format = static_cast<ReportFormat>(state.range(0));
    const ReportSource source = Rows(state.range(1));
    const ReportHeading heading{"Orlo Server 1.0",
                                {"User name:", "Time from:", "Time to:"},
                                {"*All*", "a", "b"},
                                "windows-1252"};
    std::string out;
    for (auto _ : state) {
        if (!BuildReport(heading, kReportComputersDetailed, source, {}, format, kReportExport, "",
                         &out)) {
            state.SkipWithError("BuildReport failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
    state.SetComplexityN(state.range(1));
}
BENCHMARK(BM_BuildReport)
    ->ArgsProduct({{kReportText, kReportCsv, kReportHtml}, {10000, 100000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
