// Database rebuilds on real files: a password change of three tables read back from a fresh
// process with the new password (the old one refused), refusals and stops that leave the
// file as it was with no ".tmp" beside it, a replace failed through the file layer's fault
// seam, a child killed at every file operation of a password change, another process
// refused between the close of the file and its replace (and, waiting, let into the file
// that replaced it), the wait window of a rebuild without handlers, and the repair of a
// damaged copy from opening.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/database_dialogs.h"
#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/storage/file/database_file.h"
#include "engine/storage/file/page_types.h"
#include "tests/engine/components/component_test_util.h"
#include "tests/support/fault_injector.h"
#include "tests/support/file_bytes.h"
#include "tests/support/forked_child.h"
#include "tests/support/short_lock_waits.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

constexpr char kOld[] = "old secret";
constexpr char kNew[] = "new secret";

// A silent database component on the file, as the programs hold theirs.
void Configure(TZEMDatabase& database, const std::string& name, const std::string& file,
               const std::string& password) {
    database.SetDatabaseName(name);
    database.SetDatabaseFileName(file);
    database.Password = password;
    database.EncryptionAlgorithm = 1;
    database.SilentMode = true;
}

// Every table of an open database, in name order: its records field by field in physical
// order and its index names.
std::string Dump(TZEMDatabase& database) {
    std::vector<std::string> names;
    database.GetTableNamesChecked(names);
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) {
        TZEMTable table;
        table.SetDatabaseName(database.GetDatabaseName());
        table.SetTableName(name);
        table.Open();
        text += name + ":";
        for (table.First(); !table.Eof(); table.Next()) {
            for (std::int32_t i = 0; i < table.FieldCount(); ++i) {
                text += table.Fields(i).GetAsString() + "|";
            }
            text += " ";
        }
        table.UpdateIndexDefs();
        for (std::int32_t i = 0; i < table.IndexDefs().Count(); ++i) {
            text += "[" + table.IndexDefs()[i].Name + "]";
        }
        text += "\n";
    }
    return text;
}

// The dump of the file opened with the password, or "error <code>".
std::string DumpWith(const std::string& file, const std::string& password) {
    TZEMDatabase database;
    Configure(database, "reader", file, password);
    try {
        database.Open();
        return Dump(database);
    } catch (const EZEMException& e) {
        return "error " + std::to_string(e.NativeError());
    }
}

// Runs a check in a fresh child process: its text, passed back through the exit code as
// equal (0) or not (1) to `expected`.
bool FreshProcessSees(const std::function<std::string()>& look, const std::string& expected) {
    return test::RunInChild([&] {
               const std::string got = look();
               if (got != expected) std::fprintf(stderr, "fresh process saw: %s\n", got.c_str());
               return got == expected ? 0 : 1;
           }) == 0;
}

class DatabaseRebuildTest : public ::testing::Test {
  protected:
    // Three tables: A with a primary index, B with a secondary index and longer texts, C
    // of floating-point values; created with kOld and cipher 1.
    DatabaseRebuildTest() {
        Configure(database_, "db", file_, kOld);
        database_.CreateDatabase();
        database_.Open();
        struct Column {
            const char* name;
            TFieldType type;
            std::int32_t size;
        };
        struct Table {
            const char* name;
            std::vector<Column> columns;
            const char* index;
            TIndexOptions options;
            int rows;
        };
        const Table tables[] = {
            {"A", {{"K", ftInteger, 0}, {"V", ftString, 20}}, "K", ixPrimary | ixUnique, 60},
            {"B", {{"K", ftInteger, 0}, {"T", ftString, 200}}, "T", 0, 40},
            {"C", {{"X", ftFloat, 0}}, nullptr, 0, 25},
        };
        for (const Table& t : tables) {
            TZEMTable table;
            table.SetDatabaseName("db");
            table.SetTableName(t.name);
            for (const Column& c : t.columns) table.FieldDefs().Add(c.name, c.type, c.size);
            if (t.index != nullptr) {
                table.IndexDefs().Add(std::string("By") + t.index, t.index, t.options);
            }
            table.CreateTable();
            table.Open();
            for (int r = 1; r <= t.rows; ++r) {
                table.Append();
                for (std::int32_t i = 0; i < table.FieldCount(); ++i) {
                    table.Fields(i).SetAsString(std::to_string(r * 7 % 101) +
                                                (table.Fields(i).DataType() == ftString
                                                     ? std::string(std::size_t(r % 9), 'x')
                                                     : std::string()));
                }
                table.Post();
            }
        }
        before_ = Dump(database_);
        database_.Close();
        bytes_ = test::ReadFileBytes(file_);
    }

