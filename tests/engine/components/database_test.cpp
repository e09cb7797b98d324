// The database component on real files: create, open, commit, rollback, trim and delete
// checked from a fresh process; passwords; the misuse messages; both close orders of a
// shared engine session; a stale journal never outliving or preceding a file.
#include "engine/components/database.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <locale>

#include "engine/components/database_dialogs.h"
#include "engine/components/framework/database_error.h"
#include "engine/components/session.h"
#include "engine/components/session_list.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/storage/session/local_session.h"
#include "tests/engine/components/component_test_util.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/engine_error.h"
#include "tests/support/forked_child.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

using testing::DatabaseErrorOf;

namespace fs = std::filesystem;
using testing::OpenCursor;

// Every test starts with a closed component named orlosrv whose file lies in a fresh temporary
// folder and does not exist yet, so a test calls CreateDatabase before it opens anything. Rows go
// in through InsertRows on the open component. What really reached the disk is read back by
// RowsSeenByAnotherProcess, which shares no state with the component under test.
class DatabaseTest : public ::testing::Test {
  protected:
    DatabaseTest() {
        database.SetName("database");
        database.SetDatabaseName("orlosrv");
        database.SetDatabaseFileName(file);
    }

    // The rows of a table as a fresh process sees them; -1 when it cannot open the file.
    int RowsSeenByAnotherProcess(const std::string& table) const {
        // The count travels back as the child's result, and any exception there, from opening the
        // file or from reading the table, becomes 255. A table of 255 rows would look the same as
        // a failure, so keep the tables counted this way small.
        return test::RunInChild([&] {
            TZEMDatabase other;
            other.SetDatabaseName("check");
            other.SetDatabaseFileName(file);
            // The child's component starts with no password of its own, so the fixture's is handed
            // over for encrypted files.
            other.Password = database.Password;
            try {
                other.Open();
                OpenCursor rows(*other.Handle(), table);
                return static_cast<int>(rows.cursor.GetRecordCount());
            } catch (...) {
                return 255;
            }
        });
    }

    void InsertRows(int from, int count) {
        // Needs an open database, since the cursor works on its handle. The ASSERT inside the loop
        // leaves only this helper when it fails, and the calling test runs on.
        OpenCursor rows(*database.Handle(), "Rows");
        for (int i = from; i < from + count; ++i) ASSERT_EQ(rows.Insert(i, "row"), 0);
    }

    // The order of these three members matters: the path is built from the folder, the constructor
    // passes the path to the component, and destruction runs in reverse, so the component goes
    // before the folder under its file.
    test::TempFolder folder;
    const std::string file = folder.File("orlosrv.zdb");
    TZEMDatabase database;
};

TEST_F(DatabaseTest, CreateOpenCommitRollbackTrimAndDeleteOnARealFile) {
    database.CreateDatabase();
    // Creating leaves the component closed, which is why the tests follow it with an explicit
    // Open.
    EXPECT_FALSE(database.GetConnected());
    EXPECT_TRUE(database.Exists());
    database.Open();
    EXPECT_EQ(DatabaseErrorOf([&] { database.CreateDatabase(); }),
              "database: Cannot perform this operation on an open database");
    testing::CursorDatabase::CreateTable(*database.Handle(), "Rows");
    database.StartTransaction();
    InsertRows(1, 5);
    database.Commit(true);
    EXPECT_FALSE(database.InTransaction());
    database.StartTransaction();
    // Keys 100 to 102 cannot collide with the committed 1 to 5, so if the rollback failed the
    // later count would be 8 and not 5.
    InsertRows(100, 3);
    database.Rollback();
    {
        // A big table, dropped again, leaves free pages at the end of the file.
        testing::CursorDatabase::CreateTable(*database.Handle(), "Big");
        // The surrounding block ends this cursor before the next one drops the table it has open.
        OpenCursor big(*database.Handle(), "Big");
        for (int i = 0; i < 3000; ++i) ASSERT_EQ(big.Insert(i, std::string(20, 'x')), 0);
    }
    {
        TZEMLocalCursor drop;
        testing::PointAt(drop, *database.Handle(), "Big");
        drop.DeleteTable();
    }
    std::vector<std::string> names;
    database.GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"Rows"});
    // The child reads the file and TrimDatabase needs a closed component, so the close has to come
    // before both.
    database.Close();
    EXPECT_EQ(RowsSeenByAnotherProcess("Rows"), 5) << "committed rows only";
    // Measured after the close and after the drop of Big, so the only change left between the two
    // sizes is the trim itself.
    const auto before = fs::file_size(file);
    database.TrimDatabase();
    EXPECT_LT(fs::file_size(file), before);
    EXPECT_FALSE(database.GetConnected());
    EXPECT_FALSE(database.Exclusive) << "restored after the trim";
    EXPECT_EQ(RowsSeenByAnotherProcess("Rows"), 5);
    database.DeleteDatabase();
    EXPECT_FALSE(fs::exists(file));
    // Opening does not create a missing file; it raises and names the path.
    EXPECT_EQ(DatabaseErrorOf([&] { database.Open(); }),
              "database: Database file '" + file + "' does not exist");
}

