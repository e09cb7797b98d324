/*
 * Exercises the database file class on real files in a temporary folder: its error codes, reads
 * and writes at given positions, share modes, byte locks, recovery of a lost handle and the
 * signature search. Share modes and locks must hold between handles of one process and between
 * processes, so several tests repeat a question in a forked child while the parent keeps its
 * handle open. Disk faults come from a hook that is set for the whole process, so whoever installs
 * it must clear it before going on.
 */
#include "engine/storage/file/database_file.h"

#include <sys/stat.h>

#include <cstring>

#include "engine/foundation/memory/little_endian.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/forked_child.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;

// The folder is declared before the name because the name's initializer uses it.
class DatabaseFileTest : public ::testing::Test {
  protected:
    test::TempFolder folder;
    std::string name = folder.File("data.zdb");

    // The creator's handle is closed at the end of the inner block. CreateFile leaves the file
    // open, and an open that shares nothing would be refused beside that handle.
    void OpenFresh(TZEMDatabaseFile& file, std::uint8_t share = TZEMDatabaseFile::kShareReadWrite) {
        {
            TZEMDatabaseFile creator;
            creator.CreateFile(name);
        }
        file.OpenFile(name, TZEMDatabaseFile::kAccessReadWrite, share);
    }

    // Writes one byte at the start of `file` while its first write fails and its handle then
    // looks lost; the writes tried.
    static int WriteOnceLosingTheHandle(TZEMDatabaseFile& file) {
        // Static, so the hook can count without capturing anything, and reset on each call because
        // one test runs this helper twice.
        static int writes, stats;
        writes = stats = 0;
        SetFileFaultHook([](FileOperation op, std::int64_t) {
            // Only the first write and the first stat fail. A repeated write therefore succeeds
            // and brings the count to 2, while a count of 1 would mean that no retry was made.
            if (op == FileOperation::Write && writes++ == 0) return FileFault{EIO, -1};
            if (op == FileOperation::Stat && stats++ == 0) return FileFault{EBADF, -1};
            return FileFault{};
        });
        // The arguments after the data are the error code to raise on failure, the position and
        // the byte count.
        file.WriteBuffer("x", 1, 0, 1);
        SetFileFaultHook(nullptr);
        return writes;
    }
};

TEST_F(DatabaseFileTest, StateErrorsNameTheOperation) {
    TZEMDatabaseFile file;
    try {
        file.GetSize();
        FAIL();
    } catch (const EZEMException& e) {
        EXPECT_EQ(e.NativeError(), 30376);
        EXPECT_NE(std::string(e.what()).find("(GetSize)"), std::string::npos) << e.what();
    }
    EXPECT_ENGINE_ERROR(30374, file.CreateFile(""));
    // The file does not exist yet, so codes other than 30364 show that the access and share values
    // are checked before the file is looked for.
    EXPECT_ENGINE_ERROR(30366, file.OpenFile(name, 2, 0));
    EXPECT_ENGINE_ERROR(30367, file.OpenFile(name, 0, 3));
    EXPECT_ENGINE_ERROR(30364, file.OpenFile(folder.File("missing"), 0, 1));
    file.CreateFile(name);
    try {
        // CreateFile has left the object open, and an open object refuses a second open with its
        // own code.
        file.OpenFile(name, 0, 1);
        FAIL();
    } catch (const EZEMException& e) {
        EXPECT_EQ(e.NativeError(), 30377);
        EXPECT_NE(std::string(e.what()).find("(OpenFile)"), std::string::npos) << e.what();
    }
}

