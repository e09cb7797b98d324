// The page cache and the commit of the database file against SQLite doing comparable
// work: page reads through the cache (hit: page cached; miss: read from the file) against
// rowid lookups of one-page rows, and commit latency against the number of dirty pages
// against a COMMIT of a transaction that dirtied as many pages; plain and encrypted,
// with and without flush.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/page_types.h"
#include "engine/storage/file/rollback_journal.h"

namespace {

using namespace orlo::engine;

constexpr std::uint16_t kPageSize = 4096;

struct Database {
    std::string name;
    TZEMDiskPageManager pm;
    std::vector<std::int32_t> pages;

    // The old file and its rollback journal are both removed, so a run that was cut short cannot
    // affect this one. Page numbers are kept in creation order, and the benchmarks address pages
    // by index without assuming that the numbers are consecutive.
    Database(const std::string& file, int count, const TZEMPassword& password = {})
        : name(BenchFolder() + "/" + file) {
        std::filesystem::remove(name);
        std::filesystem::remove(RollbackJournal::NameFor(name));
        pm.CreateDatabaseFile(name, password, kPageSize, 8);
        for (int i = 0; i < count; ++i) {
            PageGuard page(pm, pm.AddNewPage(0, ptTableRecord));
            page->GetData()[0] = static_cast<std::uint8_t>(i);
            pages.push_back(page->PageNo);
        }
        // Commits the set-up pages before any timing starts, so that a timed commit covers only
        // what the benchmark itself has dirtied.
        pm.Commit(0);
    }
    ~Database() {
        pm.CloseDatabaseFile();
        std::filesystem::remove(name);
    }
    // Dirties the first count pages without committing them. The count must not exceed
    // pages.size(), because the index is not checked.
    void Touch(int count) {
        for (int i = 0; i < count; ++i) {
            PageGuard page(pm,
                           pm.GetPage(0, pages[static_cast<std::size_t>(i)], ptTableRecord, false));
            page->GetData()[1] += 1;
            // The byte above is changed directly in the page's buffer, so the page has to be
            // marked as modified by hand.
            page->Modified = true;
        }
    }
};

struct Sqlite {
    sqlite3* db = nullptr;
    std::string name;
    Sqlite(const std::string& file, bool fullSync, int cachePages)
        : name(BenchFolder() + "/" + file) {
        std::filesystem::remove(name);
        sqlite3_open(name.c_str(), &db);
        // The page size must be set before CREATE TABLE, since SQLite fixes it when the database
        // gets its first content. DELETE mode keeps a rollback journal, the same kind of work the
        // engine does for changed pages.
        Exec("PRAGMA page_size=4096; PRAGMA journal_mode=DELETE;");
        Exec(std::string("PRAGMA synchronous=") + (fullSync ? "FULL" : "OFF"));
        Exec("PRAGMA cache_size=" + std::to_string(cachePages));
        Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB)");
    }
    ~Sqlite() {
        sqlite3_close(db);
        std::filesystem::remove(name);
    }
    void Exec(const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
    // Rows of about 3.9 KB, so that each fills one page of its own.
    void Insert(int from, int count) {
        sqlite3_stmt* st;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, zeroblob(3900))", -1, &st, nullptr);
        // Ids run from "from" to from + count - 1 and must be new to the table, as id is the
        // primary key. Callers open a transaction first; otherwise each step would commit on its
        // own.
        for (int i = from; i < from + count; ++i) {
            sqlite3_bind_int(st, 1, i);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
};

void BM_PageCacheRead(benchmark::State& state) {
    const bool hit = state.range(0) != 0;
    Database d("read.zdb", 1000);
    if (!hit) d.pm.Capacity = 16;  // each read goes to the file (the OS cache)
    std::size_t i = 0;
    for (auto _ : state) {
        // A hit run cycles through the first 200 pages, a miss run through all 1000: pass 1250
        // reads index 50 or index 250. In a miss run 999 other pages are read before one comes
        // round again, far more than the 16 the cache may hold.
        const std::int32_t no = d.pages[hit ? i % 200 : i % d.pages.size()];
        PageGuard page(d.pm, d.pm.GetPage(0, no, ptTableRecord, false));
        benchmark::DoNotOptimize(page->GetData()[0]);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PageCacheRead)->Arg(1)->Arg(0)->ArgName("hit");

void BM_SqliteRowidRead(benchmark::State& state) {
    const bool hit = state.range(0) != 0;
    // With one row to a page, 2000 cache pages hold the whole table and 16 hold only a sliver of
    // it.
    Sqlite s("read.db", false, hit ? 2000 : 16);
    s.Exec("BEGIN");
    s.Insert(0, 1000);
    s.Exec("COMMIT");
    sqlite3_stmt* st;
    sqlite3_prepare_v2(s.db, "SELECT length(b) FROM t WHERE id=?", -1, &st, nullptr);
    int i = 0;
    for (auto _ : state) {
        sqlite3_bind_int(st, 1, hit ? i % 200 : i % 1000);
        sqlite3_step(st);
        benchmark::DoNotOptimize(sqlite3_column_int(st, 0));
        // Without an open transaction the reset also ends the read transaction, so every lookup
        // includes taking and releasing SQLite's file lock.
        sqlite3_reset(st);
        ++i;
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteRowidRead)->Arg(1)->Arg(0)->ArgName("hit");

// Commit of n new pages (no old images to journal).
void BM_CommitNewPages(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Database d("new.zdb", 0);
    for (auto _ : state) {
        state.PauseTiming();
        // The guard is the whole loop body and is gone at once; the new pages wait in the page
        // manager for the timed Commit.
        for (int i = 0; i < n; ++i) PageGuard page(d.pm, d.pm.AddNewPage(0, ptTableRecord));
        state.ResumeTiming();
        d.pm.Commit(0);
    }
    state.SetBytesProcessed(state.iterations() * n * kPageSize);
}
BENCHMARK(BM_CommitNewPages)->RangeMultiplier(10)->Range(1, 100000)->Unit(benchmark::kMillisecond);

void BM_SqliteCommitInserts(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // The cache is twice the largest transaction of 100000 rows, so dirty pages need not be
    // written out before the timed COMMIT.
    Sqlite s("new.db", false, 200000);
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.Exec("BEGIN");
        s.Insert(next, n);
        // Moves past the ids just used, because the rows of earlier passes stay in the table.
        next += n;
        state.ResumeTiming();
        s.Exec("COMMIT");
    }
    state.SetBytesProcessed(state.iterations() * n * kPageSize);
}
BENCHMARK(BM_SqliteCommitInserts)
    ->RangeMultiplier(10)
    ->Range(1, 100000)
    ->Unit(benchmark::kMillisecond);

// Commit of n changed pages (journalled), arguments: n, encrypted, flush.
void BM_CommitChangedPages(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool encrypted = state.range(1) != 0;
    const bool flush = state.range(2) != 0;
    // The file gets exactly n pages, so Touch(n) dirties each of them once per pass.
    Database d("changed.zdb", n, encrypted ? TZEMPassword{"bench password", 1} : TZEMPassword{});
    for (auto _ : state) {
        state.PauseTiming();
        d.Touch(n);
        state.ResumeTiming();
        d.pm.Commit(0, flush);
    }
    state.SetBytesProcessed(state.iterations() * n * kPageSize);
}
BENCHMARK(BM_CommitChangedPages)
    ->ArgsProduct({{1, 100, 10000}, {0, 1}, {0, 1}})
    ->ArgNames({"pages", "encrypted", "flush"})
    ->Unit(benchmark::kMillisecond);

void BM_SqliteCommitUpdates(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // Argument 1 is fixed at 0 and not read here; it keeps the argument columns in line with
    // BM_CommitChangedPages.
    const bool flush = state.range(2) != 0;
    Sqlite s("changed.db", flush, 200000);
    s.Exec("BEGIN");
    s.Insert(0, n);
    s.Exec("COMMIT");
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.Exec("BEGIN");
        // The blob length alternates, 3899 bytes in round 1 and 3900 in round 2, so each pass
        // really changes every row.
        s.Exec("UPDATE t SET b = zeroblob(" + std::to_string(3900 - (++round % 2)) + ")");
        state.ResumeTiming();
        s.Exec("COMMIT");
    }
    state.SetBytesProcessed(state.iterations() * n * kPageSize);
}
BENCHMARK(BM_SqliteCommitUpdates)
    ->ArgsProduct({{1, 100, 10000}, {0}, {0, 1}})
    ->ArgNames({"pages", "encrypted", "flush"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
