// The local session on real files: the password scenarios against plain and encrypted
// files, already open or not; one database object per file (by the file, not by the
// spelling of its name) and per session name; the reserved "MEMORY" and "TEMP" names;
// database creation; the one level of explicit transaction; malformed files refused
// with a clear error and nothing left behind.
#include "engine/storage/session/local_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/tables/database_list.h"
#include "engine/storage/tables/disk_database_data.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/engine_error.h"
#include "tests/support/short_lock_waits.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

using test::RaisedEngineError;

// The size is read into the return value before the local lock object is destroyed, so the count
// is taken while the list lock is held.
std::size_t OpenDatabaseObjects() {
    TZEMDatabaseListLock list(DatabaseList());
    return list.Items().size();
}

// Leak check around each test of this fixture. Locals of a test body are destroyed before the
// fixture, so a session left connected by a test detaches in its own destructor first, and only
// then is the count compared with the baseline.
class LocalSession : public ::testing::Test {
  protected:
    test::ShortLockWaits shortWaits;
    // Taken here rather than assumed to be zero, so objects that other code already holds in the
    // process-wide list do not fail the comparison in the destructor.
    LocalSession() { baseline = OpenDatabaseObjects(); }
    ~LocalSession() override {
        EXPECT_EQ(OpenDatabaseObjects(), baseline) << "a database object was left behind";
    }

    static void Create(const std::string& file, const std::string& password = "") {
        testing::CreateDatabaseFile(file, password);
    }

    // Returns a configured session that is not yet connected, so each test chooses when to attach
    // and can catch the error. All sessions carry the same DatabaseName, which is not a reserved
    // one; which object they get therefore depends on the file and the session name.
    static std::unique_ptr<TZEMLocalSession> Session(const std::string& file,
                                                     const std::string& password = "",
                                                     const std::string& sessionName = "",
                                                     bool multiUser = false) {
        auto session = std::make_unique<TZEMLocalSession>();
        session->DatabaseName = "database";
        session->DatabaseFileName = file;
        session->GetPassword()->Password = password;
        session->MultiUser = multiUser;
        session->SessionName = sessionName;
        return session;
    }

    // Must stay declared before the two paths below, because members are initialised in
    // declaration order and both paths call folder.File.
    test::TempFolder folder;
    const std::string plain = folder.File("plain.zdb");
    const std::string encrypted = folder.File("secret.zdb");
    std::size_t baseline = 0;
};