TEST_F(DatabaseTest, MisuseMessages) {
    database.CreateDatabase();
    // Has no name at first, so its messages come without the "database: " prefix seen in the
    // others.
    TZEMDatabase unnamed;
    struct Case {
        const char* what;
        std::function<void()> action;
        std::string message;
    };
    // The cases share state and must keep this order. The first three need the component closed;
    // the fourth opens it and leaves it open for the rename, delete and trim cases. The last one
    // compares names without regard to case, as ORLOSRV collides with orlosrv.
    const Case cases[] = {
        {"no database name", [&] { unnamed.Open(); }, "Database name missing"},
        {"transaction while closed", [&] { database.StartTransaction(); },
         "database: Cannot perform this operation on a closed database"},
        {"commit while closed", [&] { database.Commit(true); },
         "database: Cannot perform this operation on a closed database"},
        {"second transaction, without the component's name",
         [&] {
             database.Open();
             database.StartTransaction();
             // This second start is the call that raises. The transaction begun just before stays
             // active until the Rollback after the loop.
             database.StartTransaction();
         },
         "Database is already within a transaction"},
        {"rename while open", [&] { database.SetDatabaseName("other"); },
         "database: Cannot perform this operation on an open database"},
        {"delete while open", [&] { database.DeleteDatabase(); },
         "database: Cannot perform this operation on an open database"},
        {"trim while open", [&] { database.TrimDatabase(); },
         "database: Cannot perform this operation on an open database"},
        {"duplicate name in the session", [&] { unnamed.SetDatabaseName("ORLOSRV"); },
         "Duplicate database name 'ORLOSRV'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DatabaseErrorOf(c.action), c.message);
    }
    database.Rollback();
    // An unknown session surfaces as engine error 20002 and not as a database error. The check
    // covers the three calls together and does not say which of them raises.
    EXPECT_EQ(test::RaisedEngineError([&] {
                  unnamed.SetSessionName("NoSuchSession");
                  unnamed.SetDatabaseName("x");
                  unnamed.Open();
              }).NativeError(),
              20002);
}

// Dialogs that count the questions and answer a fixed password.
class CountingDialogs : public TZEMDatabaseDialogs {
  public:
    // An empty answer plays the cancelled dialog: the password is overwritten all the same, but
    // the result is false.
    bool AskPassword(TZEMDatabase&, std::string& password) override {
        ++asked;
        password = answer;
        return !answer.empty();
    }
    int asked = 0;
    std::string answer;
};

TEST_F(DatabaseTest, PasswordsAskedByHandlerDialogOrNobody) {
    // Password and algorithm are set before the file is made, so that it is created encrypted.
    database.Password = "secret";
    database.EncryptionAlgorithm = 1;
    database.CreateDatabase();
    testing::CursorDatabase plain;
    struct Case {
        const char* what;
        bool silent;
        std::vector<std::string> handlerAnswers;  // none: no handler
        std::string dialogAnswer;
        std::string password;
        bool plainFile;
        int expectedCode;  // 0 opens
        int expectedQuestions;
    };
    // In the retry case "x" fails first, then the handler supplies "wrong", "again" and "secret",
    // which makes three questions and an open file. In the give-up case "wrong" fails and the
    // empty answer stops the asking, so two questions end in 30445. The silent case has the right
    // answer ready in the dialog and still fails with no question.
    const Case cases[] = {
        {"right password", true, {}, "", "secret", false, 0, 0},
        {"silent, wrong password", true, {}, "secret", "wrong", false, 30445, 0},
        {"handler retries until right", true, {"wrong", "again", "secret"}, "", "x", false, 0, 3},
        {"handler gives up", true, {"wrong", ""}, "", "x", false, 30445, 2},
        {"dialog answers", false, {}, "secret", "wrong", false, 0, 1},
        {"dialog cancelled", false, {}, "", "wrong", false, 30445, 1},
        {"plain file, any password", true, {}, "", "anything", true, 0, 0},
    };
    CountingDialogs dialogs;
    // The dialogs are installed globally while the object is local, so the test has to reset them
    // to null before it ends.
    SetDatabaseDialogs(&dialogs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TZEMDatabase other;
        other.SetDatabaseName("other");
        other.SetDatabaseFileName(c.plainFile ? plain.file : file);
        other.SilentMode = c.silent;
        other.Password = c.password;
        int questions = 0;
        dialogs.asked = 0;
        dialogs.answer = c.dialogAnswer;
        if (!c.handlerAnswers.empty()) {
            other.OnPassword = [&](TComponent*, bool& go) {
                // The list is indexed without a bounds check, so each one must end in the right
                // password or in an empty string, which sets go to false.
                other.Password = c.handlerAnswers[static_cast<std::size_t>(questions++)];
                go = !other.Password.empty();
            };
        }
        int code = 0;
        try {
            other.Open();
        } catch (const EZEMException& e) {
            code = e.NativeError();
        }
        EXPECT_EQ(code, c.expectedCode);
        EXPECT_EQ(questions + dialogs.asked, c.expectedQuestions);
        EXPECT_EQ(other.GetConnected(), c.expectedCode == 0);
        if (code == 0) {
            // The component was never given an algorithm here, so the 1 comes from opening the
            // encrypted file.
            EXPECT_EQ(other.EncryptionAlgorithm, c.plainFile ? 0 : 1);
        }
    }
    // Against a file this process holds open, another password is 20298 and is not asked
    // again.
    database.Open();
    TZEMDatabase second;
    second.SetDatabaseName("second");
    second.SetDatabaseFileName(file);
    second.Password = "other";
    int questions = 0;
    // This handler would agree to go on, so a count of zero shows that it was not called.
    second.OnPassword = [&](TComponent*, bool& go) {
        ++questions;
        go = true;
    };
    EXPECT_EQ(test::RaisedEngineError([&] { second.Open(); }).NativeError(), 20298);
    EXPECT_EQ(questions, 0);
    EXPECT_FALSE(second.GetConnected());
    SetDatabaseDialogs(nullptr);
}

// A numeric facet writing "," as the decimal separator, as a Czech locale does.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(Database, CurrentVersionIgnoresTheLocale) {
    // The locale takes ownership of the facet, so the new needs no delete.
    const std::locale saved = std::locale::global(std::locale(std::locale(), new CommaDecimal));
    // A null argument only queries. The name is copied because a later setlocale call may
    // overwrite the returned buffer.
    const std::string cLocale = std::setlocale(LC_NUMERIC, nullptr);
    // The system locale too, where the machine has it.
    std::setlocale(LC_NUMERIC, "cs_CZ.UTF-8");
    // EXPECT and not ASSERT, so that a mismatch still reaches the two lines that restore the
    // locales for the tests that follow.
    EXPECT_EQ(TZEMDatabase::CurrentVersion(), "5.18 ");
    std::setlocale(LC_NUMERIC, cLocale.c_str());
    std::locale::global(saved);
}

