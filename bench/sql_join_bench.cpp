// Keyed joins beside SQLite on the same rows, both in files with an index on every join
// key: INNER joins of 10^4 x 10^4 rows (1:1 and 1:N) and of 10^4 x 10^5 rows, and a LEFT
// join of 10^4 and of 10^5 x 10^4 rows of which 1% match (time growing linearly). Each run
// builds the join, reads every result row's columns and frees it: the engine through a
// join of two table scans (its result materialised in "TEMP"), SQLite through a prepared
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
#include "engine/sql/operators/ao_join.h"
#include "engine/sql/operators/ao_table.h"

namespace {

using namespace orlo::engine;

constexpr int kSmall = 10000;
constexpr int kLarge = 100000;

// The tables: name, rows, and the key of row i.
struct TableSpec {
    const char* name;
    int rows;
    int (*key)(int);
};
const TableSpec kTables[] = {
    // A: unique keys in a scattered order.
    {"A", kSmall, [](int i) { return static_cast<int>((i * 7919LL) % kSmall); }},
    // B: the same keys, another order (1:1 with A).
    {"B", kSmall, [](int i) { return static_cast<int>((i * 104729LL) % kSmall); }},
    // N: 1000 keys ten times each (1:N, A's keys below 1000 match).
    {"N", kSmall, [](int i) { return (i * 7) % 1000; }},
    // L: every key of A ten times (10^5 rows).
    {"L", kLarge, [](int i) { return static_cast<int>((i * 7919LL) % kSmall); }},
    // U: one key in a hundred is one of A's.
    {"U", kSmall, [](int i) { return i % 100 == 0 ? i : kSmall + i; }},
};

class EngineFile : public EngineBenchFile {
  public:
    EngineFile() : EngineBenchFile("join.zdb") {
        for (const TableSpec& spec : kTables) {
            TZEMTable table;
            Attach(table, spec.name);
            table.FieldDefs().Add("K", ftInteger);
            table.FieldDefs().Add("V", ftInteger);
            table.IndexDefs().Add("ByK", "K", 0);
            table.CreateTable();
            Fill(spec.name, spec.rows, [&spec](TZEMTable& filled, int i) {
                filled.Fields(0).SetAsInteger(spec.key(i));
                filled.Fields(1).SetAsInteger(i);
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
    SqliteFile() : SqliteBenchFile("join.db") {
        for (const TableSpec& spec : kTables) {
            const std::string name = spec.name;
            Exec("CREATE TABLE " + name + " (K INTEGER, V INTEGER)");
            Exec("CREATE INDEX " + name + "ByK ON " + name + " (K)");
            Fill("INSERT INTO " + name + " VALUES (?, ?)", spec.rows,
                 [&spec](sqlite3_stmt* insert, int i) {
                     sqlite3_bind_int(insert, 1, spec.key(i));
                     sqlite3_bind_int(insert, 2, i);
                 });
        }
        Exec("ANALYZE");
    }
};

SqliteFile& Sqlite() {
    static SqliteFile file;
    return file;
}

std::unique_ptr<TZEMAOTable> Scan(const char* name) {
    auto table = std::make_unique<TZEMTable>();
    table->SetDatabaseName("bench");
    table->SetTableName(name);
    return std::make_unique<TZEMAOTable>(name, std::move(table), &Engine().database, name);
}

TZEMFields Key(const char* table) {
    TZEMFields fields;
    TZEMSelectListItem item;
    item.TableName = table;
    item.FieldName = "K";
    fields.Add(std::move(item));
    return fields;
}

// The join of the two tables on K; every column of every row read. The sum of the values.
std::int64_t EngineJoin(const char* left, const char* right, std::uint8_t kind) {
    const TZEMFields leftKey = Key(left);
    const TZEMFields rightKey = Key(right);
    TZEMAOJoin join(Scan(left), Scan(right), kind, false, &leftKey, &rightKey, nullptr);
    std::vector<TZEMSelectListItem> all;
    join.ResolveSelectList(all, -1, false);
    join.Prepare(true, nullptr, nullptr);
    TZEMTable& result = *join.ResultTable;
    std::int64_t sum = 0;
    for (result.First(); !result.Eof(); result.Next()) {
        for (std::int32_t i = 0; i < result.FieldCount(); ++i) {
            TField& field = result.Fields(i);
            if (!field.IsNull()) sum += field.GetAsInteger();
        }
    }
    return sum;
}

std::int64_t SqliteJoin(const char* left, const char* right, const char* kind) {
    const std::string l = left, r = right;
    const std::string sql = "SELECT " + l + ".K, " + l + ".V, " + r + ".K, " + r + ".V FROM " + l +
                            " " + kind + " JOIN " + r + " ON " + l + ".K = " + r + ".K";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Sqlite().db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        std::abort();
    }
    std::int64_t sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 0; i < 4; ++i) {
            if (sqlite3_column_type(statement, i) != SQLITE_NULL) {
                sum += sqlite3_column_int(statement, i);
            }
        }
    }
    sqlite3_finalize(statement);
    return sum;
}

struct Case {
    const char* left;
    const char* right;
    std::uint8_t kind;
    const char* sqlKind;
};
const Case kCases[] = {
    {"A", "B", jkInner, "INNER"}, {"A", "N", jkInner, "INNER"}, {"A", "L", jkInner, "INNER"},
    {"A", "U", jkLeft, "LEFT"},   {"L", "U", jkLeft, "LEFT"},
};

void BM_Engine_Join(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    Engine();
    for (auto _ : state) benchmark::DoNotOptimize(EngineJoin(c.left, c.right, c.kind));
}
void BM_Sqlite_Join(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    Sqlite();
    for (auto _ : state) benchmark::DoNotOptimize(SqliteJoin(c.left, c.right, c.sqlKind));
}

void Joins(benchmark::internal::Benchmark* b) {
    b->DenseRange(0, 4)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Engine_Join)->Apply(Joins);
BENCHMARK(BM_Sqlite_Join)->Apply(Joins);

class PairReporter : public orlo::bench::MedianRatioReporter {
    void PrintRatios() override {
        const char* const what[] = {"INNER 10^4 x 10^4, 1:1", "INNER 10^4 x 10^4, 1:N",
                                    "INNER 10^4 x 10^5", "LEFT 10^4 x 10^4, 1% matched",
                                    "LEFT 10^5 x 10^4, 1% matched"};
        std::printf("\nmedians: engine / SQLite\n");
        for (int i = 0; i < 5; ++i) {
            const std::string args = "/" + std::to_string(i);
            std::printf("%-32s %6.2f\n", what[i],
                        Ratio("BM_Engine_Join" + args, "BM_Sqlite_Join" + args));
        }
        // Linear growth gives about 10 (ten times the left rows, the same right ones).
        std::printf("%-32s %6.2f\n", "engine LEFT 10^5 / LEFT 10^4",
                    Ratio("BM_Engine_Join/4", "BM_Engine_Join/3"));
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TZEMEngineGuard engine;
    PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
