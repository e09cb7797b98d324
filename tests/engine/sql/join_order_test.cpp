// FROM lists of three or more entries whose FROM order would need a cross join while another
// order joins every entry on an equality of WHERE: the rows against SQLite on the same data
// (in order where ORDER BY fixes it), the columns and their names against the same tables
// joined by explicit CROSS JOINs (which keep FROM order), and eight tables linked only
// through the last one, which a FROM-order join would multiply out to 10^7 rows per table.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/sql_registration.h"
#include "engine/sql/statements/sql_command.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/operator_results.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

constexpr std::uint32_t kSeed = 3912;
constexpr int kTables = 8;
constexpr int kRowsPerTable = 10;

// T1 ... T8 (K, V, X) with the same rows on both sides: K a shuffle of 0..9 (T8's links
// every other table on K), V from 0..4 with repeats and NULLs, X the row's own number.
class JoinOrder : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterSqlExpressionParser();
        std::mt19937 random(kSeed);
        for (int t = 1; t <= kTables; ++t) {
            const std::string name = "T" + std::to_string(t);
            TZEMTable create;
            file_.Attach(create, name);
            for (const char* field : {"K", "V", "X"}) create.FieldDefs().Add(field, ftInteger);
            create.CreateTable();
            oracle_.Execute("CREATE TABLE " + name + " (K INTEGER, V INTEGER, X INTEGER)");
            std::vector<int> keys(kRowsPerTable);
            for (int i = 0; i < kRowsPerTable; ++i) keys[i] = i;
            std::shuffle(keys.begin(), keys.end(), random);
            TZEMTable table;
            file_.Attach(table, name);
            table.Open();
            for (int i = 0; i < kRowsPerTable; ++i) {
                const int v = static_cast<int>(random() % 6);
                const std::string x = std::to_string(t * 100 + i);
                table.Append();
                table.Fields(0).SetAsInteger(keys[i]);
                if (v < 5) table.Fields(1).SetAsInteger(v);
                table.Fields(2).SetAsInteger(t * 100 + i);
                table.Post();
                oracle_.Execute("INSERT INTO " + name + " VALUES (" + std::to_string(keys[i]) +
                                ", " + (v < 5 ? std::to_string(v) : "NULL") + ", " + x + ")");
            }
        }
        query_.SetDatabaseName("db");
    }

    std::vector<std::string> EngineRows(const std::string& text) {
        processor_.SetSQL(text);
        processor_.Execute();
        return testing::ResultRows(*processor_.LastCommand()->GetResultTable());
    }
    std::vector<std::string> EngineColumns(const std::string& text) {
        processor_.SetSQL(text);
        processor_.Execute();
        TZEMTable& result = *processor_.LastCommand()->GetResultTable();
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < result.FieldCount(); ++i) {
            names.push_back(result.Fields(i).FieldName);
        }
        return names;
    }

    struct Started {
        Started() { EngineStartup(); }
    } started_;
    testing::TableFile file_;
    TZEMQuery query_;
    TZEMLocalSQLProcessor processor_{&query_};
    test::SqliteOracle oracle_;
};

