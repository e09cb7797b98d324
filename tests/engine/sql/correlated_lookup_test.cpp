// Correlated EXISTS, NOT EXISTS, IN and NOT IN whose inner query compares an indexed inner
// column with an outer column, and the near-misses beside them (a range, an expression on
// the inner column, a column without index, a further inner condition, an empty inner
// table), over random rows with NULL keys, duplicate inner keys, integer and real keys and
// texts that differ only in case. Each statement is checked against the same statement
// with DISTINCT in its inner query, which builds that query afresh for every outer row
// (rows, or the error raised), and against SQLite where both dialects agree. DELETE and
// UPDATE through such a query, also of the table the inner query reads, leave the same
// tables as the fresh form. The seed is fixed and printed on a mismatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/sql/expressions/expr_node_subquery.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

using testing::DataSetRows;
using testing::WholeRealsTrimmed;

constexpr std::uint32_t kSeed = 20261214;
constexpr int kDataSets = 4;

std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The rows of a statement, or the text of the error it raised.
struct Outcome {
    std::vector<std::string> rows;
    std::optional<std::string> error;
    bool operator==(const Outcome&) const = default;
};

std::string Describe(const Outcome& outcome) {
    if (outcome.error) return "error: " + *outcome.error;
    std::string text;
    for (const std::string& row : outcome.rows) text += "(" + row + ") ";
    return text;
}

// The inner query's select list with DISTINCT: a shape built afresh for every outer row.
std::string Fresh(std::string text) {
    const std::string inner = "(SELECT ";
    for (std::size_t at = 0; (at = text.find(inner, at)) != std::string::npos;) {
        text.insert(at + inner.size(), "DISTINCT ");
        at += inner.size();
    }
    return text;
}

// O(K, R, S, V) outer rows; I(K, R, S, W) inner rows (20 unless asked) indexed on K, R and S (not
// W); E like I, indexed on K, and empty. Keys are drawn from a few values so that they repeat, with
// NULLs; reals are whole or halves; texts differ in case.
class CorrelatedLookup : public ::testing::Test {
  protected:
    void MakeFixture(std::uint32_t seed, int innerRows = 20) {
        db_.reset();
        db_ = std::make_unique<testing::SqlDatabase>();
        oracle_ = std::make_unique<test::SqliteOracle>();
        const char* const ddl[] = {
            "CREATE TABLE O (K INTEGER, R FLOAT, S VARCHAR(8), V INTEGER)",
            "CREATE TABLE I (K INTEGER, R FLOAT, S VARCHAR(8), W INTEGER)",
            "CREATE TABLE E (K INTEGER, R FLOAT, S VARCHAR(8), W INTEGER)",
            "CREATE INDEX IBYK ON I (K)",
            "CREATE INDEX IBYR ON I (R)",
            "CREATE INDEX IBYS ON I (S)",
            "CREATE INDEX EBYK ON E (K)",
        };
        for (const char* statement : ddl) {
            db_->Run(statement);
            oracle_->Execute(statement);
        }
        std::mt19937 dice(seed);
        auto pick = [&dice](int n) { return static_cast<int>(dice() % static_cast<unsigned>(n)); };
        const char* const texts[] = {"ab", "AB", "Ab", "b", "B", "abc"};
        auto row = [&](int i) {
            auto nullOr = [&](const std::string& value) {
                return pick(6) == 0 ? std::string("NULL") : value;
            };
            return nullOr(std::to_string(pick(9))) + ", " +
                   nullOr(std::to_string(pick(6)) + (pick(2) ? ".5" : ".0")) + ", " +
                   nullOr(std::string("'") + texts[pick(6)] + "'") + ", " + std::to_string(i);
        };
        for (const auto& [table, rows] : {std::pair{"O", 24}, std::pair{"I", innerRows}}) {
            for (int i = 0; i < rows; ++i) {
                const std::string insert =
                    std::string("INSERT INTO ") + table + " VALUES (" + row(i) + ")";
                db_->Run(insert);
                oracle_->Execute(insert);
            }
        }
    }

    Outcome EngineOutcome(const std::string& sql) {
        Outcome outcome;
        try {
            TZEMQuery query;
            query.SetDatabaseName("db");
            query.SetSQL(sql);
            query.Open();
            outcome.rows = Sorted(DataSetRows(query));
            query.Close();
        } catch (const std::exception& e) {
            outcome.error = e.what();
        }
        return outcome;
    }

    // Every table's rows, or the error of the statement that changed them.
    Outcome ChangedTables(const std::string& statement) {
        Outcome outcome;
        try {
            db_->Run(statement);
        } catch (const std::exception& e) {
            outcome.error = e.what();
        }
        for (const char* table : {"O", "I"}) {
            for (const std::string& row :
                 EngineOutcome(std::string("SELECT * FROM ") + table).rows) {
                outcome.rows.push_back(std::string(table) + ": " + row);
            }
        }
        return outcome;
    }

