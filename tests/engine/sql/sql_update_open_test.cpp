// UPDATE edits the rows its query found through that query's own table component, with the
// WHERE condition lifted for the edits, where it once opened the table a second time. A
// fixed script of UPDATEs (keys moved out of and into the WHERE's range, the WHERE's own
// column, unique-key clashes part way, subqueries over the same table, a transaction rolled
// back, the console's update by key) runs both ways over files shared and exclusive: each
// statement's affected rows or error code and the table after it agree between the two
// ways and with SQLite, and the files end with the same bytes. The same script compares the
// rows to change found through the query's cursor with those its dataset's walk finds, the
// BLOB values written and freed with one walk over their page with a walk per answer, their
// new ids read off a word of noted ids at a time with ids tried one by one, their pages'
// used bytes added at the page index entry found with room with an entry searched again,
// the replaced values freed where their replacements' add noted them with a walk to them,
// the statements' table components made in blocks a thread kept with blocks from the heap,
// the rows to change listed by one search with rows read one by one, a search's lone
// index condition moved ahead of its other conditions with all of them intersected anew,
// and the free-space maps scanned for new pages past their noted full bytes with scans
// from their first byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/foundation/memory/thread_block_cache.h"
#include "engine/foundation/search/scan_search_condition_array.h"
#include "engine/sql/sql_registration.h"
#include "engine/sql/statements/sql_update.h"
#include "engine/storage/file/database_free_space_manager.h"
#include "engine/storage/records/disk_blob_manager.h"
#include "engine/storage/records/small_blob_page.h"
#include "engine/storage/session/local_cursor.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/operator_results.h"
#include "tests/engine/sql/update_script_run.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

// T(ID unique, K indexed, S, P BLOB): 60 rows, K repeating, some NULLs.
constexpr const char* kCreate = "CREATE TABLE T (ID INTEGER, K INTEGER, S VARCHAR(16), P BLOB)";

std::string Row(int i) {
    const std::string k = i % 9 == 0 ? "NULL" : std::to_string((i * 7) % 20);
    const std::string p =
        i % 4 == 0 ? "NULL"
                   : "'" + std::string(static_cast<std::size_t>(i * 13 % 300), 'a' + i % 26) + "'";
    return "INSERT INTO T VALUES (" + std::to_string(i) + ", " + k + ", 's" +
           std::to_string(i % 5) + "', " + p + ")";
}

// Each UPDATE; "BEGIN"/"ROLLBACK"/"COMMIT" steer the transaction on both sides.
const char* const kScript[] = {
    "UPDATE T SET S = 'one' WHERE ID = 7",
    "UPDATE T SET K = K + 1 WHERE K > 10",
    "UPDATE T SET K = 100 + ID WHERE K = 3",
    "UPDATE T SET K = 3 WHERE K >= 100",
    "UPDATE T SET S = 'none' WHERE ID = 1000",
    "UPDATE T SET ID = ID + 1 WHERE ID >= 58",
    "UPDATE T SET ID = ID + 1000 WHERE ID < 5",
    "UPDATE T SET S = 'both', K = NULL WHERE K = 5 OR S = 's2'",
    "UPDATE T SET P = S WHERE P IS NULL",
    "UPDATE T SET P = 'a value longer than the one it replaces' WHERE K < 6",
    "UPDATE T SET P = NULL WHERE S = 's1'",
    "UPDATE T SET K = (SELECT MAX(X.K) FROM T X WHERE X.ID < T.ID) WHERE ID BETWEEN 20 AND 30",
    "UPDATE T SET S = 'e' WHERE EXISTS (SELECT * FROM T X WHERE X.K = T.K + 1)",
    "BEGIN",
    "UPDATE T SET K = K * 2 WHERE K < 8",
    "UPDATE T SET ID = 30 WHERE ID = 31",
    "UPDATE T SET S = 'rolled back'",
    "ROLLBACK",
    "BEGIN",
    "UPDATE T SET S = UPPER(S) WHERE ID > 40",
    "COMMIT",
    "UPDATE T SET K = ID",
    "UPDATE T SET ID = 70 - ID WHERE K BETWEEN 10 AND 50",
};

