// Sessions: lookups in the session list, manual and automatic names with their owner
// checks, start and stop, temporary database components, the lock around components
// joining a session, and threads opening and closing databases in sessions of their own.
#include "engine/components/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "engine/components/database.h"
#include "engine/components/framework/database_error.h"
#include "engine/components/framework/field.h"
#include "engine/components/session_list.h"
#include "engine/foundation/errors/engine_exception.h"
#include "tests/engine/components/component_test_util.h"
#include "tests/engine/components/table_data_set.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/engine_error.h"
#include "tests/support/thread_waits.h"

namespace orlo::engine {
namespace {

using testing::DatabaseErrorOf;

// An empty name and any casing of "Default" both resolve to the default session. The two lookups
// differ on an unknown name: FindSession gives null, while GetSession raises engine error 20002
// with the name in its text.
TEST(SessionList, FindsByNameWithoutRegardToCase) {
    TZEMSessionList& list = *Sessions();
    EXPECT_EQ(list.FindSession(""), DefaultSession());
    EXPECT_EQ(list.FindSession("dEFAULT"), DefaultSession());
    TZEMSession other;
    other.SetSessionName("Other");
    EXPECT_EQ(list.GetSession("OTHER"), &other);
    EXPECT_EQ(list.FindSession("Missing"), nullptr);
    const EZEMException e = test::RaisedEngineError([&] { list.GetSession("Missing"); });
    EXPECT_EQ(e.NativeError(), 20002);
    EXPECT_NE(std::string(e.what()).find("Invalid session name 'Missing'"), std::string::npos);
}

// An automatic name is the component name, an underscore and the lowest number not in use. Each
// session gets an owner of its own because automatic naming is refused when an owner holds more
// than one session.
TEST(Session, AutomaticNamesTakeTheLowestFreeNumber) {
    TComponent formA, formB, formC;
    auto* first = new TZEMSession(&formA);
    first->SetName("Session1");
    first->SetAutoSessionName(true);
    auto* second = new TZEMSession(&formB);
    second->SetName("Session1");
    second->SetAutoSessionName(true);
    EXPECT_EQ(first->GetSessionName(), "Session1_1");
    EXPECT_EQ(second->GetSessionName(), "Session1_2");
    EXPECT_FALSE(second->IsSessionNameStored());
    // Back to a manual name: the name stays, its number is free again.
    first->SetAutoSessionName(false);
    EXPECT_EQ(first->GetSessionName(), "Session1_1");
    // Taking another name gives up "Session1_1". The second session still holds number 2, so the
    // third gets 1 rather than 3.
    first->SetSessionName("Manual");
    auto* third = new TZEMSession(&formC);
    third->SetName("Session1");
    third->SetAutoSessionName(true);
    EXPECT_EQ(third->GetSessionName(), "Session1_1");
    // A new component name renames the session and the owner's database components.
    auto* database = new TZEMDatabase(&formC);
    // No session name was set on the database: it took that of the automatic session on the same
    // owner.
    EXPECT_EQ(database->GetSessionName(), "Session1_1");
    EXPECT_EQ(database->Session(), third);
    third->SetName("Renamed");
    // The numbering starts over for the new component name, as no other session is called
    // "Renamed_" plus a number.
    EXPECT_EQ(third->GetSessionName(), "Renamed_1");
    EXPECT_EQ(database->GetSessionName(), "Renamed_1");
}

// The cases run in order on the same sessions and owners, so what one leaves behind is there for
// the next: the fourth leaves a second session on the form, and the last leaves one running.
TEST(Session, MisuseIsRefusedWithItsMessage) {
    TComponent form;
    auto* named = new TZEMSession(&form);
    named->SetName("Sessions");
    named->SetSessionName("Named");
    TComponent autoForm;
    // Being alone on its owner is what lets this session take an automatic name.
    auto* automatic = new TZEMSession(&autoForm);
    automatic->SetName("Auto");
    automatic->SetAutoSessionName(true);
    TZEMSession unnamed;
    struct Case {
        const char* what;
        std::function<void()> action;
        std::string message;
    };
    const Case cases[] = {
        {"duplicate name", [&] { unnamed.SetSessionName("NAMED"); },
         "Duplicate session name 'NAMED'"},
        {"manual name while automatic", [&] { automatic->SetSessionName("X"); },
         "Auto: Cannot modify SessionName while AutoSessionName is enabled"},
        {"second session beside an automatic one", [&] { new TZEMSession(&autoForm); },
         "Cannot add a session to the form or data-module while session 'Auto' has "
         "AutoSessionName enabled"},
        {"automatic name with two sessions on the owner",
         [&] {
             // Creating this session succeeds, since the one already on the form is named by hand.
             // Only switching on the automatic name raises, so the new session stays with the form
             // and is freed by it.
             auto* another = new TZEMSession(&form);
             another->SetAutoSessionName(true);
         },
         "Cannot enable AutoSessionName property with more than one session on a form or "
         "data-module"},
        {"start without a name", [&] { unnamed.SetActive(true); }, "Session name missing"},
        {"rename while active",
         [&] {
             // Starting has to succeed here, so that the error comes from the rename. The message
             // opens with the component name "Sessions", not with the session name "Named".
             named->SetActive(true);
             named->SetSessionName("Other");
         },
         "Sessions: Cannot perform this operation on an active session"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DatabaseErrorOf(c.action), c.message);
    }
    // The named session and the one added by the fourth case. Refusing the automatic name doesn't
    // undo the creation.
    EXPECT_EQ(form.ComponentCount(), 2);
    EXPECT_EQ(autoForm.ComponentCount(), 1) << "the refused session left its owner";
    // The rename case left this session running.
    named->SetActive(false);
}

TEST(Session, StartingAnySessionStartsTheDefaultOneFirst) {
    // The default session is shared by the tests in this process and may already be running. It is
    // stopped first so that finding it active below can only come from starting the other session.
    DefaultSession()->SetActive(false);
    TZEMSession session;
    session.SetSessionName("Started");
    std::vector<std::string> calls;
    session.OnStartup = [&](TZEMSession* s) { calls.push_back(s->GetSessionName()); };
    session.SetActive(true);
    EXPECT_TRUE(DefaultSession()->GetActive());
    EXPECT_EQ(calls, std::vector<std::string>{"Started"});
    // A lookup starts an inactive session.
    session.SetActive(false);
    EXPECT_EQ(session.FindDatabase("none"), nullptr);
    EXPECT_TRUE(session.GetActive());
}

// OpenDatabase makes a temporary component when the session has none of that name, and counts a
// reference on each call. Two opens therefore need two closes before the component can go.
TEST(Session, TemporaryComponentsLiveWhileUsed) {
    TZEMSession session;
    session.SetSessionName("Temporary");
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "KeepConnections" : "no KeepConnections");
        session.KeepConnections = keep;
        TZEMDatabase* memory = session.OpenDatabase("MEMORY");
        EXPECT_TRUE(memory->Temporary);
        EXPECT_TRUE(memory->SilentMode);
        EXPECT_TRUE(memory->GetConnected());
        EXPECT_EQ(session.OpenDatabase("memory"), memory) << "found again by name";
        EXPECT_EQ(memory->RefCount, 2);
        // The count drops from 2 to 1, so the component stays whatever KeepConnections says.
        session.CloseDatabase(memory);
        EXPECT_EQ(session.DatabaseCount(), 1);
        session.CloseDatabase(memory);
        // The count is now zero. Without KeepConnections the component has been freed and the
        // pointer must not be used again, which is why the connection is looked at only in the
        // other case.
        EXPECT_EQ(session.DatabaseCount(), keep ? 1 : 0);
        if (keep) {
            EXPECT_TRUE(memory->GetConnected());
            session.SetActive(false);  // stopping frees the temporary component
            EXPECT_EQ(session.DatabaseCount(), 0);
        }
    }
    // A failed open leaves no temporary component behind.
    EXPECT_THROW(session.OpenDatabase("NoSuchDatabase"), std::exception);
    // KeepConnections is still true from the last round, yet the component of the failed open is
    // gone too.
    EXPECT_EQ(session.DatabaseCount(), 0);
}

