// The engine's headline figures beside SQLite doing the same work through prepared
// statements (journal mode DELETE, no flush on either side): 10^5 inserts of a 10-column
// record with a primary key and one secondary index, each in its own implicit transaction
// and all in one explicit transaction; a full scan of the 10^5 records reading every
// column; 10^5 lookups by primary key (FindKey); each on a plain file, an encrypted file and a
// table with an 11th, compressed BLOB column of 1 KB (a BLOB column in SQLite, which does not
// compress). The encrypted file uses AES-128 (Rijndael with a 16-byte key, through libcrypto);
// SQLite here has no encryption at all, so those rows stand against SQLite plain and against the
// engine plain. The engine is driven as the dataset layer drives it: a session, a local
// cursor, InitRecord, SetFieldValue, BLOB streams and Post. Fair to both: SQLite's lookups
// run inside one read transaction (the engine's single-user cursor pays no per-lookup
// locking) and both sides copy the BLOB's bytes out; inserts are timed over five fresh
// tables and the rest over three repetitions. Peak memory: a fresh child process per side
// fills the table in one transaction and scans it; its peak resident size above its size
// before the work is reported, with each side's default page cache and with both caches at
// SQLite's default of 2000 KB; so is that of one transaction of 10^6 records with the 1 KB
// BLOB, which commits (the engine's cache spills the transaction's pages to the file). The
// program ends with a table of engine / SQLite medians (the encrypted rows also against
// the plain engine).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/median_ratio_reporter.h"
#include "bench/process_status.h"
#include "engine/foundation/search/scan_search_condition.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/variant.h"
#include "engine/storage/file/rollback_journal.h"
#include "engine/storage/metadata/constraint_def.h"
#include "engine/storage/metadata/field_def.h"
#include "engine/storage/metadata/index_def.h"
#include "engine/storage/metadata/make_index_constraint.h"
#include "engine/storage/session/local_blob_stream.h"
#include "engine/storage/session/local_cursor.h"
#include "engine/storage/session/local_session.h"