    bool TargetLeft() const { return TZEMDatabaseFile::FileExists(file_ + ".tmp"); }
    bool FileUnchanged() const { return test::ReadFileBytes(file_) == bytes_; }

    test::TempFolder folder_;
    const std::string file_ = folder_.File("rebuild.zdb");
    TZEMDatabase database_;
    std::string before_;
    std::string bytes_;
};

TEST_F(DatabaseRebuildTest, ChangedPasswordOpensEveryRowInAFreshProcessAndTheOldIsRefused) {
    // Leftovers of a rebuild killed earlier: neither the copy nor its journal gets in.
    test::WriteFileBytes(file_ + ".tmp", "stale copy");
    test::WriteFileBytes(file_ + ".tmp-journal", "stale journal");
    std::string errorText = "earlier";
    database_.ChangePassword(kNew, 1, errorText);
    EXPECT_EQ(errorText, "");
    EXPECT_EQ(database_.Password, kNew);
    EXPECT_FALSE(database_.GetConnected());
    EXPECT_FALSE(TargetLeft());
    EXPECT_FALSE(TZEMDatabaseFile::FileExists(file_ + ".tmp-journal"));
    EXPECT_FALSE(FileUnchanged());
    EXPECT_TRUE(FreshProcessSees([&] { return DumpWith(file_, kNew); }, before_));
    EXPECT_TRUE(FreshProcessSees([&] { return DumpWith(file_, kOld); }, "error 30445"));
    // The component opens the new file with what it kept.
    database_.Open();
    EXPECT_EQ(Dump(database_), before_);
}

TEST_F(DatabaseRebuildTest, RefusedOrStoppedRebuildsLeaveFileAndPassword) {
    // Connected: refused before anything is written.
    database_.Open();
    std::string errorText;
    EXPECT_EQ(testing::DatabaseErrorOf([&] { database_.ChangePassword(kNew, 1, errorText); }),
              "Cannot perform this operation on an open database");
    database_.Close();
    EXPECT_TRUE(FileUnchanged());

    // A progress handler that stops at its second report, for either rebuild.
    int reports = 0;
    auto stop = [&](TComponent*, std::int32_t, bool& go) { go = ++reports < 2; };
    database_.OnChangePasswordProgress = stop;
    database_.ChangePassword(kNew, 1, errorText);
    EXPECT_EQ(errorText, "Terminated by User.\r\n");
    database_.OnRepairProgress = stop;
    reports = 0;
    std::string log;
    database_.RepairDatabase(log);
    EXPECT_EQ(log, "Terminated by User.\r\n");
    EXPECT_EQ(database_.Password, kOld);
    EXPECT_TRUE(FileUnchanged());
    EXPECT_FALSE(TargetLeft());

    // A target that cannot be made: raised as 30449 by a password change, logged by a
    // repair; the file stays either way.
    database_.OnChangePasswordProgress = nullptr;
    database_.OnRepairProgress = nullptr;
    ASSERT_EQ(mkdir((file_ + ".tmp").c_str(), 0700), 0);
    try {
        database_.ChangePassword(kNew, 1, errorText);
        ADD_FAILURE() << "no error raised";
    } catch (const EZEMException& e) {
        EXPECT_EQ(e.NativeError(), 30449);
        EXPECT_EQ(errorText.rfind("Create database error: '", 0), 0u) << errorText;
    }
    database_.RepairDatabase(log);
    EXPECT_EQ(log.rfind("Create database error: '", 0), 0u) << log;
    rmdir((file_ + ".tmp").c_str());
    EXPECT_EQ(database_.Password, kOld);
    EXPECT_TRUE(FileUnchanged());
    EXPECT_TRUE(FreshProcessSees([&] { return DumpWith(file_, kOld); }, before_));
}

// Fails the rename of the replace; every other file operation runs.
FileFault FailRename(FileOperation operation, std::int64_t) {
    return operation == FileOperation::Rename ? FileFault{EIO, -1} : FileFault{};
}

