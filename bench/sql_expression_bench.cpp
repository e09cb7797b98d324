// Expressions at work beside SQLite on the same 10^6 rows, both in memory: a filtered full
// scan with a numeric condition and with LIKE 'S%m%' (SQLite with case_sensitive_like, as
// the engine's LIKE is), counts by an indexed equality and an indexed range, and the parse
// of a filter holding a 1000-item IN list (SQLite: preparing the same query). Both sides
// deliver every selected row's id: the engine by stepping a filtered local cursor, SQLite
// by stepping a prepared SELECT. The program ends with the engine / SQLite medians.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/median_ratio_reporter.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/variant.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/sql_registration.h"
#include "engine/storage/metadata/constraint_def.h"
#include "engine/storage/metadata/field_def.h"
#include "engine/storage/metadata/index_def.h"
#include "engine/storage/records/navigation_info.h"
#include "engine/storage/session/local_cursor.h"
#include "engine/storage/session/local_session.h"
#include "engine/storage/tables/database_list.h"
#include "engine/storage/tables/memory_database_data.h"

namespace {

using namespace orlo::engine;

constexpr int kRows = 1000000;

std::string NameOf(int i) {
    // Six letters from a mixing of i: about one name in ten starts with S and holds an m.
    std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u;
    std::string name;
    for (int k = 0; k < 6; ++k) {
        name += static_cast<char>('a' + x % 26);
        x = x * 1103515245u + 12345u;
    }
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

int QtyOf(int i) {
    return static_cast<int>((static_cast<std::uint32_t>(i) * 7919u) % 10000u);
}

// The engine's MEMORY table T (Id, Name, Qty, Price) with an index on Qty.
class EngineTable {
  public:
    EngineTable() {
        RegisterSqlExpressionParser();
        DatabaseList().Add(&memory_);
        session_.DatabaseName = "MEMORY";
        session_.SetConnected(true);
        TZEMFieldDefs fields;
        const struct {
            const char* name;
            std::uint8_t type;
            std::int32_t size;
        } columns[] = {{"Id", aftInteger, 0},
                       {"Name", aftString, 20},
                       {"Qty", aftInteger, 0},
                       {"Price", aftFloat, 0}};
        for (const auto& column : columns) {
            TZEMFieldDef* field = fields.AddFieldDef();
            field->Name = column.name;
            field->SetDataType(column.type, column.size);
        }
        fields.ComputeLayout();
        TZEMIndexDefs indexes;
        TZEMIndexDef* byQty = indexes.AddIndexDef();
        byQty->Name = "ByQty";
        byQty->SetFromLists({"Qty"}, {""}, {""});
        Point(cursor_);
        cursor_.CreateTable(fields, indexes, TZEMConstraintDefs());
        cursor_.OpenTable(TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs());
        cursor_.InitFieldDefs();
        record_ = cursor_.AllocRecordBuffer();
        cursor_.CurrentRecord = record_;
        TZEMVariant id(dtInteger), name(dtString), qty(dtInteger), price(dtFloat);
        for (int i = 0; i < kRows; ++i) {
            cursor_.Insert(true);
            cursor_.InitRecord(record_, false);
            id.SetAsInteger(i);
            name.SetAsString(NameOf(i));
            qty.SetAsInteger(QtyOf(i));
            price.SetAsFloat(i * 0.5);
            cursor_.SetFieldValue(id, 0, false);
            cursor_.SetFieldValue(name, 1, false);
            cursor_.SetFieldValue(qty, 2, false);
            cursor_.SetFieldValue(price, 3, false);
            cursor_.Post(true);
            if (cursor_.LastResult != 0) std::abort();
        }
    }
    ~EngineTable() {
        cursor_.FreeRecordBuffer(record_);
        cursor_.CloseTable();
        session_.SetConnected(false);
        DatabaseList().Remove(&memory_);
    }

    // Steps through the rows a filter selects, reading each id; with an index name in the
    // order of that index (as SQLite's plan for an indexed condition runs).
    std::int64_t Select(const std::string& filter, const std::string& index) {
        cursor_.SetIndexName(index);
        cursor_.SetFilter(filter, false, false);
        cursor_.First();
        std::int64_t sum = 0;
        TZEMVariant id;
        while (cursor_.GetRecord(grmNext) == grOK) {
            cursor_.GetFieldValue(id, 0, false);
            sum += id.GetAsInteger() + 1;
        }
        cursor_.ClearFilter();
        cursor_.SetIndexName("");
        return sum;
    }
    std::int64_t Parse(const std::string& filter) {
        TZEMExpression expression;
        expression.ParseFilter(&cursor_, filter, false, false);
        return expression.Root->ChildCount();
    }

  private:
    void Point(TZEMLocalCursor& cursor) {
        cursor.Session = &session_;
        cursor.TableName = std::string(1, 'T');
        cursor.InMemory = cursor.MemoryOnly = true;
    }

    TZEMMemoryDatabaseData memory_;
    TZEMLocalSession session_;
    TZEMLocalCursor cursor_;
    std::uint8_t* record_ = nullptr;
};

class SqliteTable {
  public:
    SqliteTable() {
        sqlite3_open(":memory:", &db_);
        Exec("PRAGMA case_sensitive_like = ON");
        Exec("CREATE TABLE t (id INTEGER, name TEXT, qty INTEGER, price REAL)");
        Exec("CREATE INDEX by_qty ON t (qty)");
        Exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db_, "INSERT INTO t VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < kRows; ++i) {
            const std::string name = NameOf(i);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, QtyOf(i));
            sqlite3_bind_double(insert, 4, i * 0.5);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
    }
    ~SqliteTable() { sqlite3_close(db_); }

    std::int64_t Select(const std::string& where) {
        sqlite3_stmt* statement = Prepare("SELECT id FROM t WHERE " + where);
        std::int64_t sum = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) sum += sqlite3_column_int(statement, 0) + 1;
        sqlite3_finalize(statement);
        return sum;
    }
    std::int64_t Parse(const std::string& where) {
        sqlite3_stmt* statement = Prepare("SELECT id FROM t WHERE " + where);
        sqlite3_finalize(statement);
        return 1;
    }

