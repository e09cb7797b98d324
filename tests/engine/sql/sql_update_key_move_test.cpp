// UPDATEs that move index keys a little put the new entry into the leaf the old one left
// without a descent from the root, where it lies between two of that leaf's entries. A
// random script (seed printed) of UPDATEs moving keys near and far (equal keys, NULLs,
// texts, rows that clash on a unique key), DELETEs, INSERTs and INSERT ... SELECTs in
// between, and transactions committed and rolled back runs with the leaf taken and with every
// insert descending: each statement's affected rows or error and the table after it, read in
// the order of each index, agree between the two ways and with SQLite, and the files end with
// the same bytes.
// The same script compares the other paths such statements take with their old paths: keys
// built inside their buffer object, pages found where they were last found, index page views
// in kept blocks, a statement's table counters written once at its end, modified pages
// counted as they come and go, record page counts lowered through the entry found last, and
// an UPDATE's rows found through the query's cursor instead of its dataset, the
// conditions of a search taken over instead of copied, the vacated leaf's way copied as far
// as its levels are read, and integer keys searched before the general search's set-up.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/query.h"
#include "engine/foundation/memory/thread_block_cache.h"
#include "engine/foundation/search/scan_search_condition_array.h"
#include "engine/sql/sql_registration.h"
#include "engine/sql/statements/sql_update.h"
#include "engine/sql/statements/sql_write_lock.h"
#include "engine/storage/file/page_manager.h"
#include "engine/storage/file/sorted_page_list.h"
#include "engine/storage/index/btree_key_ref.h"
#include "engine/storage/index/btree_page.h"
#include "engine/storage/index/btree_page_controller.h"
#include "engine/storage/index/btree_page_index.h"
#include "engine/storage/index/btree_record_index.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/operator_results.h"
#include "tests/engine/sql/update_script_run.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

constexpr int kRows = 800;
constexpr const char* kCreate = "CREATE TABLE T (ID INTEGER, K INTEGER, S VARCHAR(12))";
const char* const kIndexes[] = {"CREATE UNIQUE INDEX UID ON T (ID)", "CREATE INDEX IK ON T (K)",
                                "CREATE INDEX IX ON T (S)"};

std::string Row(int id, int k) {
    const std::string key = id % 23 == 0 ? "NULL" : std::to_string(k);
    return "INSERT INTO T VALUES (" + std::to_string(id) + ", " + key + ", 's" +
           std::to_string(k % 40) + "')";
}

// The statements of the script; "BEGIN"/"COMMIT"/"ROLLBACK" steer a transaction.
std::vector<std::string> Script(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> script;
    bool inTransaction = false;
    int nextId = kRows + 1;
    int copies = 0;
    for (int step = 0; step < 45; ++step) {
        const int from = static_cast<int>(rng() % kRows);
        const std::string range = " WHERE ID BETWEEN " + std::to_string(from) + " AND " +
                                  std::to_string(from + static_cast<int>(rng() % 250));
        switch (rng() % 11) {
            case 10:
                // Rows copied from the table into itself, clear of every other id.
                script.push_back("INSERT INTO T SELECT ID + " + std::to_string(10000 * ++copies) +
                                 ", K + 1, S FROM T" + range);
                break;
            case 0:
            case 1:
            case 2:
                // Next to the old key: mostly the same leaf, past its ends at times.
                script.push_back("UPDATE T SET K = K + " + std::to_string(rng() % 5) + " - 2" +
                                 range);
                break;
            case 3:
                script.push_back("UPDATE T SET K = K + 5000" + range);
                break;
            case 4:
                script.push_back("UPDATE T SET S = UPPER(S), K = K - 1" + range);
                break;
            case 5:
                // Equal keys taking turns, and a unique key met twice part way.
                script.push_back(rng() % 2 == 0 ? "UPDATE T SET K = 7" + range
                                                : "UPDATE T SET ID = ID + 1" + range);
                break;
            case 6:
                script.push_back("DELETE FROM T WHERE K BETWEEN " + std::to_string(from % 300) +
                                 " AND " + std::to_string(from % 300 + 3));
                break;
            case 7:
                for (int i = 0; i < 20; ++i, ++nextId) {
                    script.push_back(Row(nextId, static_cast<int>(rng() % 600)));
                }
                break;
            default:
                if (!inTransaction) {
                    script.push_back("BEGIN");
                } else {
                    script.push_back(rng() % 2 == 0 ? "COMMIT" : "ROLLBACK");
                }
                inTransaction = !inTransaction;
                break;
        }
    }
    if (inTransaction) script.push_back("COMMIT");
    return script;
}

std::vector<std::string> ByIndex(testing::ScriptFile& file, const std::string& index) {
    TZEMTable table;
    file.table.Attach(table, "T");
    table.SetIndexName(index);
    table.Open();
    return testing::ResultRows(table);
}

