// A read-only table model of a dataset for the grids: one column per visible field, headed
// by its display name, and one row per record in the dataset's order. It watches the
// dataset through a data link: it reads every record again when the dataset opens or its
// data changes (a grid's datasets are small), shows field changes of the active record as
// they happen and follows the dataset's active record; a view's selection moves that record
// through SetCurrentRow. Null values are an invalid QVariant.
#pragma once

#include <QAbstractTableModel>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "engine/components/framework/data_set.h"
#include "engine/components/framework/data_source.h"

namespace orlo::platform {

class DataSetTableModel : public QAbstractTableModel {
  public:
    explicit DataSetTableModel(QObject* parent = nullptr);
    ~DataSetTableModel() override;

    engine::TDataSource* DataSource() const;
    void SetDataSource(engine::TDataSource* dataSource);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The field shown in a column.
    engine::TField& ColumnField(int column) const;
    // The row of the dataset's active record; -1 when there is none.
    int CurrentRow() const { return currentRow_; }
    // Makes the record of `row` the dataset's active one (a pending edit is posted first,
    // as any move of the dataset does).
    void SetCurrentRow(int row);
    // Runs when the dataset's active record moves to another row (a view selects it).
    std::function<void(int row)> OnCurrentRowChanged;

  private:
    class Link;
    struct Row {
        engine::TBookmark bookmark;
        std::vector<QVariant> cells;
    };

    // Reads the columns and every record again.
    void Reload();
    void ReadActiveCells(std::vector<QVariant>& cells) const;
    // The active record's cells changed (an edit of its fields).
    void RefreshCurrentRow();
    // The dataset scrolled: finds the row of its active record.
    void FollowActiveRecord();
    void SetCurrent(int row);

    std::unique_ptr<Link> link_;
    std::vector<engine::TField*> columns_;
    std::vector<Row> rows_;
    int currentRow_ = -1;
    bool reloading_ = false;
};

}  // namespace orlo::platform
