#include "engine/storage/records/temporary_record_manager.h"

#include <dirent.h>
#include <unistd.h>

#include <string>

#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/tmpdir_fixture.h"

namespace orlo::engine {
namespace {

constexpr std::int32_t kSize = 6;
constexpr std::int64_t kLimit = 4;

std::string LinkOf(int fd) {
    char target[512] = {};
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, 511);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

bool AnyDescriptorLinksTo(const std::string& link) {
    DIR* dir = opendir("/proc/self/fd");
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.' && LinkOf(std::stoi(entry->d_name)) == link) found = true;
    }
    closedir(dir);
    return found;
}

class TemporaryRecords : public test::TmpdirFixture {
  protected:
    TZEMRecordID Insert(TZEMTemporaryRecordManager& records, std::uint8_t value) {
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
        for (std::uint8_t v = 0; v < kLimit; ++v) Insert(records, v);
        EXPECT_EQ(records.SpillFile(), nullptr) << "at the limit everything is in memory";
        EXPECT_EQ(records.MemoryCount(), kLimit);
        const TZEMRecordID past = Insert(records, 100);
        ASSERT_NE(records.SpillFile(), nullptr) << "one past the limit spills";
        EXPECT_EQ(TZEMTemporaryRecordManager::NumberOf(past), kLimit);
        test::ExpectPrivateFile(records.SpillFile()->Handle());
        link = LinkOf(records.SpillFile()->Handle());
        EXPECT_EQ(Entries(), 0u) << "no name in the temporary folder";
        EXPECT_EQ(Read(records, kLimit), 100) << "read through the waiting write block";
        Insert(records, 101);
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
        EXPECT_EQ(records.GetApproxRecNo(0, TZEMTemporaryRecordManager::IdOf(2)), 3);
        records.DeleteAllRecords(0);
        EXPECT_NE(records.ChangeCounter, stamp) << "emptying moves the stamp";
        EXPECT_EQ(records.SpillFile(), nullptr);
        EXPECT_FALSE(AnyDescriptorLinksTo(link)) << "emptying closed the file";
        Insert(records, 7);
        for (std::uint8_t v = 0; v < 8; ++v) Insert(records, v);
        link = LinkOf(records.SpillFile()->Handle());
    }
    EXPECT_FALSE(AnyDescriptorLinksTo(link)) << "the file went with the store";
    EXPECT_EQ(Entries(), 0u);
}

TEST_F(TemporaryRecords, BadSizesAndAnEmptyStore) {
    EXPECT_ENGINE_ERROR(10124, TZEMTemporaryRecordManager(0, 10, 1000, false));
    TZEMTemporaryRecordManager records(kSize, 10, 1000, false);
    EXPECT_GT(records.MemoryLimit(), 0) << "a tenth of the free memory, in records";
    EXPECT_EQ(records.GetApproxRecNo(0, TZEMTemporaryRecordManager::IdOf(0)), -1);
}

}  // namespace
}  // namespace orlo::engine
