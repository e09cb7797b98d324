// A review report of many rows built as text, CSV and HTML (in memory, no file) and as an
// Excel sheet (a file in the bench folder): the time per row must stay flat as the rows
// grow (the buffer grows in 32768-character steps, never once per cell), and the heap the
// build takes at its peak is reported against the output's size (counter
// peak_per_output; the Excel writer's own C allocations are not counted). Arguments:
// format, rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/heap_peak_counter.h"
#include "console/reports/report_builder.h"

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
    const bool sheet = format == kReportExcel;
    const std::string file = sheet ? BenchFolder() + "/report.xlsx" : "";
    std::string out;
    std::int64_t peak = 0;
    for (auto _ : state) {
        out.clear();
        out.shrink_to_fit();
        orlo::bench::Heap().ResetPeak();
        const std::int64_t before = orlo::bench::Heap().live.load();
        if (!BuildReport(heading, kReportComputersDetailed, source, {}, format, kReportExport, file,
                         sheet ? nullptr : &out)) {
            state.SkipWithError("BuildReport failed");
        }
        peak = std::max(peak, orlo::bench::Heap().peak.load() - before);
        benchmark::DoNotOptimize(out.data());
    }
    const auto size =
        static_cast<std::int64_t>(sheet ? std::filesystem::file_size(file) : out.size());
    state.SetItemsProcessed(state.iterations() * state.range(1));
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_per_output"] = static_cast<double>(peak) / static_cast<double>(size);
    state.SetComplexityN(state.range(1));
}
BENCHMARK(BM_BuildReport)
    ->ArgsProduct({{kReportText, kReportCsv, kReportHtml, kReportExcel}, {10000, 100000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
