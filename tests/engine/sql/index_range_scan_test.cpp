// SELECT through the query component with simple conditions on indexed columns: each
// returns SQLite's rows on the same data and tests no record outside its key range, with
// the column in the select list or left out of it, against a constant or a parameter.
// Random conjunctions of such conditions, which merge, pair and empty each other on either
// index, give the same rows and test the same records with the conditions taken over by the
// search as with each one copied.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/foundation/search/scan_search_condition_array.h"
#include "engine/sql/sql_registration.h"
#include "engine/storage/index/scan_condition_extraction.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

constexpr int kRows = 200;

// Id primary key; Qty in an index of its own, NULL on every 10th row, 20 rows per value.
class IndexRangeScanTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EngineStartup(); }
    void SetUp() override {
        RegisterSqlExpressionParser();
        TZEMTable table;
        file_.Attach(table, "T");
        table.FieldDefs().Add("Id", ftLargeint);
        table.FieldDefs().Add("Name", ftString, 20);
        table.FieldDefs().Add("Qty", ftInteger);
        table.IndexDefs().Add("PK", "Id", ixPrimary | ixUnique);
        table.IndexDefs().Add("ByQty", "Qty", 0);
        table.CreateTable();
        table.Open();
        oracle_.Execute("CREATE TABLE T (Id INTEGER PRIMARY KEY, Name TEXT, Qty INTEGER)");
        for (int i = 0; i < kRows; ++i) {
            const std::string name = "n" + std::to_string(i);
            const bool nullQty = i % 10 == 0;
            table.Append();
            table.FieldByName("Id").SetAsLargeInt(i);
            table.FieldByName("Name").SetAsString(name);
            if (!nullQty) table.FieldByName("Qty").SetAsInteger(i % 10);
            table.Post();
            oracle_.Execute("INSERT INTO T VALUES (" + std::to_string(i) + ", '" + name + "', " +
                            (nullQty ? std::string("NULL") : std::to_string(i % 10)) + ")");
        }
        query_.SetDatabaseName("db");
    }
    // The rows, each its columns joined by "|" (NULL as "-"), sorted unless kept in their
    // order; tested counts the records the scan tested.
    std::vector<std::string> Run(const std::string& sql, std::int64_t param, std::int64_t& tested,
                                 bool sorted = true) {
        query_.SetSQL(sql);
        for (std::int32_t i = 0; i < query_.Params().Count(); ++i) {
            TVariantValue value;
            value.VType = varInteger;
            value.Integer = param;
            query_.Params()[i].SetValue(value);
        }
        const std::int64_t before = ScanRecordsTested();
        query_.Open();
        std::vector<std::string> rows;
        for (query_.First(); !query_.Eof(); query_.Next()) {
            std::string row;
            for (std::int32_t f = 0; f < query_.FieldCount(); ++f) {
                TField& field = query_.Fields(f);
                row +=
                    (f > 0 ? "|" : "") + (field.IsNull() ? std::string("-") : field.GetAsString());
            }
            rows.push_back(row);
        }
        tested = ScanRecordsTested() - before;
        query_.Close();
        if (sorted) std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::vector<std::string> Expected(std::string sql, std::int64_t param, bool sorted = true) {
        for (std::size_t at; (at = sql.find(":p")) != std::string::npos;) {
            sql.replace(at, 2, std::to_string(param));
        }
        std::vector<std::string> rows = oracle_.Rows(sql);
        if (sorted) std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The rows of an ordered SELECT of every column compared with SQLite's in order; the
    // records the scan tested.
    std::int64_t InSqlitesOrder(const std::string& where, const std::string& order,
                                std::int64_t param) {
        const std::string sql = "SELECT Id, Name, Qty FROM T WHERE " + where + " ORDER BY " + order;
        SCOPED_TRACE(sql);
        std::int64_t tested = 0;
        EXPECT_EQ(Run(sql, param, tested, false), Expected(sql, param, false));
        return tested;
    }

    testing::TableFile file_;
    TZEMQuery query_;
    orlo::test::SqliteOracle oracle_;
};

TEST_F(IndexRangeScanTest, ConditionsOnAnIndexedColumnReadOnlyTheirRange) {
    const struct {
        const char* where;
        std::int64_t param;
        // Most records a scan of the key range may test; a full scan tests all of them.
        std::int64_t mostTested;
    } cases[] = {
        {"Id = 7", 0, 1},
        {"Id = :p", 7, 1},
        {"7 = Id", 0, 1},
        {"Id = :p", kRows + 5, 0},
        {"Id < 5", 0, 5},
        {"Id <= :p", 4, 5},
        {"Id > 194", 0, 5},
        {"Id >= :p", 195, 5},
        {":p < Id", 195, 5},
        {"Id > 20 AND Id <= :p", 25, 10},
        {"Id BETWEEN 20 AND 24", 0, 5},
        {"Id BETWEEN :p AND 24", 20, 5},
        {"Id BETWEEN 24 AND 20", 0, 0},
        // One bound of the BETWEEN may pair with another condition: the other still holds.
        {"Id < 30 AND Id BETWEEN 20 AND :p", 24, 10},
        {"Id BETWEEN 20 AND :p AND Id > 22", 24, 5},
        {"Qty BETWEEN 2 AND 3", 0, 40},
        // The NULLs sort below every key: "<" stops short of them.
        {"Qty < 1", 0, 40},
        {"Qty = :p", 3, 20},
        {"Qty IS NULL", 0, 20},
        // Another predicate is tested only on the range's records.
        {"Id < 10 AND Name = 'n3'", 0, 10},
        {"Qty = 3 AND Id > :p", 100, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Left out of the select list, the column is still the key of the range.
        for (const char* columns : {"Name, Qty", "Name"}) {
            SCOPED_TRACE(columns);
            const std::string sql = std::string("SELECT ") + columns + " FROM T WHERE " + c.where;
            std::int64_t tested = 0;
            EXPECT_EQ(Run(sql, c.param, tested), Expected(sql, c.param));
            EXPECT_LE(tested, c.mostTested);
        }
    }
}

// Rows in the order of one index under a range of another, rising and falling, where most
// records pass, where the matches lie apart in that order, where none does, and beside a
// range on the ordering key itself: SQLite's rows in its order.
TEST_F(IndexRangeScanTest, OrderedWalksUnderARangeOfAnotherIndexKeepTheOrder) {
    const struct {
        const char* where;
        const char* order;
        std::int64_t param;
    } cases[] = {
        {"Qty >= 0", "Id", 0},
        {"Qty >= 0", "Id DESC", 0},
        {"Qty BETWEEN 1 AND :p", "Id", 9},
        {"Qty = :p", "Id", 3},
        {"Qty = :p", "Id DESC", 3},
        {"Qty > :p", "Id", 100},
        {"Qty IS NULL", "Id", 0},
        {"Qty < :p AND Name <> 'n5'", "Id DESC", 7},
        {"Qty >= 1 AND Id > :p", "Id", 150},
    };
    for (const auto& c : cases) InSqlitesOrder(c.where, c.order, c.param);
}

// An ordered walk under a range of another index where most neighbours in the walk's order
// fail the range or the further condition: each record of the range is tested a bounded
// number of times, not once per search that a failing neighbour starts, and the rows are
// SQLite's in its order.
TEST_F(IndexRangeScanTest, OrderedWalksPastFailingNeighboursTestEachRecordOfTheRangeTwiceAtMost) {
    const struct {
        const char* where;
        const char* order;
        std::int64_t param;
        std::int64_t inRange;
    } cases[] = {
        {"Qty >= 0 AND Name = 'n7'", "Id", 0, 180},
        {"Qty >= 0 AND Name > 'n9'", "Id DESC", 0, 180},
        {"Qty = :p AND Name <> 'n13'", "Id", 3, 20},
        {"Qty BETWEEN 2 AND :p AND Name LIKE 'n1%'", "Id DESC", 4, 60},
        {"Qty = :p", "Id", 5, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_LE(InSqlitesOrder(c.where, c.order, c.param), 2 * c.inRange);
    }
}

// Two to four conditions on Id and Qty (comparisons either way round, BETWEEN, IS [NOT]
// NULL, a parameter) joined by AND: the same rows and the same records tested whether the
// search takes each condition over or copies it, and SQLite's rows.
TEST_F(IndexRangeScanTest, ConditionsTakenOverPlanAsCopiedConditions) {
    constexpr std::uint32_t kSeed = 20261215;
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed);
    std::mt19937 rng(kSeed);
    const char* const operators[] = {"=", "<", ">", "<=", ">="};
    const auto number = [&](int below) { return std::to_string(static_cast<int>(rng() % below)); };
    const auto condition = [&]() -> std::string {
        const bool id = rng() % 2 == 0;
        const std::string column = id ? "Id" : "Qty";
        const int range = id ? kRows + 10 : 12;
        const std::string op = operators[rng() % 5];
        switch (rng() % 6) {
            case 0:
                return column + " BETWEEN " + number(range) + " AND " + number(range);
            case 1:
                return number(range) + " " + op + " " + column;
            case 2:
                return column + (rng() % 2 == 0 ? " IS NULL" : " IS NOT NULL");
            case 3:
                return column + " " + op + " :p";
            default:
                return column + " " + op + " " + number(range);
        }
    };
    for (int i = 0; i < 300; ++i) {
        std::string where = condition();
        for (std::uint32_t more = rng() % 3 + 1; more > 0; --more) where += " AND " + condition();
        const std::int64_t param = static_cast<std::int64_t>(rng() % 12);
        const std::string sql = "SELECT Id, Name, Qty FROM T WHERE " + where;
        SCOPED_TRACE(sql + " with :p = " + std::to_string(param));
        std::int64_t testedTaken = 0, testedCopied = 0;
        const std::vector<std::string> taken = Run(sql, param, testedTaken);
        std::vector<std::string> copied;
        {
            const orlo::test::ScopedSwitch copies(
                TZEMScanSearchConditionArray::TakenConditionsAllowed, false);
            copied = Run(sql, param, testedCopied);
        }
        EXPECT_EQ(taken, copied);
        EXPECT_EQ(testedTaken, testedCopied);
        EXPECT_EQ(taken, Expected(sql, param));
    }
}

}  // namespace
}  // namespace orlo::engine
