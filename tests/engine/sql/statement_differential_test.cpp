// Whole statements against SQLite over console-shaped tables: a database made by the console
// schema script and SQLite's copy of BILL, BILLITEM, TRANSACTION and COMPUTER are filled with
// the same random rows (the engine's through the table component). Random queries give the
// same rows, as multisets or in order where ORDER BY fixes it; random sequences of INSERT,
// UPDATE, DELETE and transactions leave equal tables after every statement and count the
// rows SQLite's changes() counts. Every data set, query and sequence runs from its own seed,
// printed on a mismatch; ORLO_DIFF_TRACE=1 prints each statement before it runs, and
// ORLO_DIFF_SEED=n draws the seeds from n in place of the built-in one; ORLO_TEST_FULL=1
// runs every subquery case where the default run takes a part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/foundation/values/date_time.h"
#include "setup/schema/console_schema.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/engine/sql/operator_results.h"
#include "tests/engine/sql/statement_generator.h"
#include "tests/support/sqlite_oracle.h"
#include "tests/support/test_scale.h"

namespace orlo::engine {
namespace {

using testing::Clause;
using testing::ConsoleTables;
using testing::DataSetRows;
using testing::Dice;
using testing::FixtureRow;
using testing::GeneratedQuery;
using testing::Kind;
using testing::StatementGenerator;
using testing::TableDef;
using testing::WholeRealsTrimmed;

constexpr std::uint32_t kSeed = 20261213;
constexpr int kDataSets = 6;
constexpr int kQueriesPerDataSet = 25;
constexpr int kSequences = 12;
constexpr int kStatementsPerSequence = 30;

std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

TDateTime DateTimeOf(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    return StoredDateToDateTime(EncodeStoredDate(y, mo, d)) + (h * 3600 + mi * 60 + s) / 86400.0;
}

bool Traced() {
    return std::getenv("ORLO_DIFF_TRACE") != nullptr;
}

std::uint32_t FirstSeed() {
    const char* seed = std::getenv("ORLO_DIFF_SEED");
    return seed != nullptr ? static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10)) : kSeed;
}

class StatementDifferential : public ::testing::Test {
  protected:
    // A fresh database file and SQLite database holding the same random rows.
    void MakeFixture(Dice& dice) {
        db_.reset();
        db_ = std::make_unique<testing::SqlDatabase>();
        db_->Run(std::string(setup::ConsoleSchemaScript()));
        oracle_ = std::make_unique<test::SqliteOracle>();
        oracle_->Execute(testing::SqliteSchema());
        for (const TableDef& table : ConsoleTables()) Fill(table, RandomRows(dice, table));
    }

    void Fill(const TableDef& def, const std::vector<FixtureRow>& rows) {
        TZEMTable table;
        table.SetDatabaseName("db");
        table.SetTableName(def.name);
        table.Open();
        for (const FixtureRow& row : rows) {
            table.Append();
            std::vector<std::string> literals;
            for (std::size_t i = 0; i < row.size(); ++i) {
                const Kind kind = def.columns[i].kind;
                literals.push_back(testing::Literal(kind, row[i]).sqlite);
                if (!row[i]) continue;
                TField& field = table.Fields(static_cast<std::int32_t>(i));
                switch (kind) {
                    case Kind::kInteger:
                        field.SetAsInteger(std::stoi(*row[i]));
                        break;
                    case Kind::kReal:
                        field.SetAsFloat(std::stod(*row[i]));
                        break;
                    case Kind::kDateTime:
                        field.SetAsDateTime(DateTimeOf(*row[i]));
                        break;
                    default:
                        field.SetAsString(*row[i]);
                }
            }
            table.Post();
            oracle_->Execute(std::string("INSERT INTO ") + def.sqliteName + " VALUES (" +
                             testing::Joined(literals, ", ") + ")");
        }
        table.Close();
    }

    std::vector<std::string> EngineRows(const std::string& sql) {
        TZEMQuery query;
        query.SetDatabaseName("db");
        query.SetSQL(sql);
        query.Open();
        std::vector<std::string> rows = DataSetRows(query);
        query.Close();
        return rows;
    }