TEST(Session, StoppingClosesOwnComponentsAndFreesTemporaryOnes) {
    testing::CursorDatabase file;
    TZEMSession session;
    session.SetSessionName("Stopping");
    auto* kept = new TZEMDatabase(&session);
    kept->SetDatabaseName("kept");
    kept->SetDatabaseFileName(file.file);
    // The name matches in another case, so the session's own component is returned and no
    // temporary one is made.
    EXPECT_EQ(session.OpenDatabase("KEPT"), kept);
    session.OpenDatabase("TEMP");
    ASSERT_EQ(session.DatabaseCount(), 2);
    session.SetActive(false);
    ASSERT_EQ(session.DatabaseCount(), 1);
    EXPECT_EQ(session.GetDatabase(0), kept);
    EXPECT_FALSE(kept->GetConnected());
    // The reference from OpenDatabase was never given back with CloseDatabase; stopping the
    // session clears it.
    EXPECT_EQ(kept->RefCount, 0);
}

TEST(Session, AFreedSessionLeavesItsOtherComponentsClosedAndWithoutSession) {
    testing::CursorDatabase file;
    TZEMDatabase database;
    // On the heap so that it can be deleted while the database, which it doesn't own, lives on.
    auto* session = new TZEMSession();
    session->SetSessionName("Going");
    database.SetSessionName("Going");
    EXPECT_EQ(database.Session(), session);
    database.SetDatabaseName("db");
    database.SetDatabaseFileName(file.file);
    database.Open();
    delete session;
    EXPECT_FALSE(database.GetConnected());
    EXPECT_EQ(database.Session(), nullptr);
    EXPECT_EQ(database.GetSessionName(), "");
}