TEST_F(LocalSession, PasswordScenarios) {
    Create(plain);
    Create(encrypted, "Key-1");
    struct Case {
        const char* what;
        bool encryptedFile;
        bool alreadyOpen;  // a first session with the right password is attached
        const char* password;
        std::int32_t code;  // 0: connects
    };
    // The wrong password differs from the right one only in the case of its first letter, so the
    // comparison has to be case-sensitive. The refusal code depends on who finds the mismatch:
    // 30445 when the file is being opened for the first time, 20298 when an object for it is
    // already attached. Plain files accept any password.
    const Case cases[] = {
        {"encrypted, same password, first open", true, false, "Key-1", 0},
        {"encrypted, other password, first open", true, false, "key-1", 30445},
        {"encrypted, empty password, first open", true, false, "", 30445},
        {"encrypted, same password, already open", true, true, "Key-1", 0},
        {"encrypted, other password, already open", true, true, "key-1", 20298},
        {"encrypted, empty password, already open", true, true, "", 20298},
        {"plain, any password, first open", false, false, "whatever", 0},
        {"plain, empty password, first open", false, false, "", 0},
        {"plain, any password, already open", false, true, "whatever", 0},
        {"plain, empty password, already open", false, true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& file = c.encryptedFile ? encrypted : plain;
        // The password the first session attaches with: the real one for the encrypted file, empty
        // for the plain one.
        const std::string right = c.encryptedFile ? "Key-1" : "";
        std::unique_ptr<TZEMLocalSession> first;
        if (c.alreadyOpen) {
            first = Session(file, right);
            first->SetConnected(true);
        }
        // Counted after the first session has attached, so in the already-open cases it includes
        // that session's object. A refused attach has to come back to this number, not to the
        // fixture's baseline.
        const std::size_t before = OpenDatabaseObjects();
        auto session = Session(file, c.password);
        // For a plain file the password read back shows whose record won. With "whatever" on first
        // open the session keeps "whatever"; when a first session opened the file with an empty
        // password, "whatever" is replaced by the empty one.
        if (c.code == 0) {
            session->SetConnected(true);
            EXPECT_TRUE(session->GetConnected());
            // The object's record is copied back: the first opener's for an open file.
            EXPECT_EQ(session->GetPassword()->Password,
                      c.encryptedFile || c.alreadyOpen ? right : c.password);
            if (first) {
                EXPECT_EQ(session->DatabaseData, first->DatabaseData);
            }
            session->SetConnected(false);
        } else {
            EXPECT_EQ(RaisedEngineError([&] { session->SetConnected(true); }).NativeError(),
                      c.code);
            EXPECT_FALSE(session->GetConnected());
            EXPECT_EQ(session->DatabaseData, nullptr);
            EXPECT_EQ(OpenDatabaseObjects(), before) << "the failed attach left an object";
            if (first) {
                // The refused session must not stay counted on the shared object, or the object
                // would outlive the detach of its last real user.
                EXPECT_EQ(first->DatabaseData->SessionCount(), 1);
            }
        }
        EXPECT_FALSE(session->GetConnected());
        // Each case has to end with its file closed; otherwise a later "first open" case on the
        // same file would run as an already-open one and expect the wrong code.
        if (first) first->SetConnected(false);
    }
}

TEST_F(LocalSession, OneObjectPerFileWhateverTheSpellingAndPerSessionName) {
    Create(plain);
    const std::string other = folder.File("PLAIN.zdb");  // another file on Linux
    Create(other);
    std::filesystem::create_symlink(plain, folder.File("link.zdb"));
    auto a = Session(plain);
    // Only stores the string. The path goes through "sub", which does not exist yet; it is created
    // below, before any session connects, because the system cannot resolve "sub/.." through a
    // missing directory.
    auto b = Session(folder.Path() + "/./sub/../plain.zdb");
    auto c = Session(folder.File("link.zdb"));
    auto d = Session(other);
    std::filesystem::create_directory(folder.File("sub"));
    // Connected in this order, a creates the object for the plain file, b and c must find it, and
    // d adds a second one for the other file.
    for (auto* session : {a.get(), b.get(), c.get(), d.get()}) session->SetConnected(true);
    EXPECT_EQ(a->DatabaseData, b->DatabaseData);
    EXPECT_EQ(a->DatabaseData, c->DatabaseData);
    EXPECT_NE(a->DatabaseData, d->DatabaseData);
    // Single-user sessions of one file share session id 0.
    EXPECT_EQ(a->SessionID, 0);
    EXPECT_EQ(c->SessionID, 0);
    // Four sessions, two files, two objects.
    EXPECT_EQ(OpenDatabaseObjects(), baseline + 2);
    // The object stays while one session uses it; every detach clears the reference.
    a->SetConnected(false);
    b->SetConnected(false);
    EXPECT_EQ(a->DatabaseData, nullptr);
    // Two of the three sessions on the plain file have gone, but c still holds its object, so the
    // count does not drop yet.
    EXPECT_EQ(OpenDatabaseObjects(), baseline + 2);
    EXPECT_EQ(c->DatabaseData->SessionCount(), 1);
    c->SetConnected(false);
    EXPECT_EQ(OpenDatabaseObjects(), baseline + 1);
    // Nothing is checked after this in the body; the fixture's destructor verifies that d's object
    // went too.
    d.reset();  // the destructor detaches
}

TEST_F(LocalSession, MultiUserSessionNamesHaveObjectsAndSlotsOfTheirOwn) {
    Create(plain);
    auto a = Session(plain, "", "alpha", true);
    auto b = Session(plain, "", "ALPHA", true);
    auto c = Session(plain, "", "beta", true);
    a->SetConnected(true);
    b->SetConnected(true);
    c->SetConnected(true);
    EXPECT_EQ(a->DatabaseData, b->DatabaseData);  // session names compared upper-cased
    EXPECT_NE(a->DatabaseData, c->DatabaseData);
    // Sessions sharing one object need different ids, and so do a and c, which have separate
    // objects but work on the same file.
    EXPECT_NE(a->SessionID, b->SessionID);
    EXPECT_NE(a->SessionID, c->SessionID);
    EXPECT_TRUE(c->MultiUser);
    // One object cannot mix the modes.
    auto single = Session(plain, "", "alpha", false);
    // The name "alpha" leads to the object that a and b hold open in multi-user mode, so the
    // single-user attach is refused with 20235 instead of joining it or opening another.
    EXPECT_EQ(RaisedEngineError([&] { single->SetConnected(true); }).NativeError(), 20235);
    EXPECT_FALSE(single->GetConnected());
}

// A global object of the engine, standing in for the "MEMORY" and "TEMP" databases.
class GlobalDatabase : public TZEMDatabaseData {
  public:
    // The name is what the session's lookup matches, so it has to be set before the object is
    // added to the list.
    explicit GlobalDatabase(const char* name) { DatabaseName = name; }
    // No table is opened on these objects in the tests, so there is no table data to build.
    TZEMTableData* CreateTableData(TZEMCursor*) override { return nullptr; }
    // Increments first, so the first id handed out is 1.
    std::int32_t GetNextObjectID() override { return ++next_; }

  private:
    std::int32_t next_ = 0;
};

TEST_F(LocalSession, ReservedNamesFindTheGlobalObjectsAndOnlyInCapitals) {
    GlobalDatabase memory("MEMORY");
    GlobalDatabase temp("TEMP");
    // The list now refers to objects on this test's stack. They count as open objects until they
    // are removed at the end.
    DatabaseList().Add(&memory);
    DatabaseList().Add(&temp);
    {
        TZEMLocalSession session;
        session.DatabaseName = "MEMORY";
        session.SetConnected(true);
        EXPECT_EQ(session.DatabaseData, &memory);
        EXPECT_EQ(session.SessionID, 0);
        EXPECT_FALSE(session.GetIgnorePageOwner());
        session.SetConnected(false);
        EXPECT_EQ(session.DatabaseData, nullptr);
        EXPECT_TRUE(DatabaseList().Contains(&memory));  // sessions never free it
        // The same session object is reused for a second database, which works because it has been
        // detached in between.
        session.DatabaseName = "TEMP";
        session.SetConnected(true);
        EXPECT_EQ(session.DatabaseData, &temp);
        session.SetConnected(false);
    }
    {
        // Lower case takes the file path: no such file, a clear error, nothing kept.
        TZEMLocalSession session;
        session.DatabaseName = "memory";
        session.DatabaseFileName = folder.File("memory");
        EXPECT_NE(RaisedEngineError([&] { session.SetConnected(true); }).NativeError(), 0);
        EXPECT_FALSE(session.GetConnected());
    }
    // Both must leave the list before the test returns: the list would otherwise keep pointers to
    // destroyed locals, and the fixture would count two objects too many.
    DatabaseList().Remove(&memory);
    DatabaseList().Remove(&temp);
}

TEST_F(LocalSession, TheOpeningSessionSetsThePageCacheSizeAndLaterOnesReadItBack) {
    Create(plain);
    auto first = Session(plain);
    first->PageCacheSize = 50;
    first->SetConnected(true);
    // The page manager is reached only through the disk-based type. The assertion that follows
    // stops the test before a failed cast is dereferenced.
    auto* disk = dynamic_cast<TZEMDiskDatabaseData*>(first->DatabaseData);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->DiskPageManager()->Capacity, 50);
    auto second = Session(plain);
    second->PageCacheSize = 4000;
    second->SetConnected(true);
    // The requested 4000 is overwritten on attach with the 50 that the first session set when it
    // opened the file.
    EXPECT_EQ(second->PageCacheSize, 50) << "the open file keeps its cache";
    second->SetConnected(false);
    // The last session leaves, so the object and its cache go, and the next open starts afresh
    // with the default size.
    first->SetConnected(false);
    auto byDefault = Session(plain);
    byDefault->SetConnected(true);
    disk = dynamic_cast<TZEMDiskDatabaseData*>(byDefault->DatabaseData);
    EXPECT_EQ(disk->DiskPageManager()->Capacity, TZEMPageManager::DefaultCacheSize(4096));
    byDefault->SetConnected(false);
}

