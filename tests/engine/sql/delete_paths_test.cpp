// DELETE with each of its shortcuts on against the old path: a fixed script of DELETEs (by
// the unique key, through an index range, by a text, none found, a failing one, inside
// transactions rolled back and committed, a table with a BLOB column, whole tables) runs
// over files shared and exclusive, with another process changing the rows between
// statements (on the shared file a forked one, ordered by handshakes). Each statement's
// affected rows or error, the tables after it and the file's final bytes agree between the
// two ways, and with SQLite. The shortcuts: keys built from the checked read, and the rows
// to delete listed by one search.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/query.h"
#include "engine/sql/sql_registration.h"
#include "engine/storage/session/local_cursor.h"
#include "engine/storage/tables/disk_table_data.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/update_script_run.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/forked_child.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

const char* const kCreate[] = {
    "CREATE TABLE T (ID INTEGER, K INTEGER, S VARCHAR(16))",
    "CREATE UNIQUE INDEX UID ON T (ID)",
    "CREATE INDEX IK ON T (K)",
    "CREATE INDEX IXS ON T (S)",
    "CREATE TABLE B (ID INTEGER, P BLOB)",
    "CREATE UNIQUE INDEX UB ON B (ID)",
};

// T: 60 rows, K repeating with NULLs; B: 20 rows, some BLOBs past a page.
std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int i = 1; i <= 60; ++i) {
        const std::string k = i % 9 == 0 ? "NULL" : std::to_string((i * 7) % 20);
        rows.push_back("INSERT INTO T VALUES (" + std::to_string(i) + ", " + k + ", 's" +
                       std::to_string(i % 5) + "')");
    }
    for (int i = 1; i <= 20; ++i) {
        const std::string p =
            i % 4 == 0 ? "NULL"
                       : "'" + std::string(static_cast<std::size_t>(i * 401), 'a' + i % 26) + "'";
        rows.push_back("INSERT INTO B VALUES (" + std::to_string(i) + ", " + p + ")");
    }
    return rows;
}

// What the other process does at each OTHER step (the same words for SQLite).
const std::vector<std::vector<std::string>> kOtherTurns = {
    {"INSERT INTO T VALUES (61, 3, 's1')", "INSERT INTO T VALUES (62, NULL, 's2')",
     "UPDATE T SET K = 16 WHERE ID = 10", "DELETE FROM T WHERE ID = 11",
     "DELETE FROM B WHERE ID = 3"},
    {"UPDATE T SET S = 'other' WHERE K = 6", "DELETE FROM T WHERE ID = 12",
     "INSERT INTO B VALUES (30, 'from the other process')"},
};

// Each DELETE; "BEGIN"/"ROLLBACK"/"COMMIT" steer the transaction, "OTHER" lets the other
// process take its next turn.
const char* const kScript[] = {
    "DELETE FROM T WHERE ID = 7",
    "DELETE FROM T WHERE K > 15",
    "OTHER",
    "DELETE FROM T WHERE S = 's2'",
    "DELETE FROM T WHERE ID = 1000",
    "DELETE FROM T WHERE NOSUCH = 1",
    "BEGIN",
    "DELETE FROM T WHERE K < 5",
    "DELETE FROM B WHERE ID < 5",
    "ROLLBACK",
    "OTHER",
    "DELETE FROM T WHERE K = 6 OR S = 'other'",
    "BEGIN",
    "DELETE FROM T WHERE ID > 50",
    "COMMIT",
    "DELETE FROM B WHERE ID > 10",
    "DELETE FROM T WHERE ID BETWEEN 20 AND 30",
    "DELETE FROM T",
    "DELETE FROM B",
};

// On a shared file a process forked before this one opens it takes the turns; an exclusive
// file's turns run in this process.
std::unique_ptr<test::ForkedChild> OtherProcess(const std::string& file) {
    return std::make_unique<test::ForkedChild>([file](const test::ChildChannel& channel) {
        for (const std::vector<std::string>& turn : kOtherTurns) {
            if (channel.Receive() != 'g') return 1;
            const auto database = testing::OpenedDatabase(file, "other", false);
            for (const std::string& sql : turn) testing::RunOn("other", sql);
            channel.Send('d');
        }
        return 0;
    });
}

testing::ScriptRun RunScript(bool& path, bool allowed, bool multiUser, test::SqliteOracle* oracle) {
    const orlo::test::ScopedSwitch switched(path, allowed);
    testing::ScriptFile file(multiUser);
    for (const std::string sql : kCreate) file.Exec(sql);
    for (const std::string& sql : Rows()) file.Exec(sql);
    std::unique_ptr<test::ForkedChild> other;
    if (multiUser) {
        file.table.database.Close();
        other = OtherProcess(file.table.storage.file);
        file.table.database.Open();
    }
    testing::ScriptRun run;
    std::size_t turn = 0;
    for (const std::string text : kScript) {
        SCOPED_TRACE(text);
        if (text == "OTHER") {
            if (other != nullptr) {
                other->Send('g');
                EXPECT_EQ(other->Receive(), 'd');
            } else {
                for (const std::string& sql : kOtherTurns[turn]) file.Exec(sql);
            }
            if (oracle != nullptr) {
                for (const std::string& sql : kOtherTurns[turn]) oracle->Execute(sql);
            }
            ++turn;
        } else {
            testing::RunStep(file, text, run);
            if (oracle != nullptr) testing::RunStepInSqlite(*oracle, text, run);
        }
        run.tables.push_back(testing::RowsByIndex(file, "T", "UID"));
        run.tables.push_back(testing::RowsByIndex(file, "B", "UB"));
        if (oracle == nullptr) continue;
        EXPECT_EQ(run.tables[run.tables.size() - 2], oracle->Rows("SELECT * FROM T ORDER BY ID"));
        EXPECT_EQ(run.tables.back(), oracle->Rows("SELECT * FROM B ORDER BY ID"));
    }
    if (other != nullptr) {
        EXPECT_EQ(other->Wait(), 0);
    }
    file.table.database.Close();
    run.bytes = test::DatabaseBytesWithoutWriteCounters(file.table.storage.file);
    return run;
}

void ExpectPathDeletesAsTheOldPath(bool& path) {
    RegisterSqlExpressionParser();
    EngineStartup();
    for (const bool multiUser : {false, true}) {
        SCOPED_TRACE(multiUser ? "shared file" : "exclusive file");
        test::SqliteOracle oracle;
        for (const std::string sql : kCreate) oracle.Execute(sql);
        for (const std::string& sql : Rows()) oracle.Execute(sql);
        const testing::ScriptRun fast = RunScript(path, true, multiUser, &oracle);
        const testing::ScriptRun old = RunScript(path, false, multiUser, nullptr);
        testing::ExpectSameRuns(fast, old);
    }
}

TEST(DeletePaths, KeysBuiltFromTheCheckedReadLeaveWhatReadsAgainLeave) {
    ExpectPathDeletesAsTheOldPath(TZEMDiskTableData::DeleteReadKeptAllowed);
}

TEST(DeletePaths, RowsListedByOneSearchLeaveWhatRowsReadOneByOneLeave) {
    ExpectPathDeletesAsTheOldPath(TZEMLocalCursor::MatchesListedAtOnceAllowed);
}

}  // namespace
}  // namespace orlo::engine
