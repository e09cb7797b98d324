// The dataset component beside the bare local cursor and SQLite: a scan of 10^5 rows of
// (Id LARGEINT primary key, Name STRING(30), Quantity INTEGER, Price FLOAT) reading every
// column of every row (through the dataset's fields, the cursor's GetFieldValue, SQLite's
// sqlite3_column_*), in physical order on all three sides; and opening a dataset on one of
// 15 tables of a file, reading its first row and closing it, beside SQLite's prepare, one
// step and finalize of "SELECT * FROM" that table. The program ends with the ratios of the
// medians: dataset / SQLite and dataset / cursor.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench/bench_folder.h"
#include "bench/median_ratio_reporter.h"
#include "bench/sqlite_bench_file.h"
#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/foundation/values/variant.h"
#include "engine/storage/metadata/make_index_constraint.h"
#include "engine/storage/session/local_cursor.h"
#include "engine/storage/session/local_session.h"
#include "tests/engine/components/table_data_set.h"

namespace {

using namespace orlo::engine;
using orlo::engine::testing::TableDataSet;

// Both sides hold their rows in a function-local static that is built on first use, before the
// timed loop of whichever benchmark asks first, so filling is never measured. Each scan adds all
// four columns into one sum and compares its row count with the expected one, so the three sides
// do like work and a short read is reported as an error. Engine benchmarks reach the file either
// by the database name or through the session behind it. The medians of the repetitions reach the
// reporter under the registered function names, from which the closing table is built.
constexpr int kRecords = 100000;
constexpr int kTables = 15;

// Since 7919 shares no factor with 100000, the numbers for 0 to 99999 are all different but out of
// order: row 1 gives "item 7919" and row 13 gives "item 2947" (102947 % 100000). The largest
// product, 99999 * 7919 = 791892081, fits an int; past about 271000 rows it would not.
std::string ItemName(int i) {
    return "item " + std::to_string((i * 7919) % kRecords);
}

// The engine's file: "Items" with kRecords rows and T0 .. T14 with ten rows each, reached
// through one connected database component named "bench".
class EngineFile {
  public:
    // A file left by an earlier run is removed first, so creation starts from nothing. The
    // database is opened before any Fill because Fill works on the session returned by Handle().
    EngineFile() {
        const std::string file = BenchFolder() + "/data_set.zdb";
        std::filesystem::remove(file);
        database.SetDatabaseName("bench");
        database.SetDatabaseFileName(file);
        database.CreateDatabase();
        database.Open();
        Fill("Items", kRecords);
        for (int t = 0; t < kTables; ++t) Fill(std::string("T").append(std::to_string(t)), 10);
    }

    // Public because the cursor benchmark takes its session from here, while the datasets find the
    // same database by its name.
    TZEMDatabase database;

