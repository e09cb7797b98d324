// The installer's work on a year of the console's data (5 * 10^4 bills, 5 * 10^5 bill items,
// 2 * 10^5 sessions, 100 rows in each other table), beside SQLite doing the same work:
// - upgrade: a file of the previous schema (without PRICELIST.VAT and ORDER,
//   TRANSACTION.CUSTOMERNAME and its index, BILL.CURRENCY2) is copied to the backup
//   (temporary, flush, rename), a new file is built with the current schema, every table's
//   rows are moved into it from the backup, one transaction per table committed without
//   flush, the file is flushed and renamed over the database, and Company and Password are
//   written. SQLite: the same backup copy, a new file with the same tables and indexes
//   (synchronous=OFF), ATTACH of the backup, INSERT ... SELECT per table in its own
//   transaction, the same flush and rename, then the two CONFIG values.
// - reinstall: the same file already of the current schema: backup copy, the schema
//   compared (SQLite: its schema text read), Company and Password rewritten.
// The engine's file is encrypted with the installer's page cipher; SQLite's is not.
// Each run starts from a fresh copy of the seeded file (copied outside the timing); both
// sides' tables are checked to hold the same number of rows afterwards. The peak memory of
// one run of each side is measured in a forked child, as its resident set's growth.
// Ends with the engine / SQLite medians.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/console_schema_sqlite.h"
#include "bench/median_ratio_reporter.h"
#include "common/password_verifier.h"
#include "engine/components/engine_startup.h"
#include "engine/sql/sql_registration.h"
#include "setup/database_installer.h"
#include "setup/durable_file.h"
#include "tests/setup/database_rig.h"
#include "tests/setup/setup_fakes.h"

namespace orlo::setup {
namespace {

constexpr char kPassword[] = "db-secret";
const std::map<std::string, int> kYearRows = {
    {"TRANSACTION", 200000}, {"BILLITEM", 500000}, {"BILL", 50000}};
constexpr int kOtherRows = 100;

std::string Scratch(const std::string& name) {
    return BenchFolder() + "/" + name;
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

int RowsOf(const std::string& table) {
    const auto year = kYearRows.find(table);
    return year == kYearRows.end() ? kOtherRows : year->second;
}

// ---- SQLite side ----

void Exec(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        Fail(sql + ": " + sqlite3_errmsg(db));
    }
}

sqlite3* OpenSqlite(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("cannot open " + path);
    Exec(db, "PRAGMA synchronous=OFF");
    return db;
}

std::int64_t SqliteCount(sqlite3* db, const std::string& table) {
    sqlite3_stmt* s = nullptr;
    const std::string sql = "SELECT COUNT(*) FROM \"" + table + "\"";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) Fail(sql);
    sqlite3_step(s);
    const std::int64_t count = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return count;
}

std::vector<std::string> SqliteTables(sqlite3* db, const std::string& schema) {
    sqlite3_stmt* s = nullptr;
    const std::string sql =
        "SELECT name FROM " + schema + ".sqlite_master WHERE type='table' ORDER BY name";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) Fail(sql);
    std::vector<std::string> names;
    while (sqlite3_step(s) == SQLITE_ROW) {
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    }
    sqlite3_finalize(s);
    return names;
}

// The column list of a table, quoted and comma-separated.
std::string SqliteColumns(sqlite3* db, const std::string& schema, const std::string& table) {
    sqlite3_stmt* s = nullptr;
    const std::string sql = "PRAGMA " + schema + ".table_info(\"" + table + "\")";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) Fail(sql);
    std::string columns;
    while (sqlite3_step(s) == SQLITE_ROW) {
        if (!columns.empty()) columns += ", ";
        columns += '"';
        columns += reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        columns += '"';
    }
    sqlite3_finalize(s);
    return columns;
}

std::string SqliteSchemaText(sqlite3* db) {
    sqlite3_stmt* s = nullptr;
    const char* sql = "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name";
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) Fail(sql);
    std::string text;
    while (sqlite3_step(s) == SQLITE_ROW) {
        text += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        text += ";\n";
    }
    sqlite3_finalize(s);
    return text;
}

std::string Without(std::string text, const std::string& part) {
    test::Remove(text, part);
    return text;
}

std::string PreviousSchemaSqlite() {
    std::string script = engine::kConsoleSchemaSqlite;
    for (const char* part :
         {", VAT BYTE DEFAULT 2 CHECK(VAT>=0 AND VAT<=2), \"ORDER\" INTEGER",
          ", CUSTOMERNAME VARCHAR(40)",
          "CREATE INDEX ICUSTOMERNAME_TRANSACTION ON \"TRANSACTION\"(CUSTOMERNAME);\n",
          ", CURRENCY2 VARCHAR(3)"}) {
        script = Without(script, part);
    }
    return script;
}

