// Moving whole tables beside SQLite doing the same work on the same rows, both in files
// without flushing: 10^5 records copied into an empty table with a primary key (CopyRecords
// in one transaction / INSERT ... SELECT, which SQLite runs as a bulk copy, and with a WHERE
// every row meets, row by row), merged by key into a table holding every other key with
// other values (BatchMove mode 1 / an upsert), read into INSERT statements
// (ExportToSqlString / every row formatted from a SELECT), and a password change of a
// console-sized file (3x10^4 records) beside VACUUM INTO, both ending with the new file synced.
// Each destination is restored outside the timing. Ends with the engine / SQLite medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_folder.h"
#include "bench/engine_bench_file.h"
#include "bench/median_ratio_reporter.h"
#include "bench/sqlite_bench_file.h"
#include "engine/components/copy_records.h"
#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/components/table.h"

namespace {

using namespace orlo::engine;

constexpr int kRows = 100000;
// A password change rebuilds the whole file: one of a console's size.
constexpr int kPasswordRows = 30000;

std::string TextOf(int i) {
    return "name " + std::to_string((i * 7919LL) % 1000003);
}

class EngineFile : public EngineBenchFile {
  public:
    EngineFile() : EngineBenchFile("transfers.zdb") {
        for (const char* name : {"T", "D", "M"}) {
            TZEMTable table;
            Attach(table, name);
            table.FieldDefs().Add("ID", ftInteger);
            table.FieldDefs().Add("K", ftInteger);
            table.FieldDefs().Add("S", ftString, 24);
            table.IndexDefs().Add(std::string("PK") + name, "ID", ixPrimary | ixUnique);
            table.CreateTable();
        }
        Fill("T", kRows, [](TZEMTable& t, int i) {
            t.Fields(0).SetAsInteger(i);
            t.Fields(1).SetAsInteger(i * 3);
            t.Fields(2).SetAsString(TextOf(i));
        });
        FillMergeTarget();
    }

    // The merge destination: every other key, with values the move replaces.
    void FillMergeTarget() {
        Fill("M", kRows / 2, [](TZEMTable& t, int i) {
            t.Fields(0).SetAsInteger(2 * i);
            t.Fields(1).SetAsInteger(-1);
            t.Fields(2).SetAsString("old");
        });
    }

    void Empty(const char* name) {
        TZEMTable table;
        Attach(table, name);
        table.EmptyTable();
    }

    std::int64_t Count(const char* name) {
        TZEMTable table;
        Attach(table, name);
        table.Open();
        return table.RecordCount();
    }
};

EngineFile& Engine() {
    static EngineFile file;
    return file;
}

class SqliteFile : public SqliteBenchFile {
  public:
    SqliteFile() : SqliteBenchFile("transfers.db") {
        for (const std::string name : {"T", "D", "M"}) {
            Exec("CREATE TABLE " + name + " (ID INTEGER PRIMARY KEY, K INTEGER, S VARCHAR(24))");
        }
        Fill("INSERT INTO T VALUES (?, ?, ?)", kRows, [](sqlite3_stmt* insert, int i) {
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, i * 3);
            const std::string text = TextOf(i);
            sqlite3_bind_text(insert, 3, text.c_str(), -1, SQLITE_TRANSIENT);
        });
        FillMergeTarget();
    }
    void FillMergeTarget() { Exec("INSERT INTO M SELECT ID, -1, 'old' FROM T WHERE ID % 2 = 0"); }
    std::int64_t Count(const char* name) {
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, (std::string("SELECT COUNT(*) FROM ") + name).c_str(), -1, &count,
                           nullptr);
        sqlite3_step(count);
        const std::int64_t n = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
        return n;
    }
};

SqliteFile& Sqlite() {
    static SqliteFile file;
    return file;
}

void EngineCopy() {
    EngineFile& engine = Engine();
    TZEMTable source, destination;
    EngineFile::Attach(source, "T");
    EngineFile::Attach(destination, "D");
    source.Open();
    destination.Open();
    std::string log;
    bool go = true;
    engine.database.StartTransaction();
    CopyRecords(&source, source, destination, log, go, false, false, nullptr, 0, 100);
    engine.database.Commit(false);
}

