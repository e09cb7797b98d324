// The dataset component's searches and BLOB streams beside SQLite: Locate of a key on an
// unindexed column of 10^5 rows (Name STRING(30); the key is the last row's, so both sides
// scan the whole table) beside a prepared "SELECT Id FROM Items WHERE Name = ? LIMIT 1"; and a
// 4 MB BLOB written and read back through the dataset's BLOB stream per compression
// algorithm, beside SQLite's incremental blob I/O of the same bytes. The program ends with
// the ratios of the medians (engine / SQLite).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "bench/bench_folder.h"
#include "bench/median_ratio_reporter.h"
#include "bench/sqlite_bench_file.h"
#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/sql/sql_registration.h"
#include "engine/storage/session/local_cursor.h"
#include "engine/storage/session/local_session.h"
#include "tests/engine/components/table_data_set.h"

namespace {

using namespace orlo::engine;
using orlo::engine::testing::TableDataSet;

// One table per side is built on first use and shared by the benchmarks of that side, outside
// their timed loops. The engine benchmarks also share one open dataset, so each sets the position
// it needs before working. The BLOB benchmarks rewrite the same first row on every pass and check
// the bytes once at the end. The reporter pairs the results by name, with the algorithm number as
// a suffix.
constexpr int kRecords = 100000;
// 4194304 bytes, well within the 32-bit lengths that the streams and SQLite's calls take.
constexpr std::size_t kBlobBytes = 4 * 1024 * 1024;
// The position is the algorithm number. It links the column definition, the benchmark argument and
// the printed label, so the order matters in all three.
constexpr const char* kBlobColumns[] = {"None", "Zlib", "Bzip", "Ppm"};

// The numbers are distinct over the table because 7919 and 100000 share no factor. The last row is
// "item 92081" (791892081 % 100000), so the searched key occurs once and no earlier row ends the
// scan.
std::string ItemName(int i) {
    return "item " + std::to_string((i * 7919) % kRecords);
}

// Bytes with runs and a small alphabet: compressible, as documents and pictures are.
const std::string& BlobBytes() {
    // Made once with a fixed seed, so both sides store the same bytes and every repetition works
    // on them.
    static const std::string bytes = [] {
        std::mt19937 random(7);
        std::string b(kBlobBytes, '\0');
        for (std::size_t i = 0; i < b.size();) {
            // One of 16 high halves with a low half of 0 to 2, thus 48 possible values: draws of 5
            // and 2 give 82.
            const char value = static_cast<char>(random() % 16 * 16 + random() % 3);
            // Runs last 1 to 8 bytes, and the second condition cuts the last one off at the end of
            // the buffer.
            for (std::size_t run = 1 + random() % 8; run > 0 && i < b.size(); --run) b[i++] = value;
        }
        return b;
    }();
    return bytes;
}

// Owns the database and the one dataset that the engine benchmarks share. The dataset is declared
// last and so is destroyed before the database it is opened on.
class EngineFile {
  public:
    EngineFile() {
        const std::string file = BenchFolder() + "/data_set_fields.zdb";
        std::filesystem::remove(file);
        database.SetDatabaseName("bench");
        database.SetDatabaseFileName(file);
        database.CreateDatabase();
        database.Open();
        TZEMFieldDefs fields;
        for (const auto& [name, type, size] :
             {std::tuple{"Id", aftLargeInt, 0}, std::tuple{"Name", aftString, 30}}) {
            TZEMFieldDef* field = fields.AddFieldDef();
            field->Name = name;
            field->SetDataType(type, size);
        }
        // Four BLOB columns that differ only in compression, so one table serves every algorithm.
        // The uncompressed column gets mode 0, the others mode 6.
        for (std::uint8_t algorithm = 0; algorithm < 4; ++algorithm) {
            TZEMFieldDef* field = fields.AddFieldDef();
            field->Name = kBlobColumns[algorithm];
            field->SetDataType(aftBlob, 0);
            field->BlobCompressionAlgorithm = algorithm;
            field->BlobCompressionMode = algorithm == 0 ? 0 : 6;
        }
        fields.ComputeLayout();
        TZEMLocalCursor cursor;
        cursor.Session = database.Handle();
        cursor.TableName = "Items";
        // Created with no index at all, which leaves Locate on Name nothing to use but a scan.
        cursor.CreateTable(fields, TZEMIndexDefs(), TZEMConstraintDefs());
        dataSet.SetDatabaseName("bench");
        dataSet.TableName = "Items";
        dataSet.Open();
        // One transaction covers all appended rows. The BLOB columns are not assigned here; the
        // benchmark fills them in the first row only.
        database.StartTransaction();
        for (int i = 0; i < kRecords; ++i) {
            dataSet.Append();
            dataSet.FieldByName("Id").SetAsLargeInt(i);
            dataSet.FieldByName("Name").SetAsString(ItemName(i));
            dataSet.Post();
        }
        database.Commit(true);
    }

