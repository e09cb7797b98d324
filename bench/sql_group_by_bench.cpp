// The grouping operator beside SQLite on the same rows and indexes: GROUP BY over 10^5 rows
// of (Id, Few, Many, V) into 10 groups (Few) and into 10^4 groups (Many), with COUNT(*) and
// SUM(V), each group field indexed on both sides; and COUNT(*) over 10^6 rows, which both
// sides answer without reading the rows. Every run builds, runs and reads the whole query
// (SQLite prepares it every time as the engine builds its tree). Ends with the ratios.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_folder.h"
#include "bench/engine_bench_file.h"
#include "bench/median_ratio_reporter.h"
#include "bench/sqlite_bench_file.h"
#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/operators/ao_group_by.h"
#include "engine/sql/operators/ao_table.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/sql/sql_registration.h"

namespace {

using namespace orlo::engine;

// Ten groups of Few hold 10^4 rows each and the 10^4 groups of Many hold 10 rows each, so the same
// rows give both few large and many small groups.
constexpr int kRows = 100000;
constexpr int kCountRows = 1000000;

// Row i of the grouped table: Few in 0..9, Many in 0..9999, both spread over the ids (in 64
// bits: i * 7919 passes 2^31 in the larger table).
int Few(int i) {
    // 7 shares no factor with 10, so any ten consecutive ids fall into ten different groups: ids
    // 0, 1, 2, 3 give 0, 7, 4, 1.
    return static_cast<int>(std::int64_t{i} * 7 % 10);
}
int Many(int i) {
    // 7919 shares no factor with 10000, so each run of 10^4 ids meets every value once, and
    // neighbouring ids land far apart in the index: 1 gives 7919, 2 gives 5838, 3 gives 3757.
    return static_cast<int>(std::int64_t{i} * 7919 % 10000);
}

class EngineFile : public EngineBenchFile {
  public:
    EngineFile() : EngineBenchFile("group_by.zdb") {
        FillRows("Rows", kRows, true);
        FillRows("Big", kCountRows, false);
    }

  private:
    void FillRows(const std::string& name, int rows, bool indexed) {
        TZEMTable table;
        Attach(table, name);
        table.FieldDefs().Add("Id", ftInteger);
        table.FieldDefs().Add("Few", ftInteger);
        table.FieldDefs().Add("Many", ftInteger);
        table.FieldDefs().Add("V", ftInteger);
        // Index definitions have to be in place before CreateTable, which builds the table from
        // them. Big goes without, as no query groups it.
        if (indexed) {
            table.IndexDefs().Add("ByFew", "Few", 0);
            table.IndexDefs().Add("ByMany", "Many", 0);
        }
        table.CreateTable();
        Fill(name, rows, [](TZEMTable& filled, int i) {
            filled.FieldByName("Id").SetAsInteger(i);
            filled.FieldByName("Few").SetAsInteger(Few(i));
            filled.FieldByName("Many").SetAsInteger(Many(i));
            // V runs through 0..999 a hundred times in Rows, so SUM(V) over all groups is 100 *
            // 499500 = 49950000.
            filled.FieldByName("V").SetAsInteger(i % 1000);
        });
    }
};

EngineFile& Engine() {
    // Built and filled on the first call, which must come after main has set up the engine guard.
    static EngineFile file;
    return file;
}

class SqliteFile : public SqliteBenchFile {
  public:
    SqliteFile() : SqliteBenchFile("group_by.db") {
        FillRows("Rows", kRows, true);
        FillRows("Big", kCountRows, false);
    }

