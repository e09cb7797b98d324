// DISTINCT over grouped rows drops the rows whose shown columns repeat, as SQLite does:
// aggregates that repeat across groups, group columns not shown, HAVING, ORDER BY, NULL
// groups, texts that differ only in case (kept apart, as DISTINCT without GROUP BY keeps
// them), groups over a join; every plan of the grouping (gathered, in place, streamed, or
// none of them) gives the same rows in the same order; an open result keeps its rows while
// another process changes its table. Fixed seed, printed on a mismatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/components/engine_startup.h"
#include "engine/components/query.h"
#include "engine/sql/operators/ao.h"
#include "engine/sql/operators/ao_group_by.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

constexpr std::uint32_t kSeed = 20261214;

// The grouping's fast paths on or off together.
struct GroupingPlans {
    explicit GroupingPlans(bool allow) { Set(allow); }
    ~GroupingPlans() { Set(true); }
    static void Set(bool allow) {
        TZEMAO::GatheredGroupsAllowed = allow;
        TZEMAO::StreamedJoinsAllowed = allow;
        TZEMAO::StreamedInnerGroupsAllowed = allow;
        TZEMAOGroupBy::GroupsInPlaceAllowed = allow;
    }
};

class DistinctGroupsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EngineStartup(); }
    void SetUp() override {
        RegisterSqlExpressionParser();
        query_.SetDatabaseName("db");
        Both("CREATE TABLE BILL (BILLNO INTEGER, USERNAME VARCHAR(8))");
        Both(
            "CREATE TABLE BILLITEM (BILLNO INTEGER, ITEM VARCHAR(12), ITEMTYPE INTEGER, VAT "
            "INTEGER, NUMBER INTEGER)",
            "CREATE TABLE BILLITEM (BILLNO INTEGER, ITEM TEXT, ITEMTYPE INTEGER, VAT INTEGER, "
            "NUMBER INTEGER)");
        std::mt19937 random(kSeed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        auto orNull = [&](int n) { return pick(8) == 0 ? "NULL" : std::to_string(pick(n)); };
        const char* const items[] = {"'a'", "'A'", "'ab'", "'Ab'", "'b'", "NULL"};
        for (int b = 1; b <= 12; ++b) {
            Both("INSERT INTO BILL (BILLNO, USERNAME) VALUES (" + std::to_string(b) + ", " +
                 (pick(4) == 0 ? "NULL" : "'u" + std::to_string(pick(3)) + "'") + ")");
        }
        for (int i = 0; i < 150; ++i) {
            Both("INSERT INTO BILLITEM (BILLNO, ITEM, ITEMTYPE, VAT, NUMBER) VALUES (" +
                 orNull(14) + ", " + items[pick(std::size(items))] + ", " + orNull(4) + ", " +
                 orNull(3) + ", " + orNull(5) + ")");
        }
    }

    void Both(const std::string& engine, const std::string& sqlite) {
        query_.SetSQL(engine);
        query_.ExecSQL();
        oracle_.Execute(sqlite);
    }
    void Both(const std::string& sql) { Both(sql, sql); }

    static std::vector<std::string> Run(const std::string& sql) {
        return testing::DataSetRows(*testing::OpenedQuery(sql));
    }

    testing::TableFile file_;
    TZEMQuery query_;
    orlo::test::SqliteOracle oracle_;
};