    // SQLite's rows of every table, for reducing a failed case by hand.
    std::string TablesText() {
        std::string text;
        for (const TableDef& table : ConsoleTables()) {
            text += std::string(table.name) + ":";
            for (const std::string& row :
                 oracle_->Rows(std::string("SELECT * FROM ") + table.sqliteName)) {
                text += " (" + row + ")";
            }
            text += "\n";
        }
        return text;
    }

    void Compare(const GeneratedQuery& query) {
        SCOPED_TRACE("SQLite: " + query.text.sqlite);
        SCOPED_TRACE("engine: " + query.text.engine);
        if (Traced()) std::fprintf(stderr, "%s\n", query.text.engine.c_str());
        std::vector<std::string> expected, engine;
        try {
            expected = WholeRealsTrimmed(oracle_->Rows(query.text.sqlite));
        } catch (const std::exception& error) {
            ADD_FAILURE() << "SQLite refused the query: " << error.what();
            return;
        }
        try {
            engine = EngineRows(query.text.engine);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the engine raised: " << error.what() << "\n" << TablesText();
            return;
        }
        EXPECT_TRUE(testing::TemporaryResultTables().empty());
        if (Traced()) std::fprintf(stderr, "  %zu rows\n", expected.size());
        if (!query.ordered) {
            engine = Sorted(engine);
            expected = Sorted(expected);
        }
        EXPECT_EQ(engine, expected) << TablesText();
    }

    // Each data set and query from its own seed, drawn from the first seed.
    void RunQueries(const std::function<GeneratedQuery(StatementGenerator&)>& build,
                    int dataSets = kDataSets, int queriesPerDataSet = kQueriesPerDataSet) {
        const std::uint32_t first = FirstSeed();
        std::mt19937 seeds(first);
        for (int set = 0; set < dataSets; ++set) {
            const std::uint32_t dataSeed = seeds();
            Dice data(dataSeed);
            MakeFixture(data);
            for (int q = 0; q < queriesPerDataSet; ++q) {
                const std::uint32_t seed = seeds();
                SCOPED_TRACE(::testing::Message() << "data seed " << dataSeed << ", query seed "
                                                  << seed << " (from " << first << ")");
                Dice dice(seed);
                StatementGenerator generator(dice);
                Compare(build(generator));
            }
        }
    }

    // Every table holds the same rows in both databases.
    bool TablesEqual() {
        bool equal = true;
        for (const TableDef& def : ConsoleTables()) {
            TZEMTable table;
            table.SetDatabaseName("db");
            table.SetTableName(def.name);
            table.Open();
            const std::vector<std::string> engine = Sorted(DataSetRows(table));
            table.Close();
            const std::vector<std::string> expected = Sorted(
                WholeRealsTrimmed(oracle_->Rows(std::string("SELECT * FROM ") + def.sqliteName)));
            EXPECT_EQ(engine, expected) << def.name;
            equal = equal && engine == expected;
        }
        return equal;
    }

    // A sequence of statements from one seed (the data first). A statement SQLite refuses (a
    // key, NOT NULL or bound broken) runs on neither side. Stops at the first difference;
    // the number of statements both sides ran.
    int RunSequence(std::uint32_t seed, int statements) {
        int ran = 0;
        Dice dice(seed);
        MakeFixture(dice);
        StatementGenerator generator(dice);
        for (int step = 0; step < statements; ++step) {
            const Clause statement = generator.Step();
            SCOPED_TRACE(::testing::Message() << "statement " << step << ": " << statement.engine
                                              << "\nSQLite: " << statement.sqlite);
            if (Traced()) std::fprintf(stderr, "%s\n", statement.engine.c_str());
            const bool control = statement.engine == "START TRANSACTION" ||
                                 statement.engine == "COMMIT" || statement.engine == "ROLLBACK";
            std::int64_t changes = 0;
            if (control) {
                oracle_->Execute(statement.sqlite);
            } else {
                oracle_->Execute("SAVEPOINT step");
                try {
                    oracle_->Execute(statement.sqlite);
                    oracle_->Execute("RELEASE step");
                } catch (const std::runtime_error&) {
                    oracle_->Execute("ROLLBACK TO step");
                    oracle_->Execute("RELEASE step");
                    continue;
                }
                changes = oracle_->Integers("SELECT changes()").front();
            }
            std::int64_t affected = 0;
            try {
                affected = db_->Run(statement.engine);
            } catch (const std::exception& error) {
                ADD_FAILURE() << "the engine raised: " << error.what() << "\n" << TablesText();
                return ran;
            }
            ++ran;
            if (!control) {
                EXPECT_EQ(affected, changes);
            }
            if (!TablesEqual()) return ran;
        }
        if (generator.InTransaction()) {
            oracle_->Execute("COMMIT");
            db_->Run("COMMIT");
            TablesEqual();
        }
        return ran;
    }