TEST_F(DatabaseFileTest, WritesReadBackAfterReopenAndShortReadsFail) {
    {
        TZEMDatabaseFile file;
        file.CreateFile(name);
        // Five bytes written from position 3 end at 8, which is then both the size and the
        // position.
        file.WriteBuffer("hello", 11111, 3, 5);
        EXPECT_EQ(file.GetSize(), 8);
        EXPECT_EQ(file.GetPosition(), 8);
        file.SetSize(100);
        EXPECT_EQ(file.GetSize(), 100);
        file.FlushFileBuffers();
    }
    TZEMDatabaseFile file;
    file.OpenFile(name, TZEMDatabaseFile::kAccessRead, TZEMDatabaseFile::kShareReadWrite);
    char got[6] = {};
    file.ReadBuffer(got, 11112, 3, 5);
    EXPECT_STREQ(got, "hello");
    // A read that reaches past the end is a failure, not a silently kept buffer.
    char tail[8];
    // The file ends at 100 and the read would need bytes 96 to 103, so only four of the eight
    // exist.
    EXPECT_FALSE(file.TryReadBuffer(tail, 96, 8));
    try {
        file.ReadBuffer(tail, 11113, 96, 8);
        FAIL();
    } catch (const EZEMException& e) {
        // The code is the one the caller passed in, and the message adds the position and count.
        EXPECT_EQ(e.NativeError(), 11113);
        EXPECT_NE(std::string(e.what()).find("Position = 96, Count = 8"), std::string::npos);
    }
    EXPECT_ENGINE_ERROR(30372, file.SetPosition(-1));
}

TEST_F(DatabaseFileTest, CreateReplacesAReadOnlyFileButNotOneInUse) {
    WriteWholeFile(name, {1, 2, 3});
    chmod(name.c_str(), 0444);
    {
        TZEMDatabaseFile file;
        // The read-only mode of the old file does not stop its replacement, and its three bytes
        // are gone afterwards.
        file.CreateFile(name);
        EXPECT_EQ(file.GetSize(), 0);
    }
    TZEMDatabaseFile holder;
    holder.OpenFile(name, TZEMDatabaseFile::kAccessRead, TZEMDatabaseFile::kShareReadWrite);
    TZEMDatabaseFile other;
    // Even a handle that only reads and shares everything keeps the file from being replaced.
    EXPECT_ENGINE_ERROR(30361, other.CreateFile(name));
    // Another process that has the file open keeps it too.
    holder.CloseFile();
    test::ForkedChild child([&](const test::ChildChannel& channel) {
        TZEMDatabaseFile mine;
        mine.OpenFile(name, TZEMDatabaseFile::kAccessRead, TZEMDatabaseFile::kShareReadWrite);
        // Tells the parent that the file is open. The child then waits, so the parent's attempt
        // surely falls while the handle is held.
        channel.Send('o');
        channel.Receive();
        return 0;
    });
    ASSERT_EQ(child.Receive(), 'o');
    EXPECT_ENGINE_ERROR(30361, other.CreateFile(name));
    child.Send('x');
    EXPECT_EQ(child.Wait(), 0);
    // The child has ended and its handle with it, so the same object that was refused twice can
    // now create the file.
    other.CreateFile(name);
}

TEST_F(DatabaseFileTest, ShortWriteIsAnErrorWithTheCallersCode) {
    TZEMDatabaseFile file;
    OpenFresh(file);
    // Lets half of each write through, 2048 of the 4096 bytes here, and reports a full disk.
    SetFileFaultHook([](FileOperation op, std::int64_t size) {
        return op == FileOperation::Write ? FileFault{ENOSPC, size / 2} : FileFault{};
    });
    std::vector<std::uint8_t> data(4096, 7);
    EXPECT_ENGINE_ERROR(10469, file.WriteBuffer(data.data(), 10469, 0, 4096));
    SetFileFaultHook(nullptr);
}

// The first open is held while the second is tried; secondOpens is the expected outcome, the same
// in this process and in another.
struct ShareCase {
    const char* what;
    std::uint8_t firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
};

