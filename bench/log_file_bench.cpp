// Appending log entries to a file that is full at the clients' limit of
// 102400 bytes, so that every entry cuts whole lines from the front first:
// the time per entry, and the file's size checked after each run (it must
// never pass the limit).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/bench_folder.h"
#include "platform/os/log_file.h"

namespace {

using namespace orlo;

void BM_AppendLogEntryAtTheLimit(benchmark::State& state) {
    const std::string file = BenchFolder() + "/client.log";
    const std::string text = "Connection to the console lost: connection refused";
    while (!std::filesystem::exists(file) ||
           std::filesystem::file_size(file) + 200 < platform::kLogLimit) {
        platform::WriteLogToFile(file, text, platform::kLogLimit);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::WriteLogToFile(file, text, platform::kLogLimit));
    }
    const auto size = std::filesystem::file_size(file);
    if (size > static_cast<std::uintmax_t>(platform::kLogLimit))
        state.SkipWithError("over the limit");
    state.counters["file_bytes"] = static_cast<double>(size);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_AppendLogEntryAtTheLimit)->Iterations(10000);
BENCHMARK_MAIN();
