// Internal files of 1, 2 and 10 pages (4096-byte pages): a write committed to the file and
// a read through a fresh page cache, in bytes per second; beside them pwrite and pread of
// the same bytes on a plain file as the floor of the file system.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/page_types.h"
#include "engine/storage/metadata/internal_db_transacted_access_file.h"

namespace {

using namespace orlo::engine;

// Times three loops against files in the same scratch folder, so the engine's figures and the
// plain-file floor come from one file system. The two engine benchmarks go through a page manager
// and an internal file on top of it, under one session number, and a write counts only once the
// page manager commits that session. Each benchmark takes its page count from its argument, makes
// its own file and unlinks it at the end.
constexpr std::int32_t kSession = TZEMPageManager::kInternalSession;

std::string TempName(const char* stem) {
    return BenchFolder() + "/" + stem;
}

// The content ends ten bytes short of a multiple of 4056: 4046 bytes for 1 page, 8102 for 2 and
// 40550 for 10.
std::int32_t ContentFor(std::int64_t pages) {
    return static_cast<std::int32_t>(pages * 4056 - 10);
}

void BM_InternalFileWriteCommit(benchmark::State& state) {
    const std::string name = TempName("internal_bench.zdb");
    TZEMDiskPageManager pm;
    pm.CreateDatabaseFile(name, TZEMPassword{}, 4096, 8);
    TZEMInternalDBTransactedAccessFile file(&pm, ptTableMetaData);
    file.CreateFile(kSession);
    // Commits the creation before the loop, so that the timed commits carry only the writes.
    pm.Commit(kSession);
    const std::vector<std::uint8_t> content(static_cast<std::size_t>(ContentFor(state.range(0))),
                                            'x');
    for (auto _ : state) {
        // Each pass rewrites the same range from the start, so the content keeps its length
        // however many iterations run.
        file.WriteFile(kSession, content.data(), 0, 0, static_cast<std::int32_t>(content.size()));
        pm.Commit(kSession);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(content.size()));
    pm.CloseDatabaseFile();
    unlink(name.c_str());
}

void BM_InternalFileRead(benchmark::State& state) {
    const std::string name = TempName("internal_bench_read.zdb");
    std::int32_t first;
    const std::int32_t size = ContentFor(state.range(0));
    {
        TZEMDiskPageManager pm;
        pm.CreateDatabaseFile(name, TZEMPassword{}, 4096, 8);
        TZEMInternalDBTransactedAccessFile file(&pm, ptTableMetaData);
        file.CreateFile(kSession);
        const std::vector<std::uint8_t> content(static_cast<std::size_t>(size), 'x');
        file.WriteFile(kSession, content.data(), 0, 0, size);
        pm.Commit(kSession);
        // The first page number is all the loop needs to find the file again through another page
        // manager.
        first = file.GetFirstPage();
    }
    std::vector<std::uint8_t> back(static_cast<std::size_t>(size));
    for (auto _ : state) {
        // A new page manager per pass keeps pages read in one pass from serving the next; opening
        // it is left out of the time.
        state.PauseTiming();
        TZEMDiskPageManager pm;
        bool multiUser = false, repairNeeded = false, readOnly = false;
        pm.OpenDatabaseFile(name, TZEMPassword{}, multiUser, true, repairNeeded, readOnly);
        TZEMInternalDBTransactedAccessFile file(&pm, ptTableMetaData);
        file.OpenFile(first);
        state.ResumeTiming();
        file.ReadFile(kSession, back.data(), true, size);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
    unlink(name.c_str());
}

void BM_PlainPwritePread(benchmark::State& state) {
    const std::string name = TempName("internal_bench_plain");
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::size_t size = static_cast<std::size_t>(state.range(0)) * 4096;
    std::vector<char> bytes(size, 'x');
    for (auto _ : state) {
        benchmark::DoNotOptimize(pwrite(fd, bytes.data(), size, 380));
        // Reads back what the line above has just written, so one pass is a write and a read,
        // while its bytes are counted once.
        benchmark::DoNotOptimize(pread(fd, bytes.data(), size, 380));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
    close(fd);
    unlink(name.c_str());
}

BENCHMARK(BM_InternalFileWriteCommit)->Arg(1)->Arg(2)->Arg(10);
BENCHMARK(BM_InternalFileRead)->Arg(1)->Arg(2)->Arg(10);
BENCHMARK(BM_PlainPwritePread)->Arg(1)->Arg(2)->Arg(10);

}  // namespace

BENCHMARK_MAIN();