namespace {

using namespace orlo::engine;
using orlo::bench::StatusKB;

constexpr int kRecords = 100000;

void RemoveFile(const std::string& name) {
    std::filesystem::remove(name);
    std::filesystem::remove(RollbackJournal::NameFor(name));
}

// The record of row i: ten columns of mixed types.
struct Row {
    std::int64_t id;
    std::string name;
    std::int32_t quantity;
    double price;
    std::int64_t stamp;
    std::string note;
    std::int32_t a;
    std::int64_t b;
    double c;
    std::int32_t d;
};

// How a scan reads each of the ten columns: the value of a number, the length of a text.
enum ColumnKind { kInteger, kText, kReal };
constexpr ColumnKind kColumnKinds[] = {kInteger, kText,    kInteger, kReal, kInteger,
                                       kText,    kInteger, kInteger, kReal, kInteger};
constexpr int kColumns = static_cast<int>(std::size(kColumnKinds));

// Variants of the table (the benchmark argument).
enum Variant { kPlain = 0, kEncrypted = 1, kCompressedBlob = 2 };

// The 1 KB document of the BLOB column: compressible text.
std::string Document(int i) {
    std::string text;
    while (text.size() < 1024) text += "document " + std::to_string(i) + " of the bench; ";
    text.resize(1024);
    return text;
}

Row MakeRow(int i) {
    return Row{i,
               "name " + std::to_string((i * 7919) % kRecords),
               i % 100,
               i * 0.25,
               1700000000LL + i,
               "a note of some length for row " + std::to_string(i),
               i * 3,
               static_cast<std::int64_t>(i) * 1000003,
               i / 7.0,
               -i};
}

class EngineTable {
  public:
    // cachePages 0: the engine's default page cache.
    EngineTable(const std::string& file, Variant variant, std::int32_t cachePages = 0)
        : name_(BenchFolder() + "/" + file), blob_(variant == kCompressedBlob) {
        RemoveFile(name_);
        const std::string password = variant == kEncrypted ? "Bench-Key" : "";
        {
            TZEMLocalSession creator;
            creator.DatabaseFileName = name_;
            creator.GetPassword()->Password = password;
            creator.GetPassword()->Algorithm = 0;  // Rijndael_128: AES-128
            creator.CreateDatabase();
        }
        session_.DatabaseName = "bench";
        session_.DatabaseFileName = name_;
        session_.GetPassword()->Password = password;
        session_.PageCacheSize = cachePages;
        session_.SetConnected(true);
        TZEMFieldDefs fields;
        const std::pair<const char*, std::pair<std::uint8_t, std::int32_t>> columns[] = {
            {"Id", {aftLargeInt, 0}}, {"Name", {aftString, 30}},   {"Quantity", {aftInteger, 0}},
            {"Price", {aftFloat, 0}}, {"Stamp", {aftLargeInt, 0}}, {"Note", {aftString, 40}},
            {"A", {aftInteger, 0}},   {"B", {aftLargeInt, 0}},     {"C", {aftFloat, 0}},
            {"D", {aftInteger, 0}},
        };
        for (const auto& [columnName, type] : columns) {
            TZEMFieldDef* field = fields.AddFieldDef();
            field->Name = columnName;
            field->SetDataType(type.first, type.second);
        }
        if (blob_) {
            TZEMFieldDef* field = fields.AddFieldDef();
            field->Name = "Doc";
            field->SetDataType(aftBlob, 0);
            field->BlobCompressionAlgorithm = 1;  // zlib
        }
        TZEMIndexDefs indexes;
        TZEMConstraintDefs constraints;
        TZEMIndexDef* primary = indexes.AddIndexDef();
        primary->Name = "PK";
        primary->SetFromLists({"Id"}, {""}, {""});
        primary->Primary = primary->Unique = true;
        MakeIndexConstraint(*primary, constraints);
        TZEMIndexDef* byName = indexes.AddIndexDef();
        byName->Name = "ByName";
        byName->SetFromLists({"Name"}, {""}, {""});
        cursor_.Session = &session_;
        cursor_.TableName = "Items";
        cursor_.CreateTable(fields, indexes, constraints);
        cursor_.OpenTable(TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs());
        cursor_.InitFieldDefs();
        buffer_ = cursor_.AllocRecordBuffer();
        key_ = cursor_.AllocRecordBuffer();
        cursor_.CurrentRecord = buffer_;
    }
    ~EngineTable() {
        cursor_.FreeRecordBuffer(buffer_);
        cursor_.FreeRecordBuffer(key_);
        cursor_.CloseTable();
        session_.SetConnected(false);
        RemoveFile(name_);
    }

