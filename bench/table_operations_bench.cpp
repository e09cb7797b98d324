// A table with a primary key (Number) and a secondary index (Text) beside the same table
// in SQLite: inserts inside one transaction, full scans, a counted key range, a count
// through a condition no index serves and single key lookups, on 10^5 and 10^6 records. Neither
// side flushes to disk.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "bench/bench_folder.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/search/scan_search_condition.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/variant.h"
#include "engine/storage/index/index_manager.h"
#include "engine/storage/metadata/make_index_constraint.h"
#include "engine/storage/records/record_bitmap.h"
#include "engine/storage/session/local_cursor.h"
#include "engine/storage/session/local_session.h"
#include "engine/storage/tables/table_data.h"

namespace orlo::engine {
namespace {

// 7919 shares no factor with 10^8, so the texts are distinct for n from 0 up to 10^8 - 1. They
// follow the order of n only until the product wraps: 12627 gives t99993213, 12628 gives
// t00001132. Each text is nine characters long, which fits both the buffer and the 20-character
// column.
std::string TextOf(std::int64_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "t%08lld", static_cast<long long>((n * 7919) % 100000000));
    return text;
}

// The numbers 0 .. count - 1 in a fixed shuffled order.
std::vector<std::int64_t> Numbers(std::int64_t count) {
    std::vector<std::int64_t> numbers(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) numbers[static_cast<std::size_t>(i)] = i;
    // The fixed seed gives both engines the same order, and the shuffle makes keys arrive at the
    // primary index out of sequence.
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
    return numbers;
}

// Drives the storage layer through one session and one cursor, without the table component. All
// operations share cursor_, so each sets the index and keys it needs, and the two counts clear
// their range, filter and bitmap afterwards so that the next operation does not inherit them.
class EngineTable {
  public:
    explicit EngineTable(const std::string& name) : file_(BenchFolder() + "/" + name + ".zdb") {
        std::filesystem::remove(file_);
        {
            // This session serves only to create the file; the block ends it before session_
            // connects to the same file.
            TZEMLocalSession creator;
            creator.DatabaseFileName = file_;
            creator.MaxConnections = 8;
            creator.CreateDatabase();
        }
        session_.DatabaseName = name;
        session_.DatabaseFileName = file_;
        session_.SetConnected(true);
        TZEMFieldDefs fields;
        // The order of the columns matters: SetFieldValue addresses Number as field 0 and Text as
        // field 1, and CountFiltered relies on Number being first.
        for (auto [column, type, size] :
             {std::tuple{"Number", aftLargeInt, 0}, std::tuple{"Text", aftString, 20}}) {
            TZEMFieldDef* field = fields.AddFieldDef();
            field->Name = column;
            field->SetDataType(type, size);
        }
        // Called once both fields are in, since the layout depends on all their types and sizes.
        fields.ComputeLayout();
        TZEMIndexDefs indexes;
        TZEMConstraintDefs constraints;
        TZEMIndexDef* primary = indexes.AddIndexDef();
        primary->Name = "PK";
        primary->SetFromLists({"Number"}, {""}, {""});
        primary->Primary = primary->Unique = true;
        // The index definition is completed first, with its field and its primary and unique
        // flags, because the constraint is made from it.
        MakeIndexConstraint(*primary, constraints);
        TZEMIndexDef* byText = indexes.AddIndexDef();
        byText->Name = "ByText";
        byText->SetFromLists({"Text"}, {""}, {""});
        const std::string tableName(1, 'T');
        TZEMLocalCursor creator;
        creator.Session = &session_;
        creator.TableName = tableName;
        creator.CreateTable(fields, indexes, constraints);

        cursor_.Session = &session_;
        cursor_.TableName = tableName;
        // The table already exists, so the definitions passed are empty and InitFieldDefs sets up
        // the cursor's fields after opening. The record buffers come later still, as their size
        // depends on the opened table's layout.
        cursor_.OpenTable(TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs());
        cursor_.InitFieldDefs();
        current_ = cursor_.AllocRecordBuffer();
        key_ = cursor_.AllocRecordBuffer();
        end_ = cursor_.AllocRecordBuffer();
        cursor_.CurrentRecord = current_;
        bitmap_ = std::make_unique<TZEMRecordBitmap>(cursor_.TableData);
        // The index is found by name once; CountRange and Find then select it by this id. Scan and
        // CountFiltered use -1 instead, which selects no index.
        primaryId_ = cursor_.TableData->IndexManager->IndexDefs.FindIndexDef("PK")->ObjectID;
    }
    // The buffers go back through the cursor before it closes the table, and the file is removed
    // only after the session has disconnected.
    ~EngineTable() {
        cursor_.FreeRecordBuffer(current_);
        cursor_.FreeRecordBuffer(key_);
        cursor_.FreeRecordBuffer(end_);
        cursor_.CloseTable();
        session_.SetConnected(false);
        std::filesystem::remove(file_);
    }

