// The table component beside SQLite on the same 10^5 rows of (Id LARGEINT primary key, Name
// STRING(30), Quantity INTEGER): GotoKey on random ids beside a prepared primary-key SELECT
// (in one read transaction); a range of 100 ids applied and scanned beside BETWEEN; AddIndex
// on Name beside CREATE INDEX (each dropped again outside the timing); a query component's
// open, read and close of one row by a parameter beside prepare, step and finalize (both
// parse per run). Every side reads the same column of the same rows. The program ends with
// the ratios of the medians.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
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
#include "engine/sql/sql_registration.h"

namespace {

using namespace orlo::engine;

constexpr int kRecords = 100000;
constexpr int kRangeSize = 100;

// 7919 shares no factor with 100000, so the names of rows 0 to 99999 are all different and do not
// follow the id order: row 1 is "item 7919", row 13 is "item 2947" (102947 % 100000). The largest
// product, about 792 million, still fits an int.
std::string ItemName(int i) {
    return "item " + std::to_string((i * 7919) % kRecords);
}

// The engine's file, filled through a table component in one transaction.
class EngineFile : public EngineBenchFile {
  public:
    // The field and index definitions must be complete before CreateTable, which builds the table
    // from them. The values given to Fill must stay the same as those in SqliteFile, or the two
    // sides no longer read the same rows.
    EngineFile() : EngineBenchFile("table.zdb") {
        TZEMTable table;
        Attach(table, "Items");
        table.FieldDefs().Add("Id", ftLargeint);
        table.FieldDefs().Add("Name", ftString, 30);
        table.FieldDefs().Add("Quantity", ftInteger);
        table.IndexDefs().Add("PK", "Id", ixPrimary | ixUnique);
        table.CreateTable();
        Fill("Items", kRecords, [](TZEMTable& filled, int i) {
            filled.FieldByName("Id").SetAsLargeInt(i);
            filled.FieldByName("Name").SetAsString(ItemName(i));
            filled.FieldByName("Quantity").SetAsInteger(i % 100);
        });
    }
};

// Built on the first call and kept until the program ends. That call comes from a benchmark, after
// main has started the engine and before the timed loop, so the filling is never measured and
// later repetitions reuse the file.
EngineFile& Engine() {
    static EngineFile file;
    return file;
}

class SqliteFile : public SqliteBenchFile {
  public:
    SqliteFile() : SqliteBenchFile("table.db") {
        // INTEGER PRIMARY KEY makes Id the rowid itself, so a lookup by Id goes straight to the
        // table's tree without a second index.
        Exec("CREATE TABLE Items (Id INTEGER PRIMARY KEY, Name TEXT, Quantity INTEGER)");
        Fill("INSERT INTO Items VALUES (?, ?, ?)", kRecords, [](sqlite3_stmt* insert, int i) {
            sqlite3_bind_int64(insert, 1, i);
            // SQLITE_TRANSIENT makes SQLite copy the text. This is needed because the string from
            // ItemName is destroyed at the end of this statement, before the row is inserted.
            sqlite3_bind_text(insert, 2, ItemName(i).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, i % 100);
        });
    }
};

SqliteFile& Sqlite() {
    static SqliteFile file;
    return file;
}

// An open table on Items in primary-key order.
struct OpenItems {
    OpenItems() {
        // Called only for its effect: the file has to exist and be filled before the table is
        // opened.
        Engine();
        table.SetDatabaseName("bench");
        table.SetTableName("Items");
        table.SetIndexName("PK");
        table.Open();
    }
    TZEMTable table;
};

void BM_Table_GotoKey(benchmark::State& state) {
    OpenItems items;
    // The fields are looked up by name once, outside the loop, so the timing covers the key search
    // and the read alone.
    TField& id = items.table.FieldByName("Id");
    TField& name = items.table.FieldByName("Name");
    std::mt19937 random(7);
    for (auto _ : state) {
        // After SetKey the assignment to Id goes into the search key, not into the current record.
        // GotoKey then moves to the matching record, and name reads from there. Ids are drawn from
        // 0 to 99999 and all exist, so a failed search means a broken set-up.
        items.table.SetKey();
        id.SetAsLargeInt(static_cast<std::int64_t>(random() % kRecords));
        if (!items.table.GotoKey()) state.SkipWithError("key not found");
        benchmark::DoNotOptimize(name.GetAsString().size());
    }
}

void BM_Sqlite_PrimaryKey(benchmark::State& state) {
    sqlite3* db = Sqlite().db;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT Name FROM Items WHERE Id = ?", -1, &select, nullptr);
    // One read transaction spans the loop: the first SELECT takes the lock and COMMIT releases it.
    // Without it every lookup would lock and unlock the file.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // The same seed as in BM_Table_GotoKey, so both sides look up the same sequence of ids.
    std::mt19937 random(7);
    for (auto _ : state) {
        sqlite3_bind_int64(select, 1, static_cast<std::int64_t>(random() % kRecords));
        if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("key not found");
        // The column's pointer is valid only until the next step or reset, so the text is copied
        // before the reset below.
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
        benchmark::DoNotOptimize(name.size());
        sqlite3_reset(select);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(select);
}

void BM_Table_Range(benchmark::State& state) {
    OpenItems items;
    TField& id = items.table.FieldByName("Id");
    TField& quantity = items.table.FieldByName("Quantity");
    std::mt19937 random(11);
    for (auto _ : state) {
        // The highest low is 99899, which ends its range at 99998, so the range always lies inside
        // the table. A low of 500 selects 500 to 599, both ends included: 100 rows.
        const auto low = static_cast<std::int64_t>(random() % (kRecords - kRangeSize));
        // Each call decides where the next assignment to Id goes, first to the lower bound and
        // then to the upper. ApplyRange puts both into effect, replacing the range of the pass
        // before.
        items.table.SetRangeStart();
        id.SetAsLargeInt(low);
        items.table.SetRangeEnd();
        id.SetAsLargeInt(low + kRangeSize - 1);
        items.table.ApplyRange();
        std::int64_t sum = 0;
        int rows = 0;
        // There is no call to First: the loop relies on ApplyRange leaving the table on the first
        // row of the range. The row count below would show if it did not.
        for (; !items.table.Eof(); items.table.Next()) {
            sum += quantity.GetAsInteger();
            ++rows;
        }
        if (rows != kRangeSize) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(sum);
    }
}

void BM_Sqlite_Between(benchmark::State& state) {
    sqlite3* db = Sqlite().db;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT Quantity FROM Items WHERE Id BETWEEN ? AND ?", -1, &select,
                       nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // The seed and the formula for low match BM_Table_Range, so both sides read the same ranges.
    std::mt19937 random(11);
    for (auto _ : state) {
        const auto low = static_cast<std::int64_t>(random() % (kRecords - kRangeSize));
        sqlite3_bind_int64(select, 1, low);
        sqlite3_bind_int64(select, 2, low + kRangeSize - 1);
        std::int64_t sum = 0;
        int rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            sum += sqlite3_column_int(select, 0);
            ++rows;
        }
        sqlite3_reset(select);
        if (rows != kRangeSize) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(select);
}

void BM_Table_AddIndex(benchmark::State& state) {
    Engine();
    TZEMTable table;
    table.SetDatabaseName("bench");
    table.SetTableName("Items");
    for (auto _ : state) {
        table.AddIndex("ByName", "Name", 0);
        state.PauseTiming();
        // The index must go before the next pass can add one of the same name; the pause keeps the
        // deletion out of the figure.
        table.DeleteIndex("ByName");
        state.ResumeTiming();
    }
}

void BM_Sqlite_CreateIndex(benchmark::State& state) {
    sqlite3* db = Sqlite().db;
    for (auto _ : state) {
        sqlite3_exec(db, "CREATE INDEX ByName ON Items (Name)", nullptr, nullptr, nullptr);
        state.PauseTiming();
        // The dropped index's pages go to SQLite's free list, where the next build can take them
        // again.
        sqlite3_exec(db, "DROP INDEX ByName", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
}

void BM_Query_OpenClose(benchmark::State& state) {
    Engine();
    TZEMQuery query;
    query.SetDatabaseName("bench");
    query.SetSQL("SELECT Name FROM Items WHERE Id = :id");
    TParam& id = query.ParamByName("id");
    std::mt19937 random(7);
    for (auto _ : state) {
        TVariantValue value;
        value.VType = varInt64;
        value.Integer = static_cast<std::int64_t>(random() % kRecords);
        // The parameter is set while the query is closed, and Open then runs with it. The value
        // must be read before Close, which ends the run so that the next pass can open again.
        id.SetValue(value);
        query.Open();
        if (query.Eof()) state.SkipWithError("key not found");
        benchmark::DoNotOptimize(query.Fields(0).GetAsString().size());
        query.Close();
    }
}

void BM_Sqlite_PrepareStepFinalize(benchmark::State& state) {
    sqlite3* db = Sqlite().db;
    std::mt19937 random(7);
    for (auto _ : state) {
        sqlite3_stmt* select = nullptr;
        // Prepared inside the loop, unlike in BM_Sqlite_PrimaryKey, so parsing and planning count
        // in every pass. No transaction is held open either, so each run takes its own lock.
        sqlite3_prepare_v2(db, "SELECT Name FROM Items WHERE Id = ?", -1, &select, nullptr);
        sqlite3_bind_int64(select, 1, static_cast<std::int64_t>(random() % kRecords));
        if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("key not found");
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
        benchmark::DoNotOptimize(name.size());
        sqlite3_finalize(select);
    }
}

// The library picks the number of passes. Three repetitions are needed to have a median, which the
// ratios at the end are made from.
void Reads(benchmark::internal::Benchmark* b) {
    b->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
}

// The pass count is fixed at 3 because one index build is long. With three repetitions that makes
// nine builds for each side.
void Builds(benchmark::internal::Benchmark* b) {
    b->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Table_GotoKey)->Apply(Reads);
BENCHMARK(BM_Sqlite_PrimaryKey)->Apply(Reads);
BENCHMARK(BM_Table_Range)->Apply(Reads);
BENCHMARK(BM_Sqlite_Between)->Apply(Reads);
BENCHMARK(BM_Query_OpenClose)->Apply(Reads);
BENCHMARK(BM_Sqlite_PrepareStepFinalize)->Apply(Reads);
BENCHMARK(BM_Table_AddIndex)->Apply(Builds);
BENCHMARK(BM_Sqlite_CreateIndex)->Apply(Builds);

// The ordinary report, then table / SQLite for each pair of medians.
class PairReporter : public orlo::bench::MedianRatioReporter {
    void PrintRatios() override {
        // The names must match the registered benchmark functions exactly, as Ratio finds the
        // medians by them. A result of 2.00 means the table component took twice as long as
        // SQLite.
        const struct {
            const char* what;
            const char* table;
            const char* sqlite;
        } pairs[] = {{"GotoKey / primary-key SELECT", "BM_Table_GotoKey", "BM_Sqlite_PrimaryKey"},
                     {"range of 100 / BETWEEN", "BM_Table_Range", "BM_Sqlite_Between"},
                     {"query open+read+close / prepare+step+finalize", "BM_Query_OpenClose",
                      "BM_Sqlite_PrepareStepFinalize"},
                     {"AddIndex / CREATE INDEX", "BM_Table_AddIndex", "BM_Sqlite_CreateIndex"}};
        std::printf("\nmedians: table component / SQLite\n");
        for (const auto& pair : pairs) {
            // The longest label has 45 characters, so a width of 46 keeps the figures in one
            // column.
            std::printf("%-46s %6.2f\n", pair.what, Ratio(pair.table, pair.sqlite));
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Initialize takes the library's own flags out of argv; whatever remains is reported as
    // unknown and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The guard must exist before the first benchmark touches a component, and it lives until main
    // returns. The parser is registered here as well, before BM_Query_OpenClose runs its SQL.
    TZEMEngineGuard engine;
    RegisterSqlExpressionParser();
    PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