TEST_F(DatabaseRebuildTest, AFailedReplaceKeepsFileAndPasswordAndRemovesTheTarget) {
    SetFileFaultHook(&FailRename);
    std::string errorText;
    const std::string message =
        testing::DatabaseErrorOf([&] { database_.ChangePassword(kNew, 1, errorText); });
    SetFileFaultHook(nullptr);
    EXPECT_EQ(message.rfind("Cannot replace database file '" + file_ + "'", 0), 0u) << message;
    EXPECT_EQ(database_.Password, kOld);
    EXPECT_TRUE(FileUnchanged());
    EXPECT_FALSE(TargetLeft());
    database_.Open();
    EXPECT_EQ(Dump(database_), before_);
}

// Ends the process at the armed file operation (every mutating one counts).
FileFault ExitAtArmedOperation(FileOperation operation, std::int64_t) {
    if (operation != FileOperation::Stat) test::FaultInjector::Next();
    return {};
}

// The password change of the file in a child ended at its file operation nth (none when
// nth is beyond them): whether it completed.
bool ChangePasswordKilledAt(const std::string& file, std::int64_t nth) {
    const int status = test::RunInChild([&] {
        TZEMDatabase database;
        Configure(database, "child", file, kOld);
        test::FaultInjector::Arm(nth, test::FaultAction::Exit);
        SetFileFaultHook(&ExitAtArmedOperation);
        std::string errorText;
        database.ChangePassword(kNew, 1, errorText);
        return errorText.empty() ? 0 : 1;
    });
    EXPECT_TRUE(status == 0 || status == test::FaultInjector::kCrashed) << status;
    return status == 0;
}

TEST_F(DatabaseRebuildTest, AChildKilledAtAnyFileOperationLeavesOldOrNewFileWithEveryRow) {
    // The operations of one password change, counted here and then undone.
    std::int64_t operations = 0;
    {
        TZEMDatabase counted;
        Configure(counted, "counted", file_, kOld);
        test::FaultInjector::Arm(std::numeric_limits<std::int64_t>::max(), test::FaultAction::Exit);
        SetFileFaultHook(&ExitAtArmedOperation);
        std::string errorText;
        counted.ChangePassword(kNew, 1, errorText);
        operations = test::FaultInjector::Count();
        SetFileFaultHook(nullptr);
        test::FaultInjector::Disarm();
    }
    ASSERT_GT(operations, 30);
    // Every operation of the replace at the end (closing, trimming and syncing the copy,
    // the rename, the folder's sync), a sample of the copy's before it. A killed child's
    // leftovers would add operations to the next one: they go (another test meets them).
    constexpr std::int64_t kReplaceTail = 30, kCopyStride = 97;
    int killedAfterReplace = 0;
    for (std::int64_t nth = 1; nth <= operations + 1; ++nth) {
        if (nth <= operations - kReplaceTail && nth % kCopyStride != 1) continue;
        SCOPED_TRACE(::testing::Message() << "killed at file operation " << nth);
        test::WriteFileBytes(file_, bytes_);
        for (const char* leftover : {".tmp", ".tmp-journal"})
            std::remove((file_ + leftover).c_str());
        EXPECT_EQ(ChangePasswordKilledAt(file_, nth), nth > operations);
        const std::string withOld = DumpWith(file_, kOld);
        if (withOld == "error 30445") {
            ++killedAfterReplace;
            ASSERT_EQ(DumpWith(file_, kNew), before_);
        } else {
            ASSERT_EQ(withOld, before_);
        }
    }
    // Killed at the folder's sync, or not at all.
    EXPECT_EQ(killedAfterReplace, 2);
}

// The rename of a replace, reached: the intruder is let go and its answer awaited.
struct ReplaceRace {
    static inline const test::ForkedChild* intruder = nullptr;
    static inline char answer = 0;
    static FileFault AtRename(FileOperation operation, std::int64_t) {
        if (operation == FileOperation::Rename && intruder != nullptr && answer == 0) {
            intruder->Send('g');
            answer = intruder->Receive();
        }
        return {};
    }
};

// Opens the file and adds row `key` to A: 'W' once it is committed, 'R' when the open was
// refused as locked, 'E' on any other error.
char Intrude(const std::string& file, const std::string& password, const char* key = "999") {
    try {
        TZEMDatabase database;
        Configure(database, "intruder", file, password);
        database.Open();
        TZEMTable table;
        table.SetDatabaseName("intruder");
        table.SetTableName("A");
        table.Open();
        table.Append();
        table.Fields(0).SetAsString(key);
        table.Fields(1).SetAsString("intruder");
        table.Post();
        table.Close();
        database.Close();
        return 'W';
    } catch (const EZEMException& e) {
        return e.NativeError() == 20230 ? 'R' : 'E';
    } catch (const std::exception&) {
        return 'E';
    }
}