TEST_F(DatabaseFileTest, ShareModesExcludeOtherOpensInThisAndOtherProcesses) {
    using F = TZEMDatabaseFile;
    // Exclusion works in both directions: the first open's share mode can shut out the second, and
    // in the last row the second's demand for no sharing fails because of the reader already
    // there.
    const ShareCase cases[] = {
        {"exclusive keeps readers out", F::kAccessReadWrite, F::kShareNone, F::kAccessRead,
         F::kShareReadWrite, false},
        {"shared writers coexist", F::kAccessReadWrite, F::kShareReadWrite, F::kAccessReadWrite,
         F::kShareReadWrite, true},
        {"share-read keeps writers out", F::kAccessRead, F::kShareRead, F::kAccessReadWrite,
         F::kShareReadWrite, false},
        {"share-read lets readers in", F::kAccessRead, F::kShareRead, F::kAccessRead,
         F::kShareReadWrite, true},
        {"no exclusive open beside a reader", F::kAccessRead, F::kShareReadWrite,
         F::kAccessReadWrite, F::kShareNone, false},
    };
    {
        F creator;
        creator.CreateFile(name);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        F first;
        first.OpenFile(name, c.firstAccess, c.firstShare);
        auto trySecond = [&] {
            try {
                // Local to the lambda, so a second handle that did open is closed again before the
                // child makes its own attempt.
                F second;
                second.OpenFile(name, c.secondAccess, c.secondShare);
                return true;
            } catch (const EZEMException& e) {
                // Only this code counts as a refusal by share mode; a failure for another reason
                // fails the test.
                EXPECT_EQ(e.NativeError(), 30364);
                return false;
            }
        };
        EXPECT_EQ(trySecond(), c.secondOpens) << "in this process";
        EXPECT_EQ(test::RunInChild([&] { return trySecond() ? 1 : 0; }), c.secondOpens ? 1 : 0)
            << "in another process";
    }
}

TEST_F(DatabaseFileTest, LocksExcludeThroughTheSameHandleAnotherHandleAndAnotherProcess) {
    TZEMDatabaseFile file;
    OpenFresh(file);
    TZEMDatabaseFile second;
    second.OpenFile(name, TZEMDatabaseFile::kAccessReadWrite, TZEMDatabaseFile::kShareReadWrite);

    // LockByte takes the byte count first and then the offset, so this covers bytes 360 and 361.
    // The next try at 361 overlaps it, while 362 is just outside.
    ASSERT_TRUE(file.LockByte(2, 360));
    EXPECT_FALSE(file.LockByte(1, 361)) << "same handle, overlapping";
    EXPECT_TRUE(file.IsByteLocked(360)) << "a probe sees the handle's own lock";
    EXPECT_FALSE(second.LockByte(1, 360)) << "other handle";
    EXPECT_TRUE(second.LockByte(1, 362)) << "adjacent byte is free";
    EXPECT_EQ(test::RunInChild([&] {
                  TZEMDatabaseFile mine;
                  mine.OpenFile(name, TZEMDatabaseFile::kAccessReadWrite,
                                TZEMDatabaseFile::kShareReadWrite);
                  // Each answer has its own bit: 1 would mean that held byte 361 was granted, 2
                  // that the lock of the second handle on 362 is seen, 4 that the free byte 370
                  // can be taken. The result must be 2 + 4.
                  return (mine.LockByte(1, 361) ? 1 : 0) + (mine.IsByteLocked(362) ? 2 : 0) +
                         (mine.LockByte(1, 370) ? 4 : 0);
              }),
              2 + 4);
    // Not counted: one unlock releases; an unlock of what is not held fails.
    EXPECT_TRUE(file.UnlockByte(2, 360));
    EXPECT_FALSE(file.UnlockByte(2, 360));
    EXPECT_TRUE(second.LockByte(1, 360));
    EXPECT_FALSE(file.LockingUnavailable());
}

