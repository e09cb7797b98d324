#include "widgets/dataset_grid/dataset_grid_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>

#include "engine/components/framework/field.h"
#include "goods_grid.h"

namespace orlo::widgets {
namespace {

// The goods behind a grid view on the offscreen screen.
class GoodsGridView : public test::GoodsGrid {
  protected:
    void SetUp() override {
        GoodsGrid::SetUp();
        view_.Model().SetDataSource(&source_);
        view_.show();
    }
    // The one selected row, or -1.
    int SelectedRow() const {
        const QModelIndexList rows = view_.selectionModel()->selectedRows();
        return rows.size() == 1 ? rows[0].row() : -1;
    }
    std::int32_t ActiveId() const { return table_.FieldByName("ID").GetAsInteger(); }

    int argc_ = 1;
    char name_[16] = "dataset_grid";
    char* argv_[1] = {name_};
    QApplication application_{argc_, argv_};
    DataSetGridView view_;
};

TEST_F(GoodsGridView, SelectionAndActiveRecordMoveTogether) {
    EXPECT_EQ(SelectedRow(), 0);
    view_.selectRow(2);
    EXPECT_EQ(ActiveId(), 3);
    table_.Prior();
    EXPECT_EQ(SelectedRow(), 1);
    view_.setCurrentIndex(view_.model()->index(0, 1));
    EXPECT_EQ(ActiveId(), 1);
    EXPECT_EQ(SelectedRow(), 0);

    table_.Close();
    EXPECT_EQ(SelectedRow(), -1);
    table_.Open();
    table_.Last();
    EXPECT_EQ(SelectedRow(), 2);
}

// A move that the dataset refuses (its pending edit cannot be posted) leaves the grid on
// the record the dataset is still on.
TEST_F(GoodsGridView, ARefusedMoveKeepsTheEditedRowSelected) {
    table_.FieldByName("NAME").Required = true;
    table_.Edit();
    table_.FieldByName("NAME").Clear();
    view_.selectRow(2);
    QApplication::processEvents();
    EXPECT_EQ(table_.State(), engine::dsEdit);
    EXPECT_EQ(ActiveId(), 1);
    EXPECT_EQ(SelectedRow(), 0);
    table_.Cancel();
    view_.selectRow(2);
    EXPECT_EQ(ActiveId(), 3);
}

}  // namespace
}  // namespace orlo::widgets