    // The numbers must be new to the table because the primary key is unique. Each record goes
    // through Insert, InitRecord, the two field values and Post in that order, and a result other
    // than 0 stops the program, so a failed insert never gives a figure.
    void InsertAll(const std::vector<std::int64_t>& numbers) {
        session_.StartTransaction();
        for (std::int64_t n : numbers) {
            cursor_.Insert(true);
            cursor_.InitRecord(current_, true);
            SetNumber(current_, n);
            TZEMVariant text;
            text.SetAsString(TextOf(n));
            cursor_.SetFieldValue(text, 1, false);
            cursor_.Post(true);
            if (cursor_.LastResult != 0) abort();
        }
        // The false asks for no flush, in line with synchronous=OFF on the SQLite side.
        session_.Commit(false);
    }
    std::int64_t Scan() {
        cursor_.IndexID = -1;
        cursor_.First();
        std::int64_t rows = 0;
        while (cursor_.GetRecord(grmNext) == grOK) ++rows;
        return rows;
    }
    // Counts the records from low to high, both included. The bounds are whole record buffers, but
    // with a field count of 1 only Number takes part in the comparison.
    std::int64_t CountRange(std::int64_t low, std::int64_t high) {
        cursor_.IndexID = primaryId_;
        cursor_.RecordBitmap = bitmap_.get();
        SetNumber(key_, low);
        SetNumber(end_, high);
        cursor_.RangeStartKey = key_;
        cursor_.RangeStartKeyFieldCount = 1;
        cursor_.RangeEndKey = end_;
        cursor_.RangeEndKeyFieldCount = 1;
        // The bitmap is reused by every count, so the marks of the previous one are cleared first.
        bitmap_->Reset();
        std::int64_t count = cursor_.TableData->GetRecordCount(&cursor_);
        cursor_.RangeStartKey = cursor_.RangeEndKey = nullptr;
        cursor_.RecordBitmap = nullptr;
        return count;
    }
    // Records whose Number is a multiple of 7, through the dataset's record filter.
    std::int64_t CountFiltered() {
        cursor_.IndexID = -1;
        cursor_.RecordBitmap = bitmap_.get();
        const std::int32_t offset = cursor_.FirstFieldOffset;
        // Reads Number straight from the record's bytes, as eight little-endian bytes at the first
        // field's offset, without going through a variant. The offset is captured by value, so the
        // filter does not need the cursor.
        cursor_.FilterRecordEvent = [offset](void*, std::uint8_t* record) {
            return LoadLE<std::int64_t>(record + offset) % 7 == 0;
        };
        bitmap_->Reset();
        std::int64_t count = cursor_.TableData->GetRecordCount(&cursor_);
        cursor_.FilterRecordEvent = nullptr;
        cursor_.RecordBitmap = nullptr;
        return count;
    }
    bool Find(std::int64_t n) {
        cursor_.IndexID = primaryId_;
        SetNumber(key_, n);
        cursor_.SearchKey = key_;
        // The key is a full record buffer, so its size is the record size; the field count of 1
        // limits the match to Number.
        cursor_.SearchKeySize = cursor_.RecordSize;
        cursor_.SearchKeyFieldCount = 1;
        cursor_.Bof = true;
        return cursor_.TableData->FindKey(&cursor_, scoEqual);
    }

