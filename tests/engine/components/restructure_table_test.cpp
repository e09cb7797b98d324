// RestructureTable: records carried into the edited structure (a renamed column keeps its
// data by stored identity, a new column starts null, a removed one is gone, an index is
// rebuilt), the same rows as SQLite's ALTER TABLE gives, and every way of not finishing (a
// structure that cannot be created, a record the new structure refuses, a progress handler
// that stops) leaving the table under its name with its structure and records.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

class RestructureTableTest : public ::testing::Test {
  protected:
    // T (A INTEGER NOT NULL, B STRING(10), C FLOAT) with a primary index on A and 3 rows.
    RestructureTableTest() {
        file_.Attach(table_, "T");
        AddColumn(table_.AdvFieldDefs(), "A", aftInteger, 0, true);
        AddColumn(table_.AdvFieldDefs(), "B", aftString, 10, false);
        AddColumn(table_.AdvFieldDefs(), "C", aftFloat, 0, false);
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
                row +=
                    field.FieldName + "=" + (field.IsNull() ? "NULL" : field.GetAsString()) + " ";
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
        {"the new structure cannot be created", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table_.Open();
        table_.Close();
        const bool uncreatable = std::string(c.what).find("created") != std::string::npos;
        if (c.raises) {
            AddColumn(table_.RestructureFieldDefs, "E", aftInteger, 0, true);
            table_.OnRestructureProgress = nullptr;
        } else if (uncreatable) {
            // Two columns of one name.
            AddColumn(table_.RestructureFieldDefs, "B", aftInteger, 0, false);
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
        if (uncreatable) {
            EXPECT_EQ(log.rfind("Error restructuring table. Cannot create table due to error: ", 0),
                      0u)
                << log;
        } else if (!c.raises) {
            EXPECT_NE(log.find("Terminated by User."), std::string::npos) << log;
        }
        EXPECT_EQ(table_.GetTableName(), "T");
        EXPECT_EQ(Rows(), before);
        table_.Open();
        EXPECT_EQ(table_.AdvFieldDefs().GetCount(), 3);
        table_.Close();
    }
    table_.OnRestructureProgress = nullptr;
}

TEST_F(RestructureTableTest, AgreesWithSqliteAlterTable) {
    const unsigned seed = 4113;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    test::SqliteOracle sqlite;
    sqlite.Execute("CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT, c REAL)");
    table_.Open();
    for (int a = 4; a < 40; ++a) {
        const std::string b = random() % 4 == 0 ? "" : "b" + std::to_string(random() % 1000);
        table_.Append();
        table_.FieldByName("A").SetAsInteger(a);
        if (!b.empty()) table_.FieldByName("B").SetAsString(b);
        table_.FieldByName("C").SetAsFloat(static_cast<double>(random() % 100) / 4);
        table_.Post();
    }
    table_.Close();
    for (const std::string& row : Rows()) {
        // "A=1 B=b1 C=0.5 " into SQLite's values.
        std::vector<std::string> values;
        for (std::size_t at = 0; (at = row.find('=', at)) != std::string::npos; ++at) {
            values.push_back(row.substr(at + 1, row.find(' ', at) - at - 1));
        }
        const std::string b = values[1] == "NULL" ? "NULL" : "'" + values[1] + "'";
        sqlite.Execute("INSERT INTO t VALUES (" + values[0] + ", " + b + ", " + values[2] + ")");
    }
    sqlite.Execute("ALTER TABLE t RENAME COLUMN b TO bb");
    sqlite.Execute("ALTER TABLE t DROP COLUMN c");
    sqlite.Execute("ALTER TABLE t ADD COLUMN d INTEGER");

    table_.Open();
    table_.Close();
    table_.RestructureFieldDefs.GetItem(1)->Name = "BB";
    table_.RestructureFieldDefs.Delete("C");
    AddColumn(table_.RestructureFieldDefs, "D", aftInteger, 0, false);
    std::string log;
    ASSERT_TRUE(table_.RestructureTable(log)) << log;
    std::vector<std::string> expected;
    for (const std::string& row : sqlite.Rows("SELECT a, bb, d FROM t ORDER BY a")) {
        std::string text;
        const char* names[] = {"A", "BB", "D"};
        std::size_t from = 0;
        for (const char* name : names) {
            const std::size_t bar = row.find('|', from);
            const std::string value = row.substr(from, bar - from);
            text += std::string(name) + "=" + (value == "-" ? "NULL" : value) + " ";
            from = bar + 1;
        }
        expected.push_back(text);
    }
    // Both in the text order of their rows: the restructure carries them in physical order.
    std::vector<std::string> got = Rows();
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace orlo::engine
