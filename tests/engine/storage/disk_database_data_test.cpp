// The disk database object on real files: creation with its system files, sessions of
// one process joining and leaving with and without open transactions, session slots in
// both modes, commit and its commit locks, the table list, and the file shared with a
// second process (exclusive refused, single-user second opener read-only and seeing the
// first one's committed changes, multi-user refused by a single-user holder).
#include "engine/storage/tables/disk_database_data.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/page_types.h"
#include "engine/storage/metadata/active_sessions_file.h"
#include "engine/storage/metadata/system_directory.h"
#include "engine/storage/records/base_session.h"
#include "engine/storage/tables/database_table_lock_manager.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/forked_child.h"
#include "tests/support/short_lock_waits.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine::testing {
namespace {

// Disk tables are not needed here; the object is otherwise the real one.
class DiskDatabase : public TZEMDiskDatabaseData {
  public:
    using TZEMDiskDatabaseData::TZEMDiskDatabaseData;
    TZEMTableData* CreateTableData(TZEMCursor*) override { return nullptr; }
};

// Hands the rollback on to the database under this session's slot. No test calls Rollback on it
// directly, so `rollbacks` counts only the calls the database itself makes while disconnecting a
// session.
class Session : public TZEMBaseSession {
  public:
    explicit Session(TZEMDatabaseData* database, bool multiUser = false) : database_(database) {
        MultiUser = multiUser;
    }
    void Rollback() override {
        database_->Rollback(SessionID);
        // Cleared only after the database call returns; if that call throws, the session still
        // counts as being inside its transaction and the rollback is not counted.
        InTransaction = false;
        ++rollbacks;
    }
    int rollbacks = 0;

  private:
    TZEMDatabaseData* database_;
};

class DiskDatabaseData : public ::testing::Test {
  protected:
    test::ShortLockWaits shortWaits;
    // Each test starts from a freshly created file. The creator object is gone when this body
    // ends, so what a test reads back later has come through the file and not from shared memory.
    DiskDatabaseData() {
        DiskDatabase creator(name);
        creator.MaxConnections = 8;
        creator.CreateDatabase();
    }
    // A test that ends early, by a failed ASSERT or an exception, may leave its fault hook set; it
    // is removed here so that the next test does not inherit failing file calls.
    ~DiskDatabaseData() override { SetFileFaultHook(nullptr); }

    // A page of the session's own, not yet committed.
    static void Touch(TZEMDatabaseData& database, std::int32_t sessionId) {
        TZEMPage* page = database.PageManager->AddNewPage(sessionId, ptTableMetaData);
        // Releasing ends the use of the page, not the change: SessionHasChanges stays true for the
        // session until a rollback or a commit.
        database.PageManager->ReleasePage(page);
    }

    test::TempFolder folder;
    // Built from `folder`, so it has to stay declared after it: members are initialised in order
    // of declaration.
    const std::string name = folder.File("orlosrv.zdb");
};

TEST_F(DiskDatabaseData, CreatedFileHoldsTheSystemFilesAndOpensOnFirstConnect) {
    // 380 + 6 * 4096 = 24956 bytes: six pages of the size checked below, plus 380 bytes outside
    // them.
    EXPECT_EQ(std::filesystem::file_size(name), 380u + 6u * 4096u);
    DiskDatabase database(name);
    EXPECT_FALSE(database.IsOpen());
    Session session(&database);
    database.ConnectSession(&session);
    ASSERT_TRUE(database.IsOpen());
    // This object was given nothing but a file name; the 8 was set on the fixture's creator before
    // CreateDatabase.
    EXPECT_EQ(database.MaxConnections, 8);
    EXPECT_EQ(database.PageSize, 4096);
    EXPECT_EQ(database.PageCountInExtent, 8);
    const auto& entries = database.SystemDirectory->Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Kind, TZEMSystemDirectory::kSessionsFile);
    EXPECT_EQ(entries[0].FirstPage, 3);
    EXPECT_EQ(entries[1].Kind, TZEMSystemDirectory::kTableListFile);
    EXPECT_EQ(entries[1].FirstPage, 4);
    EXPECT_EQ(database.GetNextObjectID(), 1);
    EXPECT_EQ(database.GetNextObjectID(), 2);
    // The refusal must leave the open database usable, since the calls below go on with the same
    // connection.
    EXPECT_ENGINE_ERROR(20092, database.CreateDatabase());
    database.SetIgnorePageOwner(true);
    EXPECT_TRUE(database.GetIgnorePageOwner());
    database.DisconnectSession(&session);
    EXPECT_FALSE(database.GetIgnorePageOwner()) << "the flag lives with the open file";
    EXPECT_FALSE(database.IsOpen()) << "the last session closes the file";
    // Ids 1 and 2 were handed out before the close and no Commit was called in between, yet the
    // reopened file must go on with 3 and not start again at 1.
    database.ConnectSession(&session);
    EXPECT_EQ(database.GetNextObjectID(), 3) << "object ids are kept in the file";
    database.DisconnectSession(&session);

