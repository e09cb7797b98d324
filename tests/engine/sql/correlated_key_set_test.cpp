// A correlated EXISTS answered from the inner index's key set (TZEMIndexKeySet) against the
// same statement with the key set switched off (key searches in the index), rows in their
// order, and against SQLite: integer, small and large integer keys, ascending, descending
// and two-column indexes, NULL and repeated keys, an empty inner table; the inner table
// changed between two outer rows of one statement (also inside a transaction, and rolled
// back after it); and in a file shared by processes, where another process writes the
// inner table between two outer rows, the key set stays unused. Seeds are fixed and printed
// on a mismatch. Each is also run with the kept scan working out its key lookup's shape
// again for every outer row (KeyLookupShapesKeptAllowed off): the same rows, key lookups
// and key set reads.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/sql/expressions/expr_node_subquery.h"
#include "engine/storage/index/index_key_set.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/support/forked_child.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

using testing::DataSetRows;
using testing::SortedRows;

constexpr std::uint32_t kSeed = 20261214;
constexpr int kDataSets = 3;
// Outer rows: many distinct keys, so that a statement asks about enough of them for the
// key set to be read.
constexpr int kOuterRows = 300;
constexpr int kInnerRows = 200;
constexpr int kKeys = 400;

// Restores the switch when a test ends.
struct SwitchGuard {
    ~SwitchGuard() {
        TZEMExprNodeSubquery::IndexKeySetsAllowed = true;
        TZEMExprNodeSubquery::RunDoneHook = nullptr;
    }
};

// The rows of a statement in their order, whether a key set was read for it and how many
// outer rows were answered by a key lookup.
struct Outcome {
    std::vector<std::string> rows;
    bool keySetRead = false;
    std::int64_t keyLookups = 0;
};

Outcome EngineOutcome(const std::string& sql, bool keySets, bool shapesKept = true) {
    TZEMExprNodeSubquery::IndexKeySetsAllowed = keySets;
    const test::ScopedSwitch shapes(TZEMExprNodeSubquery::KeyLookupShapesKeptAllowed, shapesKept);
    const std::int64_t reads = TZEMIndexKeySet::ReadCount;
    const std::int64_t lookups = TZEMExprNodeSubquery::KeyLookupCount;
    Outcome outcome;
    outcome.rows = DataSetRows(*testing::OpenedQuery(sql));
    outcome.keySetRead = TZEMIndexKeySet::ReadCount > reads;
    outcome.keyLookups = TZEMExprNodeSubquery::KeyLookupCount - lookups;
    return outcome;
}

// O(K, S, L, V) outer rows, I(K, S, L, W) inner rows indexed on K, on S falling and on
// (L, W); E like I, indexed on K, and empty. Keys are drawn from kKeys values, NULL one
// time in eight, so that inner keys repeat and most outer keys are distinct.
class CorrelatedKeySet : public ::testing::Test {
  protected:
    void MakeFixture(std::uint32_t seed) {
        db_.reset();
        db_ = std::make_unique<testing::SqlDatabase>();
        oracle_ = std::make_unique<test::SqliteOracle>();
        const char* const ddl[] = {
            "CREATE TABLE O (K INTEGER, S SMALLINT, L LARGEINT, V INTEGER)",
            "CREATE TABLE I (K INTEGER, S SMALLINT, L LARGEINT, W INTEGER)",
            "CREATE TABLE E (K INTEGER, S SMALLINT, L LARGEINT, W INTEGER)",
            "CREATE INDEX IBYK ON I (K)",
            "CREATE INDEX IBYS ON I (S DESC)",
            "CREATE INDEX IBYLW ON I (L, W)",
            "CREATE INDEX EBYK ON E (K)",
        };
        for (const char* statement : ddl) Both(statement);
        std::mt19937 dice(seed);
        auto key = [&dice](std::int64_t scale) {
            return dice() % 8 == 0
                       ? std::string("NULL")
                       : std::to_string(static_cast<std::int64_t>(dice() % kKeys) * scale -
                                        scale * kKeys / 2);
        };
        for (const auto& [table, rows] : {std::pair{"O", kOuterRows}, std::pair{"I", kInnerRows}}) {
            for (int i = 0; i < rows; ++i) {
                Both(std::string("INSERT INTO ") + table + " VALUES (" + key(1) + ", " + key(1) +
                     ", " + key(std::int64_t{1} << 40) + ", " + std::to_string(i) + ")");
            }
        }
    }

    void Both(const std::string& statement) {
        db_->Run(statement);
        oracle_->Execute(statement);
    }

    std::unique_ptr<testing::SqlDatabase> db_;
    std::unique_ptr<test::SqliteOracle> oracle_;
};

