// The console schema script on an empty file, beside SQLite running the same 15 tables
// with their keys, indexes, NOT NULL, defaults and bounds (as CHECK constraints). Both
// sides commit once per table to a file of their own (SQLite: journal mode DELETE, the
// default synchronous FULL) and start from a new empty file per iteration, made outside
// the timing.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_folder.h"
#include "bench/console_schema_sqlite.h"
#include "bench/median_ratio_reporter.h"
#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/query.h"
#include "engine/sql/sql_registration.h"
#include "engine/storage/session/local_session.h"
#include "setup/schema/console_schema.h"

namespace orlo::engine {
namespace {

void BM_Engine_Schema(benchmark::State& state) {
    RegisterSqlExpressionParser();
    const std::string file = BenchFolder() + "/schema.edb";
    const std::string script(setup::ConsoleSchemaScript());
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(file);
        {
            TZEMLocalSession creator;
            creator.DatabaseFileName = file;
            creator.MaxConnections = 8;
            creator.CreateDatabase();
        }
        TZEMDatabase database;
        database.SetDatabaseName("bench");
        database.SetDatabaseFileName(file);
        database.Open();
        TZEMQuery query;
        query.SetDatabaseName("bench");
        query.SetSQL(script);
        state.ResumeTiming();
        query.ExecSQL();
        state.PauseTiming();
        query.Close();
        database.Close();
        state.ResumeTiming();
    }
    std::filesystem::remove(file);
}

void BM_Sqlite_Schema(benchmark::State& state) {
    const std::string file = BenchFolder() + "/schema.db";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(file);
        sqlite3* db = nullptr;
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) abort();
        const std::string pragmas = std::string("PRAGMA journal_mode=DELETE; PRAGMA synchronous=") +
                                    (state.range(0) == 0 ? "OFF" : "FULL");
        if (sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) abort();
        state.ResumeTiming();
        if (sqlite3_exec(db, kConsoleSchemaSqlite, nullptr, nullptr, nullptr) != SQLITE_OK) abort();
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    std::filesystem::remove(file);
}

void Schema(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Engine_Schema)->Apply(Schema);
// Argument: SQLite's synchronous setting, 0 OFF, 2 FULL.
BENCHMARK(BM_Sqlite_Schema)->Arg(0)->Arg(2)->Apply(Schema);

class PairReporter : public orlo::bench::MedianRatioReporter {
    void PrintRatios() override {
        std::printf("\nmedians: engine / SQLite\n");
        std::printf("%-40s %6.2f\n", "console schema, SQLite synchronous OFF",
                    Ratio("BM_Engine_Schema", "BM_Sqlite_Schema/0"));
        std::printf("%-40s %6.2f\n", "console schema, SQLite synchronous FULL",
                    Ratio("BM_Engine_Schema", "BM_Sqlite_Schema/2"));
    }
};

}  // namespace
}  // namespace orlo::engine

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    orlo::engine::TZEMEngineGuard engine;
    orlo::engine::PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