    DiskDatabase oversized(folder.File("oversized.zdb"));
    oversized.PageSize = 65536 + 4096;  // would be 4096 if cut to 16 bits
    EXPECT_THROW(oversized.CreateDatabase(), EZEMException);
    // A refused page size must leave no file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(folder.File("oversized.zdb")));
}

TEST_F(DiskDatabaseData, SessionSlotsInBothModes) {
    DiskDatabase single(name);
    Session a(&single), b(&single), shared(&single, true);
    single.ConnectSession(&a);
    single.ConnectSession(&b);
    // Single-user sessions of one object share slot 0, unlike the multi-user sessions below, which
    // get 0 and 1.
    EXPECT_EQ(a.SessionID, 0);
    EXPECT_EQ(b.SessionID, 0);
    EXPECT_TRUE(single.SingleUserClaim);
    EXPECT_FALSE(single.ReadOnly);
    // The modes cannot be mixed in one object. The refused session never joined, so it is not
    // disconnected, and b still counts as the last one to leave.
    EXPECT_ENGINE_ERROR(20235, single.ConnectSession(&shared));
    single.DisconnectSession(&a);
    EXPECT_TRUE(single.SingleUserClaim) << "the claim stays while a session is left";
    single.DisconnectSession(&b);
    EXPECT_FALSE(single.SingleUserClaim) << "the last single-user session clears the claim";

    DiskDatabase multi(name);
    Session m0(&multi, true), m1(&multi, true), m2(&multi, true);
    multi.ConnectSession(&m0);
    multi.ConnectSession(&m1);
    EXPECT_EQ(m0.SessionID, 0);
    EXPECT_EQ(m1.SessionID, 1);
    // Slot 0 becomes free while slot 1 is still held, so m2 must get 0 and not the next unused
    // number, 2.
    multi.DisconnectSession(&m0);
    multi.ConnectSession(&m2);
    EXPECT_EQ(m2.SessionID, 0) << "a freed slot is given again";
    multi.DisconnectSession(&m1);
    multi.DisconnectSession(&m2);
}

TEST_F(DiskDatabaseData, ASessionLeavingInsideATransactionIsRolledBackFirst) {
    DiskDatabase database(name);
    Session a(&database, true), b(&database, true), c(&database, true);
    database.ConnectSession(&a);
    database.ConnectSession(&b);
    Touch(database, a.SessionID);
    // This flag, not the pending page, makes the disconnect roll back; b below leaves with a
    // changed page but without the flag.
    a.InTransaction = true;
    database.DisconnectSession(&a);
    EXPECT_EQ(a.rollbacks, 1) << "rolled back although another session stays";
    EXPECT_FALSE(database.PageManager->SessionHasChanges(0));
    // c takes over the slot a had. Had a's page stayed pending under slot 0, c's commit would
    // write the change of a session that had already left.
    database.ConnectSession(&c);
    EXPECT_EQ(c.SessionID, 0);
    database.Commit(c.SessionID, false);  // nothing of the old session's to commit

    Touch(database, b.SessionID);
    database.DisconnectSession(&b);  // outside a transaction: nothing is rolled back
    EXPECT_EQ(b.rollbacks, 0);
    EXPECT_TRUE(database.PageManager->SessionHasChanges(1));
    // b's page is still pending under slot 1 after b has gone, so the test drops it by hand while
    // c keeps the file open.
    database.Rollback(1);

    Touch(database, c.SessionID);
    c.InTransaction = true;
    // The last session leaves here, so the rollback has to run before the file closes:
    // Session::Rollback calls back into the database.
    database.DisconnectSession(&c);
    EXPECT_EQ(c.rollbacks, 1);
    EXPECT_FALSE(database.IsOpen());
}