TEST_F(LocalSession, CreateDatabaseRefusedWhileOpenAndTableNamesConnectForTheCall) {
    Create(plain);
    auto open = Session(plain);
    open->SetConnected(true);
    auto creator = Session(plain);
    EXPECT_EQ(RaisedEngineError([&] { creator->CreateDatabase(); }).NativeError(), 20092);
    EXPECT_FALSE(creator->GetConnected());
    open->SetConnected(false);

    auto lister = Session(plain);
    // Preloaded with an entry to show that the call clears the list: a new database has no tables,
    // so an untouched list would still hold "stale".
    std::vector<std::string> names{"stale"};
    lister->GetTableNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(lister->TableExists("CONFIG"));
    // Both calls above ran on a session that was never connected explicitly; they attach for their
    // own duration and detach again.
    EXPECT_FALSE(lister->GetConnected());
    EXPECT_EQ(OpenDatabaseObjects(), baseline);
}

TEST_F(LocalSession, OneLevelOfExplicitTransaction) {
    Create(plain);
    auto session = Session(plain);
    // Commit without a transaction gives 20229 even before the session is connected, the same code
    // as afterwards.
    EXPECT_EQ(RaisedEngineError([&] { session->Commit(false); }).NativeError(), 20229);
    session->SetConnected(true);
    EXPECT_EQ(RaisedEngineError([&] { session->Rollback(); }).NativeError(), 20229);
    session->StartTransaction();
    // A second start is accepted but does not nest. One commit ends the transaction: if levels
    // were counted, InTransaction would still be true after it and the next commit would succeed
    // instead of raising 20229.
    session->StartTransaction();
    session->Commit(true);
    EXPECT_FALSE(session->InTransaction);
    EXPECT_EQ(RaisedEngineError([&] { session->Commit(false); }).NativeError(), 20229);
    session->StartTransaction();
    session->Rollback();
    EXPECT_FALSE(session->InTransaction);
    // Leaving inside a transaction rolls it back and ends it.
    session->StartTransaction();
    session->SetConnected(false);
    EXPECT_FALSE(session->InTransaction);
    EXPECT_EQ(session->DatabaseData, nullptr);
}