// Runs the script with the path's switch set to allowed.
testing::ScriptRun RunScript(const std::vector<std::string>& script, bool& path, bool allowed,
                             bool multiUser, test::SqliteOracle* oracle) {
    const orlo::test::ScopedSwitch switched(path, allowed);
    testing::ScriptFile file(multiUser);
    const auto exec = [&](const std::string& text) { return file.Exec(text); };
    exec(kCreate);
    for (const char* index : kIndexes) exec(index);
    file.table.database.StartTransaction();
    for (int i = 1; i <= kRows; ++i) exec(Row(i, (i * 37) % 500));
    file.table.database.Commit(false);
    testing::ScriptRun run;
    for (const std::string& text : script) {
        SCOPED_TRACE(text);
        testing::RunStep(file, text, run);
        // The inserts come in runs: the tables are read after the run.
        const bool insert = text.rfind("INSERT", 0) == 0;
        if (oracle != nullptr) testing::RunStepInSqlite(*oracle, text, run);
        if (insert) continue;
        std::vector<std::string> rows = ByIndex(file, "UID");
        if (oracle != nullptr) {
            EXPECT_EQ(rows, oracle->Rows("SELECT * FROM T ORDER BY ID"));
        }
        for (const char* index : {"IK", "IX"}) {
            const std::vector<std::string> more = ByIndex(file, index);
            rows.insert(rows.end(), more.begin(), more.end());
        }
        run.tables.push_back(rows);
    }
    file.table.database.Close();
    run.bytes = test::DatabaseBytesWithoutWriteCounters(file.table.storage.file);
    return run;
}

// The script's runs with the path and without it agree with each other and with SQLite.
void ExpectPathGivesWhatTheOldPathGives(bool& path, const std::vector<std::uint32_t>& seeds) {
    RegisterSqlExpressionParser();
    EngineStartup();
    for (const std::uint32_t seed : seeds) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const std::vector<std::string> script = Script(seed);
        for (const bool multiUser : {false, true}) {
            SCOPED_TRACE(multiUser ? "shared file" : "exclusive file");
            test::SqliteOracle oracle;
            oracle.Execute(kCreate);
            for (const char* index : kIndexes) oracle.Execute(index);
            oracle.Execute("BEGIN");
            for (int i = 1; i <= kRows; ++i) oracle.Execute(Row(i, (i * 37) % 500));
            oracle.Execute("COMMIT");
            const testing::ScriptRun fast = RunScript(script, path, true, multiUser, &oracle);
            const testing::ScriptRun old = RunScript(script, path, false, multiUser, nullptr);
            testing::ExpectSameRuns(fast, old);
        }
    }
}

TEST(UpdateKeyMove, TheVacatedLeafGivesWhatADescentGivesAndWhatSqliteGives) {
    ExpectPathGivesWhatTheOldPathGives(TZEMBTreeRecordIndex::VacatedLeafAllowed, {20261214u, 7u});
}

TEST(UpdateKeyMove, KeysInTheirBufferObjectGiveWhatKeysInMemoryBlocksGive) {
    ExpectPathGivesWhatTheOldPathGives(TZEMKeyBuffer::InlineKeysAllowed, {20261214u});
}

TEST(UpdateKeyMove, PagesFoundWhereLastFoundGiveWhatSearchesGive) {
    ExpectPathGivesWhatTheOldPathGives(TZEMSortedPageList::RecentFindsAllowed, {20261214u});
}

TEST(UpdateKeyMove, BlocksKeptPerThreadGiveWhatBlocksFromTheHeapGive) {
    ExpectPathGivesWhatTheOldPathGives(TZEMThreadBlockCaches::KeptBlocksAllowed, {20261214u});
}

TEST(UpdateKeyMove, CountersWrittenAtTheChangesEndGiveWhatAWriteAfterEveryPostGives) {
    ExpectPathGivesWhatTheOldPathGives(TZEMImplicitChange::HeaderRunAllowed, {20261214u, 7u});
}

TEST(UpdateKeyMove, ARunningCountOfModifiedPagesGivesWhatSummingTheSessionsGives) {
    ExpectPathGivesWhatTheOldPathGives(TZEMPageManager::RunningModifiedCountAllowed, {20261214u});
}

TEST(UpdateKeyMove, RemovalsThroughTheLastPageIndexEntryGiveWhatSearchesGive) {
    ExpectPathGivesWhatTheOldPathGives(TZEMBTreePageIndex::KeptRemovalsAllowed, {20261214u, 7u});
}

TEST(UpdateKeyMove, RowsFoundThroughTheCursorGiveWhatTheDatasetsWalkGives) {
    ExpectPathGivesWhatTheOldPathGives(TZEMSQLUpdate::CursorFindsRowsAllowed, {20261214u, 7u});
}

TEST(UpdateKeyMove, PathsCopiedAsFarAsTheirLevelsAreReadGiveWhatWholePathsGive) {
    ExpectPathGivesWhatTheOldPathGives(TZEMBTreeRecordIndex::UsedPathLevelsAllowed,
                                       {20261214u, 7u});
}

TEST(UpdateKeyMove, IntegerSearchesBeforeTheSetUpGiveWhatSearchesAfterItGive) {
    ExpectPathGivesWhatTheOldPathGives(TZEMBTreePageController::DirectIntegerSearchesAllowed,
                                       {20261214u, 7u});
}

TEST(UpdateKeyMove, SearchConditionsTakenOverGiveWhatCopiedConditionsGive) {
    ExpectPathGivesWhatTheOldPathGives(TZEMScanSearchConditionArray::TakenConditionsAllowed,
                                       {20261214u});
}

}  // namespace
}  // namespace orlo::engine
