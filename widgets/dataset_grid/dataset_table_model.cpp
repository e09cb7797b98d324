/*
 * Copies a dataset's records into rows of cells and keeps that copy current. A nested data link
 * turns the dataset's notifications into three reactions: Reload scans everything again,
 * RefreshCurrentRow rereads the active record's cells, and FollowActiveRecord looks up its row by
 * bookmark. Views read only the copy, through data and headerData. The model never sets its
 * current row on a view's request: SetCurrentRow moves the dataset, and the row changes when the
 * notification comes back. The flag reloading_ makes all three reactions ignore notifications that
 * arrive during a scan or the model's destruction.
 */
#include "widgets/dataset_grid/dataset_table_model.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/components/framework/field.h"
#include "platform/qt/ansi_text.h"
#include "platform/qt/date_time_text.h"

namespace orlo::widgets {

// Passes the dataset's notifications on to the model, which owns this link and so outlives it.
class DataSetTableModel::Link : public engine::TDataLink {
  public:
    explicit Link(DataSetTableModel& model) : model_(model) {}
    // Detaches while the object is still a Link, so notifications sent by the detaching still
    // reach the overrides below and, through them, the model.
    ~Link() override { SetDataSource(nullptr); }

  protected:
    void ActiveChanged() override { model_.Reload(); }
    void DataSetChanged() override { model_.Reload(); }
    void LayoutChanged() override { model_.Reload(); }
    void DataSetScrolled(std::int32_t distance) override {
        (void)distance;
        // The distance is not needed, since the row is found by comparing bookmarks.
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

bool IsNumeric(engine::TFieldType type) {
    switch (type) {
        case engine::ftSmallint:
        case engine::ftInteger:
        case engine::ftWord:
        case engine::ftFloat:
        case engine::ftCurrency:
        case engine::ftBCD:
        case engine::ftAutoInc:
        case engine::ftLargeint:
        case engine::ftFMTBcd:
            return true;
        default:
            return false;
    }
}

// Dates, times and date-times in the user's locale (short date, long time), as the
// programs show them elsewhere.
std::optional<std::string> MomentText(engine::TField& field) {
    switch (field.DataType()) {
        case engine::ftDate:
            return platform::ShortDateText(field.GetAsDateTime());
        case engine::ftTime:
            return platform::LongTimeText(field.GetAsDateTime());
        case engine::ftDateTime:
        case engine::ftTimeStamp: {
            const engine::TDateTime moment = field.GetAsDateTime();
            return platform::ShortDateText(moment) + " " + platform::LongTimeText(moment);
        }
        // No moment type: CellValue then falls back to the field's own text.
        default:
            return std::nullopt;
    }
}

}  // namespace

DataSetTableModel::DataSetTableModel(QObject* parent)
    : QAbstractTableModel(parent), link_(std::make_unique<Link>(*this)) {}

DataSetTableModel::~DataSetTableModel() {
    // The link's last notifications must not reach a model being destroyed.
    reloading_ = true;
    // Dropped by hand because link_ is declared before the rows and columns: left to the usual
    // reverse order, it would go after them and could notify a model whose lists are already
    // destroyed.
    link_.reset();
}

engine::TDataSource* DataSetTableModel::DataSource() const {
    return link_->DataSource();
}

void DataSetTableModel::SetDataSource(engine::TDataSource* dataSource) {
    link_->SetDataSource(dataSource);
    Reload();
}

int DataSetTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and the cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DataSetTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DataSetTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const auto column = static_cast<std::size_t>(index.column());
    // An index kept from before a reset can lie past the present rows or columns.
    if (row >= rows_.size() || column >= columns_.size()) return {};
    if (role == Qt::TextAlignmentRole) {
        const Qt::Alignment side =
            IsNumeric(columns_[column]->DataType()) ? Qt::AlignRight : Qt::AlignLeft;
        return QVariant::fromValue(side | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    return rows_[row].cells[column];
}

QVariant DataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnCount()) {
        // The base class numbers the rows of a vertical header from 1 and answers the other roles.
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return titles_[static_cast<std::size_t>(section)];
}

// An empty list brings back the visible fields of the dataset.
void DataSetTableModel::SetColumns(std::vector<Column> columns) {
    chosenColumns_ = std::move(columns);
    Reload();
}

// An empty function takes the handler away, and the column shows the field's own text again.
void DataSetTableModel::SetFieldText(const std::string& fieldName, FieldText text) {
    if (text) {
        fieldTexts_[fieldName] = std::move(text);
    } else {
        fieldTexts_.erase(fieldName);
    }
    Reload();
}

// Throws std::out_of_range for a column that does not exist. The field belongs to the dataset, and
// the next Reload may put another one in this column.
engine::TField& DataSetTableModel::ColumnField(int column) const {
    return *columns_.at(static_cast<std::size_t>(column));
}

// A row that is already current returns early, so choosing it again neither moves the dataset nor
// posts an edit.
void DataSetTableModel::SetCurrentRow(int row) {
    if (row < 0 || row >= rowCount()) throw std::out_of_range("no such row in the grid");
    if (row == currentRow_) return;
    link_->DataSet()->GotoBookmark(rows_[static_cast<std::size_t>(row)].bookmark);
}

// Rebuilds columns, titles and rows inside one model reset. Without an active dataset the model
// ends up empty, with current row -1.
void DataSetTableModel::Reload() {
    if (reloading_) return;
    engine::TDataSet* dataSet = link_->Active() ? link_->DataSet() : nullptr;
    // An edit or insert in progress is not moved away from: its row follows through
    // RecordChanged, and the whole grid is read again once the dataset is browsing.
    if (dataSet != nullptr && dataSet->State() != engine::dsBrowse) {
        RefreshCurrentRow();
        return;
    }
    // From here to the end, notifications set off by the scan's own moves return at once instead
    // of starting another scan.
    reloading_ = true;
    beginResetModel();
    columns_.clear();
    titles_.clear();
    rows_.clear();
    currentRow_ = -1;
    if (dataSet != nullptr) {
        for (const Column& column : chosenColumns_) {
            if (engine::TField* field = dataSet->FindField(column.fieldName)) {
                columns_.push_back(field);
                titles_.push_back(column.title);
            }
        }
        // Runs only when no columns were chosen. Chosen columns that the dataset lacks all of
        // leave the grid empty rather than bringing these back.
        for (std::int32_t k = 0; chosenColumns_.empty() && k < dataSet->FieldCount(); ++k) {
            if (!dataSet->Fields(k).Visible) continue;
            columns_.push_back(&dataSet->Fields(k));
            titles_.push_back(platform::FromAnsi(dataSet->Fields(k).DisplayName()));
        }
        if (!dataSet->IsEmpty()) {
            // Taken before the scan moves the cursor: it marks which row is current and leads back
            // to that record afterwards.
            const engine::TBookmark active = dataSet->GetBookmark();
            // Keeps other controls on the same dataset from following the scan record by record.
            dataSet->DisableControls();
            try {
                for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
                    Row row{dataSet->GetBookmark(), {}};
                    ReadActiveCells(row.cells);
                    // The row is not in the list yet, so the size is its index: with the second of
                    // three records active, rows_ holds one row here and currentRow_ becomes 1.
                    if (dataSet->CompareBookmarks(row.bookmark, active) == 0)
                        currentRow_ = static_cast<int>(rows_.size());
                    rows_.push_back(std::move(row));
                }
                dataSet->GotoBookmark(active);
            } catch (...) {
                // A failed scan must still end the reset and drop the flag, or views would stay in
                // mid-reset and every later Reload would return at once.
                dataSet->EnableControls();
                endResetModel();
                reloading_ = false;
                throw;
            }
            dataSet->EnableControls();
        }
    }
    endResetModel();
    reloading_ = false;
    // Called even when the row number is the same, because the reset made the views drop their
    // selection. It comes after endResetModel and the cleared flag, so a handler can select among
    // the new rows.
    if (OnCurrentRowChanged) OnCurrentRowChanged(currentRow_);
}

// A text handler goes first, so it sees null values too. Only then do null, wide strings and
// moments get their own treatment, with the field's ANSI text for the rest.
QVariant DataSetTableModel::CellValue(engine::TField& field) const {
    const auto text = fieldTexts_.find(field.FieldName);
    if (text != fieldTexts_.end()) return text->second(field);
    if (field.IsNull()) return {};
    if (field.DataType() == engine::ftWideString)
        return QString::fromStdU16String(field.GetAsWideString());
    if (const std::optional<std::string> moment = MomentText(field))
        return platform::FromAnsi(*moment);
    return platform::FromAnsi(field.GetAsString());
}

// Reads whatever record the dataset is on, so the caller has to have moved it there.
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

// Compares the active bookmark with each row's in turn. During an edit or insert it does nothing,
// as the whole grid is read again once the dataset is browsing.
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
    // A notification that finds the row unchanged stops here and does not reach the view again.
    if (row == currentRow_) return;
    currentRow_ = row;
    if (OnCurrentRowChanged) OnCurrentRowChanged(row);
}

}  // namespace orlo::widgets