    void Insert(const Row& row) {
        cursor_.Insert(true);
        cursor_.InitRecord(buffer_, true);
        Set(0, [&](TZEMVariant& v) { v.SetAsLargeInt(row.id); });
        Set(1, [&](TZEMVariant& v) { v.SetAsString(row.name); });
        Set(2, [&](TZEMVariant& v) { v.SetAsInteger(row.quantity); });
        Set(3, [&](TZEMVariant& v) { v.SetAsFloat(row.price); });
        Set(4, [&](TZEMVariant& v) { v.SetAsLargeInt(row.stamp); });
        Set(5, [&](TZEMVariant& v) { v.SetAsString(row.note); });
        Set(6, [&](TZEMVariant& v) { v.SetAsInteger(row.a); });
        Set(7, [&](TZEMVariant& v) { v.SetAsLargeInt(row.b); });
        Set(8, [&](TZEMVariant& v) { v.SetAsFloat(row.c); });
        Set(9, [&](TZEMVariant& v) { v.SetAsInteger(row.d); });
        if (blob_) {
            const std::string document = Document(static_cast<int>(row.id));
            TZEMLocalBLOBStream* stream = cursor_.OpenBlob(true, false, 10, bomWrite, false);
            stream->Write(document.data(), static_cast<std::int32_t>(document.size()));
            stream->Modified = true;
            cursor_.CloseBlob(10);
        }
        cursor_.Post(true);
        if (cursor_.LastResult != 0) abort();
    }
    // Reads every column of every record (and the document), as a report would.
    std::int64_t Scan() {
        std::int64_t sum = 0;
        TZEMVariant value;
        cursor_.SetIndexName("");
        cursor_.First();
        while (cursor_.GetRecord(grmNext) == grOK) {
            for (int column = 0; column < kColumns; ++column) {
                cursor_.GetFieldValue(value, column, true);
                switch (kColumnKinds[column]) {
                    case kInteger:
                        sum += value.GetAsLargeInt();
                        break;
                    case kText:
                        sum += value.GetStringLength();
                        break;
                    case kReal:
                        sum += static_cast<std::int64_t>(value.GetAsFloat());
                        break;
                }
            }
            sum += ReadDocument();
        }
        return sum;
    }
    // Looks every id up through the primary key and reads its quantity.
    [[gnu::noinline]] std::int64_t Lookups(int n) {
        std::int64_t sum = 0;
        TZEMVariant value;
        cursor_.SetIndexName("PK");
        cursor_.SearchKey = key_;
        cursor_.SearchKeySize = cursor_.KeyBufferSize;
        cursor_.SearchKeyFieldCount = 1;
        for (int i = 0; i < n; ++i) {
            cursor_.InitRecord(key_, false);
            value.SetAsLargeInt((static_cast<std::int64_t>(i) * 7919) % n);
            cursor_.SetFieldValue(value, 0, true, key_);
            if (!cursor_.FindKey(scoEqual) || cursor_.GetRecord(grmCurrent) != grOK) abort();
            cursor_.GetFieldValue(value, 2, true);
            sum += value.GetAsInteger() + ReadDocument();
        }
        return sum;
    }

    TZEMLocalSession session_;
    TZEMLocalCursor cursor_;

  private:
    template <typename Fill>
    void Set(std::int32_t fieldNo, Fill fill) {
        TZEMVariant value;
        fill(value);
        cursor_.SetFieldValue(value, fieldNo, true);
    }
    std::int64_t ReadDocument() {
        if (!blob_) return 0;
        TZEMLocalBLOBStream* stream = cursor_.OpenBlob(false, false, 10, bomRead, true);
        char document[1024];
        const std::int64_t read = stream->Read(document, sizeof document);
        cursor_.CloseBlob(10);
        return read;
    }