TEST_F(DatabaseRebuildTest, AnOpenBetweenCloseAndReplaceIsRefusedAndNothingIsLost) {
    for (const bool repair : {true, false}) {
        SCOPED_TRACE(repair ? "repair" : "password change");
        test::WriteFileBytes(file_, bytes_);
        database_.Password = kOld;
        const std::string password = repair ? kOld : kNew;
        // Refused with short waits; then, with the waits of production, let in once the
        // replace is done, writing to the file that replaced the old one.
        test::ForkedChild intruder([&](const test::ChildChannel& channel) {
            if (channel.Receive() != 'g') return 1;
            {
                test::ShortLockWaits shortWaits;
                channel.Send(Intrude(file_, kOld));
            }
            channel.Send(Intrude(file_, kOld, "998"));
            return 0;
        });
        ReplaceRace::intruder = &intruder;
        ReplaceRace::answer = 0;
        SetFileFaultHook(&ReplaceRace::AtRename);
        std::string text;
        if (repair) {
            database_.RepairDatabase(text);
        } else {
            database_.ChangePassword(kNew, 1, text);
        }
        SetFileFaultHook(nullptr);
        ReplaceRace::intruder = nullptr;
        EXPECT_EQ(text, "");
        const char waited = intruder.Receive();
        EXPECT_EQ(intruder.Wait(), 0);
        // After a password change the old password no longer opens the file.
        EXPECT_EQ(waited, repair ? 'W' : 'E');
        EXPECT_EQ(DumpWith(file_, password).find("998|intruder|") != std::string::npos,
                  waited == 'W')
            << "a write that waited for the replace was lost";
        EXPECT_EQ(ReplaceRace::answer, 'R') << "the old file was open to another process";
        const bool kept = DumpWith(file_, password).find("999|intruder|") != std::string::npos;
        EXPECT_EQ(kept, ReplaceRace::answer == 'W') << "a committed write was lost";
        // Once replaced, the file opens and takes writes again.
        EXPECT_EQ(Intrude(file_, password), 'W');
        EXPECT_NE(DumpWith(file_, password).find("999|intruder|"), std::string::npos);
    }
}

class RecordingDialogs : public TZEMDatabaseDialogs {
  public:
    struct Window : TZEMWaitWindow {
        RecordingDialogs& owner;
        explicit Window(RecordingDialogs& o) : owner(o) {}
        ~Window() override { owner.events.push_back("close"); }
        bool Progress(std::int32_t percent) override {
            owner.events.push_back(std::to_string(percent));
            return true;
        }
    };
    std::unique_ptr<TZEMWaitWindow> ShowWait(const std::string& text) override {
        events.push_back(text);
        return std::make_unique<Window>(*this);
    }
    bool AskRepair(TZEMDatabase&) override {
        events.push_back("repair?");
        return true;
    }
    void ShowRepairLog(TZEMDatabase&, const std::string& log) override {
        events.push_back("log: " + log);
    }
    std::vector<std::string> events;
};

// The dialogs registered while the object lives.
class Registered {
  public:
    explicit Registered(TZEMDatabaseDialogs& dialogs) { SetDatabaseDialogs(&dialogs); }
    ~Registered() { SetDatabaseDialogs(nullptr); }
    Registered(const Registered&) = delete;
    Registered& operator=(const Registered&) = delete;
};

TEST_F(DatabaseRebuildTest, WaitWindowOfARebuildWithoutHandlersUnlessSilent) {
    RecordingDialogs dialogs;
    const Registered registered(dialogs);
    std::string errorText;
    database_.ChangePassword(kNew, 1, errorText);
    EXPECT_TRUE(dialogs.events.empty());
    database_.SilentMode = false;
    database_.ChangePassword(kOld, 1, errorText);
    ASSERT_GE(dialogs.events.size(), 4u);
    EXPECT_EQ(dialogs.events.front(), "Changing Database Password...");
    EXPECT_EQ(dialogs.events[dialogs.events.size() - 2], "100");
    EXPECT_EQ(dialogs.events.back(), "close");
    EXPECT_EQ(DumpWith(file_, kOld), before_);
}

