// A grouping over a join whose rows do not come in group order, read as the join makes
// them with every group gathered at once, against the grouping over the join's copy read
// through an index on the group columns (the gathering switched off) and against SQLite:
// bills and their items as the console's overview reads them, with texts that differ in
// case or only in a letter outside ASCII, NULL keys and values, float sums whose value
// depends on the order of their rows, an empty join, one group and many, and expressions
// that raise on some rows; constants in the select list beside the groups, whose results
// are also compared in everything a caller sees of them with the plan that neither gathers
// nor streams the join. Fixed seeds, printed with a mismatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/components/engine_startup.h"
#include "engine/components/query.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/operators/ao.h"
#include "engine/sql/operators/ao_group_by.h"
#include "engine/sql/sql_registration.h"
#include "platform/os/code_page.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/result_seen.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

// The console's overview without its period and user: the constant branch ordered among
// the other's names.
constexpr const char* kOverview =
    "select I.ITEMTYPE, I.ITEM, sum(I.NUMBER) as AMOUNT, sum(I.PRICE*I.NUMBER) as PRICE from "
    "BILL B join BILLITEM I on B.BILLNO=I.BILLNO where B.BILLNO>0 and I.ITEMTYPE<>1 group by "
    "I.ITEMTYPE, I.ITEM union all select I.ITEMTYPE, 'c' as ITEM, sum(I.NUMBER) as AMOUNT, "
    "sum(I.PRICE*I.NUMBER) as PRICE from BILL B join BILLITEM I on B.BILLNO=I.BILLNO where "
    "B.BILLNO>0 and I.ITEMTYPE=1 group by I.ITEMTYPE order by ITEMTYPE, ITEM";

constexpr std::uint32_t kSeed = 20261214;

// The plan before groups were gathered or streamed: the join's copy read through an index.
struct CopiedJoinPlan {
    CopiedJoinPlan() {
        TZEMAO::GatheredGroupsAllowed = false;
        TZEMAO::StreamedJoinsAllowed = false;
        TZEMAOGroupBy::GroupsInPlaceAllowed = false;
    }
    ~CopiedJoinPlan() {
        TZEMAO::GatheredGroupsAllowed = true;
        TZEMAO::StreamedJoinsAllowed = true;
        TZEMAOGroupBy::GroupsInPlaceAllowed = true;
    }
};

// Item names in windows-1250: "c" and "C", "\xE8" (c with caron) and "\xC8" (its capital),
// texts one letter apart.
const char* const kItems[] = {"a",
                              "A",
                              "c",
                              "C",
                              "\xE8",
                              "\xC8",
                              "\xE8"
                              "aj",
                              "caj",
                              "Caj",
                              "ab",
                              "b",
                              "zz",
                              "Z"};
// Prices whose sum depends on the order it is taken in.
const char* const kPrices[] = {"0.1", "0.7", "1e17", "-1e17", "3.3", "NULL", "2.5", "1e-3"};

class GatheredGroupsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EngineStartup(); }
    void SetUp() override {
        RegisterSqlExpressionParser();
        savedCodePage_ = platform::SystemCodePage();
        platform::SetSystemCodePage("windows-1250");
        // Open exclusively, as the console opens its database: the scans take no table
        // locks, which the join's inputs would otherwise hold until the grouping ends.
        file_.ReopenExclusively();
        query_.SetDatabaseName("db");
        Both(
            "CREATE TABLE BILL (BILLNO INTEGER NOT NULL, USERNAME VARCHAR(8), PRIMARY KEY PK "
            "(BILLNO))",
            "CREATE TABLE BILL (BILLNO INTEGER, USERNAME TEXT)");
        Both(
            "CREATE TABLE BILLITEM (BILLNO INTEGER, ITEM VARCHAR(12), ITEMTYPE INTEGER, NUMBER "
            "INTEGER, PRICE FLOAT, INDEX IBILLNO (BILLNO))",
            "CREATE TABLE BILLITEM (BILLNO INTEGER, ITEM TEXT, ITEMTYPE INTEGER, NUMBER "
            "INTEGER, PRICE REAL)");
    }
    void TearDown() override { platform::SetSystemCodePage(savedCodePage_); }

    void Both(const std::string& engine, const std::string& sqlite) {
        query_.SetSQL(engine);
        query_.ExecSQL();
        oracle_.Execute(sqlite);
    }
    void Both(const std::string& sql) { Both(sql, sql); }

    // Up to `bills` bills, some without items, and up to `items` items, some of no bill or
    // of a NULL bill; names, types and numbers may be NULL.
    void Fill(std::uint32_t seed, int bills, int items) {
        Both("DELETE FROM BILLITEM");
        Both("DELETE FROM BILL");
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        for (int b = 1; b <= bills; ++b) {
            const std::string user = pick(5) == 0 ? "NULL" : "'u" + std::to_string(pick(3)) + "'";
            Both("INSERT INTO BILL (BILLNO, USERNAME) VALUES (" + std::to_string(b) + ", " + user +
                 ")");
        }
        for (int i = 0; i < items; ++i) {
            const std::string bill = pick(12) == 0 ? "NULL" : std::to_string(pick(bills + 2));
            const std::string item =
                pick(10) == 0 ? "NULL" : "'" + std::string(kItems[pick(std::size(kItems))]) + "'";
            const std::string type = pick(10) == 0 ? "NULL" : std::to_string(pick(4));
            const std::string number = pick(10) == 0 ? "NULL" : std::to_string(pick(6));
            const std::string price = kPrices[pick(std::size(kPrices))];
            Both("INSERT INTO BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE) VALUES (" + bill +
                 ", " + item + ", " + type + ", " + number + ", " + price + ")");
        }
    }

    // The rows in the order they come, or the error raised: its code and message.
    static std::vector<std::string> Run(const std::string& sql) {
        try {
            return testing::DataSetRows(*testing::OpenedQuery(sql));
        } catch (const EZEMException& error) {
            return {"error " + std::to_string(error.NativeError()) + ": " + error.what()};
        } catch (const std::exception& error) {
            return {std::string("error: ") + error.what()};
        }
    }

    // The statement's rows with the gathering on equal those read through the copy's index,
    // in their order; SQLite gives the same rows (in its own order) when asked.
    void Check(const std::string& sql, bool sqliteAlso) {
        SCOPED_TRACE(sql);
        std::vector<std::string> copied;
        {
            const orlo::test::ScopedSwitch off(TZEMAO::GatheredGroupsAllowed, false);
            copied = Run(sql);
        }
        const std::vector<std::string> gathered = Run(sql);
        EXPECT_EQ(gathered, copied);
        if (!sqliteAlso) return;
        std::vector<std::string> expected = oracle_.Rows(sql);
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> got = gathered;
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
    }

    testing::TableFile file_;
    TZEMQuery query_;
    orlo::test::SqliteOracle oracle_;
    std::string savedCodePage_;
};

