// The B-tree record index beside SQLite doing the same work on one B-tree keyed by
// (key, record id) (a WITHOUT ROWID table, the same shape as an index entry): inserts in
// random and in sequential key order, point lookups and range scans of 1000 keys, on
// INTEGER and STRING keys, in memory and in a file, each in one transaction (SQLite's
// lookups through prepared statements inside it), neither side flushing to the disk.
// ORLO_BENCH_N sets the number of keys (10^6 by default).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/search/scan_search_condition.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/index/btree_record_index.h"
#include "tests/engine/storage/record_store_util.h"
#include "tests/support/memory_page_store.h"

namespace {

using namespace orlo::engine;

// The values of the three enums travel as plain integer benchmark arguments: range(0) is the
// engine, range(1) the store, range(2) the key type. AllShapes writes them in that order, and
// Label, Dispatch and the Run templates read them back, so a change of order must be made in all
// of them.
enum Engine { kOurs = 0, kSqlite = 1 };
enum Store { kMemory = 0, kDisk = 1 };
enum KeyType { kInteger = 0, kString = 1 };

// The count must exceed the widest scan, 1000 keys, since RunQueries draws its start keys modulo n
// - width.
std::int32_t KeyCount() {
    const char* n = std::getenv("ORLO_BENCH_N");
    return n != nullptr ? std::atoi(n) : 1000000;
}

// Zero padding makes text order equal number order for keys from 0 up: 9 gives "k0000000009" and
// 10 gives "k0000000010", while unpadded "k10" would sort before "k9" and range scans would count
// wrong. The 11 characters also fit the NAME column's 16.
std::string TextKey(std::int32_t k) {
    char text[16];
    std::snprintf(text, sizeof text, "k%010d", k);
    return text;
}

// The process id keeps two benchmark programs running at once apart. Within one process the name
// is the same each time, so only one disk index may exist at a time.
std::string TempName() {
    return (std::filesystem::temp_directory_path() /
            ("btree_bench_" + std::to_string(::getpid()) + ".db"))
        .string();
}

// The keys in insertion order: a permutation of 0 .. n-1, or ascending.
std::vector<std::int32_t> Keys(std::int32_t n, bool sequential) {
    std::vector<std::int32_t> keys(static_cast<std::size_t>(n));
    std::iota(keys.begin(), keys.end(), 0);
    // The fixed seed gives both engines the same insertion order in each run.
    if (!sequential) std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
    return keys;
}

// Has the same constructor, Insert, Commit and Scan as SqliteIndex, which is what lets RunInsert
// and RunQueries take either as their template argument.
class OurIndex {
  public:
    OurIndex(Store store, KeyType type) : type_(type) {
        if (store == kMemory) {
            pages_ = std::make_unique<orlo::test::MemoryPageStore>(4096);
        } else {
            file_ = TempName();
            auto disk = std::make_unique<TZEMDiskPageManager>();
            disk->CreateDatabaseFile(file_, {}, 4096, 64);
            pages_ = std::move(disk);
        }
        // The table has both columns whatever the key type; Record fills only the indexed one and
        // the other stays as NullRecord left it.
        table_ = std::make_unique<testing::IndexedTable>(
            pages_.get(),
            std::vector<testing::Column>{{"ID", aftInteger, 0}, {"NAME", aftString, 16}});
        index_ = std::make_unique<TZEMBTreeRecordIndex>(table_->IndexManager.get());
        TZEMIndexDef def;
        def.Columns = {{type == kInteger ? "ID" : "NAME", false, false, 20}};
        index_->CreateIndex(nullptr, def);
        pages_->Commit(TZEMPageManager::kInternalSession);  // the root, made outside a session
        record_ = testing::NullRecord(table_->Fields());
    }
    // The table and index go first, as they were built over the page manager that is closed here.
    // The cast yields null for the memory store, which has no file to close or remove.
    ~OurIndex() {
        table_.reset();
        index_.reset();
        if (auto* disk = dynamic_cast<TZEMDiskPageManager*>(pages_.get())) {
            disk->Rollback(kSession);
            disk->CloseDatabaseFile();
            std::filesystem::remove(file_);
        }
    }
    // Writes k into the one shared record_ buffer, so the returned pointer shows the new key after
    // the next call. Whoever needs two keys at once must copy, as Scan does.
    const std::uint8_t* Record(std::int32_t k) {
        if (type_ == kInteger) {
            testing::SetInteger(table_->Fields(), record_, 0, k);
        } else {
            testing::SetText(table_->Fields(), record_, 1, TextKey(k));
        }
        return record_.data();
    }
    void Insert(std::int32_t k) {
        // Splitting k this way gives each key a record id of its own: 130 becomes (2, 2), and 2 *
        // 64 + 2 leads back to 130.
        index_->InsertKey(kSession, Record(k), testing::MakeRecordID(k / 64, k % 64));
    }
    void Commit() { pages_->Commit(kSession); }
    // Record ids from the first key satisfying start up to the end condition.
    std::int32_t Scan(std::int32_t from, std::int32_t to) {
        TZEMScanSearchCondition start(true), end(true);
        std::vector<std::uint8_t> low(record_), high;
        Record(from);
        // The bound is copied out because Record(to) below overwrites record_; without the copies
        // both conditions would compare against the same key.
        low = record_;
        start.Operator = from == to ? scoEqual : scoGreaterOrEqual;
        start.KeyBuffer = low.data();
        start.ColumnCount = 1;
        Record(to);
        high = record_;
        // The end key itself is left out, as in SQLite's k < ?, so a scan from 500 to 1500 finds
        // 1000 keys. A point lookup fills this condition too but passes null in its place.
        end.Operator = scoLess;
        end.KeyBuffer = high.data();
        end.ColumnCount = 1;
        void* position = index_->CreateScanPosition();
        TZEMRecordID id{};
        std::int32_t found = 0;
        // Only the first call restarts the scan; the later ones go on from where position stands.
        for (bool restart = true; index_->ScanNext(kSession, restart, position, id, nullptr,
                                                   from == to ? nullptr : &end, &start, true);
             restart = false) {
            ++found;
            // A point lookup stops at its first entry, matching the LIMIT 1 of the SQLite lookup.
            if (from == to) break;
        }
        index_->FreeScanPosition(position);
        return found;
    }