// The file offsets of the pages of a type by their owner: the pages of a 4096-byte page
// file start after the 380-byte main header, each with its 40-byte header.
std::map<std::int32_t, std::vector<std::size_t>> PagesOfType(const std::string& bytes,
                                                             std::uint16_t type) {
    constexpr std::size_t kFirstPage = 380, kPageSize = 4096;
    std::map<std::int32_t, std::vector<std::size_t>> byOwner;
    for (std::size_t at = kFirstPage; at + kPageSize <= bytes.size(); at += kPageSize) {
        if (bytes.compare(at, 4, "ZEMP") != 0) continue;
        if (LoadLE<std::uint16_t>(bytes.data() + at + 8) != type) continue;
        byOwner[LoadLE<std::int32_t>(bytes.data() + at + 22)].push_back(at);
    }
    return byOwner;
}

// The record pages of the table that has most of them.
std::vector<std::size_t> RecordPagesOfTheLargestTable(const std::string& bytes) {
    const auto byOwner = PagesOfType(bytes, ptTableRecord);
    std::vector<std::size_t> largest;
    for (const auto& [owner, pages] : byOwner) {
        if (pages.size() > largest.size()) largest = pages;
    }
    return largest;
}

TEST_F(DatabaseRebuildTest, RepairOfADamagedCopyFromOpeningKeepsTheReadableRowsAndLogsTheRest) {
    // B grows to many record pages; one in its middle is damaged, and the header says the
    // file was not closed cleanly.
    database_.Open();
    {
        TZEMTable b;
        b.SetDatabaseName("db");
        b.SetTableName("B");
        b.Open();
        for (int r = 0; r < 600; ++r) {
            b.Append();
            b.Fields(0).SetAsInteger(1000 + r);
            b.Fields(1).SetAsString(std::string(150, 'b'));
            b.Post();
        }
    }
    database_.Close();
    std::string damaged = test::ReadFileBytes(file_);
    const std::vector<std::size_t> pages = RecordPagesOfTheLargestTable(damaged);
    ASSERT_GE(pages.size(), 10u);
    // A body byte of an enciphered page: its check sum no longer matches.
    damaged[pages[pages.size() / 2] + 100] ^= 0x5A;
    damaged[42] = 1;
    test::WriteFileBytes(file_, damaged);

    RecordingDialogs dialogs;
    const Registered registered(dialogs);
    database_.SilentMode = false;
    database_.Open();
    ASSERT_GE(dialogs.events.size(), 4u);
    EXPECT_EQ(dialogs.events[0], "repair?");
    EXPECT_EQ(dialogs.events[1], "Repairing Database...");
    EXPECT_NE(dialogs.events.back().find("Problem occured while copying table 'B': 'Decrypt page "
                                         "error. Check CRC failed."),
              std::string::npos)
        << dialogs.events.back();
    EXPECT_FALSE(TargetLeft());

    const std::string after = Dump(database_);
    // A and C whole; B with the rows read before the damaged page.
    const auto tableOf = [](const std::string& dump, const std::string& name) {
        const std::size_t from = dump.find(name + ":");
        return dump.substr(from, dump.find('\n', from) - from);
    };
    EXPECT_EQ(tableOf(after, "A"), tableOf(before_, "A"));
    EXPECT_EQ(tableOf(after, "C"), tableOf(before_, "C"));
    TZEMTable b;
    b.SetDatabaseName("db");
    b.SetTableName("B");
    b.Open();
    EXPECT_GT(b.RecordCount(), 40);
    EXPECT_LT(b.RecordCount(), 640);
    b.Close();
    database_.Close();
    // The repaired file is clean: it opens without a question.
    dialogs.events.clear();
    database_.Open();
    EXPECT_TRUE(dialogs.events.empty());
    EXPECT_EQ(Dump(database_), after);
}

TEST_F(DatabaseRebuildTest, ARepairOfAFileWhoseTableListCannotBeReadRaisesAndKeepsIt) {
    std::string damaged = bytes_;
    const auto lists = PagesOfType(damaged, ptTableList);
    ASSERT_FALSE(lists.empty());
    for (const auto& [owner, pages] : lists) {
        for (std::size_t at : pages) damaged[at + 100] ^= 0x5A;
    }
    test::WriteFileBytes(file_, damaged);
    std::string log;
    try {
        database_.RepairDatabase(log);
        ADD_FAILURE() << "nothing raised; log: " << log;
    } catch (const EZEMException& e) {
        EXPECT_EQ(e.NativeError(), 30446) << e.what();
    }
    EXPECT_EQ(test::ReadFileBytes(file_), damaged);
    EXPECT_FALSE(TargetLeft());
}

}  // namespace
}  // namespace orlo::engine