std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST_F(JoinOrder, ReorderedJoinsGiveSqlitesRows) {
    const struct {
        const char* shows;
        const char* sql;
        bool ordered;
    } cases[] = {
        {"a chain written out of order",
         "SELECT T1.X, T2.X, T3.X FROM T1, T3, T2 WHERE T1.K = T2.K AND T2.V = T3.V "
         "ORDER BY 1, 2, 3",
         true},
        {"an entry linked to none stays a cross join, after the linked ones",
         "SELECT T1.X, T2.X, T3.X FROM T1, T2, T3 WHERE T1.K = T3.K AND T2.V > 3", false},
        {"two equalities to one entry and a condition over three",
         "SELECT T1.X, T2.X, T3.X, T4.X FROM T1, T2, T3, T4 WHERE T1.K = T4.K AND T2.K = T4.V "
         "AND T3.V = T1.V AND T3.K = T4.K AND T1.X + T2.X > T3.X ORDER BY 4 DESC, 3, 2, 1",
         true},
        {"a derived table and an explicit outer join as entries",
         "SELECT T1.X, D.X, T3.X, T4.X FROM T1, (SELECT K, X FROM T2 WHERE V > 1) D, "
         "T3 LEFT JOIN T4 ON T3.V = T4.V WHERE T1.K = T3.K AND D.K = T3.K",
         false},
        {"grouping over a reordered join",
         "SELECT T2.V, COUNT(*), SUM(T3.X) FROM T2, T1, T3 WHERE T2.K = T3.K AND T1.V = T3.V "
         "GROUP BY T2.V ORDER BY 1",
         true},
        {"DISTINCT and a window over the ordered rows",
         "SELECT DISTINCT T1.V, T3.V FROM T1, T2, T3 WHERE T3.K = T1.K AND T3.V = T2.V "
         "ORDER BY 1, 2",
         true},
        {"a correlated EXISTS beside the reordered entries",
         "SELECT T1.X, T2.X FROM T1, T2, T3 WHERE T1.K = T3.K AND T2.K = T3.V AND EXISTS "
         "(SELECT 1 FROM T4 WHERE T4.K = T2.K AND T4.V IS NOT NULL)",
         false},
        {"a table joined with itself under an alias",
         "SELECT T1.X, D.X FROM T1, T1 D WHERE T1.V = D.V ORDER BY 1, 2", true},
        {"the same, the alias written first and a third table linked to both",
         "SELECT D.X, T1.X, T2.X FROM T1 D, T1, T2 WHERE T1.V = D.V AND T2.K = D.K "
         "ORDER BY 1, 2, 3",
         true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> engine = EngineRows(c.sql);
        std::vector<std::string> expected = oracle_.Rows(c.sql);
        if (!c.ordered) {
            engine = Sorted(engine);
            expected = Sorted(expected);
        }
        EXPECT_EQ(engine, expected) << c.shows << ": " << c.sql;
    }
}

// SELECT * shows the columns as FROM lists them, named as FROM order names them (K, K_1,
// K_12 ...), and the renamed columns read the same entry's values.
TEST_F(JoinOrder, ColumnsKeepFromOrderAndNames) {
    const char* const kWhere = " WHERE T1.K = T3.K AND T2.V = T3.V";
    const struct {
        const char* shows;
        const char* select;
        const char* from;
        const char* crossed;
        const char* order;
    } cases[] = {
        {"every column", "SELECT *", " FROM T1, T2, T3", " FROM T1 CROSS JOIN T2 CROSS JOIN T3",
         " ORDER BY X, X_1, X_12"},
        {"the renamed columns by their names", "SELECT X_12, K_1, V", " FROM T1, T2, T3",
         " FROM T1 CROSS JOIN T2 CROSS JOIN T3", " ORDER BY 1, 2, 3"},
        {"one entry's columns", "SELECT T2.*, T1.X", " FROM T1, T2, T3",
         " FROM T1 CROSS JOIN T2 CROSS JOIN T3", " ORDER BY 1, 2, 3, 4"},
    };
    for (const auto& c : cases) {
        const std::string reordered = std::string(c.select) + c.from + kWhere + c.order;
        const std::string crossed = std::string(c.select) + c.crossed + kWhere + c.order;
        EXPECT_EQ(EngineColumns(reordered), EngineColumns(crossed)) << c.shows;
        EXPECT_EQ(EngineRows(reordered), EngineRows(crossed)) << c.shows;
    }
    // And against SQLite, which names nothing apart.
    const std::string all =
        std::string("SELECT *") + " FROM T1, T2, T3" + kWhere + " ORDER BY T1.X, T2.X, T3.X";
    EXPECT_EQ(EngineRows(all), oracle_.Rows(all));
}

// Eight tables linked only through the last one: joined in FROM order the first seven make
// 10^7 rows before T8 is reached; joined each on its equality the statement takes no time.
TEST_F(JoinOrder, EightTablesLinkedThroughTheLast) {
    std::string select = "SELECT T1.X";
    std::string from = " FROM T1";
    std::string where = " WHERE T1.K = T8.K";
    for (int t = 2; t <= kTables; ++t) {
        const std::string name = "T" + std::to_string(t);
        select += ", " + name + ".X";
        from += ", " + name;
        if (t < kTables) where += " AND " + name + ".K = T8.K";
    }
    const std::string sql = select + from + where + " AND T8.V IS NOT NULL ORDER BY T1.X";
    const std::vector<std::string> expected = oracle_.Rows(sql);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(EngineRows(sql), expected);
}

}  // namespace
}  // namespace orlo::engine
