// The table's counters (record count, autoincrement) read at each record change from the
// bytes this process last read or wrote for the session, where nothing can have changed
// them since, against reading them from the file's pages every time:
// - random scripts of inserts (many clashing with the primary key after their autoincrement
//   value was given), deletes, updates, and transactions committed and rolled back on a
//   single-user file: each step's answer (the value given, the record count, the error),
//   the rows and the file's bytes are compared, and the rows and errors with SQLite's;
// - a shared file, where another process inserts between two inserts of this one: the
//   values given and the counts follow the other process's rows.
// Both also run with the counters' internal file written along its chain after a resize,
// where it fits its first page, instead of through the first page the resize holds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "engine/storage/metadata/internal_db_transacted_access_file.h"
#include "engine/storage/tables/disk_table_data.h"
#include "tests/engine/components/switched_script.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/forked_child.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

// D(K INTEGER primary, T STRING(12) indexed, ID AUTOINC).
void Define(TZEMTable& table) {
    table.FieldDefs().Add("K", ftInteger, 0, true);
    table.FieldDefs().Add("T", ftString, 12);
    table.FieldDefs().Add("ID", ftAutoInc);
    table.IndexDefs().Add("PK", "K", ixPrimary | ixUnique);
    table.IndexDefs().Add("ByT", "T", 0);
}

std::string RowOf(TZEMTable& table) {
    std::string row;
    for (int i = 0; i < 3; ++i) {
        row += (i > 0 ? "|" : "") +
               (table.Fields(i).IsNull() ? std::string("-") : table.Fields(i).GetAsString());
    }
    return row;
}

using testing::ScriptOutcome;

// A new table D on the file, open in primary key order.
void CreateAndOpen(testing::TableFile& file, TZEMTable& table) {
    file.Attach(table, "D");
    Define(table);
    table.CreateTable();
    table.SetIndexName("PK");
    table.Open();
}

class Script {
  public:
    explicit Script(std::uint32_t seed) : random_(seed) {
        sqlite_.Execute("CREATE TABLE d(k INTEGER PRIMARY KEY, t TEXT, id INTEGER)");
    }

    ScriptOutcome Run() {
        ScriptOutcome outcome;
        testing::TableFile file;
        TZEMTable table;
        CreateAndOpen(file, table);
        bool inTransaction = false;
        for (int step = 0; step < 400; ++step) {
            const int k = static_cast<int>(random_() % 30);
            const std::string t = "t" + std::to_string(random_() % 8);
            const unsigned what = random_() % 16;
            std::string answer;
            if (what < 8) {
                answer = Change(table, k, [&] {
                    table.Append();
                    table.Fields(0).SetAsInteger(k);
                    table.Fields(1).SetAsString(t);
                    table.Post();
                    return "INSERT INTO d VALUES (" + std::to_string(k) + ", '" + t + "', " +
                           table.Fields(2).GetAsString() + ")";
                });
            } else if (what < 12 && Find(table, k)) {
                const bool remove = what < 10;
                answer = Change(table, k, [&] {
                    const std::string where = " WHERE k = " + std::to_string(k);
                    if (remove) {
                        table.Delete();
                        return "DELETE FROM d" + where;
                    }
                    table.Edit();
                    table.Fields(1).SetAsString(t);
                    table.Post();
                    return "UPDATE d SET t = '" + t + "'" + where;
                });
            } else {
                answer = testing::StartOrEndTransaction(file.database, sqlite_, inTransaction,
                                                        what % 2 == 0, [&] { table.Refresh(); });
            }
            outcome.steps.push_back(answer + "; count " + std::to_string(table.RecordCount()));
        }
        if (inTransaction) {
            file.database.Commit(false);
            sqlite_.Execute("COMMIT");
        }
        for (table.First(); !table.Eof(); table.Next()) outcome.rows.push_back(RowOf(table));
        table.Close();
        file.database.Close();
        outcome.bytes = test::DatabaseBytesWithoutWriteCounters(file.storage.file);
        return outcome;
    }

