// In-memory and temporary record stores beside a plain vector of records, BLOB values
// written to and read from a database file, and table lock round trips on a shared file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/metadata/table_locks_file.h"
#include "engine/storage/records/disk_blob_manager.h"
#include "engine/storage/records/memory_record_manager.h"
#include "engine/storage/records/temporary_record_manager.h"
#include "engine/storage/tables/database_table_lock_manager.h"

namespace orlo::engine {
namespace {

// Measures storage paths against simple baselines: record managers filled and scanned through
// their shared base class beside a vector, BLOBs written, read and deleted through a page manager
// beside a plain file, and a table lock taken and released. Fill and Scan are the common route for
// the record managers, so the memory and temporary stores receive identical rows. The BLOB and
// lock benchmarks each own a Database, which creates the file and removes it again, and they open
// page managers on it.
constexpr std::int32_t kRecordSize = 32;
constexpr std::int64_t kRecords = 1000000;

// Walks the records forward and adds up their first bytes, so the result depends on what was
// delivered into the buffer. One request serves every call and carries the position along;
// BeforeFirst is set once, ahead of the first call, and the first result other than grOK ends the
// loop. After Fill the full sum is 127493856: 3906 runs of 0 to 255 at 32640 each, plus 0 to 63.
std::int64_t Scan(TZEMBaseRecordManager& records) {
    std::uint8_t buffer[kRecordSize];
    TZEMNavigationInfo request;
    request.GetMode = grmNext;
    request.RecordBuffer = buffer;
    request.BeforeFirst = true;
    std::int64_t sum = 0;
    for (records.GetRecord(0, request); request.Result == grOK; records.GetRecord(0, request)) {
        sum += buffer[0];
    }
    return sum;
}

void Fill(TZEMBaseRecordManager& records) {
    std::uint8_t record[kRecordSize] = {};
    TZEMRecordID id;
    for (std::int64_t i = 0; i < kRecords; ++i) {
        // The cast keeps the low 8 bits, so record 256 starts with 0 again; the other 31 bytes
        // stay zero.
        record[0] = static_cast<std::uint8_t>(i);
        records.InsertRecord(0, record, id);
    }
}

void BM_VectorInsertAndScan(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::array<std::uint8_t, kRecordSize>> records;
        std::array<std::uint8_t, kRecordSize> record{};
        for (std::int64_t i = 0; i < kRecords; ++i) {
            record[0] = static_cast<std::uint8_t>(i);
            // Nothing is reserved, so the vector's regrowth and copying count in the baseline
            // time.
            records.push_back(record);
        }
        std::int64_t sum = 0;
        for (const auto& r : records) sum += r[0];
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_VectorInsertAndScan)->Unit(benchmark::kMillisecond);

void BM_MemoryInsertAndScan(benchmark::State& state) {
    for (auto _ : state) {
        TZEMMemoryRecordManager records(kRecordSize);
        Fill(records);
        benchmark::DoNotOptimize(Scan(records));
    }
}
BENCHMARK(BM_MemoryInsertAndScan)->Unit(benchmark::kMillisecond);

void BM_MemoryScanAfterDeleting90Percent(benchmark::State& state) {
    TZEMMemoryRecordManager records(kRecordSize);
    Fill(records);
    // Ids are built from slot numbers 0 to 999999 instead of being kept from Fill. Multiples of 10
    // survive, which leaves 100000 records. This runs before the timing loop, so just the scan of
    // the thinned store is measured.
    for (std::int32_t slot = 0; slot < kRecords; ++slot) {
        if (slot % 10 != 0) records.DeleteRecord(0, TZEMMemoryRecordManager::IdOf(slot));
    }
    for (auto _ : state) benchmark::DoNotOptimize(Scan(records));
}
BENCHMARK(BM_MemoryScanAfterDeleting90Percent)->Unit(benchmark::kMillisecond);

void BM_TemporaryInsertAndScan(benchmark::State& state) {
    // range 0: records kept in memory; 1: all but the first 1000 spilled to the file.
    for (auto _ : state) {
        TZEMTemporaryRecordManager records(kRecordSize, 10, 1000, false,
                                           state.range(0) == 0 ? -1 : 1000);
        Fill(records);
        benchmark::DoNotOptimize(Scan(records));
    }
}
BENCHMARK(BM_TemporaryInsertAndScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Ties the database file to a scope: the constructor creates it, the destructor unlinks it and its
// journal. Declare it before the page managers that use it, so that they are destroyed before the
// file is removed.
struct Database {
    const std::string name = BenchFolder() + "/bench.zdb";
    Database() {
        TZEMDiskPageManager pm;
        pm.CreateDatabaseFile(name, {"", 0}, 4096, 8);
    }
    ~Database() {
        unlink(name.c_str());
        unlink((name + "-journal").c_str());
    }
    std::unique_ptr<TZEMDiskPageManager> Open(bool multiUser) const {
        auto pm = std::make_unique<TZEMDiskPageManager>();
        bool repair = false, readOnly = false;
        pm->OpenDatabaseFile(name, {"", 0}, multiUser, false, repair, readOnly);
        return pm;
    }
};

void BM_BlobWriteAndRead(benchmark::State& state) {
    const auto size = static_cast<std::int64_t>(state.range(0));
    Database db;
    auto pm = db.Open(false);
    TZEMDiskBlobManager blobs(pm.get());
    blobs.CreatePageIndex();
    pm->Commit(TZEMPageManager::kInternalSession);
    TZEMBlobCache cache;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 'b');
    cache.SetData(bytes.data(), size);
    cache.Size = size;
    for (auto _ : state) {
        TZEMBlobRef ref;
        blobs.WriteBlob(0, cache, ref);
        pm->Commit(0);
        TZEMBlobCache read;
        blobs.ReadBlob(0, read, ref);
        // Deleting the BLOB in the same iteration keeps BLOBs from piling up over the run.
        blobs.DeleteBlob(0, ref);
        pm->Commit(0);
    }
    // Counts the bytes once for the write and once for the read, so size 1024 gives 2048 per
    // iteration. The delete and both commits add time but no bytes.
    state.SetBytesProcessed(state.iterations() * size * 2);
}
BENCHMARK(BM_BlobWriteAndRead)->Arg(1024)->Arg(100 * 1024)->Arg(10 * 1024 * 1024);

void BM_PlainFileWriteAndRead(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string name = BenchFolder() + "/plain";
    std::vector<std::uint8_t> bytes(size, 'b'), back(size);
    FILE* file = fopen(name.c_str(), "w+b");
    for (auto _ : state) {
        rewind(file);
        fwrite(bytes.data(), 1, size, file);
        // Hands stdio's buffer to the kernel without waiting for the disk.
        fflush(file);
        rewind(file);
        benchmark::DoNotOptimize(fread(back.data(), 1, size, file));
    }
    fclose(file);
    unlink(name.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size) * 2);
}
BENCHMARK(BM_PlainFileWriteAndRead)->Arg(1024)->Arg(100 * 1024)->Arg(10 * 1024 * 1024);

void BM_TableLockRoundTrip(benchmark::State& state) {
    Database db;
    std::int32_t first;
    {
        // This single-user manager is gone at the end of the block, before the file is opened
        // again as shared. The committed lock file is found again through the number kept in
        // first.
        auto pm = db.Open(false);
        TZEMTableLocksFile locks(pm.get());
        first = locks.CreateFile(4);
        pm->Commit(TZEMPageManager::kInternalSession);
    }
    auto pm = db.Open(true);
    TZEMTableLocksFile locks(pm.get());
    locks.OpenFile(first);
    TZEMDatabaseTableLockManager manager(4, pm.get());
    for (auto _ : state) {
        // Each iteration releases the lock it took and a single manager is at work, so this is the
        // cost without contention.
        manager.LockTable(0, 1, locks, 1, 1, false, false);
        manager.UnlockTable(0, 1, locks, false, false);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TableLockRoundTrip);

}  // namespace
}  // namespace orlo::engine

BENCHMARK_MAIN();
