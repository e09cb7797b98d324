// A read-only table model of a dataset for the grids: one column per visible field, headed
// by its display name (or the columns chosen by field name, under their titles), and one
// row per record in the dataset's order. It watches the dataset through a data link: it
// reads every record again when the dataset opens or its data changes (a grid's datasets
// are small), shows field changes of the active record as they happen and follows the
// dataset's active record; a view's selection moves that record through SetCurrentRow.
// Null values are an invalid QVariant unless a field text handler gives them a text; dates
// and times read in the user's locale; numeric fields align right, others left.
#pragma once

#include <QAbstractTableModel>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/framework/data_set.h"
#include "engine/components/framework/data_source.h"

namespace orlo::widgets {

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

    // The grid's columns: fields by name, each under its title, in this order (a field the
    // dataset lacks is left out); none chosen shows every visible field under its display
    // name. Fields are looked up again whenever the dataset opens.
    struct Column {
        std::string fieldName;
        QString title;
    };
    void SetColumns(std::vector<Column> columns);

    // The text a field's column shows, asked with the dataset on the record being read
    // (so it may read the record's other fields), null values included. A column without
    // one shows the field's own text. Setting one reads the records again.
    using FieldText = std::function<QString(engine::TField& field)>;
    void SetFieldText(const std::string& fieldName, FieldText text);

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
    QVariant CellValue(engine::TField& field) const;

    std::vector<Column> chosenColumns_;
    std::map<std::string, FieldText> fieldTexts_;
    std::vector<engine::TField*> columns_;
    std::vector<QString> titles_;
    std::vector<Row> rows_;
    int currentRow_ = -1;
    bool reloading_ = false;
};

}  // namespace orlo::widgets