TEST_F(DiskDatabaseData, CommitLocksAreGivenBackWhenTheCommitFails) {
    DiskDatabase database(name);
    Session session(&database, true);
    database.ConnectSession(&session);
    Touch(database, session.SessionID);
    // Set only after connecting and touching a page, so that the commit is the first to meet it.
    // Stat calls pass; every other file operation fails with EIO.
    SetFileFaultHook([](FileOperation operation, std::int64_t) {
        return operation == FileOperation::Stat ? FileFault{} : FileFault{EIO, -1};
    });
    EXPECT_THROW(database.Commit(session.SessionID, true), EZEMException);
    // Removed before the rollback and the disconnect, so that both work on a file that answers
    // again.
    SetFileFaultHook(nullptr);
    EXPECT_FALSE(database.TableLockManager->HoldsCommitLocks(session.SessionID));
    // The session is not in a transaction, so disconnecting would not roll anything back; the
    // uncommitted page is dropped explicitly.
    database.Rollback(session.SessionID);
    database.DisconnectSession(&session);
}

TEST_F(DiskDatabaseData, FailedFirstOpenLeavesTheObjectClosed) {
    const std::string secret = folder.File("secret.zdb");
    {
        DiskDatabase creator(secret);
        creator.Password = {"right", 1};
        creator.CreateDatabase();
    }
    DiskDatabase database(secret);
    database.Password = {"wrong", 1};
    Session session(&database);
    EXPECT_ENGINE_ERROR(30445, database.ConnectSession(&session));
    EXPECT_FALSE(database.IsOpen());
    // The failed session must not stay registered, because the same Session object connects again
    // below with the right password.
    EXPECT_TRUE(database.Sessions.empty());
    // The file was created with algorithm 1; a 0 given with the right password must still open it,
    // and GetPassword then reports 1.
    database.Password = {"right", 0};
    database.ConnectSession(&session);
    EXPECT_TRUE(database.IsEncrypted());
    EXPECT_EQ(database.GetPassword().Algorithm, 1) << "the file's algorithm wins";
    database.DisconnectSession(&session);
}

TEST_F(DiskDatabaseData, TableListChangesAreSaved) {
    DiskDatabase database(name);
    Session session(&database);
    EXPECT_ENGINE_ERROR(20212, database.AddTable(1, "A", 10, 11, 12));
    // The lambda turns the declarations and the call into one expression for the macro. The four
    // numbers stay unset and are never read, as the call is expected to throw.
    EXPECT_ENGINE_ERROR(20129, [&] {
        std::int32_t id, m, u, l;
        database.GetTableInfo("A", id, m, u, l);
    }());
    database.ConnectSession(&session);
    database.LockTables();
    database.AddTable(7, "Computer", 10, 11, 12);
    database.AddTable(8, "Bill", 20, 21, 22);
    // Names are matched without regard to case: "COMPUTER" finds "Computer" here, and "STATION"
    // and "station" find "Station" below.
    database.RenameTable("COMPUTER", "Station");
    database.DeleteTable("Bill");
    database.UnlockTables();
    // Changes to the table list are committed under the internal session, not under the slot of
    // the connected one.
    database.Commit(TZEMPageManager::kInternalSession, false);
    database.DisconnectSession(&session);

    database.ConnectSession(&session);
    std::vector<std::string> names;
    database.GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"Station"});
    EXPECT_TRUE(database.TableExists("STATION"));
    std::int32_t id = 0, metadata = 0, mostUpdated = 0, locks = 0;
    database.GetTableInfo("station", id, metadata, mostUpdated, locks);
    // The rename changes only the name: the entry keeps id 7 and the numbers 10, 11 and 12 it was
    // added with.
    EXPECT_EQ(id, 7);
    EXPECT_EQ(metadata, 10);
    EXPECT_EQ(mostUpdated, 11);
    EXPECT_EQ(locks, 12);
    database.DisconnectSession(&session);
}

