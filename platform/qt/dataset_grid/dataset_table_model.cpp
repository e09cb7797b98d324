/*
 * Holds a copy of a dataset's visible cells for Qt views and keeps it in step through a data link.
 * A notification leads to a full Reload, to a refresh of the current row's cells, or to a search
 * for the active record's row. Reading the records moves the dataset itself, so reloading_ blocks
 * the notifications this causes. A view's selection goes to the dataset first and comes back as a
 * scroll, which then changes currentRow_.
 */
#include "platform/qt/dataset_grid/dataset_table_model.h"

#include <cstddef>
#include <stdexcept>

#include "engine/components/framework/field.h"
#include "platform/qt/ansi_text.h"

namespace orlo::platform {

class DataSetTableModel::Link : public engine::TDataLink {
  public:
    explicit Link(DataSetTableModel& model) : model_(model) {}
    ~Link() override { SetDataSource(nullptr); }

  protected:
    void ActiveChanged() override { model_.Reload(); }
    void DataSetChanged() override { model_.Reload(); }
    void LayoutChanged() override { model_.Reload(); }
    void DataSetScrolled(std::int32_t distance) override {
        (void)distance;
        model_.FollowActiveRecord();
    }
    void RecordChanged(engine::TField* field) override {
        (void)field;
        model_.RefreshCurrentRow();
    }

  private:
    DataSetTableModel& model_;
};

namespace {

// A null field gives an invalid QVariant, which keeps it distinct from an empty text. Wide text
// goes over as UTF-16 without passing through the code page.
QVariant CellValue(engine::TField& field) {
    if (field.IsNull()) return {};
    if (field.DataType() == engine::ftWideString)
        return QString::fromStdU16String(field.GetAsWideString());
    return FromAnsi(field.GetAsString());
}

}  // namespace

DataSetTableModel::DataSetTableModel(QObject* parent)
    : QAbstractTableModel(parent), link_(std::make_unique<Link>(*this)) {}

DataSetTableModel::~DataSetTableModel() {
    // The link's last notifications must not reach a model being destroyed.
    reloading_ = true;
    link_.reset();
}

engine::TDataSource* DataSetTableModel::DataSource() const { return link_->DataSource(); }

void DataSetTableModel::SetDataSource(engine::TDataSource* dataSource) {
    link_->SetDataSource(dataSource);
    Reload();
}

int DataSetTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DataSetTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DataSetTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const auto column = static_cast<std::size_t>(index.column());
    if (row >= rows_.size() || column >= columns_.size()) return {};
    return rows_[row].cells[column];
}

QVariant DataSetTableModel::headerData(int section, Qt::Orientation orientation,
                                       int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnCount()) {
        // Row headers and other roles get Qt's defaults, such as row numbers counted from 1.
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return FromAnsi(ColumnField(section).DisplayName());
}

engine::TField& DataSetTableModel::ColumnField(int column) const {
    // A column that does not exist makes at() throw std::out_of_range.
    return *columns_.at(static_cast<std::size_t>(column));
}

void DataSetTableModel::SetCurrentRow(int row) {
    if (row < 0 || row >= rowCount()) throw std::out_of_range("no such row in the grid");
    if (row == currentRow_) return;
    // currentRow_ is left alone here: the move comes back through DataSetScrolled, and
    // FollowActiveRecord then sets the row and runs the callback.
    link_->DataSet()->GotoBookmark(rows_[static_cast<std::size_t>(row)].bookmark);
}

void DataSetTableModel::Reload() {
    if (reloading_) return;
    engine::TDataSet* dataSet = link_->Active() ? link_->DataSet() : nullptr;
    // An edit or insert in progress is not moved away from: its row follows through
    // RecordChanged, and the whole grid is read again once the dataset is browsing.
    if (dataSet != nullptr && dataSet->State() != engine::dsBrowse) {
        RefreshCurrentRow();
        return;
    }
    // The walk below can raise notifications that lead back into this method; the flag makes them
    // return at once.
    reloading_ = true;
    beginResetModel();
    columns_.clear();
    rows_.clear();
    currentRow_ = -1;
    if (dataSet != nullptr) {
        for (std::int32_t k = 0; k < dataSet->FieldCount(); ++k) {
            if (dataSet->Fields(k).Visible) columns_.push_back(&dataSet->Fields(k));
        }
        if (!dataSet->IsEmpty()) {
            // The walk moves the active record, so its bookmark is kept, both to recognise its row
            // and to return to it.
            const engine::TBookmark active = dataSet->GetBookmark();
            dataSet->DisableControls();
            try {
                for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
                    Row row{dataSet->GetBookmark(), {}};
                    ReadActiveCells(row.cells);
                    // The row is not stored yet, so the present size is its index: with two rows
                    // kept, the third record gets 2.
                    if (dataSet->CompareBookmarks(row.bookmark, active) == 0)
                        currentRow_ = static_cast<int>(rows_.size());
                    rows_.push_back(std::move(row));
                }
                dataSet->GotoBookmark(active);
            } catch (...) {
                // Before the error goes on, the controls are enabled again, the reset is closed
                // and the flag is cleared; a flag left set would block every later update.
                dataSet->EnableControls();
                endResetModel();
                reloading_ = false;
                throw;
            }
            // This runs while the flag is still set, so notifications raised by enabling the
            // controls do not start another reload.
            dataSet->EnableControls();
        }
    }
    endResetModel();
    reloading_ = false;
    // A model reset clears a view's selection, so the callback runs even when the row is the same
    // as before or -1. The flag is already cleared, so a move made by the handler is followed.
    if (OnCurrentRowChanged) OnCurrentRowChanged(currentRow_);
}

// Reads whichever record is active now, so the caller must have the dataset on the right one.
// Cells keep the order of columns_, so one column number serves both field and cell.
void DataSetTableModel::ReadActiveCells(std::vector<QVariant>& cells) const {
    cells.clear();
    for (engine::TField* field : columns_) cells.push_back(CellValue(*field));
}

void DataSetTableModel::RefreshCurrentRow() {
    if (reloading_ || currentRow_ < 0 || !link_->Active()) return;
    // A record being inserted has no row yet.
    if (link_->DataSet()->State() == engine::dsInsert) return;
    ReadActiveCells(rows_[static_cast<std::size_t>(currentRow_)].cells);
    emit dataChanged(index(currentRow_, 0), index(currentRow_, columnCount() - 1));
}

void DataSetTableModel::FollowActiveRecord() {
    if (reloading_ || !link_->Active()) return;
    engine::TDataSet& dataSet = *link_->DataSet();
    if (dataSet.State() != engine::dsBrowse || dataSet.IsEmpty()) return;
    const engine::TBookmark active = dataSet.GetBookmark();
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (dataSet.CompareBookmarks(rows_[row].bookmark, active) == 0) {
            SetCurrent(static_cast<int>(row));
            return;
        }
    }
    // A record the grid has not read (added by another): read them all again.
    Reload();
}

void DataSetTableModel::SetCurrent(int row) {
    if (row == currentRow_) return;
    // Set before the callback, so that a view which answers with SetCurrentRow for the same row
    // finds nothing to do.
    currentRow_ = row;
    if (OnCurrentRowChanged) OnCurrentRowChanged(row);
}

}  // namespace orlo::platform