// Writes Company and Password into CONFIG, as the installer does after either path.
void SqliteWriteConfig(sqlite3* db) {
    sqlite3_stmt* s = nullptr;
    const char* sql = "INSERT OR REPLACE INTO CONFIG (CKEY, CVALUE) VALUES (?, ?)";
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) Fail(sql);
    const std::string verifier = common::MakePasswordVerifier("operator");
    for (const auto& [key, value] : {std::pair<std::string, std::string>{kCompanyKey, "Cafe Orlo"},
                                     {kPasswordKey, verifier}}) {
        sqlite3_bind_text(s, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(s, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(s) != SQLITE_DONE) Fail(sql);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
}

// The installer's two paths in SQLite over "orlosrv.db" in `folder`.
void SqliteInstall(const std::string& folder, bool upgrade) {
    const std::string path = folder + "orlosrv.db", backup = folder + "orlobak.db";
    CopyFileDurably(path, backup, 0600);
    if (upgrade) {
        const std::string pending = PendingName(path);
        std::filesystem::remove(pending);
        sqlite3* db = OpenSqlite(pending);
        Exec(db, engine::kConsoleSchemaSqlite);
        Exec(db, "ATTACH DATABASE '" + backup + "' AS old");
        for (const std::string& table : SqliteTables(db, "old")) {
            const std::string columns = SqliteColumns(db, "old", table);
            Exec(db, "BEGIN");
            Exec(db, "INSERT INTO main.\"" + table + "\" (" + columns + ") SELECT " + columns +
                         " FROM old.\"" + table + "\"");
            Exec(db, "COMMIT");
        }
        sqlite3_close(db);
        SyncFile(pending);
        RenameDurably(pending, path);
    }
    sqlite3* db = OpenSqlite(path);
    benchmark::DoNotOptimize(SqliteSchemaText(db) == engine::kConsoleSchemaSqlite);
    Exec(db, "BEGIN");
    SqliteWriteConfig(db);
    Exec(db, "COMMIT");
    sqlite3_close(db);
}

// ---- the engine's side ----

// Fills every table of the engine's file with generated rows (each table in one
// transaction), and the same rows into SQLite's file of the same schema.
void Seed(const std::string& enginePath, const std::string& engineScript,
          const std::string& sqlitePath, const std::string& sqliteScript) {
    std::filesystem::remove(enginePath);
    std::filesystem::remove(sqlitePath);
    test::CreateDatabaseFile(enginePath, kPassword, engineScript);
    sqlite3* db = OpenSqlite(sqlitePath);
    Exec(db, sqliteScript);
    test::RigDatabase database(enginePath, kPassword);
    for (const std::string& name : database.TableNames()) {
        engine::TZEMTable table;
        table.SetDatabaseName(test::kRigDatabase);
        table.SetTableName(name);
        table.Open();
        std::string columns, marks;
        for (int c = 0; c < table.FieldCount(); ++c) {
            columns += (c ? ", \"" : "\"") + table.Fields(c).FieldName + "\"";
            marks += c ? ", ?" : "?";
        }
        const std::string sql =
            "INSERT INTO \"" + name + "\" (" + columns + ") VALUES (" + marks + ")";
        sqlite3_stmt* insert = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) != SQLITE_OK) Fail(sql);
        (*database).StartTransaction();
        Exec(db, "BEGIN");
        for (int row = 0; row < RowsOf(name); ++row) {
            table.Append();
            for (int c = 0; c < table.FieldCount(); ++c) {
                engine::TField& field = table.Fields(c);
                test::SetGenerated(field, row, c);
                if (field.IsNull()) {
                    sqlite3_bind_null(insert, c + 1);
                } else if (field.IsBlob() || field.DataType() == engine::ftString) {
                    const std::string bytes = field.GetAsString();
                    sqlite3_bind_blob(insert, c + 1, bytes.data(), static_cast<int>(bytes.size()),
                                      SQLITE_TRANSIENT);
                } else if (field.DataType() == engine::ftFloat ||
                           field.DataType() == engine::ftCurrency ||
                           field.DataType() == engine::ftDateTime ||
                           field.DataType() == engine::ftDate ||
                           field.DataType() == engine::ftTime) {
                    sqlite3_bind_double(insert, c + 1, field.GetAsFloat());
                } else {
                    sqlite3_bind_int64(insert, c + 1, field.GetAsLargeInt());
                }
            }
            table.Post();
            if (sqlite3_step(insert) != SQLITE_DONE) Fail(sql + ": " + sqlite3_errmsg(db));
            sqlite3_reset(insert);
        }
        (*database).Commit(false);
        Exec(db, "COMMIT");
        sqlite3_finalize(insert);
        table.Close();
    }
    sqlite3_close(db);
}

void EngineInstall(const std::string& folder) {
    RecordedMessages messages;
    DatabaseInstaller installer(folder, kPassword, messages);
    if (!installer.CreateOrUpgradeDatabase("Cafe Orlo", "operator")) {
        Fail("the installer failed: " + (messages.errors.empty() ? "" : messages.errors[0]));
    }
}

// The folders of one side: the seeded file and the folder each run works in.
struct Case {
    std::string name;
    bool upgrade;
    std::string engineSeed, sqliteSeed;
};

std::string RunFolder() {
    return Scratch("run/");
}