// A cursor reads its table object until it closes; the object goes with the last
// session, so a session with an open cursor stays attached.
TEST_F(LocalSession, DetachIsRefusedWhileACursorOfTheSessionIsOpen) {
    Create(plain);
    auto owner = Session(plain);
    auto other = Session(plain);
    owner->SetConnected(true);
    other->SetConnected(true);
    testing::CursorDatabase::CreateTable(*owner, "Items");
    {
        testing::OpenCursor cursor(*owner, "Items");
        EXPECT_EQ(cursor.Insert(1, "one"), 0);
        // Another session of the same object has no cursor and may go.
        other->SetConnected(false);
        // Refused with 20299, and the refusal must change nothing: the session stays attached and
        // the cursor still reads its one row. Once the inner block has destroyed the cursor, the
        // same detach succeeds.
        EXPECT_EQ(RaisedEngineError([&] { owner->SetConnected(false); }).NativeError(), 20299);
        EXPECT_TRUE(owner->GetConnected());
        EXPECT_EQ(cursor.Scan().size(), 1u) << "the cursor still works";
    }
    owner->SetConnected(false);
    EXPECT_EQ(OpenDatabaseObjects(), baseline);
    // A session destroyed under an open cursor closes the cursor first.
    owner->SetConnected(true);
    {
        testing::OpenCursor cursor(*owner, "Items");
        // The cursor outlives its session here, so the session's destructor has to close it; the
        // cursor's own cleanup runs later, when the session no longer exists.
        owner.reset();
        EXPECT_FALSE(cursor.cursor.TableOpen);
    }
}