TEST_F(DatabaseTest, SharedEngineSessionIsDisconnectedByTheLastToClose) {
    database.CreateDatabase();
    {
        database.Open();
        testing::CursorDatabase::CreateTable(*database.Handle(), "Rows");
        InsertRows(1, 2);
        database.Close();
    }
    for (bool firstClosesFirst : {true, false}) {
        SCOPED_TRACE(firstClosesFirst ? "the maker closes first" : "the sharer closes first");
        TZEMSession session;
        session.SetSessionName("Shared");
        auto* first = new TZEMDatabase(&session);
        auto* second = new TZEMDatabase(&session);
        for (TZEMDatabase* d : {first, second}) {
            // Set before the name, because two components of one session may carry the same name
            // only when both share.
            d->HandleShared = true;
            d->SetDatabaseName("shared");
            d->SetDatabaseFileName(file);
        }
        first->Open();
        second->Open();
        EXPECT_EQ(second->Handle(), first->Handle());
        EXPECT_TRUE(second->HandleIsShared());
        TZEMDatabase* closing = firstClosesFirst ? first : second;
        TZEMDatabase* staying = firstClosesFirst ? second : first;
        closing->Close();
        ASSERT_TRUE(staying->GetConnected());
        // Both levels are checked: the component may still count itself connected while the engine
        // session beneath it is gone.
        ASSERT_TRUE(staying->Handle()->GetConnected()) << "the other's close disconnected it";
        {
            // The cursor lives in its own block so that it is finished before the last close.
            OpenCursor rows(*staying->Handle(), "Rows");
            EXPECT_EQ(rows.cursor.GetRecordCount(), 2);
        }
        staying->Close();
        // Nobody holds the file: another process may open it exclusively at once.
        EXPECT_EQ(test::RunInChild([&] {
                      TZEMDatabase alone;
                      alone.SetDatabaseName("alone");
                      alone.SetDatabaseFileName(file);
                      alone.Exclusive = true;
                      alone.Open();
                      return 0;
                  }),
                  0);
    }
}