  private:
    // SetFieldValue writes into the cursor's CurrentRecord, so the target buffer is put in its
    // place for the call. Without the restore at the end, later reads would land in a key buffer.
    void SetNumber(std::uint8_t* buffer, std::int64_t n) {
        std::uint8_t* saved = cursor_.CurrentRecord;
        cursor_.CurrentRecord = buffer;
        TZEMVariant number;
        number.SetAsLargeInt(n);
        cursor_.SetFieldValue(number, 0, false);
        cursor_.CurrentRecord = saved;
    }

    std::string file_;
    TZEMLocalSession session_;
    TZEMLocalCursor cursor_;
    // The record being built or read; the cursor's CurrentRecord points here except while
    // SetNumber runs.
    std::uint8_t* current_ = nullptr;
    // Holds the lower bound in CountRange and the search key in Find, so each of them fills it
    // anew.
    std::uint8_t* key_ = nullptr;
    std::uint8_t* end_ = nullptr;
    std::unique_ptr<TZEMRecordBitmap> bitmap_;
    std::int32_t primaryId_ = -1;
};

// Offers the same constructor and the same InsertAll, Scan, CountRange, CountFiltered and Find as
// EngineTable, so the benchmark templates accept either. A change to one signature has to be made
// in both.
class SqliteTable {
  public:
    explicit SqliteTable(const std::string& name) : file_(BenchFolder() + "/" + name + ".db") {
        std::filesystem::remove(file_);
        if (sqlite3_open(file_.c_str(), &db_) != SQLITE_OK) abort();
        Exec("PRAGMA synchronous=OFF");
        // BIGINT keeps the key out of the rowid, like the engine's separate primary index.
        Exec("CREATE TABLE T(Number BIGINT PRIMARY KEY, Text VARCHAR(20))");
        // Created before any row exists, so each insert also maintains this index, as on the
        // engine's side.
        Exec("CREATE INDEX ByText ON T(Text)");
    }
    ~SqliteTable() {
        sqlite3_close(db_);
        std::filesystem::remove(file_);
    }
    void Exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) abort();
    }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) abort();
        return statement;
    }
    void InsertAll(const std::vector<std::int64_t>& numbers) {
        Exec("BEGIN");
        sqlite3_stmt* insert = Prepare("INSERT INTO T VALUES (?1, ?2)");
        for (std::int64_t n : numbers) {
            std::string text = TextOf(n);
            sqlite3_bind_int64(insert, 1, n);
            // The text lives only for this pass of the loop, so SQLite is told to keep its own
            // copy.
            sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE) abort();
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
    }
    std::int64_t Scan() {
        // Asking for both columns forces a read of the table itself, since neither index holds
        // both.
        sqlite3_stmt* select = Prepare("SELECT Number, Text FROM T");
        std::int64_t rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) ++rows;
        sqlite3_finalize(select);
        return rows;
    }
    std::int64_t CountRange(std::int64_t low, std::int64_t high) {
        // BETWEEN includes both ends, like the engine's range. COUNT(*) always returns one row, so
        // the result can be read after a single step.
        sqlite3_stmt* count = Prepare("SELECT COUNT(*) FROM T WHERE Number BETWEEN ?1 AND ?2");
        sqlite3_bind_int64(count, 1, low);
        sqlite3_bind_int64(count, 2, high);
        sqlite3_step(count);
        std::int64_t result = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
        return result;
    }
    std::int64_t CountFiltered() {
        // The remainder is an expression on Number, so SQLite cannot turn it into an index search
        // and has to test every entry.
        sqlite3_stmt* count = Prepare("SELECT COUNT(*) FROM T WHERE Number % 7 = 0");
        sqlite3_step(count);
        std::int64_t result = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
        return result;
    }
    bool Find(std::int64_t n) {
        // Prepared on the first call and kept, so later lookups pay only for bind, step and reset.
        // The reset must come before the next bind, which SQLite refuses on a statement still in
        // progress.
        if (find_ == nullptr) find_ = Prepare("SELECT Number, Text FROM T WHERE Number = ?1");
        sqlite3_bind_int64(find_, 1, n);
        bool found = sqlite3_step(find_) == SQLITE_ROW;
        sqlite3_reset(find_);
        return found;
    }

  private:
    std::string file_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* find_ = nullptr;
};

