// Tables a statement opens to read (TZEMTable::UsedByStatement) skip the copies of their
// definitions kept for restructuring (StatementTablesSkipRestructureCopiesAllowed): results
// of scans, projections, temporary order and DISTINCT indexes, joins and live edits show
// what they show with the copies made, and SQLite's rows; a table component opened by its
// user still holds the copies, also after statements read its table. A table a statement
// writes through (TZEMTable::WrittenByStatement) shows the indexes and the order of one that
// read its index definitions as it opened; so does one a statement copies whole
// (TZEMTable::CopiedWholeByStatement).
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/components/table.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

// Checks that opening tables in a reduced way changes nothing a caller can see, by running the
// same work in each way and comparing the rows as text. Fill loads the same small T and U for each
// test, and into SQLite too when an oracle is passed. The first two tests flip the global switch
// around a query or a live edit. The last two open TZEMTable directly, where the definitions and
// the per-table flags can be reached. Each test fills its own database, so an edit or an added
// index does not reach another test.
void Fill(testing::SqlDatabase& db, test::SqliteOracle* oracle) {
    db.Run("CREATE TABLE T (ID INTEGER, N VARCHAR(12), G SMALLINT, PRIMARY KEY PK (ID))");
    db.Run("CREATE TABLE U (G SMALLINT, NAME VARCHAR(8))");
    db.Run("CREATE INDEX UG ON U (G)");
    // A null oracle means the test compares engine results only with each other.
    if (oracle != nullptr) {
        oracle->Execute("CREATE TABLE T (ID INTEGER PRIMARY KEY, N TEXT, G INTEGER)");
        oracle->Execute("CREATE TABLE U (G INTEGER, NAME TEXT)");
    }
    std::vector<std::string> inserts;
    for (int id = 1; id <= 14; ++id) {
        // N takes nine values over the fourteen rows, so grouping and DISTINCT have duplicates to
        // fold: ID 1 gives 5 % 9 = 5 and ID 10 gives 50 % 9 = 5, both 'n5', and both have G = 1.
        inserts.push_back("INSERT INTO T (ID, N, G) VALUES (" + std::to_string(id) + ", 'n" +
                          std::to_string(id * 5 % 9) + "', " + std::to_string(id % 3) + ")");
    }
    for (int g = 0; g < 3; ++g) {
        // One row for each value of id % 3, so each T row joins exactly one U row.
        inserts.push_back("INSERT INTO U (G, NAME) VALUES (" + std::to_string(g) + ", 'g" +
                          std::to_string(g) + "')");
    }
    for (const std::string& insert : inserts) {
        db.Run(insert);
        if (oracle != nullptr) oracle->Execute(insert);
    }
}

std::vector<std::string> RowsWith(bool on, const std::string& sql) {
    // Held until the return expression is done, so the query is opened, read and destroyed under
    // the same setting.
    const test::ScopedSwitch path(TZEMTable::StatementTablesSkipRestructureCopiesAllowed, on);
    return testing::DataSetRows(*testing::OpenedQuery(sql));
}

TEST(StatementReadTables, ResultsWithoutRestructureCopiesShowWhatResultsWithThemShow) {
    testing::SqlDatabase db;
    test::SqliteOracle oracle;
    Fill(db, &oracle);
    const char* const selects[] = {
        "select * from T order by ID",
        "select N, ID from T where G=1 order by ID",
        "select N, count(*) from T group by N order by N",
        "select distinct G, N from T order by G, N",
        "select T.ID, U.NAME from T, U where T.G=U.G order by T.ID",
        "select ID from T where G in (select G from U where NAME<>'g1') order by ID",
    };
    for (const char* select : selects) {
        SCOPED_TRACE(select);
        const std::vector<std::string> rows = RowsWith(true, select);
        EXPECT_EQ(rows, RowsWith(false, select));
        EXPECT_EQ(rows, testing::WholeRealsTrimmed(oracle.Rows(select)));
    }
}

TEST(StatementReadTables, LiveEditsWithoutRestructureCopiesLeaveWhatEditsWithThemLeave) {
    const char* const selects[] = {"select * from T", "select N, ID from T where G=2"};
    for (const char* select : selects) {
        SCOPED_TRACE(select);
        // Indexed by the switch: after[0] is filled with the copies made, after[1] with them
        // skipped.
        std::vector<std::string> after[2];
        for (const bool on : {false, true}) {
            const test::ScopedSwitch path(TZEMTable::StatementTablesSkipRestructureCopiesAllowed,
                                          on);
            // A new database per pass, since the edit changes a row and both passes must start
            // from the same data. Declared after the switch, it is also destroyed before the
            // switch goes out of scope.
            testing::SqlDatabase db;
            Fill(db, nullptr);
            const auto result = testing::OpenedQuery(select, true);
            ASSERT_FALSE(result->ReadOnly);
            result->First();
            result->Edit();
            // N is in neither filter, so the edited row still meets G=2 in the second select.
            result->FieldByName("N").SetAsString("edited");
            result->Post();
            after[on] = testing::DataSetRows(*result);
            result->Close();
            // The stored rows are appended to those the live result showed, so one comparison
            // covers both the result after Post and what reached the table.
            for (const std::string& row :
                 testing::DataSetRows(*testing::OpenedQuery("select * from T order by ID"))) {
                after[on].push_back(row);
            }
        }
        EXPECT_EQ(after[1], after[0]);
    }
}

