// A table a statement opens (TZEMTable::UsedByStatement) converts its columns with engine
// detail when first asked for (StatementAdvFieldDefsWhenAskedAllowed), where a check it
// remembers per pair of shared lists (ConversionChecksRememberedAllowed) or works out again
// says the conversion cannot raise: asked while open, after closing, after the table changed
// since the opening, or written to first, it shows what a table that converted them as it
// opened shows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/components/table.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

void Create(testing::SqlDatabase& db) {
    db.Run(
        "CREATE TABLE C (ID AUTOINC(LARGEINT, INCREMENT 5), N VARCHAR(10) NOT NULL DEFAULT 'x' "
        "MINVALUE 'a', P FLOAT NOT NULL MINVALUE 0 MAXVALUE 100, V BYTE DEFAULT 2 MINVALUE 0 "
        "MAXVALUE 2, M MEMO BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6 BLOBBLOCKSIZE "
        "4096, PRIMARY KEY PK (ID))");
    for (int i = 1; i <= 6; ++i) {
        const std::string n = "'n" + std::to_string(i % 4) + "'";
        db.Run("INSERT INTO C (N, P, V) VALUES (" + n + ", " + std::to_string(i * 3) + ", " +
               std::to_string(i % 3) + ")");
    }
}

TEST(StatementAdvFieldDefs, AStatementTableShowsWhatItsOpeningWouldHaveConverted) {
    struct Case {
        const char* what;
        // Runs on the opened table before its columns are asked for.
        std::function<void(testing::SqlDatabase&, TZEMTable&)> between;
    };
    const Case cases[] = {
        {"asked while open", [](auto&, auto&) {}},
        {"asked after closing", [](auto&, TZEMTable& t) { t.Close(); }},
        {"asked after closing and a column added",
         [](testing::SqlDatabase& db, TZEMTable& t) {
             t.Close();
             db.Run("ALTER TABLE C ADD (W INTEGER MAXVALUE 9)");
         }},
        {"asked after opening again on the changed table",
         [](testing::SqlDatabase& db, TZEMTable& t) {
             t.Close();
             db.Run("ALTER TABLE C DROP COLUMN V");
             t.Open();
         }},
        {"cleared and added to first",
         [](auto&, TZEMTable& t) {
             t.AdvFieldDefs().Clear();
             t.AdvFieldDefs().Add()->Name = "Z";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Deferred with the check remembered, deferred with it worked out, converted at once.
        std::vector<std::string> shown[3];
        for (const int way : {0, 1, 2}) {
            const test::ScopedSwitch path(TZEMTable::StatementAdvFieldDefsWhenAskedAllowed,
                                          way != 2);
            const test::ScopedSwitch check(TZEMTable::ConversionChecksRememberedAllowed, way == 0);
            testing::SqlDatabase db;
            Create(db);
            TZEMTable table;
            table.SetDatabaseName("db");
            table.SetTableName("C");
            table.UsedByStatement = true;
            table.Open();
            c.between(db, table);
            shown[way] = testing::DescribeColumnsFully(table.AdvFieldDefs());
        }
        ASSERT_FALSE(shown[2].empty());
        EXPECT_EQ(shown[0], shown[2]);
        EXPECT_EQ(shown[1], shown[2]);
    }
}

}  // namespace
}  // namespace orlo::engine