  private:
    static constexpr std::int32_t kSession = 0;
    KeyType type_;
    std::string file_;
    // Declared before the table and index that use it, so that it is destroyed after them.
    std::unique_ptr<TZEMPageManager> pages_;
    std::unique_ptr<testing::IndexedTable> table_;
    std::unique_ptr<TZEMBTreeRecordIndex> index_;
    std::vector<std::uint8_t> record_;
};

class SqliteIndex {
  public:
    SqliteIndex(Store store, KeyType type) : type_(type) {
        // An empty name marks the memory store, and the destructor then removes nothing.
        if (store == kDisk) file_ = TempName();
        sqlite3_open(store == kMemory ? ":memory:" : file_.c_str(), &db_);
        // As the engine's commit here: journal kept, no flush to the disk.
        Exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF;");
        const std::string column = type == kInteger ? "INTEGER" : "TEXT";
        Exec("CREATE TABLE t(k " + column + ", r INTEGER, PRIMARY KEY(k, r)) WITHOUT ROWID");
        // Opened once for all the inserts up to Commit; otherwise SQLite would wrap each insert in
        // a transaction of its own. The statements are prepared after the table is created because
        // compiling them looks it up.
        Exec("BEGIN");
        sqlite3_prepare_v2(db_, "INSERT INTO t VALUES(?, ?)", -1, &insert_, nullptr);
        sqlite3_prepare_v2(db_, "SELECT r FROM t WHERE k = ? LIMIT 1", -1, &lookup_, nullptr);
        sqlite3_prepare_v2(db_, "SELECT r FROM t WHERE k >= ? AND k < ?", -1, &range_, nullptr);
    }
    ~SqliteIndex() {
        // Statements must be finalized before the close, since sqlite3_close refuses a connection
        // that still has some. The close rolls back the transaction Commit left open, which held
        // only reads.
        sqlite3_finalize(insert_);
        sqlite3_finalize(lookup_);
        sqlite3_finalize(range_);
        sqlite3_close(db_);
        if (!file_.empty()) std::filesystem::remove(file_);
    }
    void Insert(std::int32_t k) {
        Bind(insert_, 1, k);
        sqlite3_bind_int64(insert_, 2, k);
        sqlite3_step(insert_);
        // A stepped statement must be reset before new values can be bound to it.
        sqlite3_reset(insert_);
    }
    // A new transaction starts at once so that the lookups that follow share it instead of each
    // opening and ending its own.
    void Commit() {
        Exec("COMMIT");
        Exec("BEGIN");
    }
    std::int32_t Scan(std::int32_t from, std::int32_t to) {
        sqlite3_stmt* statement = from == to ? lookup_ : range_;
        Bind(statement, 1, from);
        if (from != to) Bind(statement, 2, to);
        std::int32_t found = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) ++found;
        sqlite3_reset(statement);
        return found;
    }