  private:
    void FillRows(const std::string& name, int rows, bool indexed) {
        Exec("CREATE TABLE " + name + " (Id INTEGER, Few INTEGER, Many INTEGER, V INTEGER)");
        if (indexed) {
            // SQLite keeps index names unique in the whole database, not per table, so a second
            // table filled with indexed set would clash on ByFew and ByMany.
            Exec("CREATE INDEX ByFew ON " + name + " (Few)");
            Exec("CREATE INDEX ByMany ON " + name + " (Many)");
        }
        // Parameters are numbered from 1 in column order, and the values must stay equal to those
        // of the engine's fill, or the comparison of answers fails.
        Fill("INSERT INTO " + name + " VALUES (?, ?, ?, ?)", rows, [](sqlite3_stmt* insert, int i) {
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, Few(i));
            sqlite3_bind_int(insert, 3, Many(i));
            sqlite3_bind_int(insert, 4, i % 1000);
        });
        // Runs after the fill so that the planner's statistics describe the loaded rows.
        Exec("ANALYZE");
    }
};

SqliteFile& Sqlite() {
    static SqliteFile file;
    return file;
}

std::unique_ptr<TZEMExpression> ValueExpression(const std::string& text) {
    auto expression = std::make_unique<TZEMExpression>();
    TZEMLexer lexer(text, nullptr);
    lexer.NextCommand();
    expression->ParseValueExpression(nullptr, &lexer);
    // The lexer is local and dies on return while the expression lives on, so the pointer to it is
    // cleared.
    expression->Lexer = nullptr;
    return expression;
}

// SELECT <group>, COUNT(*), SUM(V) FROM <table> [GROUP BY <group>], built as the operators'
// own calls; the sum of every value read, so that nothing goes unread.
std::int64_t EngineQuery(const std::string& tableName, const std::string& group,
                         const std::vector<std::string>& aggregates) {
    auto table = std::make_unique<TZEMTable>();
    table->SetDatabaseName("bench");
    table->SetTableName(tableName);
    // The scan takes over the table, and the local pointer is empty from here on.
    auto scan = std::make_unique<TZEMAOTable>(tableName, std::move(table), &Engine().database, "");
    std::vector<TZEMSelectListItem> items;
    TZEMFields fields;
    // The group field goes first in the select list and also into the list of grouping fields.
    // With an empty group both stay without it, leaving the aggregates over the whole table.
    if (!group.empty()) {
        items.emplace_back().FieldName = group;
        fields.Add(TZEMSelectListItem{});
        fields.Items.back().FieldName = group;
    }
    for (const std::string& text : aggregates) {
        TZEMSelectListItem& item = items.emplace_back();
        item.IsExpression = true;
        item.Expression = ValueExpression(text);
    }
    // Index of the last item, not the count: 2 for a group with two aggregates, 0 for COUNT(*)
    // alone.
    const auto last = static_cast<std::int32_t>(items.size()) - 1;
    // The operator is handed the address of fields, which is declared earlier and so outlives it.
    TZEMAOGroupBy op(std::move(scan), last, items, &fields);
    op.ResolveSelectList(items, last, false);
    // The select list is resolved before this call, and ResultTable is read only after it.
    op.Prepare(true, nullptr, nullptr);
    std::int64_t total = 0;
    TZEMTable& result = *op.ResultTable;
    for (result.First(); !result.Eof(); result.Next()) {
        for (std::int32_t i = 0; i < result.FieldCount(); ++i) {
            // Adding up all columns makes the answer independent of row order. For Few it is 45
            // (groups) + 100000 (counts) + 49950000 (sums) = 50050045.
            total += result.Fields(i).GetAsLargeInt();
        }
    }
    return total;
}

std::int64_t SqliteQuery(const std::string& sql) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(Sqlite().db, sql.c_str(), -1, &select, nullptr);
    std::int64_t total = 0;
    // Same total as EngineQuery forms, so the two numbers can be compared directly.
    while (sqlite3_step(select) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(select); ++i) {
            total += sqlite3_column_int64(select, i);
        }
    }
    sqlite3_finalize(select);
    return total;
}

// Both sides must agree on the answer before either is timed.
void CheckSame(benchmark::State& state, std::int64_t engine, std::int64_t sqlite) {
    // After SkipWithError the timing loop runs no iterations, so callers need not return early.
    if (engine != sqlite) state.SkipWithError("the engine and SQLite disagree");
}

