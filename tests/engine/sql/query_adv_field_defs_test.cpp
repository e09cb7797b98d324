// A query's columns with engine detail (TZEMDataSet::AdvFieldDefs), converted when first
// asked for instead of as the query opens: every field of every column, asked before and
// after the first row, after a reopening on other text and after a close, and a table
// imported from the query's result match the conversion made opening
// (TZEMDataSet::AdvFieldDefsWhenAskedAllowed off), for results of every shape over a table
// with defaults, bounds, NOT NULL, an auto-increment and compressed BLOBs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/data_set.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

std::vector<std::string> Described(TZEMDataSet& dataSet) {
    return testing::DescribeColumnsFully(dataSet.AdvFieldDefs());
}

void Fill(testing::SqlDatabase& db) {
    db.Run(
        "CREATE TABLE T (ID AUTOINC(LARGEINT, INCREMENT 5), K INTEGER NOT NULL, "
        "S VARCHAR(10) DEFAULT 'none' MINVALUE 'a', F FLOAT MAXVALUE 100, "
        "M MEMO BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6 BLOBBLOCKSIZE 4096, "
        "G GUID, PRIMARY KEY PK (K), INDEX BYS (S))");
    for (int k = 0; k < 12; ++k) {
        db.Run("INSERT INTO T (K, S, F, M) VALUES (" + std::to_string(k * 7 % 12) + ", 's" +
               std::to_string(k % 4) + "', " + std::to_string(k / 2.0) + ", 'memo " +
               std::string(static_cast<std::size_t>(k * 9), 'm') + "')");
    }
}

const struct {
    const char* shows;
    const char* sql;
} kQueries[] = {
    {"a whole scan (its rows deferred)", "SELECT * FROM T"},
    {"renamed, reordered and repeated columns", "SELECT S AS NAME, K, K AS AGAIN FROM T"},
    {"an index range", "SELECT K, M, G FROM T WHERE K >= 3 AND K < 9"},
    {"an expression", "SELECT K, F * 2 AS G, S || 'x' AS T2 FROM T WHERE K < 6"},
    {"DISTINCT (a unique index on the result)", "SELECT DISTINCT S FROM T"},
    {"a grouping", "SELECT S, COUNT(*) AS N, SUM(F) AS TOTAL FROM T GROUP BY S"},
    {"an order and TOP", "SELECT TOP 4 ID, K, S FROM T ORDER BY S DESC, K"},
    {"a join", "SELECT A.K, B.S FROM T A JOIN T B ON B.K = A.K + 1"},
    {"no rows", "SELECT * FROM T WHERE K > 100"},
};

// What the query shows of its columns: asked right after the opening or after its rows,
// then after a reopening on the next text, then once closed.
std::vector<std::string> Seen(const std::string& sql, const std::string& next, bool askAfterRows) {
    std::vector<std::string> seen;
    const auto add = [&](const std::string& label, std::vector<std::string> lines) {
        seen.push_back(label);
        seen.insert(seen.end(), lines.begin(), lines.end());
    };
    TZEMQuery query;
    query.SetDatabaseName("db");
    query.SetSQL(sql);
    query.Open();
    if (askAfterRows) add("rows", testing::DataSetRows(query));
    add("columns", Described(query));
    query.Close();
    query.SetSQL(next);
    query.Open();
    // Closed before anything asked: nothing is left to show, and the next opening's columns
    // are its own.
    query.Close();
    add("closed unasked", Described(query));
    query.Open();
    add("next columns", Described(query));
    query.Close();
    add("closed", Described(query));
    // A closed query asked for its field definitions opens its cursor for them only.
    query.FieldDefs().Update();
    add("closed after an update", Described(query));
    return seen;
}

TEST(QueryAdvFieldDefs, ConvertedWhenAskedShowWhatTheOpeningConverted) {
    testing::SqlDatabase db;
    Fill(db);
    constexpr std::size_t kCount = std::size(kQueries);
    for (std::size_t i = 0; i < kCount; ++i) {
        const std::string next = kQueries[(i + 1) % kCount].sql;
        for (const bool askAfterRows : {false, true}) {
            SCOPED_TRACE(std::string(kQueries[i].shows) + (askAfterRows ? ", after its rows" : ""));
            const std::vector<std::string> asked = Seen(kQueries[i].sql, next, askAfterRows);
            test::ScopedSwitch off(TZEMDataSet::AdvFieldDefsWhenAskedAllowed, false);
            EXPECT_EQ(asked, Seen(kQueries[i].sql, next, askAfterRows));
            EXPECT_GT(asked.size(), 5u);
        }
    }
}

// A table imported from an open query is made from the columns it asks for.
TEST(QueryAdvFieldDefs, ATableImportedFromAQueryIsMadeAsFromColumnsConvertedOpening) {
    testing::SqlDatabase db;
    Fill(db);
    for (const auto& q : kQueries) {
        SCOPED_TRACE(q.shows);
        std::vector<std::string> made[2];
        for (const bool asked : {true, false}) {
            test::ScopedSwitch way(TZEMDataSet::AdvFieldDefsWhenAskedAllowed, asked);
            TZEMQuery query;
            query.SetDatabaseName("db");
            query.SetSQL(q.sql);
            query.Open();
            TZEMTable imported;
            imported.SetDatabaseName("db");
            imported.SetTableName("IMPORTED");
            std::string log;
            EXPECT_TRUE(imported.ImportTable(query, log)) << log;
            query.Close();
            made[asked] = db.Describe("IMPORTED");
            imported.Open();
            for (const std::string& row : testing::DataSetRows(imported)) {
                made[asked].push_back(row);
            }
            imported.Close();
            db.Run("DROP TABLE IMPORTED");
        }
        EXPECT_EQ(made[true], made[false]);
        EXPECT_FALSE(made[true].empty());
    }
}

}  // namespace
}  // namespace orlo::engine