  private:
    // Creates one table with its primary key, then posts the rows through a bare cursor instead of
    // a dataset. Row 7 becomes Id 7, "item 55433", Quantity 7, Price 1.75, the values the SQLite
    // side binds too.
    void Fill(const std::string& table, int rows) {
        TZEMFieldDefs fields;
        const struct {
            const char* name;
            std::uint8_t type;
            std::int32_t size;
        } columns[] = {{"Id", aftLargeInt, 0},
                       {"Name", aftString, 30},
                       {"Quantity", aftInteger, 0},
                       {"Price", aftFloat, 0}};
        for (const auto& column : columns) {
            TZEMFieldDef* field = fields.AddFieldDef();
            field->Name = column.name;
            field->SetDataType(column.type, column.size);
        }
        // The layout is computed once all four columns have their type and size, and before the
        // table is created from them.
        fields.ComputeLayout();
        TZEMIndexDefs indexes;
        TZEMConstraintDefs constraints;
        TZEMIndexDef* primary = indexes.AddIndexDef();
        primary->Name = "PK";
        primary->SetFromLists({"Id"}, {""}, {""});
        primary->Primary = primary->Unique = true;
        MakeIndexConstraint(*primary, constraints);
        TZEMLocalSession& session = *database.Handle();
        TZEMLocalCursor cursor;
        // The cursor borrows the session of the open database; it does not get one of its own.
        cursor.Session = &session;
        cursor.TableName = table;
        cursor.CreateTable(fields, indexes, constraints);
        cursor.OpenTable(TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs());
        cursor.InitFieldDefs();
        std::uint8_t* record = cursor.AllocRecordBuffer();
        // One buffer serves every row: it is the cursor's current record, is initialised again at
        // the top of each pass and is freed after the commit.
        cursor.CurrentRecord = record;
        // A single transaction spans all rows of the table, so there is no commit per row.
        session.StartTransaction();
        for (int i = 0; i < rows; ++i) {
            cursor.InitRecord(record, true);
            TZEMVariant value;
            value.SetAsLargeInt(i);
            // Columns are addressed by position, so 0 to 3 here must follow the order of the
            // columns array above.
            cursor.SetFieldValue(value, 0, false);
            value.Clear(0);
            value.SetAsString(ItemName(i));
            cursor.SetFieldValue(value, 1, false);
            value.Clear(0);
            value.SetAsInteger(i % 100);
            cursor.SetFieldValue(value, 2, false);
            value.Clear(0);
            value.SetAsFloat(i * 0.25);
            cursor.SetFieldValue(value, 3, false);
            cursor.Post(true);
            // Post reports failure through LastResult. Stopping at once keeps a partly filled
            // table from being measured.
            if (cursor.LastResult != 0) std::abort();
        }
        session.Commit(false);
        cursor.FreeRecordBuffer(record);
    }
};

// Built on the first call, which comes from a benchmark and therefore after main has set up the
// engine guard. A run filtered to SQLite alone never creates the engine's file.
EngineFile& Engine() {
    static EngineFile file;
    return file;
}

// The same rows in SQLite.
class SqliteFile : public SqliteBenchFile {
  public:
    // Repeats the engine's tables under the same names and row counts, so that a benchmark pair
    // can address the same table.
    SqliteFile() : SqliteBenchFile("data_set.db") {
        FillItems("Items", kRecords);
        for (int t = 0; t < kTables; ++t) {
            FillItems(std::string("T").append(std::to_string(t)), 10);
        }
    }

  private:
    void FillItems(const std::string& table, int rows) {
        Exec("CREATE TABLE " + table +
             " (Id INTEGER PRIMARY KEY, Name TEXT, Quantity INTEGER, Price REAL)");
        Fill("INSERT INTO " + table + " VALUES (?, ?, ?, ?)", rows,
             [](sqlite3_stmt* insert, int i) {
                 sqlite3_bind_int64(insert, 1, i);
                 // The name is a temporary that dies at the end of this statement, so SQLite must
                 // take its own copy before the insert is stepped.
                 sqlite3_bind_text(insert, 2, ItemName(i).c_str(), -1, SQLITE_TRANSIENT);
                 sqlite3_bind_int(insert, 3, i % 100);
                 sqlite3_bind_double(insert, 4, i * 0.25);
             });
    }
};

SqliteFile& Sqlite() {
    static SqliteFile file;
    return file;
}

// The fields are looked up by name once, ahead of the loop, so the timing covers moving and
// reading but no name searches.
void BM_DataSet_Scan(benchmark::State& state) {
    // Called only for its effect: the database named "bench" must exist before the dataset opens
    // by that name.
    Engine();
    TableDataSet dataSet;
    dataSet.SetDatabaseName("bench");
    dataSet.TableName = "Items";
    dataSet.Open();
    TField& id = dataSet.FieldByName("Id");
    TField& name = dataSet.FieldByName("Name");
    TField& quantity = dataSet.FieldByName("Quantity");
    TField& price = dataSet.FieldByName("Price");
    for (auto _ : state) {
        std::int64_t rows = 0;
        double sum = 0;
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
            sum += static_cast<double>(id.GetAsLargeInt() + quantity.GetAsInteger()) +
                   price.GetAsFloat() + static_cast<double>(name.GetAsString().size());
            ++rows;
        }
        if (rows != kRecords) state.SkipWithError("wrong row count");
        // Keeps the sum alive, so the compiler cannot drop the column reads as unused.
        benchmark::DoNotOptimize(sum);
    }
}

