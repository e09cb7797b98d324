// An inner join whose keys are unique on one side leads with the input as written instead of
// counting both to choose (TZEMAOJoin::UncountedSidesAllowed): the rows, their order, the
// columns and the errors are those of the counted choice, for sizes that make the count take
// either side, and SQLite's rows. Each key of M stands in several rows in an order apart from
// the keys', so the order of a key's rows names the input that led; shapes that still count
// (keys unique on neither side, a filter that may raise, an outer join) are compared too. On
// a file open exclusively and shared; and a result read after another process changed its
// tables shows its opening. Text keys (TZEMAOJoin::UncountedTextSidesAllowed) come in forms
// that differ only in case, an accent or a trailing blank, which the join tells apart as
// SQLite does; a unique key held by a prefix of its index still counts. Fixed seed, printed
// with a mismatch.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/operators/ao_join.h"
#include "engine/storage/index/scan_condition_extraction.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/engine/sql/report_span.h"
#include "tests/engine/sql/shown_result.h"
#include "tests/engine/sql/switched_selects.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

constexpr std::uint32_t kSeed = 20261218;

// The date of the day-th day after 2026-11-01, or NULL, as a literal of the engine or SQLite.
std::string Day(const std::string& day, bool engine) {
    if (day == "NULL") return day;
    const std::string stamp = testing::ReportStamp(std::stoi(day), 0, engine);
    return engine ? "CAST(" + stamp + " AS DATE)" : "date(" + stamp + ")";
}

// The n-th text key: the forms of one stem differ only in case, an accent (\xE9 in the code
// page) or a trailing blank, and a case-insensitive index holds all but the upper case one.
std::string TextKey(int n) {
    const std::string stem = std::to_string(n / 4);
    switch (n % 4) {
        case 0:
            return "k" + stem;
        case 1:
            return "K" + stem;
        case 2:
            return "k\xE9" + stem;
        default:
            return "k" + stem + " ";
    }
}

