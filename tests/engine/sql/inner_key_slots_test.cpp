// A join compares an inner key that is an integer field of an inner table scan in its slot of
// the scan's record (TZEMAOJoin::InnerKeySlotsAllowed), and reads an outer key that is an
// integer field of an outer table scan from its slot (TZEMAOJoin::OuterKeySlotsAllowed),
// instead of reading them through the operators as values: the rows, their order and the
// columns are those of the old path, and SQLite's rows. Keys of every integer width against each
// other, against FLOAT and against texts (none equal), NULL keys, runs of equal keys on both sides,
// two keys, every join kind and a grouping over the join, for sizes that put either input on
// the inner side; on a file open exclusively and shared; and a result read after another
// process changed its tables shows its opening. Fixed seed, printed with a mismatch.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/operators/ao_join.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/engine/sql/shown_result.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

constexpr std::uint32_t kSeed = 20261218;

// A: SMALLINT, LARGEINT, FLOAT and text keys; B: INTEGER and LARGEINT keys, indexed alone and
// together. Keys from -3 to 11 with repeats on both sides and NULL now and then; the same rows
// in "db" and in SQLite.
void Fill(testing::SqlDatabase& db, test::SqliteOracle& oracle, int rowsOfA, int rowsOfB) {
    const std::pair<const char*, const char*> tables[] = {
        {"CREATE TABLE A (K SMALLINT, L LARGEINT, F FLOAT, S VARCHAR(8), V INTEGER, "
         "INDEX AK (K))",
         "CREATE TABLE A (K INTEGER, L INTEGER, F REAL, S TEXT, V INTEGER)"},
        {"CREATE TABLE B (K INTEGER, L LARGEINT, V INTEGER, X FLOAT, INDEX BK (K), "
         "INDEX BKL (K, L))",
         "CREATE TABLE B (K INTEGER, L INTEGER, V INTEGER, X REAL)"}};
    // The statement in each side's form, run on both.
    auto run = [&](const std::string& engine, const std::string& sqlite) {
        db.Run(engine);
        oracle.Execute(sqlite);
    };
    for (const auto& [engine, sqlite] : tables) run(engine, sqlite);
    auto both = [&](const std::string& sql) { run(sql, sql); };
    std::mt19937 random(kSeed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    auto key = [&] { return pick(9) == 0 ? std::string("NULL") : std::to_string(pick(15) - 3); };
    oracle.Execute("BEGIN");
    for (int v = 0; v < rowsOfA; ++v) {
        const std::string k = key();
        const std::string l = pick(9) == 0 ? "NULL" : std::to_string((pick(4) - 1) * 5000000000LL);
        const std::string f = k == "NULL" ? k : k + (pick(3) == 0 ? ".5" : ".0");
        both("INSERT INTO A (K, L, F, S, V) VALUES (" + k + ", " + l + ", " + f + ", 's" + k +
             "', " + std::to_string(v) + ")");
    }
    for (int v = 0; v < rowsOfB; ++v) {
        const std::string l = pick(9) == 0 ? "NULL" : std::to_string((pick(4) - 1) * 5000000000LL);
        both("INSERT INTO B (K, L, V, X) VALUES (" + key() + ", " + l + ", " + std::to_string(v) +
             ", " + std::to_string(pick(40) - 10) + ".25)");
    }
    oracle.Execute("COMMIT");
}

struct Statement {
    const char* shows;
    const char* sql;
    bool ordered;  // an ORDER BY makes SQLite's order the engine's
};

const Statement kStatements[] = {
    {"SMALLINT against INTEGER keys", "select A.V, B.V, B.K from A join B on A.K=B.K", false},
    {"INTEGER against SMALLINT keys, filtered",
     "select B.V, A.V from B join A on B.K=A.K where B.X>0", false},
    {"LARGEINT keys beyond four bytes", "select A.V, B.V, A.L from A join B on A.L=B.L", false},
    {"two keys", "select A.V, B.V from A join B on A.K=B.K and A.L=B.L", false},
    {"a LEFT join", "select A.V, B.V from A left join B on A.K=B.K", false},
    {"a RIGHT join", "select A.V, B.V from A right join B on A.K=B.K", false},
    {"a FULL join", "select A.V, B.V from A full join B on A.K=B.K", false},
    {"FLOAT against INTEGER keys", "select A.V, B.V from A join B on A.F=B.K", false},
    {"groups over the join",
     "select B.K, count(*), sum(B.X), min(A.V) from A join B on A.K=B.K group by B.K order by "
     "B.K",
     true},
    {"texts against integers, no pair equal", "select A.V, B.V from A join B on A.S=B.K", false},
    {"groups gathered out of the join's order",
     "select B.L, count(*), sum(B.X), min(A.V) from A join B on A.K=B.K group by B.L order by "
     "B.L",
     true},
    {"UNION ALL of groupings over one join",
     "select A.K, sum(B.X) as S from A join B on A.K=B.K where B.V<>1 group by A.K union all "
     "select B.K, count(*) from B join A on B.K=A.K where A.V=1 group by B.K order by 1, 2",
     true},
};

const struct {
    bool* allowed;
    const char* oldPath;
} kSwitches[] = {{&TZEMAOJoin::InnerKeySlotsAllowed, "inner keys read as values"},
                 {&TZEMAOJoin::OuterKeySlotsAllowed, "outer keys read as values"}};

// Runs the action with the switch's keys read in their slots or as values.
testing::PathScope Under(bool& allowed) {
    return [&allowed](bool inSlots, const std::function<void()>& action) {
        const orlo::test::ScopedSwitch path(allowed, inSlots);
        action();
    };
}

testing::ShownResult Open(bool& allowed, bool inSlots, const std::string& sql) {
    testing::ShownResult shown;
    Under(allowed)(inSlots, [&] { shown = testing::ShowQuery(sql); });
    return shown;
}

TEST(InnerKeySlots, JoinsGiveTheRowsOfTheOldPathAndSqlites) {
    // Sizes that put either input on the inner side.
    const struct {
        const char* name;
        int rowsOfA, rowsOfB;
    } sizes[] = {{"A smaller", 40, 300}, {"B smaller", 300, 40}, {"B empty", 30, 0}};
    for (const auto& size : sizes) {
        testing::OnFilledFiles(
            std::string(size.name) + ", seed " + std::to_string(kSeed),
            [&](testing::SqlDatabase& db, test::SqliteOracle& oracle) {
                Fill(db, oracle, size.rowsOfA, size.rowsOfB);
            },
            [&](test::SqliteOracle& oracle) {
                for (const auto& [allowed, oldPath] : kSwitches) {
                    for (const Statement& statement : kStatements) {
                        SCOPED_TRACE(std::string(statement.shows) + " (" + oldPath + ")");
                        testing::ExpectPathsAndSqlite(Open(*allowed, true, statement.sql),
                                                      Open(*allowed, false, statement.sql), oracle,
                                                      statement.sql, statement.ordered, oldPath);
                    }
                }
            });
    }
}

TEST(InnerKeySlots, AResultReadAfterAnotherProcessChangedItsTablesShowsItsOpening) {
    testing::SqlDatabase db;
    test::SqliteOracle oracle;
    Fill(db, oracle, 60, 200);
    db.Close();
    for (const auto& [allowed, oldPath] : kSwitches) {
        for (const bool inSlots : {true, false}) {
            SCOPED_TRACE(std::string(inSlots ? "not " : "") + oldPath);
            testing::ExpectOpeningShownAfterChange(
                db.storage.file, "select A.V, B.V, B.X from A join B on A.K=B.K order by A.V, B.V",
                {"UPDATE B SET K = K + 1, X = X * 2 WHERE V > 50", "DELETE FROM A WHERE K < 2",
                 "UPDATE A SET K = NULL WHERE V > 50"},
                inSlots, Under(*allowed));
        }
    }
}

}  // namespace
}  // namespace orlo::engine