    std::unique_ptr<testing::SqlDatabase> db_;
    std::unique_ptr<test::SqliteOracle> oracle_;
};

TEST_F(StatementDifferential, ProjectionsWithWhereDistinctOrderAndTop) {
    RunQueries([](StatementGenerator& g) { return g.Projection(); });
}

TEST_F(StatementDifferential, JoinsOfEveryKindAndFormOverTwoAndThreeTables) {
    RunQueries([](StatementGenerator& g) { return g.Joins(); });
}

TEST_F(StatementDifferential, GroupsWithAggregatesAndHaving) {
    RunQueries([](StatementGenerator& g) { return g.Grouping(); });
}

TEST_F(StatementDifferential, SetOperationsWithAndWithoutDuplicates) {
    RunQueries([](StatementGenerator& g) { return g.SetOperation(); });
}

// The inner WHERE's TS3.BILLNO, which the inner projection leaves out, once bound to the
// outer I.BILLNO: the index key was then built in the outer table's record layout.
TEST_F(StatementDifferential, InnerColumnLeftOutOfTheProjectionIsTheInnerOne) {
    Dice data(3112770914u);
    MakeFixture(data);
    const std::string from =
        " FROM BILLITEM I, (SELECT B.BILLNO FROM BILL B WHERE VAT1 IS NULL) DB "
        "WHERE (I.BILLNO = DB.BILLNO) AND ";
    for (const std::string where :
         {"(I.VAT IN (SELECT TS3.TID FROM @ TS3 WHERE (TS3.BILLNO = I.BILLNO) AND "
          "(TS3.DISCOUNT >= TS3.DURATION)))",
          "EXISTS (SELECT TS3.TID FROM @ TS3 WHERE TS3.BILLNO = I.BILLNO)",
          "NOT EXISTS (SELECT TS3.TID FROM @ TS3 WHERE TS3.BILLNO = I.BILLNO)",
          "1 = (SELECT COUNT(TS3.TID) FROM @ TS3 WHERE TS3.BILLNO = I.BILLNO)"}) {
        const auto named = [&](const std::string& table) {
            std::string text = "SELECT I.ITEM, I.NUMBER" + from + where;
            text.replace(text.find('@'), 1, table);
            return text;
        };
        Compare({{named("TRANSACTION"), named("\"TRANSACTION\"")}, false});
    }
}