    std::string name_;
    bool blob_;
    std::uint8_t* buffer_ = nullptr;
    std::uint8_t* key_ = nullptr;
};

class SqliteTable {
  public:
    // cachePages 0: SQLite's default page cache (2000 KB).
    SqliteTable(const std::string& file, Variant variant, std::int32_t cachePages = 0)
        : name_(BenchFolder() + "/" + file), blob_(variant == kCompressedBlob) {
        RemoveFile(name_);
        std::filesystem::remove(name_ + "-journal");
        sqlite3_open(name_.c_str(), &db_);
        Exec("PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF;");
        if (cachePages > 0) Exec("PRAGMA cache_size=" + std::to_string(cachePages));
        Exec(std::string("CREATE TABLE items(id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(30), "
                         "quantity INTEGER, price REAL, stamp INTEGER, note VARCHAR(40), a "
                         "INTEGER, b INTEGER, c REAL, d INTEGER") +
             (blob_ ? ", doc BLOB)" : ")"));
        Exec("CREATE INDEX by_name ON items(name)");
        sqlite3_prepare_v2(db_,
                           blob_ ? "INSERT INTO items VALUES(?,?,?,?,?,?,?,?,?,?,?)"
                                 : "INSERT INTO items VALUES(?,?,?,?,?,?,?,?,?,?)",
                           -1, &insert_, nullptr);
        sqlite3_prepare_v2(db_,
                           blob_ ? "SELECT id, name, quantity, price, stamp, note, a, b, c, d, doc "
                                   "FROM items"
                                 : "SELECT id, name, quantity, price, stamp, note, a, b, c, d "
                                   "FROM items",
                           -1, &scan_, nullptr);
        sqlite3_prepare_v2(db_,
                           blob_ ? "SELECT quantity, doc FROM items WHERE id = ?"
                                 : "SELECT quantity FROM items WHERE id = ?",
                           -1, &lookup_, nullptr);
    }
    ~SqliteTable() {
        sqlite3_finalize(insert_);
        sqlite3_finalize(scan_);
        sqlite3_finalize(lookup_);
        sqlite3_close(db_);
        std::filesystem::remove(name_);
    }
    void Exec(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
    void Insert(const Row& row) {
        sqlite3_bind_int64(insert_, 1, row.id);
        sqlite3_bind_text(insert_, 2, row.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert_, 3, row.quantity);
        sqlite3_bind_double(insert_, 4, row.price);
        sqlite3_bind_int64(insert_, 5, row.stamp);
        sqlite3_bind_text(insert_, 6, row.note.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert_, 7, row.a);
        sqlite3_bind_int64(insert_, 8, row.b);
        sqlite3_bind_double(insert_, 9, row.c);
        sqlite3_bind_int(insert_, 10, row.d);
        if (blob_) {
            const std::string document = Document(static_cast<int>(row.id));
            sqlite3_bind_blob(insert_, 11, document.data(), static_cast<int>(document.size()),
                              SQLITE_TRANSIENT);
        }
        if (sqlite3_step(insert_) != SQLITE_DONE) abort();
        sqlite3_reset(insert_);
    }
    std::int64_t Scan() {
        std::int64_t sum = 0;
        while (sqlite3_step(scan_) == SQLITE_ROW) {
            for (int column = 0; column < kColumns; ++column) {
                switch (kColumnKinds[column]) {
                    case kInteger:
                        sum += sqlite3_column_int64(scan_, column);
                        break;
                    case kText:
                        sqlite3_column_text(scan_, column);
                        sum += sqlite3_column_bytes(scan_, column);
                        break;
                    case kReal:
                        sum += static_cast<std::int64_t>(sqlite3_column_double(scan_, column));
                        break;
                }
            }
            if (blob_) sum += ReadDocument(scan_, kColumns);
        }
        sqlite3_reset(scan_);
        return sum;
    }
    [[gnu::noinline]] std::int64_t Lookups(int n) {
        std::int64_t sum = 0;
        Exec("BEGIN");
        for (int i = 0; i < n; ++i) {
            sqlite3_bind_int64(lookup_, 1, (static_cast<std::int64_t>(i) * 7919) % n);
            if (sqlite3_step(lookup_) != SQLITE_ROW) abort();
            sum += sqlite3_column_int(lookup_, 0);
            if (blob_) sum += ReadDocument(lookup_, 1);
            sqlite3_reset(lookup_);
        }
        Exec("COMMIT");
        return sum;
    }

  private:
    // Copies the document out, as the engine's BLOB stream does.
    static std::int64_t ReadDocument(sqlite3_stmt* statement, int column) {
        char document[1024];
        const int size = sqlite3_column_bytes(statement, column);
        std::memcpy(document, sqlite3_column_blob(statement, column),
                    std::min<std::size_t>(sizeof document, static_cast<std::size_t>(size)));
        benchmark::DoNotOptimize(document);
        return size;
    }

    std::string name_;
    bool blob_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* scan_ = nullptr;
    sqlite3_stmt* lookup_ = nullptr;
};

// Each benchmark makes its file before the timed iteration and removes it after; the
// argument is the Variant.

template <typename Table>
void InsertEachCommitted(benchmark::State& state, const char* file) {
    Table table(file, static_cast<Variant>(state.range(0)));
    for (auto _ : state) {
        for (int i = 0; i < kRecords; ++i) table.Insert(MakeRow(i));
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Engine_InsertEachCommitted(benchmark::State& state) {
    InsertEachCommitted<EngineTable>(state, "implicit.zdb");
}
void BM_Sqlite_InsertEachCommitted(benchmark::State& state) {
    InsertEachCommitted<SqliteTable>(state, "implicit.db");
}

void BeginEngine(EngineTable& table) {
    table.session_.StartTransaction();
}
void CommitEngine(EngineTable& table) {
    table.session_.Commit(false);
}
void BeginEngine(SqliteTable& table) {
    table.Exec("BEGIN");
}
void CommitEngine(SqliteTable& table) {
    table.Exec("COMMIT");
}

// Out of line, so that a profile can be toggled on one side's insert loop.
template <typename Table>
[[gnu::noinline]] void FillInOneTransaction(Table& table, int records = kRecords) {
    BeginEngine(table);
    for (int i = 0; i < records; ++i) table.Insert(MakeRow(i));
    CommitEngine(table);
}

template <typename Table>
void InsertOneTransaction(benchmark::State& state, const char* file) {
    Table table(file, static_cast<Variant>(state.range(0)));
    for (auto _ : state) FillInOneTransaction(table);
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Engine_InsertOneTransaction(benchmark::State& state) {
    InsertOneTransaction<EngineTable>(state, "explicit.zdb");
}
void BM_Sqlite_InsertOneTransaction(benchmark::State& state) {
    InsertOneTransaction<SqliteTable>(state, "explicit.db");
}

template <typename Table>
void FullScan(benchmark::State& state, const char* file) {
    Table table(file, static_cast<Variant>(state.range(0)));
    FillInOneTransaction(table);
    for (auto _ : state) benchmark::DoNotOptimize(table.Scan());
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Engine_FullScan(benchmark::State& state) {
    FullScan<EngineTable>(state, "scan.zdb");
}
void BM_Sqlite_FullScan(benchmark::State& state) {
    FullScan<SqliteTable>(state, "scan.db");
}

template <typename Table>
void FindKeys(benchmark::State& state, const char* file) {
    Table table(file, static_cast<Variant>(state.range(0)));
    FillInOneTransaction(table);
    for (auto _ : state) benchmark::DoNotOptimize(table.Lookups(kRecords));
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Engine_FindKey(benchmark::State& state) {
    FindKeys<EngineTable>(state, "lookup.zdb");
}
void BM_Sqlite_FindKey(benchmark::State& state) {
    FindKeys<SqliteTable>(state, "lookup.db");
}

// The work of a peak memory child.
enum PeakWork { kFillAndScan = 0, kLargeTransaction = 1 };
constexpr int kLargeTransactionRecords = 1000000;

// The page caches of a peak memory child (the benchmark's second argument): each side's
// default, or both of SQLite's default budget, 2000 KB: 500 pages of 4 KB.
enum CacheBudget { kDefaultCaches = 0, kEqualCaches = 1 };
constexpr std::int32_t kEqualCachePages = 500;

// How far the peak resident size of this process rises above its size now while it fills
// a fresh table in one transaction and scans it, or commits one transaction of 10^6
// records with BLOBs, in KB.
template <typename Table>
long PeakRise(Variant variant, PeakWork work, CacheBudget budget, const char* file) {
    const long start = StatusKB("VmRSS:");
    {
        Table table(file, variant, budget == kEqualCaches ? kEqualCachePages : 0);
        if (work == kLargeTransaction) {
            FillInOneTransaction(table, kLargeTransactionRecords);
        } else {
            FillInOneTransaction(table);
            benchmark::DoNotOptimize(table.Scan());
        }
    }
    std::filesystem::remove(BenchFolder());
    return StatusKB("VmHWM:") - start;
}

constexpr const char* kPeakChildFlag = "--peak_memory_child";

// Runs this program afresh as "--peak_memory_child engine|sqlite variant work budget" (a
// fork alone would start from the parent's resident pages) and reads the rise it prints.
void PeakMemory(benchmark::State& state, const char* side, PeakWork work = kFillAndScan) {
    for (auto _ : state) {
        int channel[2];
        if (pipe(channel) != 0) abort();
        const pid_t child = fork();
        if (child < 0) abort();
        if (child == 0) {
            dup2(channel[1], STDOUT_FILENO);
            close(channel[0]);
            close(channel[1]);
            const std::string variant = std::to_string(state.range(0));
            const std::string workArgument = std::to_string(work);
            const std::string budget = std::to_string(state.range(1));
            execl("/proc/self/exe", "local_cursor_bench", kPeakChildFlag, side, variant.c_str(),
                  workArgument.c_str(), budget.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(channel[1]);
        char text[64] = {};
        const ssize_t got = read(channel[0], text, sizeof text - 1);
        close(channel[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) abort();
        state.counters["peak_MB"] = std::atof(text) / 1024.0;
    }
}

void BM_Engine_PeakMemory(benchmark::State& state) {
    PeakMemory(state, "engine");
}
void BM_Sqlite_PeakMemory(benchmark::State& state) {
    PeakMemory(state, "sqlite");
}
void BM_Engine_LargeTransactionPeakMemory(benchmark::State& state) {
    PeakMemory(state, "engine", kLargeTransaction);
}
void BM_Sqlite_LargeTransactionPeakMemory(benchmark::State& state) {
    PeakMemory(state, "sqlite", kLargeTransaction);
}

// Inserts: one pass per fresh table, five tables; peak memory: three children; the rest:
// three repetitions. Only the
// medians (and for inserts the spread) are reported.
void Inserts(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}
void Memory(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}
void LargeMemory(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->Unit(benchmark::kMillisecond);
}
void Reads(benchmark::internal::Benchmark* b) {
    b->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Engine_InsertEachCommitted)
    ->Arg(kPlain)
    ->Arg(kEncrypted)
    ->Arg(kCompressedBlob)
    ->Apply(Inserts);
BENCHMARK(BM_Sqlite_InsertEachCommitted)->Arg(kPlain)->Arg(kCompressedBlob)->Apply(Inserts);
BENCHMARK(BM_Engine_InsertOneTransaction)
    ->Arg(kPlain)
    ->Arg(kEncrypted)
    ->Arg(kCompressedBlob)
    ->Apply(Inserts);
BENCHMARK(BM_Sqlite_InsertOneTransaction)->Arg(kPlain)->Arg(kCompressedBlob)->Apply(Inserts);
BENCHMARK(BM_Engine_FullScan)->Arg(kPlain)->Arg(kEncrypted)->Arg(kCompressedBlob)->Apply(Reads);
BENCHMARK(BM_Sqlite_FullScan)->Arg(kPlain)->Arg(kCompressedBlob)->Apply(Reads);
BENCHMARK(BM_Engine_FindKey)->Arg(kPlain)->Arg(kEncrypted)->Arg(kCompressedBlob)->Apply(Reads);
BENCHMARK(BM_Sqlite_FindKey)->Arg(kPlain)->Arg(kCompressedBlob)->Apply(Reads);
BENCHMARK(BM_Engine_PeakMemory)
    ->ArgsProduct({{kPlain, kCompressedBlob}, {kDefaultCaches, kEqualCaches}})
    ->Apply(Memory);
BENCHMARK(BM_Sqlite_PeakMemory)
    ->ArgsProduct({{kPlain, kCompressedBlob}, {kDefaultCaches, kEqualCaches}})
    ->Apply(Memory);
BENCHMARK(BM_Engine_LargeTransactionPeakMemory)
    ->Args({kCompressedBlob, kDefaultCaches})
    ->Apply(LargeMemory);
BENCHMARK(BM_Sqlite_LargeTransactionPeakMemory)
    ->Args({kCompressedBlob, kDefaultCaches})
    ->Apply(LargeMemory);

// The ratios by wall time and by CPU time (steadier on a shared machine; both include the
// kernel's share).
class RatioReporter : public orlo::bench::MedianRatioReporter {
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto peak = run.counters.find("peak_MB");
            // The large transaction runs once: its one run stands for its median.
            if ((run.aggregate_name == "median" || run.repetitions <= 1) &&
                peak != run.counters.end()) {
                peakMB_[run.run_name.function_name + "/" + run.run_name.args] = peak->second;
            }
        }
        MedianRatioReporter::ReportRuns(runs);
    }

    void PrintRatios() override {
        PrintRatios("wall", Clock::kWall);
        PrintRatios("CPU", Clock::kCpu);
        std::printf("\npeak memory of fill and scan, MB (medians)   engine  SQLite  ratio\n");
        for (const auto& [variant, label] :
             {std::pair{kPlain, "plain"}, std::pair{kCompressedBlob, "compressed BLOB"}}) {
            for (const auto& [budget, caches] : {std::pair{kDefaultCaches, "default caches"},
                                                 std::pair{kEqualCaches, "both caches 2000 KB"}}) {
                const double engine = PeakMB("BM_Engine_PeakMemory", variant, budget);
                const double sqlite = PeakMB("BM_Sqlite_PeakMemory", variant, budget);
                std::printf("%-44s%7.1f%8.1f%7.2f\n", (std::string(label) + ", " + caches).c_str(),
                            engine, sqlite, sqlite > 0 ? engine / sqlite : 0.0);
            }
        }
        const double engine =
            PeakMB("BM_Engine_LargeTransactionPeakMemory", kCompressedBlob, kDefaultCaches);
        const double sqlite =
            PeakMB("BM_Sqlite_LargeTransactionPeakMemory", kCompressedBlob, kDefaultCaches);
        std::printf("%-44s%7.1f%8.1f%7.2f\n", "10^6 records with BLOBs in one transaction", engine,
                    sqlite, sqlite > 0 ? engine / sqlite : 0.0);
    }

    double PeakMB(const std::string& function, int variant, int budget) const {
        const auto found =
            peakMB_.find(function + "/" + std::to_string(variant) + "/" + std::to_string(budget));
        return found == peakMB_.end() ? 0.0 : found->second;
    }

    std::map<std::string, double> peakMB_;

    void PrintRatios(const char* clockName, Clock clock) const {
        const char* workloads[] = {"InsertEachCommitted", "InsertOneTransaction", "FullScan",
                                   "FindKey"};
        std::printf(
            "\nengine / SQLite, %-4s time (medians)        plain  encrypted (/ engine "
            "plain, / SQLite plain)  compressed BLOB\n",
            clockName);
        for (const char* workload : workloads) {
            const auto name = [&](const char* side, int variant) {
                return std::string("BM_") + side + "_" + workload + "/" + std::to_string(variant);
            };
            const auto ratio = [&](const std::string& a, const std::string& b) {
                return Ratio(a, b, clock);
            };
            std::printf("%-40s%7.2f%18.2f,%6.2f%28.2f\n", workload,
                        ratio(name("Engine", kPlain), name("Sqlite", kPlain)),
                        ratio(name("Engine", kEncrypted), name("Engine", kPlain)),
                        ratio(name("Engine", kEncrypted), name("Sqlite", kPlain)),
                        ratio(name("Engine", kCompressedBlob), name("Sqlite", kCompressedBlob)));
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], kPeakChildFlag) == 0) {
        const auto variant = static_cast<Variant>(std::atoi(argv[3]));
        const auto work = static_cast<PeakWork>(std::atoi(argv[4]));
        const auto budget = static_cast<CacheBudget>(std::atoi(argv[5]));
        const long rise = std::strcmp(argv[2], "engine") == 0
                              ? PeakRise<EngineTable>(variant, work, budget, "memory.zdb")
                              : PeakRise<SqliteTable>(variant, work, budget, "memory.db");
        std::printf("%ld\n", rise);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
