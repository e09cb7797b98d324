// The session price of one computer, as every session tick computes it, for
// each tariff mode: a 5-hour session with free minutes, two cards, a discount
// and rounding. The "allocs" counter is the number of heap allocations per
// call, counted by the global operator new; it must be 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/heap_allocation_counter.h"
#include "console/data/console_config.h"
#include "console/sessions/session_price.h"

namespace {

using namespace orlo;

// Tariff texts of modes 1, 2 and 3; index = argument.
const char* const kTariffs[] = {
    "1\r\n60\r\n",
    "2\r\n60\r\n0\\60\r\n30\\50\r\n60\\45\r\n120\\40\r\n240\\30\r\n",
    "3\r\n60\r\n0\\20\r\n6\\30\r\n8\\60\r\n12\\55\r\n18\\40\r\n22\\25\r\n",
};

void BM_SessionPrice(benchmark::State& state) {
    console::ConsoleConfig config;
    console::ParsePriceSetting(kTariffs[state.range(0)], config.Price);
    config.FreeMinutes = 5;
    config.MultipleMinutes = 5;
    config.Rounding = 1;
    std::vector<console::tcard> cards(2);
    cards[0].balance = 20;
    cards[1].balance = 25;
    const common::tdiscount discount{"", common::Money::FromUnits(10)};
    const common::DateTime login = 46000 + 16.5 / 24;
    const common::DateTime evaluation = login + 5.0 / 24;
    const auto before = orlo::bench::HeapAllocations().load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(console::SessionPrice(login, evaluation, cards, discount, config));
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(orlo::bench::HeapAllocations().load() - before) /
                           static_cast<double>(state.iterations()));
    state.SetLabel(std::string("mode ") + kTariffs[state.range(0)][0]);
}

}  // namespace

BENCHMARK(BM_SessionPrice)->DenseRange(0, 2);
BENCHMARK_MAIN();