void BM_Engine_CopyRecords(benchmark::State& state) {
    for (auto _ : state) {
        EngineCopy();
        state.PauseTiming();
        Engine().Empty("D");
        state.ResumeTiming();
    }
}

void SqliteCopy(benchmark::State& state, const char* statement) {
    for (auto _ : state) {
        Sqlite().Exec(statement);
        state.PauseTiming();
        Sqlite().Exec("DELETE FROM D");
        state.ResumeTiming();
    }
}

void BM_Sqlite_CopyRecords(benchmark::State& state) {
    SqliteCopy(state, "INSERT INTO D SELECT * FROM T");
}

// Without WHERE SQLite copies a like table into an empty one in bulk; with a WHERE every row
// meets it inserts row by row, as CopyRecords does: the like-for-like case.
void BM_Sqlite_CopyRecordsEachRow(benchmark::State& state) {
    SqliteCopy(state, "INSERT INTO D SELECT * FROM T WHERE ID >= 0");
}

void EngineMerge() {
    EngineFile& engine = Engine();
    TZEMTable source, destination;
    EngineFile::Attach(source, "T");
    EngineFile::Attach(destination, "M");
    source.Open();
    engine.database.StartTransaction();
    destination.BatchMove(source, 1);
    engine.database.Commit(false);
}

void BM_Engine_BatchMoveMode1(benchmark::State& state) {
    for (auto _ : state) {
        EngineMerge();
        state.PauseTiming();
        Engine().Empty("M");
        Engine().FillMergeTarget();
        state.ResumeTiming();
    }
}

const char* const kUpsert =
    "INSERT INTO M SELECT * FROM T WHERE true "
    "ON CONFLICT(ID) DO UPDATE SET K = excluded.K, S = excluded.S";

void BM_Sqlite_BatchMoveMode1(benchmark::State& state) {
    for (auto _ : state) {
        Sqlite().Exec(kUpsert);
        state.PauseTiming();
        Sqlite().Exec("DELETE FROM M");
        Sqlite().FillMergeTarget();
        state.ResumeTiming();
    }
}

std::string EngineExport() {
    TZEMTable table;
    EngineFile::Attach(table, "T");
    table.ExportToSqlOptions().Structure = false;
    table.ExportToSqlOptions().Data = true;
    return table.ExportToSqlString();
}

// The same INSERT statements as the engine writes, from SQLite's rows.
std::string SqliteExport() {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(Sqlite().db, "SELECT ID, K, S FROM T", -1, &select, nullptr);
    std::string out;
    while (sqlite3_step(select) == SQLITE_ROW) {
        out += "INSERT INTO T values (";
        out += reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
        out += ", ";
        out += reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
        out += ", '";
        for (const char* c = reinterpret_cast<const char*>(sqlite3_column_text(select, 2)); *c;
             ++c) {
            if (*c == '\'') out += '\'';
            out += *c;
        }
        out += "');\r\n";
    }
    sqlite3_finalize(select);
    out += "\r\n";
    return out;
}

void BM_Engine_ExportToSqlString(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(EngineExport());
}

void BM_Sqlite_ExportToSqlString(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SqliteExport());
}

// The password change's file: table P with the first kPasswordRows rows of T, closed.
class PasswordFile {
  public:
    PasswordFile() {
        const std::string file = BenchFolder() + "/transfers_password.zdb";
        std::filesystem::remove(file);
        database.SetDatabaseName("password");
        database.SetDatabaseFileName(file);
        database.CreateDatabase();
        database.Open();
        TZEMTable table;
        table.SetDatabaseName("password");
        table.SetTableName("P");
        table.FieldDefs().Add("ID", ftInteger);
        table.FieldDefs().Add("K", ftInteger);
        table.FieldDefs().Add("S", ftString, 24);
        table.IndexDefs().Add("PKP", "ID", ixPrimary | ixUnique);
        table.CreateTable();
        table.Open();
        database.StartTransaction();
        for (int i = 0; i < kPasswordRows; ++i) {
            table.Append();
            table.Fields(0).SetAsInteger(i);
            table.Fields(1).SetAsInteger(i * 3);
            table.Fields(2).SetAsString(TextOf(i));
            table.Post();
        }
        database.Commit(false);
        table.Close();
        database.Close();
    }