void Prepare(const Case& c, bool engineSide) {
    std::filesystem::remove_all(RunFolder());
    std::filesystem::create_directories(RunFolder());
    if (engineSide) {
        std::filesystem::copy_file(c.engineSeed, RunFolder() + kDatabaseFileName);
    } else {
        std::filesystem::copy_file(c.sqliteSeed, RunFolder() + "orlosrv.db");
    }
}

void RunSide(const Case& c, bool engineSide) {
    if (engineSide) {
        EngineInstall(RunFolder());
    } else {
        SqliteInstall(RunFolder(), c.upgrade);
    }
}

template <bool kEngine>
void Timed(benchmark::State& state, const Case& c) {
    for (auto _ : state) {
        state.PauseTiming();
        Prepare(c, kEngine);
        state.ResumeTiming();
        RunSide(c, kEngine);
    }
}

// Every table's row count after one run of a side.
std::map<std::string, std::int64_t> CountsAfter(const Case& c, bool engineSide) {
    Prepare(c, engineSide);
    RunSide(c, engineSide);
    std::map<std::string, std::int64_t> counts;
    if (engineSide) {
        test::RigDatabase database(RunFolder() + kDatabaseFileName, kPassword);
        for (const std::string& name : database.TableNames()) {
            engine::TZEMTable table;
            table.SetDatabaseName(test::kRigDatabase);
            table.SetTableName(name);
            table.Open();
            counts[name] = table.RecordCount();
            table.Close();
        }
    } else {
        sqlite3* db = OpenSqlite(RunFolder() + "orlosrv.db");
        for (const std::string& name : SqliteTables(db, "main"))
            counts[name] = SqliteCount(db, name);
        sqlite3_close(db);
    }
    return counts;
}

// A "Vm...:" value of /proc/self/status in KiB.
long StatusKiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    }
    return 0;
}

// How far one run of a side raises the resident set above where it starts, in MiB: run in a
// forked child whose peak is reset first.
double PeakGrowthMiB(const Case& c, bool engineSide) {
    Prepare(c, engineSide);
    int pipe_[2];
    if (pipe(pipe_) != 0) Fail("pipe");
    const pid_t child = fork();
    if (child == 0) {
        std::ofstream("/proc/self/clear_refs") << "5";
        const long start = StatusKiB("VmRSS:");
        RunSide(c, engineSide);
        const long growth = StatusKiB("VmHWM:") - start;
        if (write(pipe_[1], &growth, sizeof growth) != sizeof growth) _exit(1);
        _exit(0);
    }
    close(pipe_[1]);
    long kib = 0;
    if (read(pipe_[0], &kib, sizeof kib) != sizeof kib) Fail("no peak from the child");
    close(pipe_[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return kib / 1024.0;
}

class PairReporter : public orlo::bench::MedianRatioReporter {
  public:
    explicit PairReporter(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  private:
    void PrintRatios() override {
        std::printf("\nmedians: engine / SQLite, engine ms, SQLite ms\n");
        for (const char* name : {"upgrade", "reinstall"}) {
            std::printf("%-12s %8.2f %10.1f %10.1f\n", name,
                        Ratio(std::string("Engine_") + name, std::string("Sqlite_") + name),
                        Median(std::string("Engine_") + name),
                        Median(std::string("Sqlite_") + name));
        }
        for (const std::string& line : lines_) std::printf("%s\n", line.c_str());
    }
    std::vector<std::string> lines_;
};

}  // namespace
}  // namespace orlo::setup

int main(int argc, char** argv) {
    using namespace orlo::setup;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    orlo::engine::EngineStartup();
    orlo::engine::RegisterSqlExpressionParser();
    const std::vector<Case> cases = {
        {"upgrade", true, Scratch("previous.zdb"), Scratch("previous.db")},
        {"reinstall", false, Scratch("current.zdb"), Scratch("current.db")}};
    Seed(cases[0].engineSeed, test::PreviousSchemaScript(), cases[0].sqliteSeed,
         PreviousSchemaSqlite());
    Seed(cases[1].engineSeed, std::string(ConsoleSchemaScript()), cases[1].sqliteSeed,
         orlo::engine::kConsoleSchemaSqlite);
    std::vector<std::string> peaks;
    for (const Case& c : cases) {
        if (CountsAfter(c, true) != CountsAfter(c, false)) {
            std::fprintf(stderr, "%s: the sides' tables hold different row counts\n",
                         c.name.c_str());
            return 1;
        }
        char line[128];
        std::snprintf(line, sizeof line,
                      "%-12s peak resident growth: engine %.1f MiB, SQLite %.1f MiB",
                      c.name.c_str(), PeakGrowthMiB(c, true), PeakGrowthMiB(c, false));
        peaks.emplace_back(line);
        for (const bool engineSide : {true, false}) {
            auto* b = benchmark::RegisterBenchmark(
                ((engineSide ? "Engine_" : "Sqlite_") + c.name).c_str(),
                engineSide ? Timed<true> : Timed<false>, c);
            b->Repetitions(3)->Iterations(1)->ReportAggregatesOnly(true)->UseRealTime()->Unit(
                benchmark::kMillisecond);
        }
    }
    PairReporter reporter(peaks);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    orlo::engine::EngineShutdown();
    return 0;
}
