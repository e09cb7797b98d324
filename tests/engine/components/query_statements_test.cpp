// The query component running real SELECT statements: parameters of each kind (time, date,
// typed null, positional) filter as their types say, a detail query follows its master's
// record, and the test-only script program reads the same file from a second process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/components/framework/data_source.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

// Runs real SELECT statements over a three-row table and checks which rows come back. The fixture
// writes the table through a table component, and the tests read it through one shared query, a
// master table or a separate script process. A query is used in a fixed order: setting the text
// builds the parameter list, then the parameters get types and values or a data source supplies
// them, and only then is it opened and read.
constexpr double kJan1st2020 = 43831;  // days after 1899-12-30

TVariantValue DateTimeValue(double value) {
    TVariantValue v;
    v.VType = varDate;
    v.Real = value;
    return v;
}

// Row 1 holds 08:00 on the first of January 2020, row 2 neither time nor date, and row 3 holds
// 18:00 on the day after. The ids and names expected in the tests rest on these values.
class QueryStatementsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterSqlExpressionParser();
        TZEMTable table;
        file_.Attach(table, "T");
        table.FieldDefs().Add("Id", ftLargeint);
        table.FieldDefs().Add("Name", ftString, 20);
        table.FieldDefs().Add("Starts", ftTime);
        table.FieldDefs().Add("Born", ftDate);
        table.CreateTable();
        table.Open();
        struct Row {
            std::int64_t id;
            const char* name;
            double at, day;  // < 0: NULL
        };
        for (const Row& row : {Row{1, "a", 1.0 / 3, kJan1st2020}, Row{2, "b", -1, -1},
                               Row{3, "c", 0.75, kJan1st2020 + 1}}) {
            table.Append();
            table.FieldByName("Id").SetAsLargeInt(row.id);
            table.FieldByName("Name").SetAsString(row.name);
            // A column left unset after Append is posted as NULL, which is how row 2 gets its
            // empty Starts and Born.
            if (row.at >= 0) table.FieldByName("Starts").SetAsDateTime(row.at);
            if (row.day >= 0) table.FieldByName("Born").SetAsDateTime(row.day);
            table.Post();
        }
        query_.SetDatabaseName("db");
    }
    std::vector<std::string> Column0() {
        std::vector<std::string> values;
        for (query_.First(); !query_.Eof(); query_.Next()) {
            values.push_back(query_.Fields(0).GetAsString());
        }
        return values;
    }

    testing::TableFile file_;
    TZEMQuery query_;
};

TEST_F(QueryStatementsTest, ParametersFilterAsTheirTypesSay) {
    struct Case {
        const char* sql;
        TFieldType type;  // ftUnknown: no type given
        bool null;
        double value;
        std::vector<std::string> ids;
    };
    // In the second case the parameter 43831.5 is reduced to 0.5, which is 12:00: row 1 at 08:00
    // and the NULL of row 2 lie below it, row 3 at 18:00 does not.
    const Case cases[] = {
        {"SELECT Id FROM T WHERE Starts = :p ORDER BY Id", ftTime, false, 0.75, {"3"}},
        // A time parameter keeps only its time of day; as against any time constant, a NULL
        // sorts lowest.
        {"SELECT Id FROM T WHERE Starts < :p ORDER BY Id",
         ftTime,
         false,
         kJan1st2020 + 0.5,
         {"1", "2"}},
        {"SELECT Id FROM T WHERE Born = :p ORDER BY Id", ftDate, false, kJan1st2020 + 1, {"3"}},
        {"SELECT Id FROM T WHERE Name = :p ORDER BY Id", ftString, true, 0, {}},
        {"SELECT Id FROM T WHERE :p IS NULL ORDER BY Id", ftInteger, true, 0, {"1", "2", "3"}},
        {"SELECT Id FROM T WHERE Id = ? ORDER BY Id", ftUnknown, false, 2, {"2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        query_.SetSQL(c.sql);
        ASSERT_EQ(query_.Params().Count(), 1);
        TParam& param = query_.Params()[0];
        // The type is needed beside the value: varDate alone does not tell a time from a date, and
        // a cleared parameter has no value to take a type from.
        param.DataType = c.type;
        if (c.null) {
            param.Clear();
        } else if (c.type == ftUnknown) {
            TVariantValue number;
            number.VType = varInteger;
            number.Integer = static_cast<std::int64_t>(c.value);
            param.SetValue(number);
        } else {
            param.SetValue(DateTimeValue(c.value));
        }
        query_.Open();
        EXPECT_EQ(Column0(), c.ids);
        query_.Close();
    }
}

// Master and detail read the same table. The parameter takes its value from the master's field of
// the same name, and a move of the master runs the query again, so the fields read inside the loop
// already belong to the new record.
TEST_F(QueryStatementsTest, DetailFollowsItsMastersRecord) {
    TZEMTable master;
    file_.Attach(master, "T");
    master.SetActive(true);
    TDataSource source;
    source.SetDataSet(&master);
    query_.SetSQL("SELECT Name, Starts FROM T WHERE Id = :Id");
    query_.SetDataSource(&source);
    query_.Open();
    std::vector<std::string> seen;
    for (master.First(); !master.Eof(); master.Next()) {
        // The sign tells whether Starts has a value; only row 2 lacks one, hence "b-".
        seen.push_back(query_.Fields(0).GetAsString() + (query_.Fields(1).IsNull() ? "-" : "+"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a+", "b-", "c+"}));
}

TEST_F(QueryStatementsTest, ScriptProgramReadsTheFileFromAnotherProcess) {
    file_.database.Close();
    test::TempFolder folder;
    const std::string script = folder.Path() + "/in.sql";
    std::FILE* in = std::fopen(script.c_str(), "w");
    ASSERT_NE(in, nullptr);
    std::fputs("SELECT Id, Name FROM T WHERE Id > 1 ORDER BY Id DESC", in);
    // Closing flushes the buffered text, so the program finds the whole statement when it reads
    // the file.
    std::fclose(in);
    const std::string command = std::string(ORLO_SQL_SCRIPT_TOOL) + " '" + file_.storage.file +
                                "' < '" + script + "' 2>/dev/null";
    std::FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) output += buffer;
    // pclose waits for the program to end and returns its wait status, from which WEXITSTATUS
    // takes the exit code.
    EXPECT_EQ(WEXITSTATUS(pclose(out)), 0);
    EXPECT_EQ(output, "3|c\n2|b\nrows affected: 0\n");
}

}  // namespace
}  // namespace orlo::engine