    std::vector<std::string> SqliteRows() { return sqlite_.Rows("SELECT * FROM d ORDER BY k"); }

  private:
    static bool Find(TZEMTable& table, int k) {
        table.SetKey();
        table.Fields(0).SetAsInteger(k);
        return table.GotoKey();
    }

    // The change made by the component, then on SQLite when it succeeded: the engine's
    // statement with the value it gave. A refused change is an insert whose key SQLite
    // refuses as well.
    template <typename Work>
    std::string Change(TZEMTable& table, int k, const Work& change) {
        std::string sql, error;
        try {
            sql = change();
        } catch (const std::exception& e) {
            error = e.what();
            if (table.State() != dsBrowse) table.Cancel();
        }
        if (!error.empty()) {
            EXPECT_THROW(
                sqlite_.Execute("INSERT INTO d VALUES (" + std::to_string(k) + ", NULL, NULL)"),
                std::exception)
                << error;
            return "refused: " + error;
        }
        sqlite_.Execute(sql);
        return sql;
    }

    std::mt19937 random_;
    test::SqliteOracle sqlite_;
};

TEST(TableHeaderReads, KnownCountersAnswerAsCountersReadFromTheFileAtEachChange) {
    for (const std::uint32_t seed : {20261215u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Script known(seed);
        const ScriptOutcome answered = known.Run();
        testing::ExpectSameOutcomes(answered, testing::RunWithSwitchOff<Script>(
                                                  TZEMDiskTableData::KnownHeaderAllowed, seed));
        testing::ExpectSameOutcomes(
            answered, testing::RunWithSwitchOff<Script>(
                          TZEMInternalDBTransactedAccessFile::FirstPageWritesAllowed, seed));
        EXPECT_EQ(answered.rows, known.SqliteRows());
    }
}

// A shared file: another process inserts two rows between this process's inserts, which
// read the counters it wrote.
TEST(TableHeaderReads, CountersAnotherProcessWroteAreRead) {
    for (const auto& [known, firstPage] : {std::pair{true, true}, {false, true}, {true, false}}) {
        SCOPED_TRACE(std::string(known ? "known" : "read from the file") +
                     (firstPage ? "" : ", written along the chain"));
        const test::ScopedSwitch allowed(TZEMDiskTableData::KnownHeaderAllowed, known);
        const test::ScopedSwitch inFirstPage(
            TZEMInternalDBTransactedAccessFile::FirstPageWritesAllowed, firstPage);
        testing::TableFile file(true);
        TZEMTable table;
        CreateAndOpen(file, table);
        const auto insert = [&](int k) {
            table.Append();
            table.Fields(0).SetAsInteger(k);
            table.Fields(1).SetAsString("here");
            table.Post();
            return table.Fields(2).GetAsInteger();
        };
        EXPECT_EQ(insert(1), 1);
        test::ForkedChild child([&](const test::ChildChannel& channel) {
            auto session = file.storage.Connect(true, "other");
            testing::OpenCursor theirs(*session, "D");
            if (theirs.Insert(2, "there") != 0 || theirs.Insert(3, "there") != 0) return 2;
            channel.Send('i');
            return channel.Receive() == 'e' ? 0 : 1;
        });
        ASSERT_EQ(child.Receive(), 'i');
        EXPECT_EQ(insert(4), 4);
        EXPECT_EQ(table.RecordCount(), 4);
        child.Send('e');
        EXPECT_EQ(child.Wait(), 0);
        std::vector<std::string> rows;
        for (table.First(); !table.Eof(); table.Next()) rows.push_back(RowOf(table));
        EXPECT_EQ(rows,
                  (std::vector<std::string>{"1|here|1", "2|there|2", "3|there|3", "4|here|4"}));
    }
}

}  // namespace
}  // namespace orlo::engine
