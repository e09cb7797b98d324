// A read-only grid of a dataset: whole rows, one selected at a time, over its own
// DataSetTableModel. The selected row and the dataset's active record stay in step both
// ways: selecting a row moves the record, and a move of the record selects its row.
#pragma once

#include <QTableView>

#include "widgets/dataset_grid/dataset_table_model.h"

namespace orlo::widgets {

class DataSetGridView : public QTableView {
  public:
    explicit DataSetGridView(QWidget* parent = nullptr);

    DataSetTableModel& Model() { return *model_; }
    // The column that takes the room the others leave; the others fit their contents.
    // None (-1, the default): every column fits its contents.
    void SetStretchColumn(int column);

  private:
    // The user chose another row: the dataset follows.
    void RowChosen(int row);
    // The dataset's active record moved: its row is selected.
    void SelectRecordRow(int row);
    // Column widths again (the columns come anew with every reset of the model).
    void SizeColumns();

    DataSetTableModel* model_;
    bool following_ = false;
    int stretchColumn_ = -1;
};

}  // namespace orlo::widgets