// A file opened for no sharing keeps its byte locks in this process alone: what its locks
// answer, across a lost handle too, and what another process can do, are what they were
// with every lock also taken from the system.
TEST_F(DatabaseFileTest, AnUnsharedFileLocksAsItDidWithSystemLocks) {
    // The switch is static and shared by all files, so its value is saved here and put back before
    // the answers are compared.
    const auto saved = TZEMDatabaseFile::UnsharedLocksInProcessAllowed;
    std::vector<int> answers[2];
    for (const bool inProcess : {false, true}) {
        SCOPED_TRACE(inProcess ? "locks in this process" : "system locks");
        TZEMDatabaseFile::UnsharedLocksInProcessAllowed = inProcess;
        // The bool is the index: 0 collects the answers with system locks, 1 those with locks kept
        // in this process.
        std::vector<int>& said = answers[inProcess];
        {
            TZEMDatabaseFile file;
            OpenFresh(file, TZEMDatabaseFile::kShareNone);
            // A braced list is evaluated from left to right, and each answer depends on the calls
            // before it. It starts 1, 0, 1, 0: bytes 360 and 361 are locked, 361 is refused, 360
            // shows as locked and 362 as free. At its end only byte 50 is still locked, ready for
            // the lost handle below.
            said = {file.LockByte(2, 360),   file.LockByte(1, 361),  file.IsByteLocked(360),
                    file.IsByteLocked(362),  file.LockByte(1, 362),  file.UnlockByte(2, 360),
                    file.UnlockByte(2, 360), file.IsByteLocked(360), file.LockByte(1, 50),
                    file.UnlockByte(1, 362), file.IsByteLocked(362)};
            // The handle looks lost at a write: it is opened again, its lock kept.
            said.push_back(WriteOnceLosingTheHandle(file));
            said.push_back(file.IsByteLocked(50));
            // Refused, as the handle still holds byte 50 after being reopened.
            said.push_back(file.LockByte(1, 50));
            // While the file is open unshared, neither share mode lets another process in, so the
            // answer is 0. A 9 stands for an unexpected error and cannot be mistaken for a number
            // of opens.
            said.push_back(test::RunInChild([&] {
                int opened = 0;
                for (const std::uint8_t share :
                     {TZEMDatabaseFile::kShareNone, TZEMDatabaseFile::kShareReadWrite}) {
                    try {
                        TZEMDatabaseFile other;
                        other.OpenFile(name, TZEMDatabaseFile::kAccessRead, share);
                        ++opened;
                    } catch (const EZEMException& e) {
                        if (e.NativeError() != 30364) return 9;
                    }
                }
                return opened;
            }));
        }
        // Closed: another process takes every byte the handle held.
        said.push_back(test::RunInChild([&] {
            TZEMDatabaseFile other;
            other.OpenFile(name, TZEMDatabaseFile::kAccessReadWrite,
                           TZEMDatabaseFile::kShareReadWrite);
            // Each lock granted adds 1, so 3 means that nothing was left locked by the closed
            // file.
            return other.LockByte(1, 50) + other.LockByte(2, 360) + other.LockByte(1, 362);
        }));
    }
    TZEMDatabaseFile::UnsharedLocksInProcessAllowed = saved;
    EXPECT_EQ(answers[1], answers[0]);
    // The literal list keeps the two runs from agreeing on the same wrong answers.
    EXPECT_EQ(answers[1], (std::vector<int>{1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 2, 1, 0, 0, 3}));
}

