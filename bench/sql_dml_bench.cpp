// Data-changing statements beside SQLite on the same rows, both in files (SQLite in journal
// mode DELETE with synchronous OFF; the engine commits without flushing), with an index on
// K: UPDATE of 10^5 rows, DELETE of 10^5 rows, INSERT ... SELECT of 10^5 rows, and 10^4
// INSERTs with parameters, parsed per execution, each its own change or all in one
// transaction (the engine through the query component). DELETE runs twice: without WHERE
// (SQLite's truncate shortcut against the engine's row-by-row delete) and with a WHERE that
// every row meets (row by row on both sides); INSERT ... SELECT likewise (SQLite copies a
// like table into an empty one in bulk without WHERE). The table that DELETE empties and
// INSERT fills is restored outside the timing. Ends with the engine / SQLite medians.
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
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/sql/sql_registration.h"

namespace {

using namespace orlo::engine;

constexpr int kRows = 100000;
constexpr int kInserts = 10000;

int KeyOf(int i) {
    return static_cast<int>((i * 7919LL) % kRows);
}

class EngineFile : public EngineBenchFile {
  public:
    EngineFile() : EngineBenchFile((RegisterSqlExpressionParser(), "dml.zdb")) {
        for (const char* name : {"T", "D", "P"}) {
            TZEMTable table;
            Attach(table, name);
            table.FieldDefs().Add("ID", ftInteger);
            table.FieldDefs().Add("K", ftInteger);
            table.IndexDefs().Add(std::string("K") + name, "K", 0);
            table.CreateTable();
        }
        Fill("T", kRows, [](TZEMTable& filled, int i) {
            filled.Fields(0).SetAsInteger(i);
            filled.Fields(1).SetAsInteger(KeyOf(i));
        });
        query.SetDatabaseName("bench");
    }
    std::int64_t Run(const std::string& text) {
        query.SetSQL(text);
        query.ExecSQL();
        return query.RowsAffected();
    }