TEST_F(DatabaseTest, AStaleJournalNeverOutlivesOrPrecedesItsFile) {
    const std::string journal = TZEMLocalSession::JournalFileName(file);
    auto leaveJournal = [&] {
        // The stream is a temporary, closed at the end of the statement, so the junk bytes are on
        // disk before the next step.
        std::ofstream(journal, std::ios::binary) << std::string(4096, '\x5a');
    };
    leaveJournal();
    database.CreateDatabase();
    EXPECT_FALSE(fs::exists(journal)) << "a journal found beside the new file";
    database.Open();
    std::vector<std::string> names;
    // Opening and listing no tables shows that the junk journal left no mark on the new database.
    database.GetTableNamesChecked(names);
    EXPECT_TRUE(names.empty());
    database.Close();
    leaveJournal();
    database.DeleteDatabase();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(journal)) << "the journal outlived its file";
    // A file that cannot be deleted stays, with its journal, and the failure is raised.
    fs::create_directories(file + "/inside");
    leaveJournal();
    // Only the fixed start of the message is looked for, as what follows can vary.
    EXPECT_NE(DatabaseErrorOf([&] {
                  database.DeleteDatabase();
              }).find("database: Cannot delete database file"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(journal));
}

TEST_F(DatabaseTest, TableNamesAndTableExistsConnectAsNeeded) {
    database.CreateDatabase();
    database.Open();
    testing::CursorDatabase::CreateTable(*database.Handle(), "Rows");
    database.Close();
    std::vector<std::string> names;
    database.GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"Rows"});
    EXPECT_FALSE(database.GetConnected());
    // Matches "Rows" without regard to case. Unlike GetTableNames it leaves the component
    // connected, hence the Close before the file is overwritten.
    EXPECT_TRUE(database.TableExists("ROWS"));
    EXPECT_TRUE(database.GetConnected());
    database.Close();
    // An unreadable file: the swallowing variant answers nothing, the other raises.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(10000, '\x01');
    // The leftover entry shows that the list is emptied even when the read fails.
    names = {"stale"};
    EXPECT_NO_THROW(database.GetTableNames(names));
    EXPECT_TRUE(names.empty());
    EXPECT_ANY_THROW(database.GetTableNamesChecked(names));
    EXPECT_FALSE(database.GetConnected());
}

TEST_F(DatabaseTest, NamesAreUniqueInASessionUnlessBothShare) {
    TZEMDatabase other;
    EXPECT_EQ(DatabaseErrorOf([&] { other.SetDatabaseName("orlosrv"); }),
              "Duplicate database name 'orlosrv'");
    // One sharing component is not enough; the same name is accepted once both have the flag.
    database.HandleShared = true;
    other.HandleShared = true;
    other.SetDatabaseName("orlosrv");
    EXPECT_EQ(other.GetDatabaseName(), "orlosrv");
    // A temporary component nobody uses gives way to a named one.
    TZEMDatabase* temporary = DefaultSession()->OpenDatabase("MEMORY");
    // Lowers the count to zero, yet the component still exists under its name, which is the
    // situation the next naming has to resolve.
    DefaultSession()->CloseDatabase(temporary);
    ASSERT_EQ(temporary->RefCount, 0);
    TZEMDatabase named;
    named.SetDatabaseName("MEMORY");
    EXPECT_EQ(DefaultSession()->FindDatabase("MEMORY"), &named);
}

}  // namespace
}  // namespace orlo::engine
