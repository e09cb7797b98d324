// Records stored where the table's page index finds a record page with room, the index's leaf
// held open from that search to the page's count changed, against the leaf opened again for
// the count: over random scripts with fixed seeds of rising inserts and deletes (room freed in
// older pages, pages emptied), commits and rollbacks, then whole-table copies into a table
// whose unique index meets a key again in the middle (raised, or logged and passed over),
// each step's answer, the rows and the file's bytes compare both ways, the rows also with
// SQLite's.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/components/copy_records.h"
#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "engine/storage/index/btree_page_index.h"
#include "tests/engine/components/switched_script.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

class Script {
  public:
    explicit Script(std::uint32_t seed) : random_(seed) {
        sqlite_.Execute("CREATE TABLE r(id INTEGER PRIMARY KEY, t TEXT)");
    }

    testing::ScriptOutcome Run() {
        testing::ScriptOutcome outcome;
        testing::TableFile file;
        TZEMTable table;
        file.Attach(table, "R");
        table.FieldDefs().Add("ID", ftInteger, 0, true);
        // Wide texts: a page holds a few records, so the table spans many pages.
        table.FieldDefs().Add("T", ftString, 200);
        table.IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
        table.CreateTable();
        table.SetIndexName("PK");
        table.Open();
        bool inTransaction = false;
        std::vector<int> ids;
        int next = 0;
        for (int step = 0; step < 900; ++step) {
            const unsigned what = random_() % 20;
            std::string answer;
            if (what < 11 || ids.empty()) {
                const int id = next++;
                const std::string text(1 + random_() % 199, static_cast<char>('a' + id % 26));
                table.Append();
                table.Fields(0).SetAsInteger(id);
                table.Fields(1).SetAsString(text);
                table.Post();
                sqlite_.Execute("INSERT INTO r VALUES (" + std::to_string(id) + ", '" + text +
                                "')");
                ids.push_back(id);
                answer = "insert " + std::to_string(id);
            } else if (what < 17) {
                const std::size_t at = random_() % ids.size();
                const int id = ids[at];
                ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(at));
                table.SetKey();
                table.Fields(0).SetAsInteger(id);
                answer = "delete " + std::to_string(id);
                if (table.GotoKey()) {
                    table.Delete();
                } else {
                    answer += ": none";
                }
                sqlite_.Execute("DELETE FROM r WHERE id = " + std::to_string(id));
            } else {
                answer = testing::StartOrEndTransaction(file.database, sqlite_, inTransaction,
                                                        what != 19, [&] {
                                                            table.Refresh();
                                                            ids = Ids(table);
                                                        });
            }
            outcome.steps.push_back(answer);
        }
        if (inTransaction) {
            file.database.Commit(false);
            sqlite_.Execute("COMMIT");
        }
        for (table.First(); !table.Eof(); table.Next()) {
            outcome.rows.push_back(table.Fields(0).GetAsString() + "|" +
                                   table.Fields(1).GetAsString());
        }
        for (const bool ignoreErrors : {false, true}) {
            outcome.steps.push_back(CopyWithDuplicate(file, table, ignoreErrors));
        }
        table.Close();
        file.database.Close();
        outcome.bytes = test::DatabaseBytesWithoutWriteCounters(file.storage.file);
        return outcome;
    }

    std::vector<std::string> SqliteRows() {
        return sqlite_.Rows("SELECT id, t FROM r ORDER BY id");
    }

  private:
    static std::vector<int> Ids(TZEMTable& table) {
        std::vector<int> ids;
        for (table.First(); !table.Eof(); table.Next())
            ids.push_back(table.Fields(0).GetAsInteger());
        return ids;
    }

    // The table copied in one transaction into a new table of the same columns that holds
    // the id of the source's middle record already, so that the copy meets it again there:
    // the answer is the copy's result, error, log and the records it leaves.
    static std::string CopyWithDuplicate(testing::TableFile& file, TZEMTable& source,
                                         bool ignoreErrors) {
        const std::string name = ignoreErrors ? "CL" : "CR";
        TZEMTable destination;
        file.Attach(destination, name);
        destination.FieldDefs().Add("ID", ftInteger, 0, true);
        destination.FieldDefs().Add("T", ftString, 200);
        destination.IndexDefs().Add("PK" + name, "ID", ixPrimary | ixUnique);
        destination.CreateTable();
        destination.Open();
        source.First();
        source.MoveBy(static_cast<std::int32_t>(source.RecordCount() / 2));
        destination.Append();
        destination.Fields(0).SetAsInteger(source.Fields(0).GetAsInteger());
        destination.Fields(1).SetAsString("already there");
        destination.Post();
        std::string log, error;
        bool result = false;
        file.database.StartTransaction();
        try {
            bool go = true;
            result = CopyRecords(&source, source, destination, log, go, ignoreErrors, false,
                                 nullptr, 0, 100);
        } catch (const std::exception& e) {
            error = e.what();
        }
        file.database.Commit(false);
        const std::string answer = "copy " + name + ": " + (result ? "true" : "false") + ", " +
                                   error + ", " + log + ", " +
                                   std::to_string(destination.RecordCount()) + " records";
        destination.Close();
        return answer;
    }

    std::mt19937 random_;
    test::SqliteOracle sqlite_;
};

TEST(RecordPageRoom, InsertsThroughTheHeldLeafLeaveWhatTheLeafOpenedAgainLeaves) {
    for (const std::uint32_t seed : {20261216u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const testing::ScriptOutcome outcome =
            testing::ExpectSwitchedScriptAlike<Script>(TZEMBTreePageIndex::HeldLeavesAllowed, seed);
        // The copies met the key again: raised at it, and logged and passed over.
        ASSERT_GE(outcome.steps.size(), 2u);
        EXPECT_NE(outcome.steps.end()[-2].find("Duplicate found"), std::string::npos);
        EXPECT_NE(outcome.steps.back().find("was not imported"), std::string::npos);
    }
}

}  // namespace
}  // namespace orlo::engine