TEST(StatementReadTables, ATableComponentKeepsItsRestructureCopiesAfterStatementsReadTheTable) {
    testing::SqlDatabase db;
    Fill(db, nullptr);
    // Only U is read by statements first; T is not, so the loop below covers a table with and
    // without earlier reads.
    testing::DataSetRows(*testing::OpenedQuery("select * from U order by G"));
    testing::DataSetRows(*testing::OpenedQuery("select NAME from U where G=1"));
    for (const char* name : {"T", "U"}) {
        SCOPED_TRACE(name);
        TZEMTable table;
        table.SetDatabaseName("db");
        table.SetTableName(name);
        table.Open();
        // Without this, two empty lists would pass as equal.
        ASSERT_GT(table.AdvFieldDefs().GetCount(), 0);
        // Fatal on a mismatch, because the loop indexes both lists by the count of one.
        ASSERT_EQ(table.RestructureFieldDefs.GetCount(), table.AdvFieldDefs().GetCount());
        for (std::int32_t i = 0; i < table.AdvFieldDefs().GetCount(); ++i) {
            EXPECT_EQ(table.RestructureFieldDefs.GetItem(i)->Name,
                      table.AdvFieldDefs().GetItem(i)->Name);
            EXPECT_EQ(table.RestructureFieldDefs.GetItem(i)->FieldID,
                      table.AdvFieldDefs().GetItem(i)->FieldID);
        }
        // T has only its primary key PK and U only UG.
        ASSERT_EQ(table.AdvIndexDefs.GetCount(), 1);
        ASSERT_EQ(table.RestructureIndexDefs.GetCount(), 1);
        EXPECT_EQ(table.RestructureIndexDefs.GetItem(0)->Name, table.AdvIndexDefs.GetItem(0)->Name);
    }
}

// The indexes a table shows when asked: its data-access definitions, then the engine's.
std::vector<std::string> IndexesShown(TZEMTable& table) {
    std::vector<std::string> shown;
    // Asks for the definitions before they are counted, so the list does not depend on what Open
    // had already read.
    table.IndexDefs().Update();
    for (std::int32_t i = 0; i < table.IndexDefs().Count(); ++i) {
        const TIndexDef& index = table.IndexDefs()[i];
        shown.push_back(index.Name + " (" + index.Fields + ") desc (" + index.DescFields + ") " +
                        std::to_string(index.Options));
    }
    for (std::int32_t i = 0; i < table.AdvIndexDefs.GetCount(); ++i) {
        shown.push_back(testing::DescribeIndex(*table.AdvIndexDefs.GetItem(i)));
    }
    return shown;
}

TEST(StatementReadTables, ATableAStatementWritesOrCopiesShowsItsIndexesWhenAskedAsOneThatReadThem) {
    testing::SqlDatabase db;
    Fill(db, nullptr);
    // One descending and one ascending column make the order differ plainly from the key's: TN
    // starts at ID 7, whose 35 % 9 = 8 gives the highest N, while PK starts at ID 1.
    db.Run("CREATE INDEX TN ON T (N DESC, G)");
    const struct {
        const char* table;
        const char* order;  // an index the table opens in, or none
    } cases[] = {{"T", ""}, {"T", "TN"}, {"T", "PK"}, {"U", ""}, {"U", "UG"}};
    // How a statement uses the table; the first reads its index definitions opening.
    const struct {
        const char* use;
        bool TZEMTable::*flag;
    } uses[] = {{"read", nullptr},
                {"written", &TZEMTable::WrittenByStatement},
                {"copied whole", &TZEMTable::CopiedWholeByStatement}};
    for (const auto& c : cases) {
        // One slot per use; slot 0, the plain read, is the baseline and is filled first.
        std::vector<std::string> rows[std::size(uses)], indexes[std::size(uses)];
        for (std::size_t u = 0; u < std::size(uses); ++u) {
            SCOPED_TRACE(std::string(c.table) + " " + c.order + " " + uses[u].use);
            TZEMTable table;
            table.SetDatabaseName("db");
            table.SetTableName(c.table);
            // Set before Open, so that the opening itself runs under the flag.
            if (uses[u].flag != nullptr) table.*uses[u].flag = true;
            table.SetIndexName(c.order);
            table.Open();
            // Rows are read before IndexesShown asks for the definitions, so they show the order
            // the table opened in by itself.
            rows[u] = testing::DataSetRows(table);
            indexes[u] = IndexesShown(table);
            EXPECT_EQ(rows[u], rows[0]);
            EXPECT_EQ(indexes[u], indexes[0]);
            // Guards against a match between two empty lists.
            EXPECT_FALSE(indexes[u].empty());
        }
    }
}

}  // namespace
}  // namespace orlo::engine