// Every integer key shape of an index's leading column gives the key searches' rows in
// their order; an empty inner table and a text key read no key set.
TEST_F(CorrelatedKeySet, GivesTheRowsOfTheKeySearchesAndOfSqlite) {
    SwitchGuard guard;
    const struct {
        const char* condition;
        bool keySet;
    } cases[] = {
        {"I.K = O.K", true}, {"O.K = I.K", true},  {"I.S = O.S", true},  {"I.L = O.L", true},
        {"I.K = O.V", true}, {"E.K = O.K", false}, {"I.W = O.V", false}, {"I.K = O.S", false},
    };
    std::mt19937 seeds(kSeed);
    for (int set = 0; set < kDataSets; ++set) {
        const std::uint32_t seed = seeds();
        SCOPED_TRACE(::testing::Message() << "data seed " << seed << " (from " << kSeed << ")");
        MakeFixture(seed);
        for (const auto& c : cases) {
            const std::string from = std::string(" FROM ") + (c.condition[0] == 'E' ? "E" : "I") +
                                     " WHERE " + c.condition + ")";
            for (const std::string& statement :
                 {"SELECT K, V FROM O WHERE EXISTS (SELECT W" + from,
                  "SELECT V, L FROM O WHERE NOT EXISTS (SELECT *" + from + " AND V > 20"}) {
                SCOPED_TRACE(statement);
                const Outcome fast = EngineOutcome(statement, true);
                const Outcome searched = EngineOutcome(statement, false);
                const Outcome unkept = EngineOutcome(statement, true, false);
                EXPECT_EQ(fast.keySetRead, c.keySet);
                EXPECT_FALSE(searched.keySetRead);
                EXPECT_EQ(fast.rows, searched.rows);
                EXPECT_EQ(fast.rows, unkept.rows);
                EXPECT_EQ(fast.keySetRead, unkept.keySetRead);
                EXPECT_EQ(fast.keyLookups, unkept.keyLookups);
                EXPECT_EQ(fast.keyLookups, searched.keyLookups);
                EXPECT_EQ(SortedRows(fast.rows), SortedRows(oracle_->Rows(statement)));
            }
        }
    }
}

// The inner table changes between two outer rows, after the key set was read: rows the
// change adds or removes count for the outer rows after it, as for the key searches. Also
// inside a transaction, and after its rollback.
TEST_F(CorrelatedKeySet, AChangeBetweenTwoOuterRowsCountsForTheRowsAfterIt) {
    SwitchGuard guard;
    const char* const changes[] = {
        "INSERT INTO I SELECT K, S, L, V + 1000 FROM O WHERE V >= 200",
        "DELETE FROM I WHERE W < 150",
        "UPDATE I SET K = K + 1",
    };
    const std::string statement =
        "SELECT K, V FROM O WHERE EXISTS (SELECT W FROM I WHERE I.K = O.K)";
    std::mt19937 seeds(kSeed);
    for (int set = 0; set < kDataSets; ++set) {
        const std::uint32_t seed = seeds();
        for (const char* change : changes) {
            for (const bool transaction : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "data seed " << seed << " (from " << kSeed << "), " << change
                             << (transaction ? ", in a transaction" : ""));
                // Key sets and kept shapes; key searches; shapes worked out per outer row.
                const struct {
                    bool keySets, shapesKept;
                } modes[] = {{true, true}, {false, true}, {true, false}};
                std::vector<std::string> rows[3][2];
                for (int mode = 0; mode < 3; ++mode) {
                    const bool keySets = modes[mode].keySets;
                    MakeFixture(seed);
                    if (transaction) db_->Database().StartTransaction();
                    // After the 60th run, well after the key set was read.
                    int runs = 0;
                    TZEMExprNodeSubquery::RunDoneHook = [&] {
                        if (++runs == 60) db_->Run(change);
                    };
                    const Outcome during =
                        EngineOutcome(statement, keySets, modes[mode].shapesKept);
                    TZEMExprNodeSubquery::RunDoneHook = nullptr;
                    EXPECT_EQ(during.keySetRead, keySets);
                    if (transaction) db_->Database().Rollback();
                    rows[mode][0] = during.rows;
                    rows[mode][1] = EngineOutcome(statement, keySets, modes[mode].shapesKept).rows;
                }
                for (int mode = 1; mode < 3; ++mode) {
                    EXPECT_EQ(rows[0][0], rows[mode][0]) << "mode " << mode;
                    EXPECT_EQ(rows[0][1], rows[mode][1]) << "mode " << mode;
                }
                // The statement after the change, or after its rollback.
                if (!transaction) oracle_->Execute(change);
                EXPECT_EQ(SortedRows(rows[0][1]), SortedRows(oracle_->Rows(statement)));
            }
        }
    }
}

// In a file shared by processes another process may write the inner table between two
// outer rows; its rows count for the outer rows after, so no key set is read there.
TEST(CorrelatedKeySetShared, AnotherProcessWritesTheInnerTableBetweenOuterRows) {
    SwitchGuard guard;
    testing::SqlDatabase db;
    db.Run("CREATE TABLE O (K INTEGER, S VARCHAR(10))");
    db.Run("CREATE TABLE I (K INTEGER, S VARCHAR(10))");
    db.Run("CREATE INDEX IBYK ON I (K)");
    // O holds 1 to 80, I the even keys; the other process adds the odd ones after the 40th
    // outer row.
    for (int k = 1; k <= 80; ++k) {
        db.Run("INSERT INTO O VALUES (" + std::to_string(k) + ", 'o')");
        if (k % 2 == 0) db.Run("INSERT INTO I VALUES (" + std::to_string(k) + ", 'i')");
    }
    db.Close();
    const auto shared = testing::OpenedDatabase(db.storage.file, "db", false);
    int runs = 0;
    int written = -1;
    TZEMExprNodeSubquery::RunDoneHook = [&] {
        if (++runs != 40) return;
        written = test::RunInChild([&] {
            auto session = db.storage.Connect(true, "other");
            testing::OpenCursor table(*session, "I");
            for (int k = 1; k <= 80; k += 2) {
                if (table.Insert(k, "new") != 0) return 1;
            }
            return 0;
        });
    };
    const Outcome outcome =
        EngineOutcome("SELECT K FROM O WHERE EXISTS (SELECT S FROM I WHERE I.K = O.K)", true);
    TZEMExprNodeSubquery::RunDoneHook = nullptr;
    EXPECT_EQ(written, 0);
    EXPECT_FALSE(outcome.keySetRead);
    std::vector<std::string> expected;
    for (int k = 1; k <= 80; ++k) {
        if (k % 2 == 0 || k > 40) expected.push_back(std::to_string(k));
    }
    EXPECT_EQ(outcome.rows, expected);
}

}  // namespace
}  // namespace orlo::engine