// A correlated subquery reads the outer query's current row: a joined table's column, a
// derived table's (renamed or grouped) column, NULL on an outer join's filled side, and
// from a subquery within it, the rows of both enclosing queries. The outer row was once
// read from the base table's scan record: a stale record on the filled side, 30144 for the
// rest (and for any name of the outermost query in a nested subquery).
TEST_F(StatementDifferential, OuterColumnsOfJoinedDerivedAndFilledTables) {
    Dice data(1980214320u);
    MakeFixture(data);
    // @ stands for TRANSACTION, which SQLite reads quoted.
    struct Case {
        const char* shows;
        const char* engine;
        const char* sqlite;  // when it differs: a RIGHT JOIN written as a LEFT one
    };
    const Case cases[] = {
        {"the filled side of a RIGHT JOIN is NULL",
         "SELECT DT.COMPUTER, DB.USERNAME FROM (SELECT T.COMPUTER, T.USERNAME FROM @ T) DT "
         "RIGHT JOIN (SELECT B.VAT1, B.USERNAME FROM BILL B) DB ON DT.USERNAME = DB.USERNAME "
         "AND DB.VAT1 <= 52 WHERE NOT EXISTS (SELECT * FROM @ TS1 WHERE TS1.USERNAME = "
         "DT.USERNAME)",
         "SELECT DT.COMPUTER, DB.USERNAME FROM (SELECT B.VAT1, B.USERNAME FROM BILL B) DB LEFT "
         "JOIN (SELECT T.COMPUTER, T.USERNAME FROM @ T) DT ON DT.USERNAME = DB.USERNAME AND "
         "DB.VAT1 <= 52 WHERE NOT EXISTS (SELECT * FROM @ TS1 WHERE TS1.USERNAME = "
         "DT.USERNAME)"},
        {"a column of the lower join of three, and the filled side of a LEFT JOIN",
         "SELECT I.ITEM, B.BILLNO FROM @ T JOIN BILLITEM I ON T.PRICE = I.PRICE LEFT JOIN BILL B "
         "ON I.BILLNO = B.BILLNO WHERE NOT EXISTS (SELECT * FROM BILL BS WHERE BS.BILLNO = "
         "I.BILLNO AND BS.USERNAME = B.USERNAME)",
         nullptr},
        {"a scalar subquery in the select list over a join",
         "SELECT I.ITEM, T.TID, (SELECT COUNT(*) FROM BILLITEM IS1 WHERE IS1.VAT = I.VAT) FROM "
         "@ T JOIN BILLITEM I ON T.PRICE = I.PRICE",
         nullptr},
        {"a derived table's renamed column",
         "SELECT DB.N FROM (SELECT B.BILLNO AS N FROM BILL B) DB WHERE EXISTS (SELECT * FROM "
         "BILLITEM IS1 WHERE IS1.BILLNO = DB.N)",
         nullptr},
        {"a grouped derived table's columns",
         "SELECT DI.BILLNO, DI.N FROM (SELECT I.BILLNO, COUNT(*) AS N FROM BILLITEM I GROUP BY "
         "I.BILLNO) DI WHERE DI.N = (SELECT COUNT(*) FROM BILLITEM IS1 WHERE IS1.BILLNO = "
         "DI.BILLNO AND IS1.ITEMTYPE >= 0)",
         nullptr},
        {"a subquery within a subquery reads both enclosing rows",
         "SELECT B.BILLNO FROM BILL B WHERE EXISTS (SELECT * FROM BILLITEM I WHERE I.BILLNO = "
         "B.BILLNO AND EXISTS (SELECT * FROM @ T WHERE T.USERNAME = B.USERNAME AND T.PRICE >= "
         "I.PRICE))",
         nullptr},
        {"the outer table's own name where the subquery reads the table under an alias",
         "SELECT BILL.BILLNO FROM BILL WHERE EXISTS (SELECT * FROM BILL BS WHERE BS.BILLNO > "
         "BILL.BILLNO AND BS.USERNAME = BILL.USERNAME)",
         nullptr},
    };
    const auto named = [](std::string text, const std::string& table) {
        for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
            text.replace(at, 1, table);
        }
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        Compare({{named(c.engine, "TRANSACTION"),
                  named(c.sqlite != nullptr ? c.sqlite : c.engine, "\"TRANSACTION\"")},
                 false});
    }
}

// A correlated subquery runs once per row of its query, so these take the longest: the
// quick run draws the first two data sets with their first dozen queries each, the full
// run (ORLO_TEST_FULL=1) every one.
TEST_F(StatementDifferential, SubqueriesOfEveryFormCorrelatedOrNot) {
    RunQueries([](StatementGenerator& g) { return g.Subqueries(); }, test::Scaled(2, kDataSets),
               test::Scaled(12, kQueriesPerDataSet));
}

TEST_F(StatementDifferential, WritingSequencesKeepTablesAndCountsEqual) {
    const std::uint32_t first = FirstSeed();
    std::mt19937 seeds(first);
    int ran = 0;
    for (int sequence = 0; sequence < kSequences; ++sequence) {
        const std::uint32_t seed = seeds();
        SCOPED_TRACE(::testing::Message() << "sequence seed " << seed << " (from " << first << ")");
        ran += RunSequence(seed, kStatementsPerSequence);
    }
    // Most statements keep their keys and bounds, so that both sides run them.
    EXPECT_GT(ran, kSequences * kStatementsPerSequence * 2 / 3);
}

}  // namespace
}  // namespace orlo::engine