TEST_F(GatheredGroupsTest, GivesTheRowsAndOrderOfTheCopysIndex) {
    // Integer aggregates are checked against SQLite too; float sums, MIN and MAX of texts
    // (ordered by the collation) only against the copy.
    const struct {
        const char* name;
        const char* sql;
        bool sqliteAlso;
    } cases[] = {
        {"grouped by a type and a name of the inner side",
         "select I.ITEMTYPE, I.ITEM, sum(I.NUMBER), count(*), count(I.NUMBER) from BILL B join "
         "BILLITEM I on B.BILLNO=I.BILLNO where B.BILLNO>0 and I.ITEMTYPE<>1 group by "
         "I.ITEMTYPE, I.ITEM",
         true},
        {"float sums and averages in the rows' order",
         "select I.ITEMTYPE, I.ITEM, sum(I.PRICE*I.NUMBER), avg(I.PRICE), sum(I.PRICE) from "
         "BILL B join BILLITEM I on B.BILLNO=I.BILLNO group by I.ITEMTYPE, I.ITEM",
         false},
        {"grouped by a name alone, MIN and MAX",
         "select I.ITEM, min(I.PRICE), max(I.NUMBER), min(B.USERNAME), count(*) from BILL B "
         "join BILLITEM I on B.BILLNO=I.BILLNO group by I.ITEM",
         false},
        {"left join: the unmatched bills group under NULL keys",
         "select I.ITEMTYPE, B.USERNAME, count(I.ITEM), sum(I.NUMBER), count(*) from BILL B "
         "left outer join BILLITEM I on B.BILLNO=I.BILLNO group by I.ITEMTYPE, B.USERNAME",
         true},
        {"right join",
         "select B.USERNAME, I.ITEM, count(*), sum(I.NUMBER) from BILL B right outer join "
         "BILLITEM I on B.BILLNO=I.BILLNO group by B.USERNAME, I.ITEM",
         true},
        {"full join",
         "select I.ITEM, B.USERNAME, count(*), sum(I.PRICE) from BILL B full outer join "
         "BILLITEM I on B.BILLNO=I.BILLNO group by I.ITEM, B.USERNAME",
         false},
        {"comma join, grouped by the outer side's other column",
         "select B.USERNAME, count(*), sum(I.NUMBER*2+1) from BILLITEM I, BILL B where "
         "B.BILLNO=I.BILLNO group by B.USERNAME",
         true},
        {"one group",
         "select I.ITEMTYPE, count(*), sum(I.NUMBER) from BILL B join BILLITEM I on "
         "B.BILLNO=I.BILLNO where I.ITEMTYPE=2 group by I.ITEMTYPE",
         true},
        {"no row",
         "select I.ITEMTYPE, I.ITEM, sum(I.NUMBER) from BILL B join BILLITEM I on "
         "B.BILLNO=I.BILLNO where B.BILLNO<0 group by I.ITEMTYPE, I.ITEM",
         true},
        {"a condition on the aggregate's argument",
         "select I.ITEM, sum(I.NUMBER), count(*) from BILL B join BILLITEM I on "
         "B.BILLNO=I.BILLNO and I.NUMBER>1 group by I.ITEM",
         true},
        {"the console's overview", kOverview, false},
    };
    const struct {
        int bills;
        int items;
    } sizes[] = {{0, 0}, {1, 1}, {3, 0}, {6, 30}, {20, 120}, {150, 900}};
    std::uint32_t seed = kSeed;
    for (const auto& size : sizes) {
        for (int round = 0; round < 2; ++round, ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(size.bills) +
                         " bills, " + std::to_string(size.items) + " items");
            Fill(seed, size.bills, size.items);
            for (const auto& c : cases) {
                SCOPED_TRACE(c.name);
                Check(c.sql, c.sqliteAlso);
            }
        }
    }
}

TEST_F(GatheredGroupsTest, RaisesTheCopysErrorWhereAnExpressionRaises) {
    // Rows that raise come in the join's order before others in the groups' order: the error
    // is the one the copy meets first, also where a condition of the join's input raises
    // after an aggregate would have.
    const char* const statements[] = {
        // NUMBER 3 divides by zero, 4 and 5 go beyond INTEGER.
        "select I.ITEMTYPE, I.ITEM, sum(100/(I.NUMBER-3)+I.NUMBER*1000000000) from BILL B join "
        "BILLITEM I on B.BILLNO=I.BILLNO group by I.ITEMTYPE, I.ITEM",
        "select I.ITEM, sum(I.NUMBER*1000000000), count(*) from BILL B join BILLITEM I on "
        "B.BILLNO=I.BILLNO group by I.ITEM",
        "select I.ITEM, sum(I.NUMBER) from BILL B join BILLITEM I on B.BILLNO=I.BILLNO where "
        "100/(B.BILLNO-7)<>0 or B.BILLNO>0 group by I.ITEM",
        "select I.ITEM, sum(100/(I.NUMBER-3)) from BILL B join BILLITEM I on B.BILLNO=I.BILLNO "
        "where 100/(B.BILLNO-17)<>0 group by I.ITEM",
        // An aggregate over a text raises on the first row it takes.
        "select I.ITEMTYPE, sum(I.ITEM) from BILL B join BILLITEM I on B.BILLNO=I.BILLNO "
        "group by I.ITEMTYPE",
    };
    std::uint32_t seed = kSeed + 500;
    for (int round = 0; round < 6; ++round, ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Fill(seed, 25, 200);
        for (const char* sql : statements) {
            Check(sql, false);
            // The same statement answers again after the error.
            Check(
                "select I.ITEM, count(*) from BILL B join BILLITEM I on B.BILLNO=I.BILLNO "
                "group by I.ITEM",
                true);
        }
    }
}

