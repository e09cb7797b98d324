// RestructureTable: records carried into the edited structure (a renamed column keeps its
// data by stored identity, a new column starts null, a removed one is gone, an index is
// rebuilt), and every way of not finishing (a record the new structure refuses, a progress
// handler that stops) leaving the table under its name with its structure and records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/engine_exception.h"
#include "tests/engine/components/table_test_util.h"

namespace orlo::engine {
namespace {

class RestructureTableTest : public ::testing::Test {
  protected:
    // T (A INTEGER NOT NULL, B STRING(10), C FLOAT) with a primary index on A and 3 rows.
    RestructureTableTest() {
        file_.Attach(table_, "T");
        AddColumn(table_.AdvFieldDefs, "A", aftInteger, 0, true);
        AddColumn(table_.AdvFieldDefs, "B", aftString, 10, false);
        AddColumn(table_.AdvFieldDefs, "C", aftFloat, 0, false);
        TZEMAdvIndexDef* key = table_.AdvIndexDefs.Add();
        key->Name = "PA";
        key->Fields = "A";
        key->Options = ixPrimary | ixUnique;
        table_.CreateTable();
        table_.Open();
        for (int i = 3; i >= 1; --i) {
            table_.Append();
            table_.FieldByName("A").SetAsInteger(i);
            table_.FieldByName("B").SetAsString("b" + std::to_string(i));
            table_.FieldByName("C").SetAsFloat(i / 2.0);
            table_.Post();
        }
        table_.Close();
        // Opening and closing loads the definitions and their restructuring copies.
        table_.Open();
        table_.Close();
    }
    static void AddColumn(TZEMAdvFieldDefs& defs, const std::string& name, std::uint8_t type,
                          std::int32_t size, bool required) {
        TZEMAdvFieldDef* def = defs.Add();
        def->Name = name;
        def->DataType = type;
        def->Size = size;
        def->Required = required;
    }
    // Every record as "field=value" pairs in the primary order, null as NULL.
    std::vector<std::string> Rows() {
        table_.Open();
        std::vector<std::string> rows;
        for (table_.First(); !table_.Eof(); table_.Next()) {
            std::string row;
            for (std::int32_t i = 0; i < table_.FieldCount(); ++i) {
                TField& field = table_.Fields(i);
                row += field.FieldName + "=" + (field.IsNull() ? "NULL" : field.GetAsString()) + " ";
            }
            rows.push_back(row);
        }
        table_.Close();
        return rows;
    }

    testing::TableFile file_;
    TZEMTable table_;
};

TEST_F(RestructureTableTest, RecordsFollowTheirColumnsByIdentity) {
    table_.RestructureFieldDefs.GetItem(1)->Name = "BB";
    table_.RestructureFieldDefs.Delete("C");
    AddColumn(table_.RestructureFieldDefs, "D", aftInteger, 0, false);
    TZEMAdvIndexDef* byB = table_.RestructureIndexDefs.Add();
    byB->Name = "IBB";
    byB->Fields = "BB";
    std::string log;
    EXPECT_TRUE(table_.RestructureTable(log)) << log;
    EXPECT_EQ(log, "");
    EXPECT_EQ(table_.GetTableName(), "T");
    // Carried in the old table's physical order.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A=3 BB=b3 D=NULL ", "A=2 BB=b2 D=NULL ",
                                                "A=1 BB=b1 D=NULL "}));
    table_.UpdateIndexDefs();
    ASSERT_EQ(table_.AdvIndexDefs.GetCount(), 2);
    EXPECT_EQ(table_.AdvIndexDefs.GetItem(1)->Name, "IBB");
}

TEST_F(RestructureTableTest, UnfinishedRestructureLeavesTheTableAsItWas) {
    const std::vector<std::string> before = Rows();
    struct Case {
        const char* what;
        bool raises;
    };
    const Case cases[] = {
        {"a required new column refuses the carried records", true},
        {"the progress handler stops the copy", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table_.Open();
        table_.Close();
        if (c.raises) {
            AddColumn(table_.RestructureFieldDefs, "E", aftInteger, 0, true);
            table_.OnRestructureProgress = nullptr;
        } else {
            table_.RestructureFieldDefs.Delete("C");
            table_.OnRestructureProgress = [](TComponent*, std::int32_t, bool& go) { go = false; };
        }
        std::string log;
        bool result = false;
        bool raised = false;
        try {
            result = table_.RestructureTable(log);
        } catch (const std::exception&) {
            raised = true;
        }
        EXPECT_EQ(raised, c.raises);
        EXPECT_FALSE(result);
        if (!c.raises) EXPECT_NE(log.find("Terminated by User."), std::string::npos) << log;
        EXPECT_EQ(table_.GetTableName(), "T");
        EXPECT_EQ(Rows(), before);
        table_.Open();
        EXPECT_EQ(table_.AdvFieldDefs.GetCount(), 3);
        table_.Close();
    }
    table_.OnRestructureProgress = nullptr;
}

}  // namespace
}  // namespace orlo::engine
