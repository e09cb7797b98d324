// The SQL script runner of the tests: its outcome for results, scripts without one and
// errors (in-process, with stand-in statements), and its program run as a second process
// on a file it creates.
#include "tests/support/sql_script/sql_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/sql/sql_registration.h"
#include "tests/engine/sql/stand_in_commands.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

using test::FormatSqlScriptResult;
using test::RunSqlScript;

TEST(SqlScript, OutcomeInOneStableForm) {
    RegisterSqlExpressionParser();
    testing::StandInCommands commands;
    testing::CursorDatabase storage;
    {
        // Session and cursor end with this block, so neither is still open when the scripts below
        // run on the same file.
        auto session = storage.Connect();
        testing::CursorDatabase::CreateTable(*session, "Bill");
        testing::OpenCursor bills(*session, "Bill");
        bills.Insert(1, "one");
        bills.Insert(2, "two");
        bills.cursor.Insert(true);
        bills.cursor.InitRecord(bills.cursor.CurrentRecord, true);
        bills.cursor.Post(true);  // a row of NULLs
    }
    struct Case {
        const char* script;
        const char* outcome;
    };
    const Case cases[] = {
        {"DELETE 2; SELECT Bill", "1|one\n2|two\n-|-\nrows affected: 2\n"},
        {"UPDATE 3; DELETE 4", "rows affected: 7\n"},
        {"UPDATE 1;\nDELETE x",
         "error 10406: Unexpected token 'x' found at line 2, column 8 - Native error: 10406\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(FormatSqlScriptResult(RunSqlScript(storage.file, c.script)), c.outcome);
    }
}

TEST(SqlScript, ProgramRunsAScriptOnAFileItCreates) {
    test::TempFolder folder;
    const std::string file = folder.Path() + "/script.dat";
    struct Case {
        const char* arguments;
        const char* script;
        int exitCode;
        const char* output;
    };
    const Case cases[] = {
        {"", "GRANT x", 1,
         "error 30153: SQL token expected, but 'GRANT' found at line 1, column 1 - Native error: "
         "30153\n"},
        {" --multi-user", "-- nothing\n", 1,
         "error 30145: Blank SQL command - Native error: 30145\n"},
        {" --other", "", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string script = folder.Path() + "/in.sql";
        std::FILE* in = std::fopen(script.c_str(), "w");
        ASSERT_NE(in, nullptr);
        std::fputs(c.script, in);
        // Closed before the program starts, so the buffered text is in the file when the shell
        // opens it as input.
        std::fclose(in);
        // The arguments stay outside the quotes so that the shell passes --multi-user as a word of
        // its own; an empty string adds nothing. Standard error is dropped, so what is compared is
        // standard output alone.
        const std::string command = std::string(ORLO_SQL_SCRIPT_TOOL) + " '" + file + "'" +
                                    c.arguments + " < '" + script + "' 2>/dev/null";
        std::FILE* out = popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        std::string output;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, out) != nullptr) output += buffer;
        // pclose() waits for the program to end and returns a wait status, from which WEXITSTATUS
        // takes the exit code.
        const int status = pclose(out);
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        EXPECT_EQ(output, c.output);
    }
    // None of the three runs succeeds, yet the file has been created.
    EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace orlo::engine