TEST_F(LocalSession, NamedObjectsByNameAndByNumber) {
    TZEMLocalSession session;
    // This test never connects the session; named objects belong to the session itself and need no
    // database.
    session.AddNamedObject(std::make_unique<TZEMSessionNamedObject>(-1, "Counter"));
    session.AddNamedObject(std::make_unique<TZEMSessionNamedObjectSequenceValue>(5, 10));
    auto* byName = session.FindNamedObject("COUNTER");
    ASSERT_NE(byName, nullptr);
    // Matches "Counter" regardless of case and replaces it, so the count stays at two and the
    // stored spelling becomes "counter". The object is looked up again below rather than through
    // byName, whose object has been replaced.
    session.AddNamedObject(std::make_unique<TZEMSessionNamedObject>(-1, "counter"));
    EXPECT_EQ(session.NamedObjects.size(), 2u);
    EXPECT_EQ(session.FindNamedObject("Counter")->Name, "counter");
    // The same number 5 replaces the earlier entry: the value read back is 11 instead of 10, and
    // no third object appears.
    session.AddNamedObject(std::make_unique<TZEMSessionNamedObjectSequenceValue>(5, 11));
    auto* value =
        dynamic_cast<TZEMSessionNamedObjectSequenceValue*>(session.FindNamedObjectByID(5));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->Value, 11);
    EXPECT_EQ(session.NamedObjects.size(), 2u);
}

TEST_F(LocalSession, MalformedFilesGiveAClearErrorAndLeaveNothing) {
    Create(plain);
    const auto size = std::filesystem::file_size(plain);
    std::vector<char> good(size);
    std::ifstream(plain, std::ios::binary).read(good.data(), static_cast<std::streamsize>(size));
    struct Case {
        const char* what;
        // Takes its bytes by value, so each damage works on a copy and the good image stays intact
        // for the next case.
        std::function<std::vector<char>(std::vector<char>)> damage;
    };
    const Case cases[] = {
        {"empty file", [](std::vector<char>) { return std::vector<char>(); }},
        {"cut inside the header",
         [](std::vector<char> b) {
             b.resize(100);
             return b;
         }},
        {"cut inside the first page",
         [](std::vector<char> b) {
             b.resize(b.size() / 2);
             return b;
         }},
        {"random bytes",
         [](std::vector<char> b) {
             // The fixed seed gives the same bytes on each run, so a failure can be repeated.
             std::mt19937 rng(12);
             for (char& x : b) x = static_cast<char>(rng());
             return b;
         }},
        {"header bytes scrambled",
         [](std::vector<char> b) {
             // Inverts every seventh byte of the first 380, from offset 0 to 378, which is 55
             // bytes. Inverting guarantees that each one really changes, whatever it held.
             for (std::size_t i = 0; i < 380 && i < b.size(); i += 7)
                 b[i] = static_cast<char>(~b[i]);
             return b;
         }},
        {"system pages zeroed",
         [](std::vector<char> b) {
             // Keeps the first 380 bytes as they were and clears the rest, so the damage lies
             // entirely behind them. The good file must be at least that long.
             std::fill(b.begin() + 380, b.end(), 0);
             return b;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = folder.File("bad.zdb");
        const std::vector<char> bytes = c.damage(good);
        // Truncation removes what the previous case wrote to the same name, and the temporary
        // stream closes at the end of the statement, so the bytes are in the file before the
        // session opens it.
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        auto session = Session(file);
        // Any engine error code other than zero will do, since the damages are detected at
        // different points.
        EXPECT_NE(RaisedEngineError([&] { session->SetConnected(true); }).NativeError(), 0);
        EXPECT_FALSE(session->GetConnected());
        // Checked while the session still exists, so the failed attach itself must have cleaned
        // up, not the session's destructor.
        EXPECT_EQ(OpenDatabaseObjects(), baseline);
    }
}

}  // namespace
}  // namespace orlo::engine
