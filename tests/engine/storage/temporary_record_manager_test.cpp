/*
 * Checks an append-only record store that numbers records from 0, holds them in memory up to a
 * limit and puts later ones in a file that has no name. Records are inserted, read back through a
 * navigation request and compared with what was written. The file is followed through the links in
 * /proc/self/fd, which is how the tests see that emptying or destroying the store closes it. The
 * same checks run over several block sizes and a memory-only store.
 */
#include "engine/storage/records/temporary_record_manager.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/tmpdir_fixture.h"

namespace orlo::engine {
namespace {

constexpr std::int32_t kSize = 6;
constexpr std::int64_t kLimit = 4;

std::string LinkOf(int fd) {
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // failure gives an empty string.
    char target[512] = {};
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, 511);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

bool AnyDescriptorLinksTo(const std::string& link) {
    DIR* dir = opendir("/proc/self/fd");
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        // Names starting with a dot are skipped first because std::stoi throws on "." and "..".
        if (entry->d_name[0] != '.' && LinkOf(std::stoi(entry->d_name)) == link) found = true;
    }
    closedir(dir);
    return found;
}

class TemporaryRecords : public test::TmpdirFixture {
  protected:
    TZEMRecordID Insert(TZEMTemporaryRecordManager& records, std::uint8_t value) {
        // Only the first two bytes carry the value and the other four are zero. Read gives back
        // the first byte.
        std::uint8_t record[kSize] = {value, value};
        TZEMRecordID id{};
        EXPECT_TRUE(records.InsertRecord(0, record, id));
        return id;
    }
    std::uint8_t Read(TZEMTemporaryRecordManager& records, std::int64_t number) {
        std::uint8_t record[kSize] = {};
        TZEMNavigationInfo request;
        request.RecordID = TZEMTemporaryRecordManager::IdOf(number);
        request.RecordBuffer = record;
        records.GetRecord(0, request);
        EXPECT_EQ(request.Result, grOK);
        return record[0];
    }
};

TEST_F(TemporaryRecords, RecordsPastTheLimitGoToAPrivateFileThatGoesWithThem) {
    std::string link;
    {
        TZEMTemporaryRecordManager records(kSize, 10, 2, false, kLimit);
        // Values equal record numbers here: 0 to 3 fill the limit of 4, so the next insert gets
        // number 4 and is the first to spill.
        for (std::uint8_t v = 0; v < kLimit; ++v) Insert(records, v);
        EXPECT_EQ(records.SpillFile(), nullptr) << "at the limit everything is in memory";
        EXPECT_EQ(records.MemoryCount(), kLimit);
        const TZEMRecordID past = Insert(records, 100);
        ASSERT_NE(records.SpillFile(), nullptr) << "one past the limit spills";
        EXPECT_EQ(TZEMTemporaryRecordManager::NumberOf(past), kLimit);
        test::ExpectPrivateFile(records.SpillFile()->Handle());
        // The link text is saved while the file is open, since the descriptor can't be asked once
        // the store has closed it.
        link = LinkOf(records.SpillFile()->Handle());
        EXPECT_EQ(Entries(), 0u) << "no name in the temporary folder";
        EXPECT_EQ(Read(records, kLimit), 100) << "read through the waiting write block";
        Insert(records, 101);
        // Size 6 means that record 4 has reached the file while record 5, just inserted, has not.
        // After the reads below the size is 12, so both are written.
        EXPECT_EQ(records.SpillFile()->Size(), kSize) << "the first spilled record, at offset 0";
        EXPECT_EQ(Read(records, kLimit + 1), 101);
        EXPECT_EQ(Read(records, 1), 1);
        EXPECT_EQ(records.SpillFile()->Size(), 2 * kSize);
        // Append-only: updates and deletes answer false and change nothing.
        const std::int32_t stamp = records.ChangeCounter;
        std::uint8_t record[kSize] = {};
        EXPECT_FALSE(records.UpdateRecord(0, record, past));
        EXPECT_FALSE(records.DeleteRecord(0, past));
        EXPECT_EQ(records.ChangeCounter, stamp);
        // The approximate number counts from 1, so the record with number 2 answers 3.
        EXPECT_EQ(records.GetApproxRecNo(0, TZEMTemporaryRecordManager::IdOf(2)), 3);
        records.DeleteAllRecords(0);
        EXPECT_NE(records.ChangeCounter, stamp) << "emptying moves the stamp";
        EXPECT_EQ(records.SpillFile(), nullptr);
        EXPECT_FALSE(AnyDescriptorLinksTo(link)) << "emptying closed the file";
        // Nine inserts after emptying pass the limit of 4 again, so a new file is made for the end
        // of the scope to close.
        Insert(records, 7);
        for (std::uint8_t v = 0; v < 8; ++v) Insert(records, v);
        link = LinkOf(records.SpillFile()->Handle());
    }
    EXPECT_FALSE(AnyDescriptorLinksTo(link)) << "the file went with the store";
    EXPECT_EQ(Entries(), 0u);
}

// Records over several memory blocks, the last cut short at the limit, then spilled: each
// reads back as written, in memory-only stores too, and emptying starts the blocks again.
TEST_F(TemporaryRecords, RecordsAcrossMemoryBlocksReadBackAsWritten) {
    constexpr std::int32_t kWide = 40000;  // one record per block
    const struct {
        const char* name;
        std::int32_t size;
        std::int32_t growth;
        bool memoryOnly;
        std::int64_t limit;
        std::int64_t count;
    } cases[] = {
        {"one record a block, spilled past the limit", kWide, 1, false, 5, 9},
        {"three records a block, the last cut short", kWide / 3, 3, false, 7, 12},
        {"blocks of the growth step, past the usual bytes", kSize, 20000, false, 25000, 30000},
        {"memory only, limit ignored", kWide, 1, true, 2, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TZEMTemporaryRecordManager records(c.size, 4, c.growth, c.memoryOnly, c.limit);
        EXPECT_GE(records.ChunkRecords(), c.growth);
        std::vector<std::uint8_t> record(static_cast<std::size_t>(c.size));
        auto fill = [&](std::int64_t n) {
            for (std::size_t i = 0; i < record.size(); ++i) {
                // The byte depends on both record and position, modulo 256: record 0 starts 0, 1,
                // 2 and record 1 starts 31, 32, 33. A record read from a neighbour's place, or
                // shifted by a byte, would not match.
                record[i] = static_cast<std::uint8_t>(n * 31 + static_cast<std::int64_t>(i));
            }
        };
        // The second round runs on the emptied store, where numbering must start from 0 again and
        // the file must be made anew for the cases that spill.
        for (int round = 0; round < 2; ++round) {
            for (std::int64_t n = 0; n < c.count; ++n) {
                fill(n);
                TZEMRecordID id{};
                ASSERT_TRUE(records.InsertRecord(0, record.data(), id));
                EXPECT_EQ(TZEMTemporaryRecordManager::NumberOf(id), n);
            }
            EXPECT_EQ(records.MemoryCount(), c.memoryOnly ? c.count : std::min(c.count, c.limit));
            EXPECT_EQ(records.SpillFile() != nullptr, !c.memoryOnly && c.count > c.limit);
            std::vector<std::uint8_t> read(record.size());
            // Reading from the last record to the first means the spilled ones are asked for
            // before those in memory, the reverse of the order they were written in.
            for (std::int64_t n = c.count - 1; n >= 0; --n) {
                fill(n);
                TZEMNavigationInfo request;
                request.RecordID = TZEMTemporaryRecordManager::IdOf(n);
                request.RecordBuffer = read.data();
                records.GetRecord(0, request);
                ASSERT_EQ(request.Result, grOK) << n;
                ASSERT_EQ(read, record) << "record " << n << " in round " << round;
            }
            records.DeleteAllRecords(0);
            EXPECT_EQ(records.MemoryCount(), 0);
        }
    }
}

TEST_F(TemporaryRecords, BadSizesAndAnEmptyStore) {
    // A record size of 0 is refused in the constructor.
    EXPECT_ENGINE_ERROR(10124, TZEMTemporaryRecordManager(0, 10, 1000, false));
    TZEMTemporaryRecordManager records(kSize, 10, 1000, false);
    EXPECT_GT(records.MemoryLimit(), 0) << "a tenth of the free memory, in records";
    EXPECT_EQ(records.GetApproxRecNo(0, TZEMTemporaryRecordManager::IdOf(0)), -1);
}

}  // namespace
}  // namespace orlo::engine
