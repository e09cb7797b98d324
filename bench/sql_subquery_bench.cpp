// A correlated subquery beside SQLite on the same rows, both in files: 10^4 outer rows,
// each testing EXISTS over an indexed inner table of 10^4 rows that refers to the outer
// row's key. The engine runs the statement through its SQL processor (the inner query
// parsed and run again per outer row), SQLite through a prepared SELECT stepped to its
// end. The program ends with the engine / SQLite median and the cost per outer row.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_folder.h"
#include "bench/engine_bench_file.h"
#include "bench/median_ratio_reporter.h"
#include "bench/sqlite_bench_file.h"
#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/sql_registration.h"
#include "engine/sql/statements/sql_command.h"

namespace {

using namespace orlo::engine;

constexpr int kRows = 10000;
// Every second outer key has an inner row.
int InnerKey(int i) {
    return 2 * i;
}
constexpr const char* kStatement = "SELECT K FROM O WHERE EXISTS (SELECT V FROM I WHERE I.K = O.K)";

class EngineFile : public EngineBenchFile {
  public:
    EngineFile() : EngineBenchFile((RegisterSqlExpressionParser(), "subquery.zdb")) {
        for (const char* name : {"O", "I"}) {
            TZEMTable table;
            Attach(table, name);
            table.FieldDefs().Add("K", ftInteger);
            table.FieldDefs().Add("V", ftInteger);
            table.IndexDefs().Add("ByK", "K", 0);
            table.CreateTable();
            Fill(name, kRows, [name](TZEMTable& filled, int i) {
                filled.Fields(0).SetAsInteger(name[0] == 'O' ? i : InnerKey(i));
                filled.Fields(1).SetAsInteger(i);
            });
        }
        query.SetDatabaseName("bench");
    }

    TZEMQuery query;
};

EngineFile& Engine() {
    static EngineFile file;
    return file;
}

class SqliteFile : public SqliteBenchFile {
  public:
    SqliteFile() : SqliteBenchFile("subquery.db") {
        for (const std::string name : {"O", "I"}) {
            Exec("CREATE TABLE " + name + " (K INTEGER, V INTEGER)");
            Exec("CREATE INDEX " + name + "ByK ON " + name + " (K)");
            Exec("BEGIN");
            for (int i = 0; i < kRows; ++i) {
                const int key = name == "O" ? i : InnerKey(i);
                Exec("INSERT INTO " + name + " VALUES (" + std::to_string(key) + ", " +
                     std::to_string(i) + ")");
            }
            Exec("COMMIT");
        }
        Exec("ANALYZE");
    }
};

SqliteFile& Sqlite() {
    static SqliteFile file;
    return file;
}

std::int64_t EngineRows() {
    TZEMLocalSQLProcessor processor(&Engine().query);
    processor.SetSQL(kStatement);
    processor.Execute();
    return processor.LastCommand()->GetResultTable()->RecordCount();
}

std::int64_t SqliteRows() {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Sqlite().db, kStatement, -1, &statement, nullptr) != SQLITE_OK) {
        std::abort();
    }
    std::int64_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) rows += sqlite3_column_int(statement, 0) >= 0;
    sqlite3_finalize(statement);
    return rows;
}

void BM_Engine_Correlated(benchmark::State& state) {
    if (EngineRows() != SqliteRows()) std::abort();
    for (auto _ : state) benchmark::DoNotOptimize(EngineRows());
}
void BM_Sqlite_Correlated(benchmark::State& state) {
    Sqlite();
    for (auto _ : state) benchmark::DoNotOptimize(SqliteRows());
}

BENCHMARK(BM_Engine_Correlated)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Correlated)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

class Reporter : public orlo::bench::MedianRatioReporter {
    void PrintRatios() override {
        std::printf("\nmedians: engine / SQLite\n");
        std::printf("%-40s %8.2f\n", "correlated EXISTS, 10^4 outer rows",
                    Ratio("BM_Engine_Correlated", "BM_Sqlite_Correlated"));
        std::printf("%-40s %8.1f us\n", "engine per outer row",
                    Median("BM_Engine_Correlated") * 1000.0 / kRows);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TZEMEngineGuard engine;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