TEST_F(DatabaseFileTest, ClosingAnotherHandleKeepsLocksAndClosingTheOwnerReleasesThem) {
    TZEMDatabaseFile file;
    OpenFresh(file);
    ASSERT_TRUE(file.LockByte(1, 100));
    {
        // With POSIX record locks, closing any descriptor of a file drops all locks the process
        // has on it. The passerby's close must not cost the first handle its lock.
        TZEMDatabaseFile passerby;
        passerby.OpenFile(name, TZEMDatabaseFile::kAccessRead, TZEMDatabaseFile::kShareReadWrite);
    }
    // The child tries the same byte twice, and the channel fixes the order: the first try is
    // answered before the owner closes, the second starts only after the parent's go-ahead.
    test::ForkedChild child([&](const test::ChildChannel& channel) {
        TZEMDatabaseFile mine;
        mine.OpenFile(name, TZEMDatabaseFile::kAccessReadWrite, TZEMDatabaseFile::kShareReadWrite);
        channel.Send(mine.LockByte(1, 100) ? 'y' : 'n');
        channel.Receive();
        channel.Send(mine.LockByte(1, 100) ? 'y' : 'n');
        return 0;
    });
    EXPECT_EQ(child.Receive(), 'n');
    file.CloseFile();
    child.Send('g');
    EXPECT_EQ(child.Receive(), 'y');
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(DatabaseFileTest, AReadOnlyHandleLocksAgainstWriters) {
    {
        TZEMDatabaseFile creator;
        creator.CreateFile(name);
    }
    TZEMDatabaseFile reader;
    reader.OpenFile(name, TZEMDatabaseFile::kAccessRead, TZEMDatabaseFile::kShareReadWrite);
    // A POSIX write lock needs a descriptor open for writing, which makes a read-only handle the
    // special case. Its lock must still keep a writer in another process out.
    ASSERT_TRUE(reader.LockByte(1, 7));
    EXPECT_FALSE(reader.LockingUnavailable());
    EXPECT_EQ(test::RunInChild([&] {
                  TZEMDatabaseFile writer;
                  writer.OpenFile(name, TZEMDatabaseFile::kAccessReadWrite,
                                  TZEMDatabaseFile::kShareReadWrite);
                  return writer.LockByte(1, 7) ? 1 : 0;
              }),
              0);
}

TEST_F(DatabaseFileTest, ALostHandleIsReopenedWithItsLocks) {
    TZEMDatabaseFile file;
    OpenFresh(file);
    // Taken before the fault, so that reopening the file has a lock to restore.
    ASSERT_TRUE(file.LockByte(1, 50));
    // The first write fails and the handle looks lost: the file is opened again, the
    // lock taken back, and the write repeated.
    EXPECT_EQ(WriteOnceLosingTheHandle(file), 2);
    // Asked from another process, because the handle's own record of its locks would not show
    // whether the system holds the lock again.
    EXPECT_EQ(test::RunInChild([&] {
                  TZEMDatabaseFile mine;
                  mine.OpenFile(name, TZEMDatabaseFile::kAccessReadWrite,
                                TZEMDatabaseFile::kShareReadWrite);
                  return mine.LockByte(1, 50) ? 1 : 0;
              }),
              0);
    // The reopened handle still knows the lock as its own and can release it.
    EXPECT_TRUE(file.UnlockByte(1, 50));
}

// Fills the bytes with a letter, then puts the signature at the offset and the value behind it as
// two little-endian bytes. The caller must leave room for both, as nothing here checks the size.
std::vector<std::uint8_t> WithSignatureAt(std::size_t size, std::size_t at, std::uint16_t value) {
    std::vector<std::uint8_t> bytes(size, 'Z');
    std::memcpy(bytes.data() + at, kDatabaseSignature, kDatabaseSignatureSize);
    StoreLE<std::uint16_t>(bytes.data() + at + kDatabaseSignatureSize, value);
    return bytes;
}

TEST_F(DatabaseFileTest, FindSignatureAnywhereIncludingAcrossWindowEdges) {
    struct Case {
        const char* what;
        std::size_t size, at;
        std::uint16_t value;
        bool found;
    };
    // Signature and size field take 18 bytes together, and the first window ends at 10000. From
    // 9990 the signature itself crosses that edge; from 9983 it ends at 9999 and only the size
    // field is split. From 10032 the 18 bytes end exactly at 10050.
    const Case cases[] = {
        {"at the start", 500, 0, 76, true},
        {"after 20000 bytes of other data", 30000, 20000, 76, true},
        {"straddling the first window edge", 20000, 9990, 76, true},
        {"size field alone across the edge", 20000, 9983, 76, true},
        {"ending exactly at the end of the file", 10050, 10032, 76, true},
        {"wrong size field", 30000, 20000, 75, false},
        {"cut short before its size field", 10017, 10000, 76, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built long enough for the whole signature and cut afterwards. For the case cut short,
        // 10018 bytes become 10017, so one byte of the size field is missing.
        auto bytes = WithSignatureAt(std::max(c.size, c.at + 18), c.at, c.value);
        bytes.resize(c.size);
        WriteWholeFile(name, bytes);
        TZEMDatabaseFile file;
        file.OpenFile(name, TZEMDatabaseFile::kAccessRead, TZEMDatabaseFile::kShareReadWrite);
        // An arbitrary position, neither the start nor the end, which the search must restore
        // whether or not it finds anything.
        file.SetPosition(123);
        std::int64_t offset = -1;
        EXPECT_EQ(file.FindSignature(offset), c.found);
        if (c.found) {
            EXPECT_EQ(offset, static_cast<std::int64_t>(c.at));
        }
        EXPECT_EQ(file.GetPosition(), 123);
    }
}

}  // namespace
}  // namespace orlo::engine