// A component joining a session waits for a lookup that holds the session lock.
TEST(Session, AddingADatabaseWaitsForTheSessionLock) {
    TZEMSession session;
    session.SetSessionName("Locked");
    std::atomic<bool> joined{false};
    std::atomic<pid_t> joinerId{0};
    // Declared after the session, so that it is destroyed before it even if the test ends early.
    std::unique_ptr<TZEMDatabase> database;
    std::thread joiner;
    {
        // The lock is held only inside this block. Joining the thread before releasing it would
        // hang, since the thread can't finish without the lock.
        std::lock_guard hold(SessionsLock());
        joiner = std::thread([&] {
            // Published before the constructor, which blocks; the wait below needs the id of the
            // blocked thread.
            joinerId = test::ThreadId();
            database = std::make_unique<TZEMDatabase>(&session);
            joined = true;
        });
        // Seen blocked on the session lock: only then does "not joined yet" show the wait.
        test::AwaitFutexWait(joinerId, SessionsLock().native_handle(), joined);
        // A check that carries on after failing: returning from here with the thread not yet
        // joined would end the process.
        EXPECT_FALSE(joined) << "joined the list while a lookup walked it";
    }
    joiner.join();
    EXPECT_TRUE(joined);
    EXPECT_EQ(session.DatabaseCount(), 1);
    database.reset();
    EXPECT_EQ(session.DatabaseCount(), 0);
}

// Threads, each with a session of its own, open and close datasets on "MEMORY" and on one
// shared file and append through them; every row arrives and every temporary component
// goes with its last dataset.
TEST(Session, ThreadsOpenAndCloseDataSetsOnMemoryAndOneFile) {
    testing::CursorDatabase file;
    {
        auto setup = file.Connect();
        testing::CursorDatabase::CreateTable(*setup, "Rows");
    }
    // This reference is held for the whole test. The rows that the threads post through the MEMORY
    // components of their own sessions are counted through it at the end.
    TZEMDatabase* memory = DefaultSession()->OpenDatabase("MEMORY");
    testing::CursorDatabase::CreateTable(*memory->Handle(), "ThreadRows");
    constexpr int kThreads = 4;
    constexpr int kRounds = 15;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // An exception leaving a thread's function would end the process, so it is turned into
            // a test failure here.
            try {
                TZEMSession session;
                // The names must differ, as a duplicate session name is refused.
                session.SetSessionName("Thread" + std::to_string(t));
                session.KeepConnections = false;
                auto* shared = new TZEMDatabase(&session);
                shared->SetDatabaseName("shared");
                shared->SetDatabaseFileName(file.file);
                // Lets the connection close with the last dataset, which the check after each
                // round relies on.
                shared->SetKeepConnection(false);
                for (int round = 0; round < kRounds; ++round) {
                    for (const char* name : {"shared", "MEMORY"}) {
                        testing::TableDataSet rows;
                        rows.SetSessionName(session.GetSessionName());
                        rows.SetDatabaseName(name);
                        // Compared as a string, because comparing two character pointers would
                        // compare addresses.
                        rows.TableName = name == std::string("MEMORY") ? "ThreadRows" : "Rows";
                        rows.Open();
                        rows.Append();
                        // Distinct across threads, as a round stays below 1000: thread 2 in round
                        // 7 writes 2007.
                        rows.FieldByName("Number").SetAsLargeInt(t * 1000 + round);
                        rows.FieldByName("Text").SetAsString("row");
                        rows.Post();
                        rows.Close();
                    }
                    // Only "shared" may remain, and disconnected: a count of 2 would mean that the
                    // temporary MEMORY component outlived its dataset.
                    if (shared->GetConnected() || session.DatabaseCount() != 1) ++failures;
                }
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    {
        auto check = file.Connect();
        testing::OpenCursor rows(*check, "Rows");
        // Four threads of 15 rounds each add one row per round to each table, so 60 rows here and
        // 60 in the memory table.
        EXPECT_EQ(rows.cursor.GetRecordCount(), kThreads * kRounds);
    }
    {
        testing::OpenCursor rows(*memory->Handle(), "ThreadRows");
        EXPECT_EQ(rows.cursor.GetRecordCount(), kThreads * kRounds);
        rows.cursor.DeleteTable();
    }
    // Gives back the reference taken at the start, after the cursor on its handle has gone.
    DefaultSession()->CloseDatabase(memory);
}

}  // namespace
}  // namespace orlo::engine
