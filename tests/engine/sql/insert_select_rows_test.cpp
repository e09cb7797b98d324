// INSERT ... SELECT posting its rows through the target's cursor alone against posting them
// through the table's insert and post: a script of copies in their forms (the table's own
// rows, a computed query, a column list that reorders, a query over the target itself),
// columns whose types or sizes differ (the dataset copies those), a unique key met at a
// middle row, a required column given NULL at a middle row, an empty query, and copies inside
// a transaction rolled back and committed. Each statement's affected rows or error and the
// tables after it, read in the order of each index, agree between the two ways and with
// SQLite, and the files end with the same bytes, on an exclusive and on a shared file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/components/engine_startup.h"
#include "engine/sql/sql_registration.h"
#include "engine/sql/statements/sql_insert.h"
#include "tests/engine/sql/operator_results.h"
#include "tests/engine/sql/update_script_run.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

// T holds the rows; C is a like table with a unique key on ID; W differs from T in a shorter
// text, V in a FLOAT column; R requires K.
const char* const kTables[] = {
    "CREATE TABLE T (ID INTEGER, K INTEGER, S VARCHAR(12))",
    "CREATE INDEX TK ON T (K)",
    "CREATE TABLE C (ID INTEGER, K INTEGER, S VARCHAR(12))",
    "CREATE UNIQUE INDEX CID ON C (ID)",
    "CREATE INDEX CS ON C (S)",
    "CREATE TABLE W (ID INTEGER, K INTEGER, S VARCHAR(4))",
    "CREATE INDEX WK ON W (K)",
    "CREATE TABLE V (ID INTEGER, K FLOAT, S VARCHAR(12))",
    "CREATE INDEX VK ON V (K)",
    "CREATE TABLE R (ID INTEGER, K INTEGER NOT NULL)",
};
const char* const kOrders[][2] = {{"T", "TK"}, {"C", "CID"}, {"C", "CS"},
                                  {"W", "WK"}, {"V", "VK"},  {"R", ""}};

const char* const kScript[] = {
    "INSERT INTO C SELECT * FROM T",
    "INSERT INTO C SELECT ID + 1000, K * 2, S FROM T WHERE K > 10",
    "INSERT INTO C (S, K, ID) SELECT S, ID, ID + 2000 FROM T WHERE ID < 40",
    // Unique ID met at a middle row: the statement takes none of its rows.
    "INSERT INTO C SELECT ID + 3000 - 3000 * (ID / 50), K, S FROM T WHERE ID < 60",
    "INSERT INTO C SELECT * FROM C WHERE ID = 50",
    "INSERT INTO C SELECT ID + 4000, K, S FROM T WHERE ID < 0",
    "INSERT INTO W SELECT * FROM T",
    "INSERT INTO V SELECT * FROM T",
    "INSERT INTO T SELECT ID + 5000, K, S FROM T WHERE ID > 110",
    // K is NULL for every seventh row: the first such row fails the statement.
    "INSERT INTO R SELECT ID, K FROM T WHERE ID > 3",
    "INSERT INTO R SELECT ID, ID FROM T",
    "BEGIN",
    "INSERT INTO C SELECT ID + 6000, K, S FROM T",
    "ROLLBACK",
    "BEGIN",
    "INSERT INTO C SELECT ID + 7000, K, S FROM T WHERE ID > 60",
    "INSERT INTO C SELECT ID + 7000, K, S FROM T WHERE ID = 61",
    "COMMIT",
};

std::string Row(int id) {
    const std::string key = id % 7 == 0 ? "NULL" : std::to_string((id * 37) % 90);
    const std::string text = id % 11 == 0 ? "NULL" : "'s" + std::to_string(id % 5) + "'";
    return "INSERT INTO T VALUES (" + std::to_string(id) + ", " + key + ", " + text + ")";
}

testing::ScriptRun RunScript(bool appended, bool multiUser, test::SqliteOracle* oracle) {
    const test::ScopedSwitch switched(TZEMSQLInsert::RowsThroughAppenderAllowed, appended);
    testing::ScriptFile file(multiUser);
    for (const char* text : kTables) file.Exec(text);
    for (int id = 1; id <= 120; ++id) file.Exec(Row(id));
    testing::ScriptRun run;
    for (const char* text : kScript) {
        SCOPED_TRACE(text);
        testing::RunStep(file, text, run);
        if (oracle != nullptr) testing::RunStepInSqlite(*oracle, text, run);
        std::vector<std::string> tables;
        for (const auto& [name, index] : kOrders) {
            const std::vector<std::string> rows = testing::RowsByIndex(file, name, index);
            tables.insert(tables.end(), rows.begin(), rows.end());
        }
        run.tables.push_back(tables);
        // V's FLOAT values read otherwise than SQLite's REAL ones.
        for (const char* name : {"C", "R", "T", "W"}) {
            if (oracle == nullptr) break;
            std::vector<std::string> rows = testing::RowsByIndex(file, name, "");
            std::sort(rows.begin(), rows.end());
            std::vector<std::string> expected = oracle->Rows(std::string("SELECT * FROM ") + name);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(rows, expected) << name;
        }
    }
    file.table.database.Close();
    run.bytes = test::DatabaseBytesWithoutWriteCounters(file.table.storage.file);
    return run;
}

TEST(InsertSelectRows, ThroughTheCursorGiveWhatTheTablesInsertAndPostGiveAndWhatSqliteGives) {
    RegisterSqlExpressionParser();
    EngineStartup();
    for (const bool multiUser : {false, true}) {
        SCOPED_TRACE(multiUser ? "shared file" : "exclusive file");
        test::SqliteOracle oracle;
        for (const char* text : kTables) oracle.Execute(text);
        for (int id = 1; id <= 120; ++id) oracle.Execute(Row(id));
        const testing::ScriptRun fast = RunScript(true, multiUser, &oracle);
        const testing::ScriptRun old = RunScript(false, multiUser, nullptr);
        testing::ExpectSameRuns(fast, old);
        // The failing statements fail at the row named, not before.
        ASSERT_EQ(fast.outcomes.size(), 14u);
        EXPECT_NE(fast.outcomes[3].error.find("30320"), std::string::npos)
            << fast.outcomes[3].error;
        EXPECT_NE(fast.outcomes[9].error.find("must have a value"), std::string::npos)
            << fast.outcomes[9].error;
        EXPECT_NE(fast.outcomes[13].error.find("30320"), std::string::npos)
            << fast.outcomes[13].error;
    }
}

}  // namespace
}  // namespace orlo::engine