  private:
    void Exec(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
    void Bind(sqlite3_stmt* statement, int at, std::int32_t k) {
        if (type_ == kInteger) {
            sqlite3_bind_int(statement, at, k);
        } else {
            const std::string text = TextKey(k);
            // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because the local
            // string is gone before the caller steps the statement.
            sqlite3_bind_text(statement, at, text.c_str(), -1, SQLITE_TRANSIENT);
        }
    }

    KeyType type_;
    std::string file_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* lookup_ = nullptr;
    sqlite3_stmt* range_ = nullptr;
};

std::string Label(const benchmark::State& state) {
    return std::string(state.range(0) == kOurs ? "ours" : "sqlite") +
           (state.range(1) == kMemory ? " memory" : " disk") +
           (state.range(2) == kInteger ? " INTEGER" : " STRING");
}

// The timing covers creating the index, all inserts and the commit. The keys are prepared before
// the loop, and the index outlives it, so tearing it down is not timed.
template <typename Index>
void RunInsert(benchmark::State& state, bool sequential) {
    const auto keys = Keys(KeyCount(), sequential);
    std::unique_ptr<Index> index;
    for (auto _ : state) {
        index = std::make_unique<Index>(static_cast<Store>(state.range(1)),
                                        static_cast<KeyType>(state.range(2)));
        for (std::int32_t k : keys) index->Insert(k);
        index->Commit();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(keys.size()));
}

// A width of 0 means point lookups, because Scan then gets two equal keys. Building the index
// happens with the timer paused, so only the queries are measured.
template <typename Index>
void RunQueries(benchmark::State& state, std::int32_t width, std::int32_t queries) {
    const std::int32_t n = KeyCount();
    const auto keys = Keys(n, false);
    std::unique_ptr<Index> index;
    std::mt19937 random(2);
    std::int64_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        index = std::make_unique<Index>(static_cast<Store>(state.range(1)),
                                        static_cast<KeyType>(state.range(2)));
        for (std::int32_t k : keys) index->Insert(k);
        index->Commit();
        state.ResumeTiming();
        for (std::int32_t q = 0; q < queries; ++q) {
            // Keeps the whole range inside the keys: with n = 1000000 and width 1000 the start is
            // at most 998999 and the end 999999, so every scan finds its full width.
            const auto k =
                static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(n - width));
            found += index->Scan(k, k + width);
        }
    }
    // Each point lookup must find one key and each range scan width keys: 1000 scans of 1000 keys
    // make 1000000. The check assumes a single iteration, as found adds up over all of them.
    if (found != static_cast<std::int64_t>(queries) * std::max(width, 1)) {
        state.SkipWithError("wrong number of keys found");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(queries) * std::max(width, 1));
}

// Callers name F explicitly because two lambdas have different types; as function pointers they
// share one, which the conditional expression needs.
template <typename F>
void Dispatch(benchmark::State& state, F ours, F sqlite) {
    state.SetLabel(Label(state));
    (state.range(0) == kOurs ? ours : sqlite)(state);
}

void InsertRandom(benchmark::State& state) {
    Dispatch<void (*)(benchmark::State&)>(
        state, [](benchmark::State& s) { RunInsert<OurIndex>(s, false); },
        [](benchmark::State& s) { RunInsert<SqliteIndex>(s, false); });
}

void InsertSequential(benchmark::State& state) {
    Dispatch<void (*)(benchmark::State&)>(
        state, [](benchmark::State& s) { RunInsert<OurIndex>(s, true); },
        [](benchmark::State& s) { RunInsert<SqliteIndex>(s, true); });
}

void PointLookup(benchmark::State& state) {
    Dispatch<void (*)(benchmark::State&)>(
        state, [](benchmark::State& s) { RunQueries<OurIndex>(s, 0, 100000); },
        [](benchmark::State& s) { RunQueries<SqliteIndex>(s, 0, 100000); });
}

void RangeScan1000(benchmark::State& state) {
    Dispatch<void (*)(benchmark::State&)>(
        state, [](benchmark::State& s) { RunQueries<OurIndex>(s, 1000, 1000); },
        [](benchmark::State& s) { RunQueries<SqliteIndex>(s, 1000, 1000); });
}

// Registers 2 * 2 * 2 = 8 shapes, the engine varying fastest so that the two results to compare
// stand next to each other.
void AllShapes(benchmark::internal::Benchmark* b) {
    for (int type : {kInteger, kString}) {
        for (int store : {kMemory, kDisk}) {
            for (int engine : {kOurs, kSqlite}) b->Args({engine, store, type});
        }
    }
    // One iteration is required: a second would construct its index while the first still held the
    // same TempName file, and the item counts are not multiplied by iterations.
    b->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK(InsertRandom)->Apply(AllShapes);
BENCHMARK(InsertSequential)->Apply(AllShapes);
BENCHMARK(PointLookup)->Apply(AllShapes);
BENCHMARK(RangeScan1000)->Apply(AllShapes);

}  // namespace

BENCHMARK_MAIN();