TEST_F(GatheredGroupsTest, ConstantColumnsGiveTheCopysColumnsAndRows) {
    // A constant beside the groups reads no row: its grouping gathers (or streams) the join
    // and gives the definitions, rows and order of the copy's plan; SQLite the same rows
    // where no float sum depends on the order of its rows.
    const struct {
        const char* sql;
        bool sqliteAlso;
    } statements[] = {
        // A text, a number and NULL beside groups of the inner side.
        {"select I.ITEMTYPE, 'c' as ITEM, sum(I.NUMBER) as AMOUNT, sum(I.PRICE*I.NUMBER) as "
         "PRICE from BILL B join BILLITEM I on B.BILLNO=I.BILLNO where B.BILLNO>0 and "
         "I.ITEMTYPE=1 group by I.ITEMTYPE",
         false},
        {"select I.ITEMTYPE, 'c' as ITEM, sum(I.NUMBER) as AMOUNT from BILL B join BILLITEM I "
         "on B.BILLNO=I.BILLNO where B.BILLNO>0 and I.ITEMTYPE=1 group by I.ITEMTYPE",
         true},
        {"select 7 as K, I.ITEM, count(*) as C, 2.5 as F, sum(I.NUMBER) as N from BILL B join "
         "BILLITEM I on "
         "B.BILLNO=I.BILLNO group by I.ITEM",
         true},
        {"select I.ITEM, NULL as NOVALUE, sum(I.NUMBER) as N, 'xyz' as X from BILL B join BILLITEM "
         "I on "
         "B.BILLNO=I.BILLNO where I.ITEMTYPE<>1 group by I.ITEM",
         true},
        // Grouped by the outer side's unique key: the join's rows come in group order.
        {"select B.BILLNO, 'b' as B, count(*) as C, sum(I.NUMBER) as N from BILL B join BILLITEM I "
         "on "
         "B.BILLNO=I.BILLNO group by B.BILLNO",
         true},
        {"select B.USERNAME, -1 as M, count(I.ITEM) as N from BILL B left outer join BILLITEM I on "
         "B.BILLNO=I.BILLNO group by B.USERNAME",
         true},
        {kOverview, false},
        {"select I.ITEMTYPE, 'n' as ITEM, count(*) as N from BILL B join BILLITEM I on "
         "B.BILLNO=I.BILLNO "
         "where I.ITEMTYPE=2 group by I.ITEMTYPE union all select I.ITEMTYPE, NULL, count(*) as N "
         "from BILL B join BILLITEM I on B.BILLNO=I.BILLNO where I.ITEMTYPE<>2 group by "
         "I.ITEMTYPE",
         true},
        // No row: the join is empty.
        {"select I.ITEMTYPE, 'c' as ITEM, sum(I.NUMBER) as N from BILL B join BILLITEM I on "
         "B.BILLNO=I.BILLNO where B.BILLNO<0 group by I.ITEMTYPE",
         true},
    };
    const struct {
        int bills;
        int items;
    } sizes[] = {{0, 0}, {1, 1}, {4, 0}, {8, 40}, {60, 400}};
    std::uint32_t seed = kSeed + 900;
    for (const auto& size : sizes) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(size.bills) +
                     " bills, " + std::to_string(size.items) + " items");
        Fill(seed++, size.bills, size.items);
        for (const auto& statement : statements) {
            const char* const sql = statement.sql;
            SCOPED_TRACE(sql);
            testing::Seen copied;
            {
                const CopiedJoinPlan old;
                copied = testing::SeenOf(*testing::OpenedQuery(sql));
            }
            const testing::Seen seen = testing::SeenOf(*testing::OpenedQuery(sql));
            testing::ExpectSameSeen(seen, copied);
            if (!statement.sqliteAlso) continue;
            std::vector<std::string> expected = oracle_.Rows(sql);
            std::sort(expected.begin(), expected.end());
            std::vector<std::string> got = seen.forward;
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, expected);
        }
    }
}

}  // namespace
}  // namespace orlo::engine
