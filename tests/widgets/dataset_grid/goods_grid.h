// The grid tests' fixture: a table of goods in a database file, open behind a data
// source that a DataSetTableModel shows.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/components/engine_startup.h"
#include "engine/components/framework/data_source.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/operator_results.h"  // shuts the engine down at the end
#include "widgets/dataset_grid/dataset_table_model.h"

namespace orlo::widgets::test {

using engine::TZEMTable;

// A table of goods (ID, NAME, PRICE, NOTE) with three records, one of them without a note,
// open behind a data source; the PRICE column is hidden and NAME has a display label.
class GoodsGrid : public ::testing::Test {
  protected:
    // Started once for every suite of the program, shut down after the last.
    static void SetUpTestSuite() {
        engine::EngineStartup();
        engine::RegisterSqlExpressionParser();
    }

    void SetUp() override {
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
        AddGood(3, "Cola \xE4", "cold");
        table_.FieldByName("PRICE").Visible = false;
        table_.FieldByName("NAME").DisplayLabel = "Item";
        table_.First();
        source_.SetDataSet(&table_);
        model_.SetDataSource(&source_);
    }
    void TearDown() override { table_.Close(); }

    void AddGood(int id, const char* name, const char* note) {
        table_.Append();
        table_.FieldByName("ID").SetAsInteger(id);
        table_.FieldByName("NAME").SetAsString(name);
        table_.FieldByName("PRICE").SetAsInteger(id * 100);
        if (note != nullptr) table_.FieldByName("NOTE").SetAsString(note);
        table_.Post();
    }
    QVariant Cell(int row, int column) const { return model_.data(model_.index(row, column)); }
    std::vector<QString> Column(int column) const {
        std::vector<QString> texts;
        for (int row = 0; row < model_.rowCount(); ++row)
            texts.push_back(Cell(row, column).toString());
        return texts;
    }

    engine::testing::TableFile file_;
    TZEMTable table_;
    engine::TDataSource source_;
    DataSetTableModel model_;
};

}  // namespace orlo::widgets::test