testing::ScriptRun RunScript(bool& path, bool allowed, bool multiUser, test::SqliteOracle* oracle) {
    const orlo::test::ScopedSwitch switched(path, allowed);
    testing::ScriptFile file(multiUser);
    const auto exec = [&](const std::string& text) { return file.Exec(text); };
    exec(kCreate);
    exec("CREATE UNIQUE INDEX UID ON T (ID)");
    exec("CREATE INDEX IK ON T (K)");
    for (int i = 1; i <= 60; ++i) exec(Row(i));
    testing::ScriptRun run;
    for (const std::string text : kScript) {
        SCOPED_TRACE(text);
        testing::RunStep(file, text, run);
        run.tables.push_back(testing::RowsByIndex(file, "T", "UID"));
        if (oracle == nullptr) continue;
        testing::RunStepInSqlite(*oracle, text, run);
        EXPECT_EQ(run.tables.back(), oracle->Rows("SELECT * FROM T ORDER BY ID"));
    }
    file.table.database.Close();
    run.bytes = test::DatabaseBytesWithoutWriteCounters(file.table.storage.file);
    return run;
}

// The script's runs with the path and without it agree with each other and with SQLite.
void ExpectPathGivesWhatTheOldPathGives(bool& path) {
    RegisterSqlExpressionParser();
    EngineStartup();
    for (const bool multiUser : {false, true}) {
        SCOPED_TRACE(multiUser ? "shared file" : "exclusive file");
        test::SqliteOracle oracle;
        oracle.Execute(kCreate);
        oracle.Execute("CREATE UNIQUE INDEX UID ON T (ID)");
        oracle.Execute("CREATE INDEX IK ON T (K)");
        for (int i = 1; i <= 60; ++i) oracle.Execute(Row(i));
        const testing::ScriptRun fast = RunScript(path, true, multiUser, &oracle);
        const testing::ScriptRun old = RunScript(path, false, multiUser, nullptr);
        testing::ExpectSameRuns(fast, old);
        // The script has clashes and moves rows: it shows something only if it did both.
        EXPECT_TRUE(std::any_of(fast.outcomes.begin(), fast.outcomes.end(),
                                [](const testing::Outcome& o) { return !o.error.empty(); }));
    }
}

TEST(UpdateThroughItsQuery, EditsAsASecondComponentDidOnSharedAndExclusiveFiles) {
    ExpectPathGivesWhatTheOldPathGives(TZEMSQLUpdate::SingleOpenAllowed);
}

TEST(UpdateThroughItsQuery, RowsFoundThroughTheCursorAreThoseTheDatasetsWalkFinds) {
    ExpectPathGivesWhatTheOldPathGives(TZEMSQLUpdate::CursorFindsRowsAllowed);
}

TEST(UpdateThroughItsQuery, BlobValuesWalkedOnceOverTheirPageAreThoseOfAWalkPerAnswer) {
    ExpectPathGivesWhatTheOldPathGives(TZEMSmallBlobPage::OneWalkAllowed);
}

TEST(UpdateThroughItsQuery, BlobIdsReadOffWordsOfNotedIdsAreThoseTriedOneByOne) {
    ExpectPathGivesWhatTheOldPathGives(TZEMSmallBlobPage::FreeIDByWordsAllowed);
}

TEST(UpdateThroughItsQuery, BlobBytesCountedAtTheEntryFoundWithRoomAreThoseOfASearchAgain) {
    ExpectPathGivesWhatTheOldPathGives(TZEMDiskBlobManager::FoundEntryCountedAllowed);
}

TEST(UpdateThroughItsQuery, BlobValuesFreedWhereTheirReplacementsAddNotedThemAreThoseWalkedTo) {
    ExpectPathGivesWhatTheOldPathGives(TZEMDiskBlobManager::ReplacedEntryNotedAllowed);
}

TEST(UpdateThroughItsQuery, BlocksKeptPerThreadEditAsBlocksFromTheHeap) {
    ExpectPathGivesWhatTheOldPathGives(TZEMThreadBlockCaches::KeptBlocksAllowed);
}

TEST(UpdateThroughItsQuery, RowsListedByOneSearchAreThoseReadOneByOne) {
    ExpectPathGivesWhatTheOldPathGives(TZEMLocalCursor::MatchesListedAtOnceAllowed);
}

TEST(UpdateThroughItsQuery, ALoneIndexConditionMovedAheadSearchesAsConditionsIntersectedAnew) {
    ExpectPathGivesWhatTheOldPathGives(
        TZEMScanSearchConditionArray::LoneIndexConditionMovedAllowed);
}

TEST(UpdateThroughItsQuery, PagesFoundPastNotedFullMapBytesAreThoseOfWholeScans) {
    ExpectPathGivesWhatTheOldPathGives(TZEMDatabaseFreeSpaceManager::FullBytesNotedAllowed);
}

}  // namespace
}  // namespace orlo::engine
