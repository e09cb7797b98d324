// Lexing speed over a 5 MB script of INSERT statements (names, numbers, quoted texts with
// doubled quotes, a comment per hundred rows), in bytes per second. SQLite has no public
// tokenizer, so two SQLite passes over the same text stand beside it: sqlite3_complete,
// which tokenizes the whole text to find where statements end (less work: it keeps no
// tokens), and sqlite3_prepare_v2 of every statement (more work: it also parses and
// compiles each one).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <random>
#include <string>

#include "engine/sql/parsing/lexer.h"

namespace {

constexpr std::size_t kScriptBytes = 5 << 20;

const std::string& Script() {
    static const std::string script = [] {
        std::mt19937 random(7);
        std::string text = "-- bills of one day\n";
        for (std::uint32_t row = 1; text.size() < kScriptBytes; ++row) {
            if (row % 100 == 0) text += "/* next hundred */\n";
            text += "INSERT INTO Bills (Id, Computer, Started, Minutes, Amount, Note) VALUES (";
            text += std::to_string(row) + ", 'PC" + std::to_string(random() % 40) + "', '2026-12-";
            text += std::to_string(10 + random() % 20) + " 1" + std::to_string(random() % 10);
            text += ":30:00', " + std::to_string(random() % 600) + ", ";
            text += std::to_string(random() % 100000 / 100.0).substr(0, 6) + ", 'customer''s note ";
            text += std::to_string(random()) + "');\n";
        }
        return text;
    }();
    return script;
}

void BM_EngineLexer(benchmark::State& state) {
    const std::string& script = Script();
    std::int64_t tokens = 0;
    for (auto _ : state) {
        orlo::engine::TZEMLexer lexer(script, nullptr);
        tokens = 0;
        for (std::int32_t c = 0; c < lexer.CommandCount(); ++c)
            tokens += lexer.Command(c).TokenCount();
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(script.size()));
    state.counters["tokens"] = static_cast<double>(tokens);
}
BENCHMARK(BM_EngineLexer)->Unit(benchmark::kMillisecond);

void BM_SqliteComplete(benchmark::State& state) {
    const std::string& script = Script();
    for (auto _ : state) benchmark::DoNotOptimize(sqlite3_complete(script.c_str()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(script.size()));
}
BENCHMARK(BM_SqliteComplete)->Unit(benchmark::kMillisecond);

void BM_SqlitePrepare(benchmark::State& state) {
    const std::string& script = Script();
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE TABLE Bills (Id INTEGER, Computer TEXT, Started TEXT, Minutes INTEGER, "
                 "Amount REAL, Note TEXT)",
                 nullptr, nullptr, nullptr);
    std::int64_t statements = 0;
    for (auto _ : state) {
        statements = 0;
        const char* tail = script.c_str();
        while (*tail != '\0') {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, tail, -1, &statement, &tail) != SQLITE_OK) {
                state.SkipWithError(sqlite3_errmsg(db));
                break;
            }
            if (statement == nullptr) break;  // only blanks or comments were left
            ++statements;
            sqlite3_finalize(statement);
        }
    }
    sqlite3_close(db);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(script.size()));
    state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_SqlitePrepare)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
