// Engine start-up and shutdown (this test program runs with the engine started, as a
// program's main does), and the record-operation error with its messages.
#include "engine/components/engine_startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/components/database.h"
#include "engine/components/engine_error.h"
#include "engine/components/session.h"
#include "engine/components/session_list.h"
#include "engine/components/table.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/database_list.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/forked_child.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test is nested inside its own defined() check, because a preprocessor that lacks
// __has_feature could not parse the call if both stood in one condition.
#define ORLO_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer by a macro instead. Should both ways apply, this definition is
// identical to the one above, which the language allows.
#define ORLO_LEAK_CHECK 1
#endif
#ifdef ORLO_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace orlo::engine {
namespace {

// GoogleTest calls SetUp before the first test and TearDown after the last, so the tests share one
// started engine. A test that needs the engine down must shut it down in a forked child, not in
// this process.
class EngineEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { EngineStartup(); }
    void TearDown() override { EngineShutdown(); }
};

// Registered during static initialization, before the tests run. GoogleTest owns the environment
// and deletes it, so nothing here frees it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// The list stays locked while it is walked and the names are copied out, so the result can still
// be used once the lock is released on return.
std::vector<std::string> DatabaseObjectNames() {
    TZEMDatabaseListLock lock(DatabaseList());
    std::vector<std::string> names;
    for (TZEMDatabaseData* database : lock.Items()) names.push_back(database->DatabaseName);
    return names;
}

TEST(EngineStartup, MakesTheDefaultSessionAndTheGlobalDatabasesOnce) {
    EngineStartup();  // a second call changes nothing
    ASSERT_NE(Sessions(), nullptr);
    // Holds because the second start adds no session, and because the test below that makes a
    // session of its own does so in a child process.
    ASSERT_EQ(Sessions()->Count(), 1);
    TZEMSession* session = Sessions()->GetItem(0);
    EXPECT_EQ(session, DefaultSession());
    EXPECT_EQ(session->GetSessionName(), "Default");
    EXPECT_TRUE(session->IsDefault());
    const std::vector<std::string> names = DatabaseObjectNames();
    // Counted by name, not by the size of the list: other database objects would not disturb the
    // check, but a second MEMORY or TEMP would fail it.
    EXPECT_EQ(std::count(names.begin(), names.end(), "MEMORY"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "TEMP"), 1);
}

// Shutdown in a child, with sessions, components and a file still open: nothing of the
// engine is left, not even as a leak, and neither call does anything a second time.
TEST(EngineStartup, ShutdownLeavesNothing) {
    testing::CursorDatabase file;
    const int code = test::RunInChild([&] {
        // Neither this session nor the database below is deleted here: shutdown has to free both,
        // or the leak check reports them.
        auto* other = new TZEMSession();
        other->SetSessionName("Other");
        auto* database = new TZEMDatabase(other);
        database->SetDatabaseName("db");
        database->SetDatabaseFileName(file.file);
        database->Open();
        DefaultSession()->OpenDatabase("MEMORY");
        EngineShutdown();
        EngineShutdown();
        // A start after a shutdown must not bring the engine back: the checks that follow expect
        // no session list, no default session and an empty database list.
        EngineStartup();
        if (Sessions() != nullptr || DefaultSession() != nullptr) return 1;
        if (!DatabaseObjectNames().empty()) return 2;
#ifdef ORLO_LEAK_CHECK
        // The recoverable form returns non-zero on a leak instead of ending the process, so the
        // finding can leave the child as code 3.
        if (__lsan_do_recoverable_leak_check() != 0) return 3;
#endif
        return 0;
    });
    EXPECT_EQ(code, 0);
}

// A dataset opened once the engine is down reports it instead of reaching for a session.
TEST(EngineStartup, DataSetOpenedAfterShutdownRaisesAClearError) {
    // Run in a child because a later start does not undo a shutdown, as the test above checks; in
    // this process the remaining tests would lose their engine.
    const int code = test::RunInChild([] {
        EngineShutdown();
        TZEMTable table;
        table.SetDatabaseName("MEMORY");
        table.SetTableName("t");
        try {
            table.Open();
        } catch (const EDatabaseError& error) {
            // The exit codes tell the failures apart: 2 is a database error with another text, 1
            // is an Open that returned without raising.
            return std::string(error.what()).find("not started") != std::string::npos ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(code, 0);
}

TEST(EngineError, MessagesByCode) {
    struct Case {
        std::int32_t code;
        const char* text;  // the raiser's text
        const char* message;
    };
    // Only -8 carries the raiser's text. The other codes from -13 to -1 have fixed messages, and
    // codes outside that range, such as 7 and -14, end after the number and a space.
    const Case cases[] = {
        {-13, "", "Zemvarid Engine Error # -13 Table is locked"},
        {-12, "", "Zemvarid Engine Error # -12 Record is locked"},
        {-11, "", "Zemvarid Engine Error # -11 Cannot cancel operation in temporary mode"},
        {-10, "", "Zemvarid Engine Error # -10 Cannot delete record in temporary mode"},
        {-9, "", "Zemvarid Engine Error # -9 Cannot update record in temporary mode"},
        {-8, "Field 'ID' must have a value - Native error: 30054",
         "Zemvarid Engine Error # -8 Field 'ID' must have a value - Native error: 30054"},
        {-8, "", "Zemvarid Engine Error # -8 "},
        {-7, "",
         "Zemvarid Engine Error # -7 Error deleting record - record was deleted by other process"},
        {-6, "",
         "Zemvarid Engine Error # -6 Error updating record - record was deleted by other process"},
        {-5, "",
         "Zemvarid Engine Error # -5 Error deleting record - record was modified by other "
         "process"},
        {-4, "",
         "Zemvarid Engine Error # -4 Error updating record - record was modified by other "
         "process"},
        {-3, "", "Zemvarid Engine Error # -3 Error deleting record"},
        {-2, "", "Zemvarid Engine Error # -2 Error updating record"},
        {-1, "the text is not used", "Zemvarid Engine Error # -1 Error adding record"},
        {7, "the text is not used", "Zemvarid Engine Error # 7 "},
        {-14, "", "Zemvarid Engine Error # -14 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        try {
            // Must raise for each code in the table, the positive 7 included; if it returns, the
            // next line records a failure and the loop goes on.
            CheckEngineResult(c.code, c.text);
            ADD_FAILURE() << "nothing raised";
        } catch (const EZEMEngineError& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.ErrorCode(), c.code);
        }
    }
    EXPECT_NO_THROW(CheckEngineResult(0, "ignored"));
    // The framework's database error catches it too.
    EXPECT_THROW(RaiseEngineError(-12, ""), EDatabaseError);
}

}  // namespace
}  // namespace orlo::engine