    TZEMQuery query;
};

EngineFile& Engine() {
    static EngineFile file;
    return file;
}

class SqliteFile : public SqliteBenchFile {
  public:
    SqliteFile() : SqliteBenchFile("dml.db") {
        Exec("PRAGMA journal_mode=DELETE");
        for (const std::string name : {"T", "D", "P"}) {
            Exec("CREATE TABLE " + name + " (ID INTEGER, K INTEGER)");
            Exec("CREATE INDEX K" + name + " ON " + name + " (K)");
        }
        Exec("BEGIN");
        for (int i = 0; i < kRows; ++i) {
            Exec("INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(KeyOf(i)) +
                 ")");
        }
        Exec("COMMIT");
    }
    std::int64_t Run(const std::string& sql) { return Exec(sql); }
};

SqliteFile& Sqlite() {
    static SqliteFile file;
    return file;
}

const char* const kUpdate = "UPDATE T SET K = K + 1 WHERE ID >= 0";
const char* const kFill = "INSERT INTO D SELECT * FROM T";
// Without WHERE SQLite copies the rows and index entries of a like table into an empty one
// in bulk; with a WHERE every row meets it inserts row by row, as the engine does.
const char* const kFillEachRow = "INSERT INTO D SELECT * FROM T WHERE ID >= 0";
const char* const kEmpty = "DELETE FROM D";
// Without WHERE SQLite empties the table by dropping its pages; a WHERE that every row meets
// makes it delete row by row, as the engine always does: the like-for-like case.
const char* const kEmptyEachRow = "DELETE FROM D WHERE ID >= 0";

void EngineInserts(bool oneTransaction) {
    EngineFile& engine = Engine();
    if (oneTransaction) engine.database.StartTransaction();
    // The processor parses the text again at every execution.
    engine.query.SetSQL("INSERT INTO P (ID, K) VALUES (:ID, :K)");
    for (int i = 0; i < kInserts; ++i) {
        TVariantValue id, key;
        id.VType = key.VType = varInteger;
        id.Integer = i;
        key.Integer = KeyOf(i);
        engine.query.ParamByName("ID").SetValue(id);
        engine.query.ParamByName("K").SetValue(key);
        engine.query.ExecSQL();
    }
    if (oneTransaction) engine.database.Commit(false);
}

void SqliteInserts(bool oneTransaction) {
    SqliteFile& sqlite = Sqlite();
    if (oneTransaction) sqlite.Exec("BEGIN");
    for (int i = 0; i < kInserts; ++i) {
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(sqlite.db, "INSERT INTO P (ID, K) VALUES (:ID, :K)", -1, &insert,
                           nullptr);
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_int(insert, 2, KeyOf(i));
        sqlite3_step(insert);
        sqlite3_finalize(insert);
    }
    if (oneTransaction) sqlite.Exec("COMMIT");
}

template <typename Side>
void Timed(benchmark::State& state, Side& side, const char* timed, const char* before,
           const char* after) {
    for (auto _ : state) {
        if (before != nullptr) {
            state.PauseTiming();
            side.Run(before);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(side.Run(timed));
        if (after != nullptr) {
            state.PauseTiming();
            side.Run(after);
            state.ResumeTiming();
        }
    }
}

void BM_Engine_Update(benchmark::State& state) {
    Timed(state, Engine(), kUpdate, nullptr, nullptr);
}
void BM_Sqlite_Update(benchmark::State& state) {
    Timed(state, Sqlite(), kUpdate, nullptr, nullptr);
}
void BM_Engine_Delete(benchmark::State& state) {
    Timed(state, Engine(), kEmpty, kFill, nullptr);
}
void BM_Sqlite_Delete(benchmark::State& state) {
    Timed(state, Sqlite(), kEmpty, kFill, nullptr);
}
void BM_Engine_DeleteEachRow(benchmark::State& state) {
    Timed(state, Engine(), kEmptyEachRow, kFill, nullptr);
}
void BM_Sqlite_DeleteEachRow(benchmark::State& state) {
    Timed(state, Sqlite(), kEmptyEachRow, kFill, nullptr);
}
void BM_Engine_InsertSelectEachRow(benchmark::State& state) {
    Timed(state, Engine(), kFillEachRow, nullptr, kEmpty);
}
void BM_Sqlite_InsertSelectEachRow(benchmark::State& state) {
    Timed(state, Sqlite(), kFillEachRow, nullptr, kEmpty);
}
void BM_Engine_InsertSelect(benchmark::State& state) {
    Timed(state, Engine(), kFill, nullptr, kEmpty);
}
void BM_Sqlite_InsertSelect(benchmark::State& state) {
    Timed(state, Sqlite(), kFill, nullptr, kEmpty);
}

template <void (*Inserts)(bool), typename Side>
void InsertRuns(benchmark::State& state, Side& side, bool oneTransaction) {
    for (auto _ : state) {
        Inserts(oneTransaction);
        state.PauseTiming();
        side.Run("DELETE FROM P");
        state.ResumeTiming();
    }
}
void BM_Engine_Inserts(benchmark::State& state) {
    InsertRuns<EngineInserts>(state, Engine(), false);
}
void BM_Sqlite_Inserts(benchmark::State& state) {
    InsertRuns<SqliteInserts>(state, Sqlite(), false);
}
void BM_Engine_InsertsInTransaction(benchmark::State& state) {
    InsertRuns<EngineInserts>(state, Engine(), true);
}
void BM_Sqlite_InsertsInTransaction(benchmark::State& state) {
    InsertRuns<SqliteInserts>(state, Sqlite(), true);
}

void Runs(benchmark::internal::Benchmark* b) {
    b->Repetitions(3)->Iterations(1)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Engine_Update)->Apply(Runs);
BENCHMARK(BM_Sqlite_Update)->Apply(Runs);
BENCHMARK(BM_Engine_Delete)->Apply(Runs);
BENCHMARK(BM_Sqlite_Delete)->Apply(Runs);
BENCHMARK(BM_Engine_DeleteEachRow)->Apply(Runs);
BENCHMARK(BM_Sqlite_DeleteEachRow)->Apply(Runs);
BENCHMARK(BM_Engine_InsertSelect)->Apply(Runs);
BENCHMARK(BM_Sqlite_InsertSelect)->Apply(Runs);
BENCHMARK(BM_Engine_InsertSelectEachRow)->Apply(Runs);
BENCHMARK(BM_Sqlite_InsertSelectEachRow)->Apply(Runs);
BENCHMARK(BM_Engine_Inserts)->Apply(Runs);
BENCHMARK(BM_Sqlite_Inserts)->Apply(Runs);
BENCHMARK(BM_Engine_InsertsInTransaction)->Apply(Runs);
BENCHMARK(BM_Sqlite_InsertsInTransaction)->Apply(Runs);

class PairReporter : public orlo::bench::MedianRatioReporter {
    void PrintRatios() override {
        std::printf("\nmedians: engine / SQLite\n");
        for (const char* what : {"Update", "Delete", "DeleteEachRow", "InsertSelect",
                                 "InsertSelectEachRow", "Inserts", "InsertsInTransaction"}) {
            std::printf("%-22s %8.2f\n", what,
                        Ratio(std::string("BM_Engine_") + what, std::string("BM_Sqlite_") + what));
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TZEMEngineGuard engine;
    // Both sides change the same rows.
    if (Engine().Run(kUpdate) != Sqlite().Run(kUpdate) || Engine().Run(kFill) != kRows ||
        Sqlite().Run(kFill) != kRows || Engine().Run(kEmpty) != Sqlite().Run(kEmpty)) {
        std::fprintf(stderr, "the engine and SQLite change different rows\n");
        return 1;
    }
    PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