    std::unique_ptr<testing::SqlDatabase> db_;
    std::unique_ptr<test::SqliteOracle> oracle_;
};

// The inner conditions, each used with EXISTS, NOT EXISTS, IN and NOT IN; sqlite tells
// whether SQLite compares as the engine does (texts and reals against integers are left to
// the fresh form alone).
const struct {
    const char* condition;
    bool sqlite;
} kConditions[] = {
    // One equality between an indexed inner column and an outer column.
    {"I.K = O.K", true},
    {"O.K = I.K", true},
    {"I.R = O.R", true},
    {"I.S = O.S", true},
    {"I.K = O.R", true},
    {"I.R = O.K", true},
    {"I.S = O.S AND I.K = O.K", true},
    // Near-misses: a range, an expression on the inner column, no index, a further inner
    // condition, another outer column than the key's type, an empty inner table.
    {"I.K > O.K", true},
    {"I.K + 0 = O.K", true},
    {"I.W = O.V", true},
    {"I.K = O.K AND I.W > 5", true},
    {"I.K = O.K OR I.W = O.V", true},
    {"I.S = O.K", false},
    {"UPPER(I.S) = O.S", true},
};

// A small inner table is searched by reading it whole, a large one through its index.
TEST_F(CorrelatedLookup, SubqueriesAgreeWithTheFreshFormAndSqlite) {
    std::mt19937 seeds(kSeed);
    for (int set = 0; set < kDataSets; ++set) {
        const std::uint32_t seed = seeds();
        const int innerRows = set % 2 == 0 ? 20 : 400;
        SCOPED_TRACE(::testing::Message() << "data seed " << seed << " (from " << kSeed << "), "
                                          << innerRows << " inner rows");
        MakeFixture(seed, innerRows);
        for (const auto& c : kConditions) {
            for (const char* table : {"I", "E"}) {
                std::string condition = c.condition;
                if (*table == 'E') {
                    for (std::size_t at; (at = condition.find("I.")) != std::string::npos;) {
                        condition[at] = 'E';
                    }
                }
                const std::string from = std::string(" FROM ") + table + " WHERE " + condition;
                const std::string statements[] = {
                    "SELECT K, V FROM O WHERE EXISTS (SELECT W" + from + ")",
                    "SELECT K, V FROM O WHERE NOT EXISTS (SELECT *" + from + ")",
                    "SELECT K, V FROM O WHERE V IN (SELECT W" + from + ")",
                    "SELECT K, V FROM O WHERE K NOT IN (SELECT K" + from + ")",
                };
                for (const std::string& statement : statements) {
                    SCOPED_TRACE(statement);
                    const Outcome engine = EngineOutcome(statement);
                    const Outcome fresh = EngineOutcome(Fresh(statement));
                    EXPECT_EQ(engine, fresh) << Describe(engine) << "\nfresh: " << Describe(fresh);
                    if (!c.sqlite) continue;
                    EXPECT_FALSE(engine.error) << *engine.error;
                    EXPECT_EQ(engine.rows, Sorted(WholeRealsTrimmed(oracle_->Rows(statement))));
                }
            }
        }
    }
}

// EXISTS over "integer column = outer integer column", the column first in an index, looks
// the key up in the index for each outer key; the near-misses work out the scan's records.
TEST_F(CorrelatedLookup, OnlyAnIndexedIntegerEqualityIsAKeySearch) {
    MakeFixture(kSeed);
    const struct {
        const char* text;
        bool keySearch;
    } cases[] = {
        {"SELECT K FROM O WHERE EXISTS (SELECT W FROM I WHERE I.K = O.K)", true},
        {"SELECT K FROM O WHERE NOT EXISTS (SELECT * FROM I WHERE O.K = I.K)", true},
        {"SELECT K FROM O WHERE EXISTS (SELECT W FROM I WHERE I.K = O.V)", true},
        {"SELECT K FROM O WHERE EXISTS (SELECT W FROM I WHERE I.K = O.R)", false},
        {"SELECT K FROM O WHERE EXISTS (SELECT W FROM I WHERE I.S = O.S)", false},
        {"SELECT K FROM O WHERE EXISTS (SELECT W FROM I WHERE I.W = O.V)", false},
        {"SELECT K FROM O WHERE EXISTS (SELECT W FROM I WHERE I.K = O.K AND I.W > 5)", false},
        {"SELECT K FROM O WHERE EXISTS (SELECT W FROM I WHERE I.K = O.K + 0)", false},
        {"SELECT K FROM O WHERE V IN (SELECT W FROM I WHERE I.K = O.K)", false},
        {"SELECT K FROM O WHERE EXISTS (SELECT W FROM E WHERE E.K = O.K)", true},
    };
    for (const auto& c : cases) {
        const std::int64_t before = TZEMExprNodeSubquery::KeyLookupCount;
        const Outcome engine = EngineOutcome(c.text);
        EXPECT_FALSE(engine.error) << c.text;
        EXPECT_EQ(TZEMExprNodeSubquery::KeyLookupCount > before, c.keySearch) << c.text;
        EXPECT_EQ(engine.rows, Sorted(WholeRealsTrimmed(oracle_->Rows(c.text)))) << c.text;
    }
}