// Steps of the two-process tests, sent over the child channel.
constexpr char kReady = 'r', kGo = 'g', kDone = 'd';

TEST_F(DiskDatabaseData, SecondProcessIsRefusedOrReadOnlyByTheFirstOnesMode) {
    struct Case {
        const char* what;
        bool firstExclusive;
        bool secondMultiUser;
        int expected;  // child's exit: 0 read-only open, 1 refused, 2 refused with 20094
    } cases[] = {
        {"exclusive first opener refuses the second", true, false, 1},
        {"single-user second opener works read-only", false, false, 0},
        {"multi-user second opener meets the claim", false, true, 2},
    };
    for (const auto& c : cases) {
        DiskDatabase first(name);
        Session holder(&first);
        // Must be set before ConnectSession, which opens the file in the mode the session asks
        // for.
        holder.Exclusive = c.firstExclusive;
        first.ConnectSession(&holder);
        const std::string file = name;
        const bool multiUser = c.secondMultiUser;
        const int code = test::RunInChild([file, multiUser] {
            DiskDatabase second(file);
            Session session(&second, multiUser);
            try {
                second.ConnectSession(&session);
            } catch (const EZEMException& e) {
                // A connect that fails after opening the file leaves it closed.
                return e.NativeError() == 20094 && !second.IsOpen() ? 2 : 1;
            }
            const bool readOnly = second.ReadOnly && session.SessionID == 0;
            second.DisconnectSession(&session);
            // 3 matches no expected code: the connect succeeded, but the database was writable or
            // the slot was not 0.
            return readOnly ? 0 : 3;
        });
        EXPECT_EQ(code, c.expected) << c.what;
        // The holder stays connected until the child has ended, then lets go of the file so that
        // the next case starts without a claim.
        first.DisconnectSession(&holder);
    }
}

TEST_F(DiskDatabaseData, ReadOnlySecondProcessSeesTheWritersCommits) {
    DiskDatabase writer(name);
    Session session(&writer);
    writer.ConnectSession(&session);
    const std::string file = name;
    // Exit codes tell the failures apart: 10 opened writable, 11 a wrong message, 12 a wrong table
    // list, 0 success.
    test::ForkedChild reader([file](const test::ChildChannel& channel) {
        DiskDatabase database(file);
        Session own(&database);
        database.ConnectSession(&own);
        if (!database.ReadOnly) return 10;
        std::vector<std::string> before;
        database.GetTableNames(before);  // caches the list's pages
        channel.Send(kReady);
        if (channel.Receive() != kGo) return 11;
        std::vector<std::string> after;
        // Read over the same connection as before: a reader that trusted its cached pages would
        // still see an empty list and exit with 12.
        database.GetTableNames(after);
        database.DisconnectSession(&own);
        channel.Send(kDone);
        return before.empty() && after == std::vector<std::string>{"Bill"} ? 0 : 12;
    });
    // Waiting here makes sure the reader has read the empty list before the writer changes it;
    // otherwise nothing stale could be cached.
    ASSERT_EQ(reader.Receive(), kReady);
    writer.LockTables();
    writer.AddTable(5, "Bill", 1, 2, 3);
    writer.UnlockTables();
    writer.Commit(TZEMPageManager::kInternalSession, true);
    // Sent only after the commit has returned, so the reader's second look must find "Bill".
    reader.Send(kGo);
    EXPECT_EQ(reader.Receive(), kDone);
    EXPECT_EQ(reader.Wait(), 0);
    writer.DisconnectSession(&session);
}

}  // namespace
}  // namespace orlo::engine::testing