const char* GroupOf(benchmark::State& state) {
    // Any argument but 10 selects Many, so the label is right only for 10 and 10000.
    return state.range(0) == 10 ? "Few" : "Many";
}

void BM_Engine_GroupBy(benchmark::State& state) {
    // Opens and fills the file before EngineQuery looks tables up by name, and keeps the load out
    // of the timing.
    Engine();
    const std::string group = GroupOf(state);
    const std::vector<std::string> aggregates{"COUNT(*)", "SUM(V)"};
    // Also builds the SQLite file if it is not there yet, still untimed.
    CheckSame(state, EngineQuery("Rows", group, aggregates),
              SqliteQuery("SELECT " + group + ", COUNT(*), SUM(V) FROM Rows GROUP BY " + group));
    for (auto _ : state) benchmark::DoNotOptimize(EngineQuery("Rows", group, aggregates));
    state.SetLabel(std::to_string(state.range(0)) + " groups");
}

void BM_Sqlite_GroupBy(benchmark::State& state) {
    Sqlite();
    const std::string group = GroupOf(state);
    // Must stay the same text as in BM_Engine_GroupBy, where the answers are compared.
    const std::string sql = "SELECT " + group + ", COUNT(*), SUM(V) FROM Rows GROUP BY " + group;
    for (auto _ : state) benchmark::DoNotOptimize(SqliteQuery(sql));
    state.SetLabel(std::to_string(state.range(0)) + " groups");
}

void BM_Engine_CountAll(benchmark::State& state) {
    Engine();
    // One row with one column comes back, so the total is the count itself and can be checked
    // against the constant.
    CheckSame(state, EngineQuery("Big", "", {"COUNT(*)"}), kCountRows);
    for (auto _ : state) benchmark::DoNotOptimize(EngineQuery("Big", "", {"COUNT(*)"}));
}

void BM_Sqlite_CountAll(benchmark::State& state) {
    Sqlite();
    CheckSame(state, SqliteQuery("SELECT COUNT(*) FROM Big"), kCountRows);
    for (auto _ : state) benchmark::DoNotOptimize(SqliteQuery("SELECT COUNT(*) FROM Big"));
}

void Queries(benchmark::internal::Benchmark* b) {
    b->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

// The argument becomes part of the name, as in BM_Engine_GroupBy/10, by which PrintRatios looks up
// the medians.
BENCHMARK(BM_Engine_GroupBy)->Arg(10)->Arg(10000)->Apply(Queries);
BENCHMARK(BM_Sqlite_GroupBy)->Arg(10)->Arg(10000)->Apply(Queries);
BENCHMARK(BM_Engine_CountAll)->Apply(Queries);
BENCHMARK(BM_Sqlite_CountAll)->Apply(Queries);

class PairReporter : public orlo::bench::MedianRatioReporter {
    void PrintRatios() override {
        const struct {
            const char* what;
            const char* engine;
            const char* sqlite;
        } pairs[] = {
            {"GROUP BY, 10 groups", "BM_Engine_GroupBy/10", "BM_Sqlite_GroupBy/10"},
            {"GROUP BY, 10^4 groups", "BM_Engine_GroupBy/10000", "BM_Sqlite_GroupBy/10000"},
            {"COUNT(*) of 10^6 rows", "BM_Engine_CountAll", "BM_Sqlite_CountAll"},
        };
        std::printf("\nmedians: engine / SQLite\n");
        for (const auto& pair : pairs) {
            // A value above 1 means the engine took longer.
            std::printf("%-30s %6.2f\n", pair.what, Ratio(pair.engine, pair.sqlite));
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The guard lives until main returns, and the parser is registered before the run because the
    // aggregates are parsed inside the benchmarks.
    TZEMEngineGuard engine;
    RegisterSqlExpressionParser();
    PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