    TZEMDatabase database;
    TableDataSet dataSet;
};

EngineFile& Engine() {
    static EngineFile file;
    return file;
}

class SqliteFile : public SqliteBenchFile {
  public:
    // One BLOB column is enough, as SQLite stores the bytes as given; it starts as NULL and is
    // filled by the benchmark's update.
    SqliteFile() : SqliteBenchFile("data_set_fields.sqlite") {
        Exec("CREATE TABLE Items (Id INTEGER PRIMARY KEY, Name TEXT, Data BLOB)");
        Fill("INSERT INTO Items VALUES (?1, ?2, NULL)", kRecords, [](sqlite3_stmt* insert, int i) {
            sqlite3_bind_int64(insert, 1, i);
            sqlite3_bind_text(insert, 2, ItemName(i).c_str(), -1, SQLITE_TRANSIENT);
        });
    }
};

SqliteFile& Sqlite() {
    static SqliteFile file;
    return file;
}

void BM_DataSet_LocateUnindexed(benchmark::State& state) {
    TableDataSet& dataSet = Engine().dataSet;
    TVariantValue key;
    key.VType = varString;
    key.Ansi = ItemName(kRecords - 1);
    for (auto _ : state) {
        // The previous pass left the dataset on the found last row, so it goes back to the first
        // to make every pass start alike.
        dataSet.First();
        if (!dataSet.Locate("Name", {key}, 0)) state.SkipWithError("not found");
    }
}

void BM_Sqlite_ScanUnindexed(benchmark::State& state) {
    sqlite3* db = Sqlite().db;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT Id FROM Items WHERE Name = ?1 LIMIT 1", -1, &select, nullptr);
    const std::string key = ItemName(kRecords - 1);
    // Bound once, since sqlite3_reset rewinds a statement but keeps its bindings.
    sqlite3_bind_text(select, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    for (auto _ : state) {
        if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("not found");
        benchmark::DoNotOptimize(sqlite3_column_int64(select, 0));
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
}

// Writes the bytes into the first record's BLOB column, posts, and reads them back whole.
void BM_DataSet_BlobWriteRead(benchmark::State& state) {
    TableDataSet& dataSet = Engine().dataSet;
    TField& field = dataSet.FieldByName(kBlobColumns[state.range(0)]);
    const std::string& bytes = BlobBytes();
    std::string read(bytes.size(), '\0');
    // The dataset is shared, and a Locate run before this one leaves it on the last row.
    dataSet.First();
    for (auto _ : state) {
        dataSet.Edit();
        {
            // The inner scope destroys the write stream before Post, so the record is not posted
            // while a stream on its field is still open.
            std::unique_ptr<TStream> stream = dataSet.CreateBlobStream(&field, bmWrite);
            WriteBufferChecked(bytes.data(), static_cast<std::int32_t>(bytes.size()), *stream, 1);
        }
        dataSet.Post();
        std::unique_ptr<TStream> stream = dataSet.CreateBlobStream(&field, bmRead);
        ReadBufferChecked(read.data(), static_cast<std::int32_t>(read.size()), *stream, 1);
    }
    // Compared after the loop to keep it out of the timing, so it checks the bytes read by the
    // last pass.
    if (read != bytes) state.SkipWithError("bytes differ");
    // Each pass moves the bytes twice, once in and once out: 8388608 per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size() * 2));
}

void BM_Sqlite_BlobWriteRead(benchmark::State& state) {
    sqlite3* db = Sqlite().db;
    const std::string& bytes = BlobBytes();
    std::string read(bytes.size(), '\0');
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db, "UPDATE Items SET Data = ?1 WHERE Id = 0", -1, &update, nullptr);
    for (auto _ : state) {
        // The bytes live in a static that outlasts the statement, so SQLite may use them in place
        // without a copy.
        sqlite3_bind_blob(update, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
        if (sqlite3_step(update) != SQLITE_DONE) state.SkipWithError("update failed");
        // Resetting ends the update before the row is opened for reading.
        sqlite3_reset(update);
        sqlite3_blob* blob = nullptr;
        // Row 0 is the row the update wrote, and the flag 0 opens it for reading only.
        if (sqlite3_blob_open(db, "main", "Items", "Data", 0, 0, &blob) != SQLITE_OK) {
            state.SkipWithError("blob open failed");
            break;
        }
        sqlite3_blob_read(blob, read.data(), static_cast<int>(read.size()), 0);
        sqlite3_blob_close(blob);
    }
    sqlite3_finalize(update);
    if (read != bytes) state.SkipWithError("bytes differ");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size() * 2));
}

void Runs(benchmark::internal::Benchmark* b) {
    b->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_DataSet_LocateUnindexed)->Apply(Runs);
BENCHMARK(BM_Sqlite_ScanUnindexed)->Apply(Runs);
// Registers one run per algorithm, named with the suffixes /0 to /3 that the reporter asks for.
BENCHMARK(BM_DataSet_BlobWriteRead)->DenseRange(0, 3)->Apply(Runs);
BENCHMARK(BM_Sqlite_BlobWriteRead)->Apply(Runs);

// The ratios printed after the usual report.
class RatioReporter : public orlo::bench::MedianRatioReporter {
    void PrintRatios() override {
        std::printf("\nmedians: engine / SQLite\n");
        std::printf("locate on an unindexed column  %6.2f\n",
                    Ratio("BM_DataSet_LocateUnindexed", "BM_Sqlite_ScanUnindexed"));
        // All four algorithms are set against the same uncompressed SQLite time, so the rows can
        // be compared with each other as well.
        for (int algorithm = 0; algorithm < 4; ++algorithm) {
            std::printf("BLOB write and read, %-5s    %6.2f\n", kBlobColumns[algorithm],
                        Ratio("BM_DataSet_BlobWriteRead/" + std::to_string(algorithm),
                              "BM_Sqlite_BlobWriteRead"));
        }
    }
};

}  // namespace

// The parser registration and the guard both come before the run, because the first engine
// benchmark creates and opens the database.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RegisterSqlExpressionParser();
    TZEMEngineGuard engine;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