// Reads the same table without the dataset layer, so its distance from the dataset scan shows what
// that layer costs. One variant is reused for every column and row.
void BM_Cursor_Scan(benchmark::State& state) {
    TZEMLocalCursor cursor;
    cursor.Session = Engine().database.Handle();
    cursor.TableName = "Items";
    cursor.OpenTable(TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs());
    cursor.InitFieldDefs();
    std::uint8_t* record = cursor.AllocRecordBuffer();
    cursor.CurrentRecord = record;
    TZEMVariant value;
    for (auto _ : state) {
        std::int64_t rows = 0;
        double sum = 0;
        cursor.First();
        // The row count check below holds only if the first grmNext after First delivers the first
        // row, so no row is read ahead of this loop.
        while (cursor.GetRecord(grmNext) == grOK) {
            cursor.GetFieldValue(value, 0, false);
            std::int64_t whole = value.GetAsLargeInt();
            cursor.GetFieldValue(value, 2, false);
            whole += value.GetAsInteger();
            cursor.GetFieldValue(value, 3, false);
            sum += static_cast<double>(whole) + value.GetAsFloat();
            cursor.GetFieldValue(value, 1, false);
            sum += static_cast<double>(value.GetAsString().size());
            ++rows;
        }
        if (rows != kRecords) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(sum);
    }
    cursor.FreeRecordBuffer(record);
}

// The statement is prepared once and rewound after each pass, so preparing it stays outside the
// timing, like opening the table on the engine's sides.
void BM_Sqlite_Scan(benchmark::State& state) {
    sqlite3* db = Sqlite().db;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT Id, Name, Quantity, Price FROM Items", -1, &select, nullptr);
    for (auto _ : state) {
        std::int64_t rows = 0;
        double sum = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            // SQLite's text pointer is valid only until the next step, and the copy gives this
            // side a string to build per row. Every row was filled with a name, so the pointer is
            // not null here.
            const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
            sum += static_cast<double>(sqlite3_column_int64(select, 0) +
                                       sqlite3_column_int(select, 2)) +
                   sqlite3_column_double(select, 3) + static_cast<double>(name.size());
            ++rows;
        }
        sqlite3_reset(select);
        if (rows != kRecords) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(select);
}

// Both open-and-close benchmarks walk the small tables in turn, T0 to T14 and then T0 again at
// iteration 15, so no two iterations in a row open the same table.
void BM_DataSet_OpenClose(benchmark::State& state) {
    Engine();
    TableDataSet dataSet;
    dataSet.SetDatabaseName("bench");
    int table = 0;
    for (auto _ : state) {
        dataSet.TableName = std::string("T").append(std::to_string(table++ % kTables));
        dataSet.Open();
        // The field is looked up by name inside the timing because each pass opens a different
        // table.
        benchmark::DoNotOptimize(dataSet.FieldByName("Id").GetAsLargeInt());
        dataSet.Close();
    }
}

void BM_Sqlite_OpenClose(benchmark::State& state) {
    sqlite3* db = Sqlite().db;
    int table = 0;
    for (auto _ : state) {
        const std::string sql =
            std::string("SELECT * FROM T").append(std::to_string(table++ % kTables));
        // Preparing, stepping and finalizing all belong to the measured work here, unlike in the
        // scan.
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr);
        if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("no row");
        benchmark::DoNotOptimize(sqlite3_column_int64(select, 0));
        sqlite3_finalize(select);
    }
}

// Only the aggregates of the three repetitions are reported, among them the median that the ratios
// are made from.
void Reads(benchmark::internal::Benchmark* b) {
    b->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_DataSet_Scan)->Apply(Reads);
BENCHMARK(BM_Cursor_Scan)->Apply(Reads);
BENCHMARK(BM_Sqlite_Scan)->Apply(Reads);
BENCHMARK(BM_DataSet_OpenClose)->Apply(Reads);
BENCHMARK(BM_Sqlite_OpenClose)->Apply(Reads);

// The ratios printed after the usual report.
class RatioReporter : public orlo::bench::MedianRatioReporter {
    // The names must match the registered functions exactly. A ratio above 1 means that the
    // dataset took longer than the side it is compared with.
    void PrintRatios() override {
        std::printf("\nmedians: dataset / SQLite, dataset / cursor\n");
        std::printf("scan of %d rows        %6.2f %6.2f\n", kRecords,
                    Ratio("BM_DataSet_Scan", "BM_Sqlite_Scan"),
                    Ratio("BM_DataSet_Scan", "BM_Cursor_Scan"));
        std::printf("open, first row, close %6.2f\n",
                    Ratio("BM_DataSet_OpenClose", "BM_Sqlite_OpenClose"));
    }
};

}  // namespace

// Initialize takes out the arguments it knows; any left over end the program with 1 before a file
// is built. The guard is created before the benchmarks run because they build the engine's file on
// demand.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TZEMEngineGuard engine;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