TEST_F(DistinctGroupsTest, DropsRepeatedGroupRowsAsSqliteInEveryPlan) {
    const struct {
        const char* name;
        const char* sql;
        bool ordered;  // SQLite's order is fixed by the ORDER BY
    } cases[] = {
        {"a shown group column and an aggregate repeat across the groups of a hidden one",
         "select distinct VAT, count(*) from BILLITEM group by VAT, ITEMTYPE", false},
        {"only an aggregate shown", "select distinct count(*) from BILLITEM group by ITEMTYPE",
         false},
        {"one of two group columns shown, NULL groups among them",
         "select distinct ITEMTYPE from BILLITEM group by ITEMTYPE, VAT", false},
        {"texts that differ in case stay apart",
         "select distinct ITEM, max(VAT) from BILLITEM group by ITEM, ITEMTYPE", false},
        {"HAVING on an aggregate that is not shown",
         "select distinct VAT from BILLITEM group by VAT, ITEMTYPE having sum(NUMBER) > 10", false},
        {"HAVING on a shown aggregate, ORDER BY it",
         "select distinct VAT, count(*) from BILLITEM group by VAT, ITEMTYPE having count(*) > "
         "3 order by 2 desc, 1",
         true},
        {"ORDER BY a shown group column",
         "select distinct ITEMTYPE, min(VAT) from BILLITEM group by ITEMTYPE, ITEM order by "
         "ITEMTYPE, 2",
         true},
        {"an expression of a group column",
         "select distinct VAT * 0 + 1, sum(NUMBER) * 0 from BILLITEM group by VAT, ITEM", false},
        {"the whole input", "select distinct count(*), max(VAT) from BILLITEM", false},
        {"groups over a join",
         "select distinct B.USERNAME, count(*) from BILL B join BILLITEM I on "
         "B.BILLNO=I.BILLNO group by B.USERNAME, I.ITEMTYPE",
         false},
        {"groups of a join's inner side only",
         "select distinct I.VAT from BILL B join BILLITEM I on B.BILLNO=I.BILLNO group by "
         "I.VAT, I.ITEM",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.sql + " (seed " + std::to_string(kSeed) + ")");
        const std::vector<std::string> rows = Run(c.sql);
        std::vector<std::string> expected = oracle_.Rows(c.sql);
        if (c.ordered) {
            EXPECT_EQ(rows, expected);
        } else {
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(testing::SortedRows(rows), expected);
        }
        const GroupingPlans off(false);
        EXPECT_EQ(Run(c.sql), rows) << "with the grouping's fast paths off";
    }
}

// A grouped result's rows are the groups in their order, each first one of its repeats kept,
// as DISTINCT keeps the first of the rows it copies elsewhere.
TEST_F(DistinctGroupsTest, KeepsTheGroupsOrder) {
    Both("DELETE FROM BILLITEM");
    const char* const rows[] = {"(1, 'x', 3, 1, 1)", "(1, 'x', 1, 2, 1)", "(1, 'x', 2, 1, 1)",
                                "(1, 'x', 4, 2, 1)", "(1, 'x', 0, NULL, 1)"};
    for (const char* row : rows) {
        Both("INSERT INTO BILLITEM (BILLNO, ITEM, ITEMTYPE, VAT, NUMBER) VALUES " +
             std::string(row));
    }
    EXPECT_EQ(Run("select distinct VAT from BILLITEM group by ITEMTYPE, VAT"),
              (std::vector<std::string>{"-", "2", "1"}));
}

// Another process changes the table once the result is open: the result keeps the rows of its
// opening; opened again it shows the changed rows, as SQLite after the same change.
TEST_F(DistinctGroupsTest, KeepsItsRowsWhileAnotherProcessChangesTheTable) {
    const char* const select = "select distinct VAT, count(*) from BILLITEM group by VAT, ITEMTYPE";
    const char* const change = "UPDATE BILLITEM SET ITEMTYPE = 1 WHERE VAT = 2";
    const std::vector<std::string> before = testing::SortedRows(Run(select));
    file_.database.Close();
    const auto other = testing::ForkedChanger(file_.storage.file, {change});
    file_.database.MultiUser = true;
    file_.database.Open();
    const std::unique_ptr<TZEMQuery> result = testing::OpenedQuery(select);
    ASSERT_TRUE(testing::ChangesRan(*other));
    EXPECT_EQ(testing::SortedRows(testing::DataSetRows(*result)), before);
    oracle_.Execute(change);
    result->Close();
    result->Open();
    const std::vector<std::string> after = testing::SortedRows(testing::DataSetRows(*result));
    EXPECT_NE(after, before);
    std::vector<std::string> expected = oracle_.Rows(select);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected) << "seed " << kSeed;
}

}  // namespace
}  // namespace orlo::engine
