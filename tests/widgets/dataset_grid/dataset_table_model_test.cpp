/*
 * Tests the table model over a small goods table: the headers and cells it shows, how it follows
 * the dataset, and how its current row and the active record move each other. Most tests change
 * table_ and then read model_ through Cell, Column and CurrentRow, with no refresh call between,
 * so the model has to pick up each change by itself. The fixture is built anew for every test, so
 * edits do not carry over.
 */
#include "widgets/dataset_grid/dataset_table_model.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "goods_grid.h"
#include "platform/qt/ansi_text.h"

namespace orlo::widgets {
namespace {

using test::GoodsGrid;

// The table has four fields, but PRICE is hidden, so three columns show. The NAME field appears
// under its label "Item".
TEST_F(GoodsGrid, ShowsVisibleFieldsUnderTheirLabelsAndEveryRecordWithNullsInvalid) {
    ASSERT_EQ(model_.rowCount(), 3);
    ASSERT_EQ(model_.columnCount(), 3);
    EXPECT_EQ(model_.headerData(0, Qt::Horizontal).toString(), "ID");
    EXPECT_EQ(model_.headerData(1, Qt::Horizontal).toString(), "Item");
    EXPECT_EQ(model_.headerData(2, Qt::Horizontal).toString(), "NOTE");
    // Compares addresses: the model must hand out the dataset's own field object.
    EXPECT_EQ(&model_.ColumnField(2), &table_.FieldByName("NOTE"));
    EXPECT_EQ(Column(0), (std::vector<QString>{"1", "2", "3"}));
    // Texts come from the system code page.
    EXPECT_EQ(Column(1), (std::vector<QString>{"Coffee", "Tea", platform::FromAnsi("Cola \xE4")}));
    EXPECT_EQ(Cell(0, 2).toString(), "hot");
    // The second good has no note; a null is an invalid value, not an empty text.
    EXPECT_FALSE(Cell(1, 2).isValid());
    // Row 3 and column 3 each lie one past the end of the three by three grid.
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
    // At least one signal, as the test does not fix how many an edit sends.
    EXPECT_GE(changed, 1);
    table_.FieldByName("NOTE").Clear();
    table_.Post();
    EXPECT_EQ(Column(1),
              (std::vector<QString>{"Coffee", "Green tea", platform::FromAnsi("Cola \xE4")}));
    EXPECT_FALSE(Cell(1, 2).isValid());

    // Cancel must bring back the last posted text, "Green tea", not the "Tea" the test began with.
    table_.Edit();
    table_.FieldByName("NAME").SetAsString("Mate");
    table_.Cancel();
    EXPECT_EQ(Cell(1, 1).toString(), "Green tea");

    AddGood(4, "Water", "still");
    ASSERT_EQ(model_.rowCount(), 4);
    EXPECT_EQ(Cell(3, 1).toString(), "Water");
    // The added record becomes the active one, so the current row moves to the last, 3.
    EXPECT_EQ(model_.CurrentRow(), 3);

    table_.First();
    table_.Delete();
    // The rows behind the deleted one move up: good 2 takes row 0 and becomes current.
    EXPECT_EQ(Column(0), (std::vector<QString>{"2", "3", "4"}));
    EXPECT_EQ(model_.CurrentRow(), 0);
}

// A field text handler reads the record it is asked for (here a hidden field of it), null
// values included, also while the record is being edited; numbers align right.
TEST_F(GoodsGrid, FieldTextsReadTheirRecordAndNumbersAlignRight) {
    // The handler reaches PRICE through the field's dataset, so that dataset must stand on the
    // asked row. Row 2 gives "300 cold" although the active record is the first.
    model_.SetFieldText("NOTE", [](engine::TField& field) {
        if (field.IsNull()) return QString("(none)");
        const std::int32_t price = field.DataSet()->FieldByName("PRICE").GetAsInteger();
        return QString::number(price) + " " + platform::FromAnsi(field.GetAsString());
    });
    EXPECT_EQ(Column(2), (std::vector<QString>{"100 hot", "(none)", "300 cold"}));
    table_.Edit();
    table_.FieldByName("PRICE").SetAsInteger(150);
    // Only PRICE was changed, yet the NOTE cell shows it, since its text is worked out from both
    // fields.
    EXPECT_EQ(Cell(0, 2).toString(), "150 hot");
    table_.Cancel();
    EXPECT_EQ(Cell(0, 2).toString(), "100 hot");
    // A null handler restores the plain text, and the null note is invalid again instead of
    // "(none)".
    model_.SetFieldText("NOTE", nullptr);
    EXPECT_EQ(Cell(0, 2).toString(), "hot");
    EXPECT_FALSE(Cell(1, 2).isValid());

    // The mask leaves out the vertical flags, which the test does not judge.
    const auto alignment = [&](int column) {
        return model_.data(model_.index(0, column), Qt::TextAlignmentRole).toInt() &
               Qt::AlignHorizontal_Mask;
    };
    EXPECT_EQ(alignment(0), Qt::AlignRight);
    EXPECT_EQ(alignment(1), Qt::AlignLeft);
}

// Chosen columns come in their order under their titles, a hidden field included and a
// field the dataset lacks left out, and stay chosen when the dataset opens again.
TEST_F(GoodsGrid, ChosenColumnsKeepTheirOrderAndTitles) {
    // MISSING takes no place: PRICE, third in the list, becomes column 1.
    model_.SetColumns({{"NOTE", "Remark"}, {"MISSING", "Gone"}, {"PRICE", "Price"}});
    const auto headers = [&] {
        std::vector<QString> texts;
        for (int column = 0; column < model_.columnCount(); ++column)
            texts.push_back(model_.headerData(column, Qt::Horizontal).toString());
        return texts;
    };
    EXPECT_EQ(headers(), (std::vector<QString>{"Remark", "Price"}));
    EXPECT_EQ(Column(1), (std::vector<QString>{"100", "200", "300"}));
    table_.Close();
    table_.Open();
    EXPECT_EQ(headers(), (std::vector<QString>{"Remark", "Price"}));
    // The null note turns into an empty text here, because Column collects strings.
    EXPECT_EQ(Column(0), (std::vector<QString>{"hot", "", "cold"}));
    // Without chosen columns the reopened table's fields show, none hidden or labelled.
    model_.SetColumns({});
    EXPECT_EQ(headers(), (std::vector<QString>{"ID", "NAME", "PRICE", "NOTE"}));
}

// Moves made through the model and moves made on the dataset must both be reported, once each: row
// 2 from SetCurrentRow, then 1 from Prior and 0 from First.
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
    EXPECT_EQ(reported, (std::vector<int>{2, 1, 0}));
    // With three records the valid rows are 0 to 2, so 3 is the first one refused.
    EXPECT_THROW(model_.SetCurrentRow(3), std::out_of_range);
    EXPECT_THROW(model_.SetCurrentRow(-1), std::out_of_range);
    // The handler refers to the local vector, which is gone before the fixture's model is.
    model_.OnCurrentRowChanged = nullptr;
}

// Closing and detaching are separate cases: the second leaves the table open and only takes the
// source from the model.
TEST_F(GoodsGrid, IsEmptyWhileTheDataSetIsClosedOrDetached) {
    table_.Close();
    EXPECT_EQ(model_.rowCount(), 0);
    EXPECT_EQ(model_.columnCount(), 0);
    EXPECT_EQ(model_.CurrentRow(), -1);
    table_.Open();
    EXPECT_EQ(model_.rowCount(), 3);
    EXPECT_EQ(model_.headerData(0, Qt::Horizontal).toString(), "ID");
    model_.SetDataSource(nullptr);
    EXPECT_EQ(model_.rowCount(), 0);
    EXPECT_EQ(model_.columnCount(), 0);
}

// Columns come from the fields, so they stay when the last record goes, while the current row
// becomes -1.
TEST_F(GoodsGrid, AnEmptyTableHasColumnsAndNoRows) {
    while (!table_.IsEmpty()) table_.Delete();
    EXPECT_EQ(model_.rowCount(), 0);
    EXPECT_EQ(model_.columnCount(), 3);
    EXPECT_EQ(model_.CurrentRow(), -1);
    AddGood(7, "Juice", nullptr);
    EXPECT_EQ(model_.rowCount(), 1);
    // The first record added to an empty table becomes current at once.
    EXPECT_EQ(model_.CurrentRow(), 0);
}

TEST_F(GoodsGrid, ShowsAQueryResultAndItsRunAgain) {
    engine::TZEMQuery query;
    query.SetDatabaseName("db");
    query.SetSQL("SELECT NAME AS GOOD, NOTE FROM GOODS WHERE ID > 1 ORDER BY ID DESC");
    query.Open();
    // The source and the model are declared after the query, so they are destroyed before it.
    engine::TDataSource querySource;
    querySource.SetDataSet(&query);
    DataSetTableModel grid;
    grid.SetDataSource(&querySource);
    ASSERT_EQ(grid.columnCount(), 2);
    EXPECT_EQ(grid.headerData(0, Qt::Horizontal).toString(), "GOOD");
    ASSERT_EQ(grid.rowCount(), 2);
    // With descending ids, row 0 is good 3 with its note "cold", and row 1 is good 2, whose note
    // is null.
    EXPECT_EQ(grid.data(grid.index(0, 1)).toString(), "cold");
    EXPECT_FALSE(grid.data(grid.index(1, 1)).isValid());

    AddGood(4, "Water", nullptr);
    query.Close();
    query.Open();
    // The second run finds goods 4, 3 and 2, so "Water" comes first. The model follows the
    // reopened query without being attached again.
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.data(grid.index(0, 0)).toString(), "Water");
    query.Close();
}

}  // namespace
}  // namespace orlo::widgets
