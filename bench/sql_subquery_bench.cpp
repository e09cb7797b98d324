// A correlated subquery beside SQLite on the same rows, both in files: 10^4 outer rows,
// each testing EXISTS over an indexed inner table of 10^4 rows that refers to the outer
// row's key; every outer key distinct (O), and 100 keys a hundred times each (R); and, for
// scale, the outer query alone with a plain condition. The engine runs the statement
// through its SQL processor (the inner scan built once per statement and read again per
// distinct outer key), SQLite through a prepared SELECT stepped to its end. The program
// ends with the engine / SQLite medians and the cost per outer row.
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
// R: the keys 0 to 99, each a hundred times, beside distinct values.
int RepeatedKey(int i) {
    return i % 100;
}
const char* const kStatements[] = {
    "SELECT K FROM O WHERE EXISTS (SELECT V FROM I WHERE I.K = O.K)",
    "SELECT K FROM R WHERE EXISTS (SELECT V FROM I WHERE I.K = R.K)",
    // The outer query alone: its scan and its copy, with every row passing.
    "SELECT K FROM O WHERE V >= 0",
};

class EngineFile : public EngineBenchFile {
  public:
    EngineFile() : EngineBenchFile((RegisterSqlExpressionParser(), "subquery.zdb")) {
        for (const char* name : {"O", "I", "R"}) {
            TZEMTable table;
            Attach(table, name);
            table.FieldDefs().Add("K", ftInteger);
            table.FieldDefs().Add("V", ftInteger);
            table.IndexDefs().Add("ByK", "K", 0);
            table.CreateTable();
            Fill(name, kRows, [name](TZEMTable& filled, int i) {
                filled.Fields(0).SetAsInteger(name[0] == 'O'   ? i
                                              : name[0] == 'R' ? RepeatedKey(i)
                                                               : InnerKey(i));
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
        for (const std::string name : {"O", "I", "R"}) {
            Exec("CREATE TABLE " + name + " (K INTEGER, V INTEGER)");
            Exec("CREATE INDEX " + name + "ByK ON " + name + " (K)");
            Exec("BEGIN");
            for (int i = 0; i < kRows; ++i) {
                const int key = name == "O" ? i : name == "R" ? RepeatedKey(i) : InnerKey(i);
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

std::int64_t EngineRows(const char* statement) {
    TZEMLocalSQLProcessor processor(&Engine().query);
    processor.SetSQL(statement);
    processor.Execute();
    return processor.LastCommand()->GetResultTable()->RecordCount();
}

std::int64_t SqliteRows(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Sqlite().db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        std::abort();
    }
    std::int64_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) rows += sqlite3_column_int(statement, 0) >= 0;
    sqlite3_finalize(statement);
    return rows;
}

void BM_Engine_Correlated(benchmark::State& state) {
    const char* statement = kStatements[state.range(0)];
    if (EngineRows(statement) != SqliteRows(statement)) std::abort();
    for (auto _ : state) benchmark::DoNotOptimize(EngineRows(statement));
}
void BM_Sqlite_Correlated(benchmark::State& state) {
    const char* statement = kStatements[state.range(0)];
    Sqlite();
    for (auto _ : state) benchmark::DoNotOptimize(SqliteRows(statement));
}

BENCHMARK(BM_Engine_Correlated)
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Correlated)
    ->DenseRange(0, 2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

class Reporter : public orlo::bench::MedianRatioReporter {
    void PrintRatios() override {
        std::printf("\nmedians: engine / SQLite\n");
        std::printf("%-40s %8.2f\n", "correlated EXISTS, 10^4 outer rows",
                    Ratio("BM_Engine_Correlated/0", "BM_Sqlite_Correlated/0"));
        std::printf("%-40s %8.1f us\n", "engine per outer row",
                    Median("BM_Engine_Correlated/0") * 1000.0 / kRows);
        std::printf("%-40s %8.2f\n", "the same, 100 outer keys 100 times",
                    Ratio("BM_Engine_Correlated/1", "BM_Sqlite_Correlated/1"));
        std::printf("%-40s %8.1f ms (SQLite's EXISTS: %.1f ms)\n", "engine, the outer query alone",
                    Median("BM_Engine_Correlated/2"), Median("BM_Sqlite_Correlated/0"));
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
