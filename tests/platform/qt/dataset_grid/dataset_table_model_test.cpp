/*
 * Drives a grid model through a real engine table and checks what a view would see. Edits go to
 * the table, pass through the data source and must turn up in the model's cells, row count and
 * current row; in the other direction, a row chosen in the model must move the table's active
 * record. The fixture builds a fresh three-record table for each test, while the engine itself
 * runs for the whole suite. The last test puts a second model over a query on the same table.
 */
#include "platform/qt/dataset_grid/dataset_table_model.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/components/engine_startup.h"
#include "engine/components/framework/data_source.h"
#include "engine/components/query.h"
#include "engine/sql/sql_registration.h"
#include "platform/qt/ansi_text.h"
#include "tests/engine/components/table_test_util.h"

namespace orlo::platform {
namespace {

using engine::TZEMTable;

// A table of goods (ID, NAME, PRICE, NOTE) with three records, one of them without a note,
// open behind a data source; the PRICE column is hidden and NAME has a display label.
class GoodsGrid : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, so the engine is already up when the fixture's
    // tables are first used. The SQL parser is needed by the query test.
    static void SetUpTestSuite() {
        engine::EngineStartup();
        engine::RegisterSqlExpressionParser();
    }
    static void TearDownTestSuite() { engine::EngineShutdown(); }

    void SetUp() override {
        // This object serves only to define and create the table; the tests work through table_,
        // which is attached to the same name and opened once the table exists.
        TZEMTable create;
        file_.Attach(create, "GOODS");
        create.FieldDefs().Add("ID", engine::ftInteger);
        create.FieldDefs().Add("NAME", engine::ftString, 20);
        create.FieldDefs().Add("PRICE", engine::ftInteger);
        create.FieldDefs().Add("NOTE", engine::ftString, 20);
        create.CreateTable();
        file_.Attach(table_, "GOODS");
        table_.Open();
        AddGood(1, "Coffee", "hot");
        AddGood(2, "Tea", nullptr);
        // The lone byte 0xE4 is not valid UTF-8, so this name comes out right only if the model
        // converts it from the code page.
        AddGood(3, "Cola \xE4", "cold");
        // PRICE is the third of four fields; hiding it moves NOTE from field 3 to grid column 2.
        table_.FieldByName("PRICE").Visible = false;
        table_.FieldByName("NAME").DisplayLabel = "Item";
        // The appends leave the last record active, so the cursor goes back to the first and the
        // tests start at row 0.
        table_.First();
        source_.SetDataSet(&table_);
        model_.SetDataSource(&source_);
    }
    void TearDown() override { table_.Close(); }

    // Appends and posts one record, which becomes the active one. A null note leaves the field
    // unassigned, so it stays null rather than empty; the price follows from the id, 100 for id 1.
    void AddGood(int id, const char* name, const char* note) {
        table_.Append();
        table_.FieldByName("ID").SetAsInteger(id);
        table_.FieldByName("NAME").SetAsString(name);
        table_.FieldByName("PRICE").SetAsInteger(id * 100);
        if (note != nullptr) table_.FieldByName("NOTE").SetAsString(note);
        table_.Post();
    }
    QVariant Cell(int row, int column) const { return model_.data(model_.index(row, column)); }
    // Collects a column as text, from the top row down. A null cell turns into an empty string
    // here, so tests for null look at isValid on the cell itself.
    std::vector<QString> Column(int column) const {
        std::vector<QString> texts;
        for (int row = 0; row < model_.rowCount(); ++row)
            texts.push_back(Cell(row, column).toString());
        return texts;
    }

