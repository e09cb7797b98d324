// Where a table component stands after it went to an end of its records and stepped back:
// an append from the last record cancelled, in record order and index order, filtered and
// ranged alike.
#include <gtest/gtest.h>

#include <string>

#include "engine/components/table.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"

namespace orlo::engine {
namespace {

using testing::TableFile;

TEST(DataSetEnds, ACancelledAppendLeavesTheLastRecordCurrentInEveryOrder) {
    RegisterSqlExpressionParser();
    TableFile file;
    {
        TZEMTable create;
        file.Attach(create, "T");
        testing::CreateKeyValueTable(create);
        create.Open();
        // The texts run against the keys, so "ByV" reads the keys backwards.
        for (std::int32_t k = 1; k <= 5; ++k) {
            create.Append();
            create.FieldByName("K").SetAsInteger(k);
            create.FieldByName("V").SetAsString(std::string(1, static_cast<char>('f' - k)));
            create.Post();
        }
    }
    const struct Kind {
        const char* what;
        const char* index;
        bool ranged;  // the keys 2 to 4 of "PK"
        const char* filter;
        std::int32_t last;  // the key of the last record in the table's order
    } kinds[] = {
        {"record order", "", false, "", 5},
        {"filtered record order", "", false, "K <> 5", 4},
        {"primary key", "PK", false, "", 5},
        {"secondary index", "ByV", false, "", 1},
        {"ranged primary key", "PK", true, "", 4},
        {"filtered primary key", "PK", false, "K <> 5", 4},
        {"filtered secondary index", "ByV", false, "K <> 1", 2},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        TZEMTable table;
        file.Attach(table, "T");
        table.SetIndexName(kind.index);
        table.Open();
        if (kind.ranged) {
            table.SetRangeStart();
            table.FieldByName("K").SetAsInteger(2);
            table.SetRangeEnd();
            table.FieldByName("K").SetAsInteger(4);
            table.ApplyRange();
        }
        if (*kind.filter != '\0') {
            table.SetFilterText(kind.filter);
            table.SetFiltered(true);
        }
        table.Last();
        ASSERT_EQ(table.FieldByName("K").GetAsInteger(), kind.last);
        table.Append();
        table.Cancel();
        EXPECT_EQ(table.FieldByName("K").GetAsInteger(), kind.last);
        table.Next();
        EXPECT_TRUE(table.Eof());
        EXPECT_EQ(table.FieldByName("K").GetAsInteger(), kind.last);
    }
}

}  // namespace
}  // namespace orlo::engine
