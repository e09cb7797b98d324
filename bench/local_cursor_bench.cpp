// The engine's headline figures beside SQLite doing the same work through prepared
// statements (journal mode DELETE, no flush on either side): 10^5 inserts of a 10-column
// record with a primary key and one secondary index, each in its own implicit transaction
// and all in one explicit transaction; a full scan of the 10^5 records; the same on an
// encrypted file. The engine is driven as the dataset layer drives it: a session, a local
// cursor, InitRecord, SetFieldValue and Post.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_folder.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/variant.h"
#include "engine/storage/constraint_def.h"
#include "engine/storage/field_def.h"
#include "engine/storage/index_def.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/make_index_constraint.h"
#include "engine/storage/rollback_journal.h"

namespace {

using namespace orlo::engine;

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
    explicit EngineTable(const std::string& file, const std::string& password = "")
        : name_(BenchFolder() + "/" + file) {
        RemoveFile(name_);
        {
            TZEMLocalSession creator;
            creator.DatabaseFileName = name_;
            creator.GetPassword()->Password = password;
            creator.GetPassword()->Algorithm = password.empty() ? 0 : 1;
            creator.CreateDatabase();
        }
        session_.DatabaseName = "bench";
        session_.DatabaseFileName = name_;
        session_.GetPassword()->Password = password;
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
        cursor_.CurrentRecord = buffer_;
    }
    ~EngineTable() {
        cursor_.FreeRecordBuffer(buffer_);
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
        cursor_.Post(true);
        if (cursor_.LastResult != 0) abort();
    }
    // Reads every record and sums two columns, as a report would.
    std::int64_t Scan() {
        std::int64_t sum = 0;
        TZEMVariant value;
        cursor_.First();
        while (cursor_.GetRecord(grmNext) == grOK) {
            cursor_.GetFieldValue(value, 0, true);
            sum += value.GetAsLargeInt();
            cursor_.GetFieldValue(value, 2, true);
            sum += value.GetAsInteger();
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

    std::string name_;
    std::uint8_t* buffer_ = nullptr;
};

class SqliteTable {
  public:
    explicit SqliteTable(const std::string& file) : name_(BenchFolder() + "/" + file) {
        RemoveFile(name_);
        std::filesystem::remove(name_ + "-journal");
        sqlite3_open(name_.c_str(), &db_);
        Exec("PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF;");
        Exec(
            "CREATE TABLE items(id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(30), quantity "
            "INTEGER, price REAL, stamp INTEGER, note VARCHAR(40), a INTEGER, b INTEGER, c REAL, "
            "d INTEGER)");
        Exec("CREATE INDEX by_name ON items(name)");
        sqlite3_prepare_v2(db_, "INSERT INTO items VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &insert_,
                           nullptr);
        sqlite3_prepare_v2(db_, "SELECT id, quantity FROM items", -1, &scan_, nullptr);
    }
    ~SqliteTable() {
        sqlite3_finalize(insert_);
        sqlite3_finalize(scan_);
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
        if (sqlite3_step(insert_) != SQLITE_DONE) abort();
        sqlite3_reset(insert_);
    }
    std::int64_t Scan() {
        std::int64_t sum = 0;
        while (sqlite3_step(scan_) == SQLITE_ROW) {
            sum += sqlite3_column_int64(scan_, 0) + sqlite3_column_int(scan_, 1);
        }
        sqlite3_reset(scan_);
        return sum;
    }

  private:
    std::string name_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* scan_ = nullptr;
};

// ---- inserts, each its own implicit transaction ----

void BM_Engine_InsertEachCommitted(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // One iteration: the file is made before it and removed after it.
    EngineTable table("implicit.zdb", state.range(1) != 0 ? "Bench-Key" : "");
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) table.Insert(MakeRow(i));
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Sqlite_InsertEachCommitted(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // One iteration: the file is made before it and removed after it.
    SqliteTable table("implicit.db");
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) table.Insert(MakeRow(i));
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// ---- inserts in one explicit transaction ----

void BM_Engine_InsertOneTransaction(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // One iteration: the file is made before it and removed after it.
    EngineTable table("explicit.zdb", state.range(1) != 0 ? "Bench-Key" : "");
    for (auto _ : state) {
        table.session_.StartTransaction();
        for (int i = 0; i < n; ++i) table.Insert(MakeRow(i));
        table.session_.Commit(false);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Sqlite_InsertOneTransaction(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // One iteration: the file is made before it and removed after it.
    SqliteTable table("explicit.db");
    for (auto _ : state) {
        table.Exec("BEGIN");
        for (int i = 0; i < n; ++i) table.Insert(MakeRow(i));
        table.Exec("COMMIT");
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// ---- full scan of 10^5 records ----

void BM_Engine_FullScan(benchmark::State& state) {
    EngineTable table("scan.zdb", state.range(0) != 0 ? "Bench-Key" : "");
    table.session_.StartTransaction();
    for (int i = 0; i < kRecords; ++i) table.Insert(MakeRow(i));
    table.session_.Commit(false);
    for (auto _ : state) benchmark::DoNotOptimize(table.Scan());
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Sqlite_FullScan(benchmark::State& state) {
    SqliteTable table("scan.db");
    table.Exec("BEGIN");
    for (int i = 0; i < kRecords; ++i) table.Insert(MakeRow(i));
    table.Exec("COMMIT");
    for (auto _ : state) benchmark::DoNotOptimize(table.Scan());
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// Arguments: record count, encrypted (1) or plain (0).
BENCHMARK(BM_Engine_InsertEachCommitted)
    ->Args({kRecords, 0})
    ->Args({kRecords, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_InsertEachCommitted)
    ->Args({kRecords, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_InsertOneTransaction)
    ->Args({kRecords, 0})
    ->Args({kRecords, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_InsertOneTransaction)
    ->Args({kRecords, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_FullScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_FullScan)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