    // Members are destroyed in reverse order: the model goes before its source, the source before
    // the table, and the table before the file it is attached to.
    engine::testing::TableFile file_;
    TZEMTable table_;
    engine::TDataSource source_;
    DataSetTableModel model_;
};

TEST_F(GoodsGrid, ShowsVisibleFieldsUnderTheirLabelsAndEveryRecordWithNullsInvalid) {
    ASSERT_EQ(model_.rowCount(), 3);
    ASSERT_EQ(model_.columnCount(), 3);
    EXPECT_EQ(model_.headerData(0, Qt::Horizontal).toString(), "ID");
    EXPECT_EQ(model_.headerData(1, Qt::Horizontal).toString(), "Item");
    EXPECT_EQ(model_.headerData(2, Qt::Horizontal).toString(), "NOTE");
    // Column numbers count visible fields only, so column 2 must lead to NOTE and not to the
    // hidden PRICE.
    EXPECT_EQ(&model_.ColumnField(2), &table_.FieldByName("NOTE"));
    EXPECT_EQ(Column(0), (std::vector<QString>{"1", "2", "3"}));
    // Texts come from the system code page.
    EXPECT_EQ(Column(1), (std::vector<QString>{"Coffee", "Tea", FromAnsi("Cola \xE4")}));
    EXPECT_EQ(Cell(0, 2).toString(), "hot");
    EXPECT_FALSE(Cell(1, 2).isValid());
    // Row 3 and column 3 lie one past the end; both give an invalid value instead of failing.
    EXPECT_FALSE(Cell(3, 0).isValid());
    EXPECT_FALSE(Cell(0, 3).isValid());
    EXPECT_EQ(model_.CurrentRow(), 0);
}

TEST_F(GoodsGrid, FollowsEditsAppendsAndDeletesOfTheDataSet) {
    int changed = 0;
    QObject::connect(&model_, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    table_.Next();
    table_.Edit();
    table_.FieldByName("NAME").SetAsString("Green tea");
    // Shown while the record is being edited, before it is posted.
    EXPECT_EQ(Cell(1, 1).toString(), "Green tea");
    // A lower bound, because one edit may be announced by more than one signal.
    EXPECT_GE(changed, 1);
    table_.FieldByName("NOTE").Clear();
    table_.Post();
    EXPECT_EQ(Column(1), (std::vector<QString>{"Coffee", "Green tea", FromAnsi("Cola \xE4")}));
    EXPECT_FALSE(Cell(1, 2).isValid());

    // Cancelling must bring back the posted text, so the cell returns to "Green tea" and not to
    // "Tea".
    table_.Edit();
    table_.FieldByName("NAME").SetAsString("Mate");
    table_.Cancel();
    EXPECT_EQ(Cell(1, 1).toString(), "Green tea");

    AddGood(4, "Water", "still");
    ASSERT_EQ(model_.rowCount(), 4);
    EXPECT_EQ(Cell(3, 1).toString(), "Water");
    EXPECT_EQ(model_.CurrentRow(), 3);

    // Once record 1 is deleted, record 2 takes its place at the top, so the current row stays 0
    // although the active record is another one.
    table_.First();
    table_.Delete();
    EXPECT_EQ(Column(0), (std::vector<QString>{"2", "3", "4"}));
    EXPECT_EQ(model_.CurrentRow(), 0);
}

TEST_F(GoodsGrid, KeepsTheCurrentRowAndTheActiveRecordInStep) {
    std::vector<int> reported;
    model_.OnCurrentRowChanged = [&](int row) { reported.push_back(row); };
    model_.SetCurrentRow(2);
    EXPECT_EQ(table_.FieldByName("ID").GetAsInteger(), 3);
    EXPECT_EQ(model_.CurrentRow(), 2);
    table_.Prior();
    EXPECT_EQ(model_.CurrentRow(), 1);
    table_.First();
    EXPECT_EQ(model_.CurrentRow(), 0);
    // Moves are reported once each, whether they began in the model (row 2) or in the table (rows
    // 1 and 0).
    EXPECT_EQ(reported, (std::vector<int>{2, 1, 0}));
    EXPECT_THROW(model_.SetCurrentRow(3), std::out_of_range);
    EXPECT_THROW(model_.SetCurrentRow(-1), std::out_of_range);
    // The callback holds a reference to the local vector, which is gone by the time TearDown
    // closes the table, so it is removed first.
    model_.OnCurrentRowChanged = nullptr;
}

TEST_F(GoodsGrid, IsEmptyWhileTheDataSetIsClosedOrDetached) {
    table_.Close();
    EXPECT_EQ(model_.rowCount(), 0);
    EXPECT_EQ(model_.columnCount(), 0);
    // With no active record the current row is -1, not 0, which would name a real row.
    EXPECT_EQ(model_.CurrentRow(), -1);
    table_.Open();
    EXPECT_EQ(model_.rowCount(), 3);
    EXPECT_EQ(model_.headerData(0, Qt::Horizontal).toString(), "ID");
    // The table is still open here, so the empty grid comes from the lost source alone.
    model_.SetDataSource(nullptr);
    EXPECT_EQ(model_.rowCount(), 0);
    EXPECT_EQ(model_.columnCount(), 0);
}

TEST_F(GoodsGrid, AnEmptyTableHasColumnsAndNoRows) {
    while (!table_.IsEmpty()) table_.Delete();
    EXPECT_EQ(model_.rowCount(), 0);
    EXPECT_EQ(model_.columnCount(), 3);
    EXPECT_EQ(model_.CurrentRow(), -1);
    AddGood(7, "Juice", nullptr);
    EXPECT_EQ(model_.rowCount(), 1);
    EXPECT_EQ(model_.CurrentRow(), 0);
}

TEST_F(GoodsGrid, ShowsAQueryResultAndItsRunAgain) {
    engine::TZEMQuery query;
    query.SetDatabaseName("db");
    // Of ids 1 to 3 this keeps 3 and 2, in that order: row 0 is the cola with its note "cold", row
    // 1 the tea with a null note.
    query.SetSQL("SELECT NAME AS GOOD, NOTE FROM GOODS WHERE ID > 1 ORDER BY ID DESC");
    query.Open();
    engine::TDataSource querySource;
    querySource.SetDataSet(&query);
    DataSetTableModel grid;
    grid.SetDataSource(&querySource);
    ASSERT_EQ(grid.columnCount(), 2);
    EXPECT_EQ(grid.headerData(0, Qt::Horizontal).toString(), "GOOD");
    ASSERT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.data(grid.index(0, 1)).toString(), "cold");
    EXPECT_FALSE(grid.data(grid.index(1, 1)).isValid());

    AddGood(4, "Water", nullptr);
    // The result is read again by closing and reopening the query; the new id 4 then sorts first,
    // which makes three rows with "Water" on top.
    query.Close();
    query.Open();
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.data(grid.index(0, 0)).toString(), "Water");
    query.Close();
}

}  // namespace
}  // namespace orlo::platform