// One filled table per engine and size, kept for the reading benchmarks.
template <typename Table>
Table& Filled(std::int64_t count) {
    // Each Table type has its own map, keyed by record count. A new entry starts as null and is
    // filled once, before the caller's timed loop; the names "filled100000" and "filled1000000"
    // keep these files apart from the one BM_Insert creates and removes.
    static std::map<std::int64_t, std::unique_ptr<Table>> tables;
    auto& table = tables[count];
    if (table == nullptr) {
        table = std::make_unique<Table>("filled" + std::to_string(count));
        table->InsertAll(Numbers(count));
    }
    return *table;
}

template <typename Table>
void BM_Insert(benchmark::State& state) {
    const std::vector<std::int64_t> numbers = Numbers(state.range(0));
    for (auto _ : state) {
        // Every pass needs an empty table, as the same keys would otherwise collide. Creating and
        // removing the file is therefore part of the time for both engines.
        Table table("insert");
        table.InsertAll(numbers);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename Table>
void BM_FullScan(benchmark::State& state) {
    Table& table = Filled<Table>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(table.Scan());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A quarter of the table counted through the primary key range.
template <typename Table>
void BM_CountedRange(benchmark::State& state) {
    Table& table = Filled<Table>(state.range(0));
    // For 100000 records the range is 25000 to 49999, which is 25000 records; a different count
    // stops the program.
    const std::int64_t low = state.range(0) / 4, high = state.range(0) / 2 - 1;
    for (auto _ : state) {
        if (table.CountRange(low, high) != high - low + 1) abort();
    }
    state.SetItemsProcessed(state.iterations() * (high - low + 1));
}

// Every record checked by a condition no index serves.
template <typename Table>
void BM_CountedFilter(benchmark::State& state) {
    Table& table = Filled<Table>(state.range(0));
    for (auto _ : state) {
        // The expected number is count / 7 rounded up, because 0 is also a multiple: 100000
        // records give 100006 / 7 = 14286.
        if (table.CountFiltered() != (state.range(0) + 6) / 7) abort();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename Table>
void BM_FindKey(benchmark::State& state) {
    Table& table = Filled<Table>(state.range(0));
    std::mt19937_64 rng(11);
    for (auto _ : state) {
        // The remainder lies between 0 and count - 1, so every key looked up exists and a miss
        // stops the program. The fixed seed gives both engines the same keys.
        if (!table.Find(static_cast<std::int64_t>(rng() % state.range(0)))) abort();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Insert<EngineTable>)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<SqliteTable>)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScan<EngineTable>)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScan<SqliteTable>)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountedRange<EngineTable>)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountedRange<SqliteTable>)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountedFilter<EngineTable>)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountedFilter<SqliteTable>)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
// No unit is set, so the library reports nanoseconds, which suits a single lookup better than the
// milliseconds used above.
BENCHMARK(BM_FindKey<EngineTable>)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_FindKey<SqliteTable>)->Arg(100000)->Arg(1000000);

}  // namespace
}  // namespace orlo::engine

BENCHMARK_MAIN();