// Inside a transaction the key search sees the transaction's own inserts and deletes of the
// inner table, and after its rollback the rows as before, as the fresh form does.
TEST_F(CorrelatedLookup, KeySearchSeesTheTransactionsOwnChanges) {
    MakeFixture(kSeed);
    const std::string text = "SELECT K, V FROM O WHERE EXISTS (SELECT W FROM I WHERE I.K = O.K)";
    auto expectFreshForm = [&](const char* when) {
        const std::int64_t before = TZEMExprNodeSubquery::KeyLookupCount;
        const Outcome engine = EngineOutcome(text);
        EXPECT_GT(TZEMExprNodeSubquery::KeyLookupCount, before) << when;
        EXPECT_EQ(engine, EngineOutcome(Fresh(text))) << when;
        return engine;
    };
    const Outcome committed = expectFreshForm("before");
    db_->Database().StartTransaction();
    db_->Run("DELETE FROM I WHERE K < 4");
    db_->Run("INSERT INTO I VALUES (8, 1.0, 'x', 100)");
    const Outcome changed = expectFreshForm("in the transaction");
    EXPECT_NE(changed, committed);
    db_->Database().Rollback();
    EXPECT_EQ(expectFreshForm("after the rollback"), committed);
}

// A real number compared with an indexed integer column is not cut to an integer key.
TEST_F(CorrelatedLookup, RealKeysOfAnIndexedIntegerColumnAgreeWithSqlite) {
    MakeFixture(kSeed, 400);
    const char* const cases[] = {
        "SELECT W FROM I WHERE K = 2.5",
        "SELECT W FROM I WHERE K = 2.0",
        "SELECT W FROM I WHERE K < 2.5",
        "SELECT W FROM I WHERE K <= 2.5",
        "SELECT W FROM I WHERE K > 2.5",
        "SELECT W FROM I WHERE 2.5 <= K",
        "SELECT W FROM I WHERE K <> 2.5",
        "SELECT W FROM I WHERE K > 1.5 AND K < 3.5",
        "SELECT W FROM I WHERE K BETWEEN 1.5 AND 3.5",
        "SELECT W FROM I WHERE K IN (2.5, 3)",
        "SELECT W FROM I WHERE K NOT BETWEEN 1.5 AND 3.5",
    };
    for (const char* text : cases) {
        const Outcome engine = EngineOutcome(text);
        EXPECT_FALSE(engine.error) << text;
        EXPECT_EQ(engine.rows, Sorted(WholeRealsTrimmed(oracle_->Rows(text)))) << text;
    }
}

// DELETE and UPDATE through a correlated query, of the outer table or of the table the
// inner query reads, leave the tables as the fresh form does.
TEST_F(CorrelatedLookup, DeleteAndUpdateLeaveTheTablesOfTheFreshForm) {
    const char* const statements[] = {
        "DELETE FROM O WHERE EXISTS (SELECT W FROM I WHERE I.K = O.K)",
        "DELETE FROM O WHERE NOT EXISTS (SELECT W FROM I WHERE I.S = O.S)",
        "UPDATE O SET V = V + 100 WHERE V IN (SELECT W FROM I WHERE I.R = O.R)",
        "DELETE FROM I WHERE EXISTS (SELECT W FROM I I2 WHERE I2.K = I.K AND I2.W > I.W)",
        "UPDATE I SET K = K + 1 WHERE NOT EXISTS (SELECT W FROM I I2 WHERE I2.K = I.K + 1)",
        "INSERT INTO I SELECT K + 1, R, S, V FROM O WHERE EXISTS (SELECT W FROM I WHERE I.K = "
        "O.K)",
    };
    std::mt19937 seeds(kSeed);
    for (int set = 0; set < kDataSets; ++set) {
        const std::uint32_t seed = seeds();
        SCOPED_TRACE(::testing::Message() << "data seed " << seed << " (from " << kSeed << ")");
        for (const char* statement : statements) {
            SCOPED_TRACE(statement);
            MakeFixture(seed);
            const Outcome kept = ChangedTables(statement);
            MakeFixture(seed);
            const Outcome fresh = ChangedTables(Fresh(statement));
            EXPECT_FALSE(kept.error) << *kept.error;
            EXPECT_EQ(kept, fresh) << Describe(kept) << "\nfresh: " << Describe(fresh);
        }
    }
}

}  // namespace
}  // namespace orlo::engine
