// Set operations and the row limit beside SQLite on the same rows, both in files with an
// index on (K, V) of each table: UNION and EXCEPT of two tables of 10^5 distinct rows that
// share half their rows, and TOP 10 of 10^5 rows (SQLite: LIMIT 10). Each run builds the
// operator, reads every result row's columns and frees it: the engine through operators
// over two table scans (the result materialised in "TEMP"), SQLite through a prepared
// SELECT stepped to its end. The program ends with the engine / SQLite medians.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_folder.h"
#include "bench/engine_bench_file.h"
#include "bench/median_ratio_reporter.h"
#include "bench/sqlite_bench_file.h"
#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "engine/sql/operators/ao_table.h"
#include "engine/sql/operators/ao_top_row_count.h"
#include "engine/sql/operators/ao_union.h"

namespace {

using namespace orlo::engine;

constexpr int kRows = 100000;

// Row i of each table: a key unique within the table, scattered; V follows from K.
struct TableSpec {
    const char* name;
    int (*key)(int);
};
const TableSpec kTables[] = {
    {"L", [](int i) { return static_cast<int>((i * 7919LL) % kRows); }},
    // Half of R's keys are L's.
    {"R", [](int i) { return static_cast<int>((i * 104729LL) % kRows) + kRows / 2; }},
};
int ValueOf(int key) {
    return key % 97;
}

class EngineFile : public EngineBenchFile {
  public:
    EngineFile() : EngineBenchFile("setops.zdb") {
        for (const TableSpec& spec : kTables) {
            TZEMTable table;
            Attach(table, spec.name);
            table.FieldDefs().Add("K", ftInteger);
            table.FieldDefs().Add("V", ftInteger);
            table.IndexDefs().Add("ByKV", "K;V", 0);
            table.CreateTable();
            Fill(spec.name, kRows, [&spec](TZEMTable& filled, int i) {
                filled.Fields(0).SetAsInteger(spec.key(i));
                filled.Fields(1).SetAsInteger(ValueOf(spec.key(i)));
            });
        }
    }
};

EngineFile& Engine() {
    static EngineFile file;
    return file;
}

class SqliteFile : public SqliteBenchFile {
  public:
    SqliteFile() : SqliteBenchFile("setops.db") {
        for (const TableSpec& spec : kTables) {
            const std::string name = spec.name;
            Exec("CREATE TABLE " + name + " (K INTEGER, V INTEGER)");
            Exec("CREATE INDEX " + name + "ByKV ON " + name + " (K, V)");
            Fill("INSERT INTO " + name + " VALUES (?, ?)", kRows,
                 [&spec](sqlite3_stmt* insert, int i) {
                     sqlite3_bind_int(insert, 1, spec.key(i));
                     sqlite3_bind_int(insert, 2, ValueOf(spec.key(i)));
                 });
        }
        Exec("ANALYZE");
    }
};

SqliteFile& Sqlite() {
    static SqliteFile file;
    return file;
}

// A scan of the table showing K and V.
std::unique_ptr<TZEMAOTable> Scan(const char* name) {
    auto table = std::make_unique<TZEMTable>();
    table->SetDatabaseName("bench");
    table->SetTableName(name);
    auto scan = std::make_unique<TZEMAOTable>(name, std::move(table), &Engine().database, name);
    std::vector<TZEMSelectListItem> items(2);
    items[0].FieldName = "K";
    items[1].FieldName = "V";
    scan->ResolveSelectList(items, 1, false);
    return scan;
}

// Every column of every row of a prepared operator: the sum of the values.
std::int64_t ReadAll(TZEMAO& op) {
    TZEMTable& result = *op.ResultTable;
    std::int64_t sum = 0;
    for (result.First(); !result.Eof(); result.Next()) {
        for (std::int32_t i = 0; i < result.FieldCount(); ++i) {
            TField& field = result.Fields(i);
            if (!field.IsNull()) sum += field.GetAsInteger();
        }
    }
    return sum;
}

std::int64_t EngineSetOperation(std::uint8_t kind) {
    TZEMAOUnion op(Scan("L"), Scan("R"), kind, nullptr, nullptr, false, true, nullptr);
    op.Prepare(true, nullptr, nullptr);
    return ReadAll(op);
}

std::int64_t EngineTop() {
    TZEMAOSQLTopRowCount top(Scan("L"));
    top.SetTopRowCount(1, 10);
    top.Prepare(true, nullptr, nullptr);
    return ReadAll(top);
}

std::int64_t SqliteQuery(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Sqlite().db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        std::abort();
    }
    std::int64_t sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            if (sqlite3_column_type(statement, i) != SQLITE_NULL) {
                sum += sqlite3_column_int(statement, i);
            }
        }
    }
    sqlite3_finalize(statement);
    return sum;
}

const char* const kUnionSql = "SELECT K, V FROM L UNION SELECT K, V FROM R";
const char* const kExceptSql = "SELECT K, V FROM L EXCEPT SELECT K, V FROM R";

// Both sides do the same work: their results agree.
bool SameResults() {
    return EngineSetOperation(TZEMAOUnion::ukUnion) == SqliteQuery(kUnionSql) &&
           EngineSetOperation(TZEMAOUnion::ukExcept) == SqliteQuery(kExceptSql);
}

void BM_Engine_Union(benchmark::State& state) {
    Engine();
    for (auto _ : state) benchmark::DoNotOptimize(EngineSetOperation(TZEMAOUnion::ukUnion));
}
void BM_Sqlite_Union(benchmark::State& state) {
    Sqlite();
    for (auto _ : state) {
        benchmark::DoNotOptimize(SqliteQuery(kUnionSql));
    }
}
void BM_Engine_Except(benchmark::State& state) {
    Engine();
    for (auto _ : state) benchmark::DoNotOptimize(EngineSetOperation(TZEMAOUnion::ukExcept));
}
void BM_Sqlite_Except(benchmark::State& state) {
    Sqlite();
    for (auto _ : state) {
        benchmark::DoNotOptimize(SqliteQuery(kExceptSql));
    }
}
void BM_Engine_Top10(benchmark::State& state) {
    Engine();
    for (auto _ : state) benchmark::DoNotOptimize(EngineTop());
}
void BM_Sqlite_Top10(benchmark::State& state) {
    Sqlite();
    for (auto _ : state) benchmark::DoNotOptimize(SqliteQuery("SELECT K, V FROM L LIMIT 10"));
}

void Runs(benchmark::internal::Benchmark* b) {
    b->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Engine_Union)->Apply(Runs);
BENCHMARK(BM_Sqlite_Union)->Apply(Runs);
BENCHMARK(BM_Engine_Except)->Apply(Runs);
BENCHMARK(BM_Sqlite_Except)->Apply(Runs);
BENCHMARK(BM_Engine_Top10)->Apply(Runs);
BENCHMARK(BM_Sqlite_Top10)->Apply(Runs);

class PairReporter : public orlo::bench::MedianRatioReporter {
    void PrintRatios() override {
        std::printf("\nmedians: engine / SQLite\n");
        for (const char* what : {"Union", "Except", "Top10"}) {
            std::printf("%-8s %8.2f\n", what,
                        Ratio(std::string("BM_Engine_") + what, std::string("BM_Sqlite_") + what));
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TZEMEngineGuard engine;
    if (!SameResults()) {
        std::fprintf(stderr, "the engine and SQLite give different results\n");
        return 1;
    }
    PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
