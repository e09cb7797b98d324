/*
 * Keeps the selected row of a table view and the active record behind its model in step. A row the
 * user picks goes from the selection model through RowChosen to the model's SetCurrentRow, and a
 * move of the record comes back through OnCurrentRowChanged to SelectRecordRow. While the code
 * itself selects, following_ is set, so that selection is not sent to the dataset as a user's
 * choice.
 */
#include "widgets/dataset_grid/dataset_grid_view.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <exception>

namespace orlo::widgets {

DataSetGridView::DataSetGridView(QWidget* parent)
    : QTableView(parent), model_(new DataSetTableModel(this)) {
    // Must come before the connection to selectionModel() below, since setModel gives the view a
    // new selection model.
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    model_->OnCurrentRowChanged = [this](int row) { SelectRecordRow(row); };
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { RowChosen(current.row()); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { SizeColumns(); });
}

void DataSetGridView::SetStretchColumn(int column) {
    stretchColumn_ = column;
    SizeColumns();
}

void DataSetGridView::SizeColumns() {
    QHeaderView* header = horizontalHeader();
    for (int column = 0; column < header->count(); ++column) {
        header->setSectionResizeMode(column, column == stretchColumn_
                                                 ? QHeaderView::Stretch
                                                 : QHeaderView::ResizeToContents);
    }
}

void DataSetGridView::RowChosen(int row) {
    // A cleared selection reports row -1, which moves no record.
    if (following_ || row < 0 || row == model_->CurrentRow()) return;
    try {
        model_->SetCurrentRow(row);
    } catch (const std::exception&) {
        // The dataset stays where it is (a pending edit that does not post, say): the
        // grid shows that record again, once the selection it is making is done.
        QMetaObject::invokeMethod(
            this, [this] { SelectRecordRow(model_->CurrentRow()); }, Qt::QueuedConnection);
    }
}

void DataSetGridView::SelectRecordRow(int row) {
    following_ = true;
    if (row < 0) {
        selectionModel()->clear();
    } else {
        selectRow(row);
    }
    following_ = false;
}

}  // namespace orlo::widgets
