// The inner join's choice of its outer input: counted only as far as the choice needs
// (both inputs filtered scans whose conditions never raise) it takes the outer input that
// counting both inputs whole takes, so the rows come in the same order. Each key stands in
// two rows on either side, so the order of a key's four rows names the outer input. Counts
// a row apart and equal, empty inputs, filters by ranges of either index and conditions that
// may raise, against the whole counts (and the records they test) and against SQLite.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/components/engine_startup.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/operators/ao_join.h"
#include "engine/sql/sql_registration.h"
#include "engine/storage/index/scan_condition_extraction.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

class JoinLeadCount : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EngineStartup(); }
    void SetUp() override {
        RegisterSqlExpressionParser();
        file_.ReopenExclusively();
        for (const char* name : {"A", "B"}) {
            const std::string table = name;
            Run("CREATE TABLE " + table + " (K INTEGER, V INTEGER, F INTEGER, INDEX K" + table +
                " (K), INDEX V" + table + " (V))");
            oracle_.Execute("CREATE TABLE " + table + " (K INTEGER, V INTEGER, F INTEGER)");
        }
    }

    static void Run(const std::string& sql) {
        TZEMQuery query;
        query.SetDatabaseName("db");
        query.SetSQL(sql);
        query.ExecSQL();
    }

    // `taken` rows with F = 1, keys 0, 0, 1, 1, ..., and `others` with F = 0 among them, in
    // an order apart from the keys'.
    void Fill(const std::string& name, int taken, int others) {
        Run("DELETE FROM " + name);
        oracle_.Execute("DELETE FROM " + name);
        TZEMTable table;
        file_.Attach(table, name);
        table.Open();
        oracle_.Execute("BEGIN");
        const int rows = taken + others;
        for (int n = 0; n < rows; ++n) {
            // A step prime to the number of rows places them in another order than keys.
            const int i = (n * 7919) % rows;
            const bool isTaken = i < taken;
            const int key = isTaken ? i / 2 : (i - taken) / 2;
            table.Append();
            table.Fields(0).SetAsInteger(key);
            table.Fields(1).SetAsInteger(i);
            table.Fields(2).SetAsInteger(isTaken ? 1 : 0);
            table.Post();
            oracle_.Execute("INSERT INTO " + name + " VALUES (" + std::to_string(key) + ", " +
                            std::to_string(i) + ", " + (isTaken ? "1" : "0") + ")");
        }
        oracle_.Execute("COMMIT");
    }

    static std::vector<std::string> Rows(const std::string& sql) {
        try {
            return testing::DataSetRows(*testing::OpenedQuery(sql));
        } catch (const EZEMException& error) {
            return {"error " + std::to_string(error.NativeError()) + ": " + error.what()};
        }
    }

    testing::TableFile file_;
    orlo::test::SqliteOracle oracle_;
};

TEST_F(JoinLeadCount, TakesTheOuterInputTheWholeCountsTake) {
    // Sizes: the rows each filter takes, and those it turns down (read by a count too).
    const struct {
        const char* name;
        int takenA, othersA, takenB, othersB;
    } sizes[] = {
        {"both empty", 0, 0, 0, 0},
        {"nothing taken on the left", 0, 40, 6, 3},
        {"nothing taken on the right", 6, 3, 0, 40},
        {"a tie", 300, 50, 300, 400},
        {"one row fewer on the right", 300, 0, 299, 200},
        {"one row fewer on the left", 299, 200, 300, 0},
        {"one row more on the right", 300, 1, 301, 1},
        {"a few on the right, many on the left", 1500, 0, 7, 1500},
        {"a few on the left, many on the right", 7, 1500, 1500, 0},
    };
    const struct {
        const char* name;
        const char* sql;
        bool limited;  // the right input may be counted up to the left's count
        bool fewer;    // a few rows on the left: the right's count tests fewer records
    } statements[] = {
        {"filters of comparisons", "select A.V, B.V from A join B on A.K=B.K where A.F=1 and B.F>0",
         true, true},
        {"a filter under OR and NOT, NULL compared",
         "select A.V, B.V from A join B on A.K=B.K where (A.F=1 or A.K=NULL) and not B.F<1", true,
         true},
        {"the right's filter a range of the join key's index",
         "select A.V, B.V from A join B on A.K=B.K where A.F=1 and B.K>=3 and B.F=1", true, true},
        // The whole count's bitmap serves the right's reads, which walk the range anyway.
        {"the right's filter a range of another index",
         "select A.V, B.V from A join B on A.K=B.K where A.F=1 and B.V<3000 and B.F=1", false,
         false},
        {"a left filter that may raise is counted whole as before",
         "select A.V, B.V from A join B on A.K=B.K where 100/(A.F-2)<>0 and A.F=1 and B.F=1", true,
         true},
        {"a right filter that may raise is counted whole",
         "select A.V, B.V from A join B on A.K=B.K where A.F=1 and 100/(B.F+1)>=50", false, false},
        {"the left unfiltered", "select A.V, B.V from A join B on A.K=B.K where B.F=1", true,
         false},
        {"the right unfiltered", "select A.V, B.V from A join B on A.K=B.K where A.F=1", true,
         false},
    };
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.name);
        Fill("A", size.takenA, size.othersA);
        Fill("B", size.takenB, size.othersB);
        for (const auto& statement : statements) {
            SCOPED_TRACE(statement.sql);
            std::vector<std::string> whole;
            std::int64_t wholeTested = 0;
            {
                const orlo::test::ScopedSwitch off(TZEMAOJoin::LimitedCountsAllowed, false);
                const std::int64_t before = ScanRecordsTested();
                whole = Rows(statement.sql);
                wholeTested = ScanRecordsTested() - before;
            }
            const std::int64_t before = ScanRecordsTested();
            const std::vector<std::string> limited = Rows(statement.sql);
            const std::int64_t limitedTested = ScanRecordsTested() - before;
            EXPECT_EQ(limited, whole);
            std::vector<std::string> expected = oracle_.Rows(statement.sql);
            std::vector<std::string> got = limited;
            std::sort(expected.begin(), expected.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, expected);
            // A right input far larger than the left's count is tested only in part.
            if (!statement.limited) {
                EXPECT_EQ(limitedTested, wholeTested);
            } else if (statement.fewer && size.takenA * 10 < size.takenB && size.takenB >= 1000) {
                EXPECT_LT(limitedTested, wholeTested);
            }
        }
    }
}

}  // namespace
}  // namespace orlo::engine