  private:
    void Exec(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
    sqlite3_stmt* Prepare(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            std::abort();
        }
        return statement;
    }
    sqlite3* db_ = nullptr;
};

EngineTable& Engine() {
    static EngineTable table;
    return table;
}
SqliteTable& Sqlite() {
    static SqliteTable table;
    return table;
}

std::string InList() {
    std::string text = "Qty IN (";
    for (int i = 0; i < 1000; ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(i * 7);
    }
    return text + ")";
}

// The workloads, the same condition text on both sides, and the index the engine's cursor
// reads in.
struct Workload {
    const char* name;
    std::string condition;
    std::string index;
};
const Workload kWorkloads[] = {
    {"NumericScan", "Price > 100000 AND Price < 400000", ""},
    {"LikeScan", "Name LIKE 'S%m%'", ""},
    {"IndexedEqual", "Qty = 777", "ByQty"},
    {"IndexedRange", "Qty >= 1000 AND Qty <= 1100", "ByQty"},
    {"ParseInList", InList(), ""},
};

void BM_Engine(benchmark::State& state) {
    const Workload& work = kWorkloads[state.range(0)];
    const bool parse = std::string(work.name) == "ParseInList";
    EngineTable& table = Engine();
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse ? table.Parse(work.condition)
                                       : table.Select(work.condition, work.index));
    }
    state.SetLabel(work.name);
}

void BM_Sqlite(benchmark::State& state) {
    const Workload& work = kWorkloads[state.range(0)];
    const bool parse = std::string(work.name) == "ParseInList";
    SqliteTable& table = Sqlite();
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse ? table.Parse(work.condition)
                                       : table.Select(work.condition));
    }
    state.SetLabel(work.name);
}

void Workloads(benchmark::internal::Benchmark* bench) {
    for (int i = 0; i < static_cast<int>(std::size(kWorkloads)); ++i) bench->Arg(i);
    bench->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_Engine)->Apply(Workloads);
BENCHMARK(BM_Sqlite)->Apply(Workloads);

// Engine / SQLite of each workload, printed after the usual report.
class RatioReporter : public orlo::bench::MedianRatioReporter {
    void PrintRatios() override {
        std::printf("\nengine / SQLite (medians)\n");
        for (int i = 0; i < static_cast<int>(std::size(kWorkloads)); ++i) {
            const std::string arg = std::to_string(i);
            std::printf("%-16s%10.2f\n", kWorkloads[i].name,
                        Ratio("BM_Engine/" + arg, "BM_Sqlite/" + arg));
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
