// Eight tables of 10 rows in one FROM list, linked only through the last one, beside SQLite
// on the same rows in files: joined in FROM order the first seven make a cross join of 10^7
// rows, joined each on its equality they make 10. The engine runs the statement through its
// SQL processor, SQLite through a prepared SELECT stepped to its end. Peak memory: a fresh
// child process per side makes its file and runs the statement once; its peak resident
// size above its size before the statement. The program ends with the engine / SQLite
// median and both peaks.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_folder.h"
#include "bench/engine_bench_file.h"
#include "bench/median_ratio_reporter.h"
#include "bench/process_status.h"
#include "bench/sqlite_bench_file.h"
#include "engine/components/engine_startup.h"
#include "engine/components/query.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/sql_registration.h"
#include "engine/sql/statements/sql_command.h"

namespace {

using namespace orlo::engine;
using orlo::bench::StatusKB;

constexpr int kTables = 8;
constexpr int kRows = 10;

// Row i of table t: K a permutation of 0..9 that differs per table, V = i.
int KeyOf(int t, int i) {
    return (i * 3 + t) % kRows;
}

std::string Statement() {
    std::string select = "SELECT T1.V", from = " FROM T1", where = " WHERE T1.K = T8.K";
    for (int t = 2; t <= kTables; ++t) {
        const std::string name = "T" + std::to_string(t);
        select += ", " + name + ".V";
        from += ", " + name;
        if (t < kTables) where += " AND " + name + ".K = T8.K";
    }
    return select + from + where;
}

class EngineFile : public EngineBenchFile {
  public:
    explicit EngineFile(const std::string& name)
        : EngineBenchFile((RegisterSqlExpressionParser(), name)) {
        for (int t = 1; t <= kTables; ++t) {
            const std::string table = "T" + std::to_string(t);
            TZEMTable create;
            Attach(create, table);
            create.FieldDefs().Add("K", ftInteger);
            create.FieldDefs().Add("V", ftInteger);
            create.CreateTable();
            Fill(table, kRows, [t](TZEMTable& filled, int i) {
                filled.Fields(0).SetAsInteger(KeyOf(t, i));
                filled.Fields(1).SetAsInteger(i);
            });
        }
        query.SetDatabaseName("bench");
    }

    // The statement's rows, every column read.
    std::int64_t Run() {
        TZEMLocalSQLProcessor processor(&query);
        processor.SetSQL(Statement());
        processor.Execute();
        TZEMTable& result = *processor.LastCommand()->GetResultTable();
        std::int64_t sum = 0;
        for (result.First(); !result.Eof(); result.Next()) {
            for (std::int32_t i = 0; i < result.FieldCount(); ++i) {
                sum += result.Fields(i).GetAsInteger();
            }
        }
        return sum;
    }

    TZEMQuery query;
};

class SqliteFile : public SqliteBenchFile {
  public:
    explicit SqliteFile(const std::string& name) : SqliteBenchFile(name) {
        for (int t = 1; t <= kTables; ++t) {
            const std::string table = "T" + std::to_string(t);
            Exec("CREATE TABLE " + table + " (K INTEGER, V INTEGER)");
            Fill("INSERT INTO " + table + " VALUES (?, ?)", kRows,
                 [t](sqlite3_stmt* insert, int i) {
                     sqlite3_bind_int(insert, 1, KeyOf(t, i));
                     sqlite3_bind_int(insert, 2, i);
                 });
        }
    }

    std::int64_t Run() {
        const std::string sql = Statement();
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            std::abort();
        }
        std::int64_t sum = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int i = 0; i < kTables; ++i) sum += sqlite3_column_int(statement, i);
        }
        sqlite3_finalize(statement);
        return sum;
    }
};

EngineFile& Engine() {
    static EngineFile file("join_order.zdb");
    return file;
}

SqliteFile& Sqlite() {
    static SqliteFile file("join_order.db");
    return file;
}

void BM_Engine_EightTables(benchmark::State& state) {
    if (Engine().Run() != Sqlite().Run()) std::abort();
    for (auto _ : state) benchmark::DoNotOptimize(Engine().Run());
}
void BM_Sqlite_EightTables(benchmark::State& state) {
    Sqlite();
    for (auto _ : state) benchmark::DoNotOptimize(Sqlite().Run());
}

constexpr const char* kPeakChildFlag = "--peak_memory_child";

// In the child: how far the peak resident size rises above the size once the file is made
// while the statement runs, in KB.
template <typename File>
long PeakRise(const char* name) {
    File file(name);
    const long start = StatusKB("VmRSS:");
    benchmark::DoNotOptimize(file.Run());
    return StatusKB("VmHWM:") - start;
}

// Runs this program afresh as "--peak_memory_child engine|sqlite" (a fork alone would start
// from the parent's resident pages) and reads the rise it prints.
void PeakMemory(benchmark::State& state, const char* side) {
    for (auto _ : state) {
        int channel[2];
        if (pipe(channel) != 0) std::abort();
        const pid_t child = fork();
        if (child < 0) std::abort();
        if (child == 0) {
            dup2(channel[1], STDOUT_FILENO);
            close(channel[0]);
            close(channel[1]);
            execl("/proc/self/exe", "sql_join_order_bench", kPeakChildFlag, side,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(channel[1]);
        char text[64] = {};
        const ssize_t got = read(channel[0], text, sizeof text - 1);
        close(channel[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
        state.counters["peak_MB"] = std::atof(text) / 1024.0;
    }
}

void BM_Engine_PeakMemory(benchmark::State& state) {
    PeakMemory(state, "engine");
}
void BM_Sqlite_PeakMemory(benchmark::State& state) {
    PeakMemory(state, "sqlite");
}

void Timed(benchmark::internal::Benchmark* b) {
    b->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}
void Memory(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Engine_EightTables)->Apply(Timed);
BENCHMARK(BM_Sqlite_EightTables)->Apply(Timed);
BENCHMARK(BM_Engine_PeakMemory)->Apply(Memory);
BENCHMARK(BM_Sqlite_PeakMemory)->Apply(Memory);

class Reporter : public orlo::bench::MedianRatioReporter {
    void PrintRatios() override {
        std::printf("\nmedians: engine / SQLite\n");
        std::printf("%-40s %8.2f\n", "eight tables linked through the last",
                    Ratio("BM_Engine_EightTables", "BM_Sqlite_EightTables"));
        std::printf("(peak memory: the peak_MB counters above, median of three children)\n");
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kPeakChildFlag) == 0) {
        TZEMEngineGuard engine;
        const bool engineSide = std::strcmp(argv[2], "engine") == 0;
        const long rise = engineSide ? PeakRise<EngineFile>("join_order_peak.zdb")
                                     : PeakRise<SqliteFile>("join_order_peak.db");
        std::printf("%ld\n", rise);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TZEMEngineGuard engine;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