// U: unique integer keys, W: unique date keys, P: integer keys twice each, no unique index;
// M: up to four rows per key of U (some keys of none, some rows of no U key or a NULL key),
// inserted in an order apart from the keys'. T: unique text keys, TN: the same under a
// case-insensitive unique index but for the upper case forms, TL: the same as T under a
// unique index that holds a prefix of them (20 of 24 characters); N: rows of T's keys as M
// has of U's. The same rows in "db" and in SQLite.
void Fill(testing::SqlDatabase& db, test::SqliteOracle& oracle, int unique, int many) {
    const std::pair<const char*, const char*> tables[] = {
        {"CREATE TABLE U (K INTEGER NOT NULL, NAME VARCHAR(8), F INTEGER, PRIMARY KEY PU (K))",
         "CREATE TABLE U (K INTEGER, NAME TEXT, F INTEGER)"},
        {"CREATE TABLE W (D DATE NOT NULL, F INTEGER, PRIMARY KEY PW (D))",
         "CREATE TABLE W (D TEXT, F INTEGER)"},
        {"CREATE TABLE P (K INTEGER, V INTEGER, INDEX PK (K))",
         "CREATE TABLE P (K INTEGER, V INTEGER)"},
        {"CREATE TABLE M (K INTEGER, D DATE, V INTEGER, X FLOAT, F INTEGER, INDEX MK (K), "
         "INDEX MD (D))",
         "CREATE TABLE M (K INTEGER, D TEXT, V INTEGER, X REAL, F INTEGER)"},
        {"CREATE TABLE T (S VARCHAR(8) NOT NULL, F INTEGER, PRIMARY KEY PT (S))",
         "CREATE TABLE T (S TEXT, F INTEGER)"},
        {"CREATE TABLE TN (S VARCHAR(8) NOT NULL, F INTEGER, UNIQUE INDEX UN (S NOCASE))",
         "CREATE TABLE TN (S TEXT, F INTEGER)"},
        {"CREATE TABLE TL (S VARCHAR(24) NOT NULL, F INTEGER, PRIMARY KEY PL (S))",
         "CREATE TABLE TL (S TEXT, F INTEGER)"},
        {"CREATE TABLE N (S VARCHAR(8), V INTEGER, X FLOAT, F INTEGER, INDEX NS (S))",
         "CREATE TABLE N (S TEXT, V INTEGER, X REAL, F INTEGER)"}};
    // The statement as each side writes it, run on both.
    auto both = [&](const std::string& engine, const std::string& sqlite) {
        db.Run(engine);
        oracle.Execute(sqlite);
    };
    for (const auto& [engine, sqlite] : tables) both(engine, sqlite);
    std::mt19937 random(kSeed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    oracle.Execute("BEGIN");
    for (int n = 0; n < unique; ++n) {
        // A step prime to the count stores the keys out of their order.
        const std::string key = std::to_string((n * 7919) % unique);
        const std::string row = key + ", 'u" + key + "', " + std::to_string(pick(3));
        both("INSERT INTO U (K, NAME, F) VALUES (" + row + ")",
             "INSERT INTO U VALUES (" + row + ")");
        both("INSERT INTO W (D, F) VALUES (" + Day(key, true) + ", 1)",
             "INSERT INTO W VALUES (" + Day(key, false) + ", 1)");
        for (const std::string& value : {std::to_string(n), std::to_string(-n)}) {
            both("INSERT INTO P (K, V) VALUES (" + key + ", " + value + ")",
                 "INSERT INTO P VALUES (" + key + ", " + value + ")");
        }
        const int textNo = (n * 7919) % unique;
        const std::string text = "'" + TextKey(textNo) + "', " + std::to_string(pick(3));
        for (const char* table : {"T", "TL", "TN"}) {
            if (std::string(table) == "TN" && textNo % 4 == 1) continue;
            both(std::string("INSERT INTO ") + table + " (S, F) VALUES (" + text + ")",
                 std::string("INSERT INTO ") + table + " VALUES (" + text + ")");
        }
    }
    for (int v = 0; v < many; ++v) {
        // Keys past U's and NULL keys now and then.
        const int draw = pick(unique + 3);
        const std::string key = draw == unique ? "NULL" : std::to_string(draw);
        const std::string rest = ", " + std::to_string(v) + ", " + std::to_string(pick(200) - 50) +
                                 ".5, " + std::to_string(pick(4));
        both("INSERT INTO M (K, D, V, X, F) VALUES (" + key + ", " + Day(key, true) + rest + ")",
             "INSERT INTO M VALUES (" + key + ", " + Day(key, false) + rest + ")");
        const int textDraw = pick(unique + 3);
        const std::string text = textDraw == unique ? "NULL" : "'" + TextKey(textDraw) + "'";
        both("INSERT INTO N (S, V, X, F) VALUES (" + text + rest + ")",
             "INSERT INTO N VALUES (" + text + rest + ")");
    }
    oracle.Execute("COMMIT");
}

struct Statement {
    const char* shows;
    const char* sql;
    bool ordered;    // an ORDER BY makes SQLite's order the engine's
    bool uncounted;  // the inputs are not counted with the switch on
};

const Statement kStatements[] = {
    {"the unique side written first, both filtered",
     "select U.K, U.NAME, M.V, M.X from U join M on U.K=M.K where U.F>=0 and M.F<>2", false, true},
    {"the unique side written second",
     "select M.V, U.NAME, M.K from M join U on M.K=U.K where M.F<>2", false, true},
    {"neither filtered", "select U.NAME, M.V from U join M on U.K=M.K", false, true},
    {"date keys", "select W.D, M.V, M.X from W join M on W.D=M.D where M.F>0", false, true},
    {"groups gathered from the join, sums in its order",
     "select M.F, sum(M.X), count(*), min(U.NAME) from U join M on U.K=M.K where U.F<2 group by "
     "M.F order by M.F",
     true, true},
    {"groups on the unique key",
     "select U.K, U.NAME, sum(M.X), count(M.V) from U join M on U.K=M.K group by U.K, U.NAME "
     "order by U.K",
     true, true},
    {"keys unique on neither side", "select P.V, M.V from P join M on P.K=M.K where M.F<>2", false,
     false},
    {"a filter that may raise", "select U.K, M.V from U join M on U.K=M.K where 100/(M.F-2)<>0",
     false, false},
    {"a filter that may raise but holds",
     "select U.K, M.V from U join M on U.K=M.K where 100/(M.F+1)>0", false, false},
    {"an outer join", "select U.K, M.V from U left join M on U.K=M.K where U.F<>1", false, false},
    {"text keys unique on the side written first",
     "select T.S, N.V, N.X from T join N on T.S=N.S where N.F<>2", false, true},
    {"text keys unique on the side written second",
     "select N.V, T.S, T.F from N join T on N.S=T.S where T.F>=0", false, true},
    {"text keys under a case-insensitive unique index",
     "select TN.S, N.S, N.V from TN join N on TN.S=N.S", false, true},
    // The engine orders texts by the locale's collation, SQLite byte by byte.
    {"groups on the unique text key",
     "select T.S, count(N.V), sum(N.X) from T join N on T.S=N.S group by T.S order by T.S", false,
     true},
    {"text keys unique in a prefix of their index",
     "select TL.S, N.V from TL join N on TL.S=N.S where N.F<>1", false, false},
};

// Runs the action with the uncounted choice on (with text keys) or off.
void Under(bool uncounted, const std::function<void()>& action) {
    const orlo::test::ScopedSwitch path(TZEMAOJoin::UncountedSidesAllowed, uncounted);
    const orlo::test::ScopedSwitch texts(TZEMAOJoin::UncountedTextSidesAllowed, uncounted);
    action();
}

// What the statement shows, and the records tested.
struct Shown {
    testing::ShownResult result;
    std::int64_t tested = 0;
};

Shown Open(bool uncounted, const std::string& sql) {
    Shown shown;
    const std::int64_t before = ScanRecordsTested();
    Under(uncounted, [&] { shown.result = testing::ShowQuery(sql); });
    shown.tested = ScanRecordsTested() - before;
    return shown;
}

TEST(UncountedJoinSides, EitherSideLeadsWithTheRowsAndErrorsOfTheCountedChoice) {
    // Sizes for which the counts take either input as the outer one.
    const struct {
        const char* name;
        int unique, many;
    } sizes[] = {
        {"both empty", 0, 0},       {"no rows of M", 30, 0},   {"no rows of U", 0, 40},
        {"U far smaller", 20, 900}, {"U far larger", 600, 40}, {"about even", 150, 160},
    };
    for (const auto& size : sizes) {
        testing::OnFilledFiles(
            std::string(size.name) + ", seed " + std::to_string(kSeed),
            [&](testing::SqlDatabase& db, test::SqliteOracle& oracle) {
                Fill(db, oracle, size.unique, size.many);
            },
            [&](test::SqliteOracle& oracle) {
                for (const Statement& statement : kStatements) {
                    SCOPED_TRACE(statement.shows);
                    const Shown on = Open(true, statement.sql);
                    const Shown off = Open(false, statement.sql);
                    testing::ExpectPathsAndSqlite(on.result, off.result, oracle, statement.sql,
                                                  statement.ordered, "counted");
                    // A shape that still counts does the same work.
                    if (!statement.uncounted) {
                        EXPECT_EQ(on.tested, off.tested);
                    }
                }
            });
    }
}

TEST(UncountedJoinSides, AResultReadAfterAnotherProcessChangedItsTablesShowsItsOpening) {
    testing::SqlDatabase db;
    test::SqliteOracle oracle;
    Fill(db, oracle, 200, 500);
    db.Close();
    for (const Statement& statement : kStatements) {
        if (!statement.uncounted) continue;
        for (const bool uncounted : {true, false}) {
            SCOPED_TRACE(std::string(statement.shows) + (uncounted ? "" : " (counted)"));
            testing::ExpectOpeningShownAfterChange(
                db.storage.file, statement.sql,
                {"UPDATE M SET X = X * 2, K = K + 1 WHERE V > 100", "DELETE FROM U WHERE K < 50",
                 "UPDATE N SET X = X * 2, V = V + 1000 WHERE V > 100"},
                uncounted, Under);
        }
    }
}

}  // namespace
}  // namespace orlo::engine