    TZEMDatabase database;
};

class SqlitePasswordFile : public SqliteBenchFile {
  public:
    SqlitePasswordFile() : SqliteBenchFile("transfers_password.db") {
        Exec("CREATE TABLE P (ID INTEGER PRIMARY KEY, K INTEGER, S VARCHAR(24))");
        Exec("ATTACH '" + BenchFolder() + "/transfers.db' AS rows");
        Exec("INSERT INTO P SELECT * FROM rows.T WHERE ID < " + std::to_string(kPasswordRows));
        Exec("DETACH rows");
    }
};

// Alternates between two passwords, so that every run is a change.
void BM_Engine_ChangePassword(benchmark::State& state) {
    static PasswordFile file;
    int round = 0;
    for (auto _ : state) {
        std::string errorText;
        file.database.ChangePassword(++round % 2 ? "one" : "two", 1, errorText);
        if (!errorText.empty()) std::abort();
    }
}

void BM_Sqlite_VacuumInto(benchmark::State& state) {
    static SqlitePasswordFile file;
    const std::string copy = BenchFolder() + "/transfers_vacuum.db";
    for (auto _ : state) {
        file.Exec("VACUUM INTO '" + copy + "'");
        // The engine's rebuild syncs its new file before putting it in place.
        const int fd = open(copy.c_str(), O_RDONLY);
        if (fd < 0 || fsync(fd) != 0) std::abort();
        close(fd);
        state.PauseTiming();
        std::filesystem::remove(copy);
        state.ResumeTiming();
    }
}

void Runs(benchmark::internal::Benchmark* b) {
    b->Repetitions(3)->Iterations(1)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Engine_CopyRecords)->Apply(Runs);
BENCHMARK(BM_Sqlite_CopyRecords)->Apply(Runs);
BENCHMARK(BM_Sqlite_CopyRecordsEachRow)->Apply(Runs);
BENCHMARK(BM_Engine_BatchMoveMode1)->Apply(Runs);
BENCHMARK(BM_Sqlite_BatchMoveMode1)->Apply(Runs);
BENCHMARK(BM_Engine_ExportToSqlString)->Apply(Runs);
BENCHMARK(BM_Sqlite_ExportToSqlString)->Apply(Runs);
BENCHMARK(BM_Engine_ChangePassword)->Apply(Runs);
BENCHMARK(BM_Sqlite_VacuumInto)->Apply(Runs);

class PairReporter : public orlo::bench::MedianRatioReporter {
    void PrintRatios() override {
        std::printf("\nmedians: engine / SQLite\n");
        for (const char* what : {"CopyRecords", "BatchMoveMode1", "ExportToSqlString"}) {
            std::printf("%-22s %8.2f\n", what,
                        Ratio(std::string("BM_Engine_") + what, std::string("BM_Sqlite_") + what));
        }
        std::printf("%-22s %8.2f\n", "CopyRecords/each row",
                    Ratio("BM_Engine_CopyRecords", "BM_Sqlite_CopyRecordsEachRow"));
        std::printf("%-22s %8.2f\n", "ChangePassword/Vacuum",
                    Ratio("BM_Engine_ChangePassword", "BM_Sqlite_VacuumInto"));
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TZEMEngineGuard engine;
    // Both sides do the same work: the same rows copied and merged, the same text.
    EngineCopy();
    Sqlite().Exec("INSERT INTO D SELECT * FROM T");
    EngineMerge();
    Sqlite().Exec(kUpsert);
    if (Engine().Count("D") != kRows || Sqlite().Count("D") != kRows ||
        Engine().Count("M") != kRows || Sqlite().Count("M") != kRows ||
        EngineExport() != SqliteExport()) {
        std::fprintf(stderr, "the engine and SQLite do different work\n");
        return 1;
    }
    Engine().Empty("D");
    Sqlite().Exec("DELETE FROM D");
    Engine().Empty("M");
    Engine().FillMergeTarget();
    Sqlite().Exec("DELETE FROM M");
    Sqlite().FillMergeTarget();
    PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
