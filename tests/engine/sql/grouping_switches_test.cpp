// Fast paths of groupings, each compared with its old path (its test-only switch off) and
// with SQLite: the aggregates of a grouping over a table scan reading their integer and FLOAT
// columns from the scan's record (TZEMScanRecordReads::Allowed), and those of a grouping
// gathered from a streamed join from its scans' records
// (TZEMScanRecordReads::JoinedScansAllowed), a value's copy into a
// block it owns (VariantAssign::IntoOwnBlockAllowed: group keys, join keys and first sums),
// filters comparing a column's slot with a constant in place
// (TZEMExprNodeComparison::ColumnSlotsInPlaceAllowed), conditions taking comparisons'
// answers without a LOGICAL value (TZEMExprNodeComparison::AnswersWithoutValueAllowed),
// integers read as FLOAT without the converter (VariantReads::IntegersAsFloatAllowed: sums
// and products of mixed operands), and values read as their own type loaded from their
// blocks (VariantReads::OwnTypeLoadsAllowed), and a grouping over a table scan reading the
// scan's cursor in one forward pass
// (TZEMAOGroupBy::ScanCursorPassAllowed), comparing integer keys by their slots' bytes
// (TZEMAOGroupBy::KeySlotBytesAllowed), a join comparing an integer inner key in its slot
// of the inner scan's record (TZEMAOJoin::InnerKeySlotsAllowed), and the scan's steps taking
// records inside the bounds its index search answered the filter by untested
// (TZEMTableData::NotedBoundsAnswerStepsAllowed).
// Groupings of every path over a random table with NULLs in every column (grouped through an
// index of one or two columns or a sort, filtered, the whole input, no input, HAVING, DISTINCT
// aggregates, a grouped derived table joined as the console's daily sales joins it) and the
// console's reports, on a file open exclusively and shared; groupings over joins of T and P
// (both sides' columns aggregated, INNER, CROSS and LEFT joins, an empty side, UNION ALL of
// groupings over one join with and without ORDER BY, an aggregate that raises), their
// columns, rows or errors compared; a result read after another process changed its tables;
// and runs on an exclusive file that another process changed between them, their columns
// compared too. Fixed seed, printed with a mismatch.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/components/framework/field_def.h"
#include "engine/components/query.h"
#include "engine/foundation/values/variant_assign.h"
#include "engine/foundation/values/variant_reads.h"
#include "engine/sql/expressions/expr_node_comparison.h"
#include "engine/sql/operators/ao_group_by.h"
#include "engine/sql/operators/ao_join.h"
#include "engine/sql/operators/scan_record_reads.h"
#include "engine/storage/tables/table_data.h"
#include "setup/schema/console_schema.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/engine/sql/report_span.h"
#include "tests/engine/sql/shown_result.h"
#include "tests/engine/sql/switched_selects.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

constexpr std::uint32_t kSeed = 20261215;

const struct {
    bool* allowed;
    const char* oldPath;
} kSwitches[] = {
    {&TZEMScanRecordReads::Allowed, "reads through the operators"},
    {&TZEMScanRecordReads::JoinedScansAllowed, "reads a join's columns through the operators"},
    {&VariantAssign::IntoOwnBlockAllowed, "copies into new blocks"},
    {&TZEMExprNodeComparison::ColumnSlotsInPlaceAllowed, "compares the columns' values"},
    {&TZEMExprNodeComparison::AnswersWithoutValueAllowed, "reads the comparisons' values"},
    {&VariantReads::IntegersAsFloatAllowed, "converts integers to FLOAT"},
    {&VariantReads::OwnTypeLoadsAllowed, "copies values read as their own type"},
    {&TZEMAOGroupBy::ScanCursorPassAllowed, "steps the scan's dataset"},
    {&TZEMAOGroupBy::KeySlotBytesAllowed, "compares every row's key values"},
    {&TZEMAOJoin::InnerKeySlotsAllowed, "reads a join's inner keys as values"},
    {&TZEMTableData::NotedBoundsAnswerStepsAllowed, "tests the filter on every step"},
    {&TZEMCursor::RecordAloneAnswerKeptAllowed, "asks the filter's kind on every step"}};

// T: numbers of every integer width and FLOAT around a text, each NULL now and then, G
// indexed alone and with H; P: the keys G groups on, unique. Bills of November with their
// items for the reports. The same rows in the engine's "db" and in SQLite.
void Fill(testing::SqlDatabase& db, test::SqliteOracle& oracle) {
    db.Run(std::string(setup::ConsoleSchemaScript()));
    oracle.Execute(testing::kConsoleSqliteSchema);
    const std::pair<const char*, const char*> tables[] = {
        {"CREATE TABLE T (ID INTEGER, N VARCHAR(8), G SMALLINT, H INTEGER, I INTEGER, "
         "L LARGEINT, F FLOAT, INDEX IG (G), INDEX IGH (G, H))",
         "CREATE TABLE T (ID INTEGER, N TEXT, G INTEGER, H INTEGER, I INTEGER, L INTEGER, "
         "F REAL)"},
        {"CREATE TABLE P (PNO INTEGER NOT NULL, NAME VARCHAR(8), PRIMARY KEY PK (PNO))",
         "CREATE TABLE P (PNO INTEGER, NAME TEXT)"}};
    for (const auto& [engine, sqlite] : tables) {
        db.Run(engine);
        oracle.Execute(sqlite);
    }
    std::mt19937 random(kSeed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto orNull = [&](const std::string& value) { return pick(7) == 0 ? "NULL" : value; };
    auto both = [&](const std::string& insert, const std::string& engine,
                    const std::string& sqlite) {
        db.Run(insert + engine + ")");
        oracle.Execute(insert + sqlite + ")");
    };
    for (int id = 1; id <= 400; ++id) {
        const std::string row =
            std::to_string(id) + ", " + orNull("'" + std::string(1, 'a' + pick(4)) + "'") + ", " +
            orNull(std::to_string(pick(12) - 2)) + ", " + orNull(std::to_string(pick(4))) + ", " +
            orNull(std::to_string(pick(50) - 20)) + ", " +
            orNull(std::to_string(pick(1000000) * 4099LL)) + ", " +
            orNull(std::to_string(pick(400) - 100) + "." + std::to_string(25 * pick(4)));
        both("INSERT INTO T (ID, N, G, H, I, L, F) VALUES (", row, row);
    }
    for (int key = 0; key < 8; ++key) {
        const std::string row = std::to_string(key) + ", 'p" + std::to_string(key) + "'";
        both("INSERT INTO P (PNO, NAME) VALUES (", row, row);
    }
    testing::AddReportBills(
        120, pick, [&] { return pick(2) == 0 ? "ann" : "bob"; },
        [&] { return std::to_string(pick(90)) + ".5"; }, both);
}

const testing::ReportSpan kNovember{"November", 0, 30, "*"};

// The console's reports over November and groupings of T.
std::vector<testing::SwitchedSelect> Selects() {
    std::vector<testing::SwitchedSelect> selects = testing::ReportSelects(kNovember);
    const char* const plain[] = {
        // Grouped through the index on G, every aggregate of the record's columns.
        "select G, sum(F*I), sum(I+L), avg(F), min(I), max(F), min(L), count(F), count(*) from "
        "T group by G order by G",
        // Filtered through the index, with the key read by an aggregate too.
        "select G, sum(G*F+I), max(L-I) from T where G>0 group by G order by G",
        // Grouped through a sort on a text, a text aggregate beside.
        "select N, sum(I*F), avg(L), max(N), min(F) from T group by N order by N",
        // The whole input, filtered by a column no aggregate reads.
        "select sum(F*I), min(L), max(I), avg(I), count(L) from T where ID<300",
        "select G, sum(F), count(*) from T group by G having sum(I)>5 order by G",
        "select G, sum(distinct I), count(distinct F), avg(distinct L) from T group by G order "
        "by G",
        // A grouped derived table joined on its group column, as the daily sales joins it.
        "select P.NAME, X.S, X.C from P, (select G, sum(F*I) as S, count(I) as C from T where "
        "G>0 group by G) X where X.G=P.PNO order by P.NAME",
        // Two keys through the two-column index, NULLs in either.
        "select G, H, sum(F*H), count(*), min(L) from T group by G, H order by G, H",
        // A filter turning down single rows and whole runs.
        "select G, sum(F), count(I) from T where I>0 and G<>4 group by G order by G",
        // No input.
        "select G, sum(F), count(*) from T where G>100 group by G order by G",
        // A text aggregate over the index on G.
        "select G, max(N), sum(F) from T group by G order by G",
        // Negative keys of four bytes, and keys of eight bytes, through sorts.
        "select I, count(*), sum(F), min(L) from T group by I order by I",
        "select L, count(*), max(I) from T group by L order by L"};
    for (const char* const sql : plain) selects.push_back({sql, sql, false});
    return selects;
}

// The result's columns (name, type, size) and then its rows, opened with the switch set.
std::vector<std::string> Shown(bool& allowed, bool on, const testing::SwitchedSelect& select) {
    const orlo::test::ScopedSwitch path(allowed, on);
    const std::unique_ptr<TZEMQuery> result = select.report
                                                  ? testing::OpenedReport(select.engine, kNovember)
                                                  : testing::OpenedQuery(select.engine);
    std::vector<std::string> shown;
    for (std::int32_t i = 0; i < result->FieldDefs().Count(); ++i) {
        const TFieldDef& def = result->FieldDefs()[i];
        // An expression without an alias is named afresh by every opening.
        const std::string name = def.Name.starts_with("Expr{") ? "Expr" : def.Name;
        shown.push_back(name + " " + std::to_string(def.DataType) + " " + std::to_string(def.Size));
    }
    for (const std::string& row : testing::DataSetRows(*result)) shown.push_back(row);
    return shown;
}

TEST(GroupingSwitches, GroupingsGiveTheRowsOfTheOldPathsAndSqlites) {
    testing::SqlDatabase db;
    test::SqliteOracle oracle;
    Fill(db, oracle);
    const testing::ReportSpan& november = kNovember;
    const std::vector<testing::SwitchedSelect> selects = Selects();
    for (const bool exclusive : {true, false}) {
        db.Close();
        const auto database = testing::OpenedDatabase(db.storage.file, "db", exclusive);
        for (const auto& path : kSwitches) {
            for (const testing::SwitchedSelect& select : selects) {
                SCOPED_TRACE(select.engine + (exclusive ? " (exclusive" : " (shared") + ", seed " +
                             std::to_string(kSeed) + ")");
                testing::ExpectRowsOfBothPathsAndSqlite(*path.allowed, select, november, oracle,
                                                        path.oldPath);
            }
        }
    }
}

// Groupings over joins of T and P: G meets P's unique keys 0 to 7, H groups across them.
const struct {
    const char* shows;
    const char* sql;
    bool ordered;  // an ORDER BY makes SQLite's order the engine's
} kJoinGroupings[] = {
    {"aggregates of both sides' columns, groups out of the join's order",
     "select T.H, sum(T.F*P.PNO), sum(T.I), avg(T.L), min(T.F), max(P.PNO), count(T.I), "
     "count(*) from T join P on T.G=P.PNO group by T.H order by T.H",
     true},
    {"a text and an integer key, filtered",
     "select P.NAME, T.H, sum(T.F), max(T.L-T.I) from P join T on P.PNO=T.G where T.I>0 group "
     "by P.NAME, T.H order by P.NAME, T.H",
     true},
    {"an aggregate of a group column, joined in WHERE",
     "select T.H, sum(T.H*T.F), count(P.PNO) from T, P where T.G=P.PNO and P.PNO<5 group by "
     "T.H order by T.H",
     true},
    {"a self join, each side its own record",
     "select A.H, sum(A.F*B.I), sum(B.F-A.I), count(*) from T A join T B on A.ID=B.G group by "
     "A.H order by A.H",
     true},
    {"a CROSS join",
     "select T.H, sum(P.PNO*T.I), count(*) from T cross join P where T.ID<60 group by T.H "
     "order by T.H",
     true},
    {"a LEFT join, its unmatched rows NULL",
     "select T.H, sum(P.PNO), count(P.PNO), sum(T.F) from T left join P on T.G=P.PNO group by "
     "T.H order by T.H",
     true},
    {"an empty side",
     "select T.H, sum(T.F), count(*) from T join P on T.G=P.PNO where P.PNO>100 group by T.H "
     "order by T.H",
     true},
    {"UNION ALL of groupings over one join, split by a column",
     "select T.H, sum(T.F) as S, count(*) as C from T join P on T.G=P.PNO where T.I<>1 group "
     "by T.H union all select T.H, sum(T.I*P.PNO), count(*) from T join P on T.G=P.PNO where "
     "T.I=1 group by T.H",
     false},
    {"the same ordered, the second grouped otherwise",
     "select T.H, sum(T.F) as S from T join P on T.G=P.PNO where T.I<>1 group by T.H union "
     "all select P.PNO, sum(T.L) from T join P on T.G=P.PNO where T.I=1 group by P.PNO order "
     "by 1, 2",
     true},
    {"a grouping whose aggregate divides by zero",
     "select T.H, sum(T.I/(T.H-1)) from T join P on T.G=P.PNO group by T.H order by T.H", true},
    {"UNION ALL beside a grouping that divides by zero",
     "select T.H, sum(T.F) as S from T join P on T.G=P.PNO group by T.H union all select T.H, "
     "sum(T.I/(T.H-2)) from T join P on T.G=P.PNO group by T.H",
     false},
};

TEST(GroupingSwitches, GroupingsOverJoinsShowWhatTheOldPathsShowAndSqlitesRows) {
    testing::OnFilledFiles("seed " + std::to_string(kSeed), Fill, [](test::SqliteOracle& oracle) {
        for (const auto& [allowed, oldPath] : kSwitches) {
            for (const auto& statement : kJoinGroupings) {
                SCOPED_TRACE(std::string(statement.shows) + " (" + oldPath + ")");
                testing::ShownResult shown[2];
                for (const bool on : {true, false}) {
                    const orlo::test::ScopedSwitch path(*allowed, on);
                    shown[on ? 0 : 1] = testing::ShowQuery(statement.sql);
                }
                testing::ExpectPathsAndSqlite(shown[0], shown[1], oracle, statement.sql,
                                              statement.ordered, oldPath);
            }
        }
    });
}

TEST(GroupingSwitches, AResultReadAfterAnotherProcessChangedItsTableShowsItsOpening) {
    testing::SqlDatabase db;
    test::SqliteOracle oracle;
    Fill(db, oracle);
    db.Close();
    // A grouping of T's scan, and groupings gathered from one join of T and P.
    const char* const statements[] = {
        "select G, sum(F*I), max(L), avg(I) from T group by G order by G",
        "select T.H, sum(T.F*P.PNO) as S, sum(T.I) from T join P on T.G=P.PNO where T.I<>1 "
        "group by T.H union all select T.H, sum(T.F), sum(T.L) from T join P on T.G=P.PNO "
        "where T.I=1 group by T.H"};
    for (const char* const sql : statements) {
        for (const auto& [allowedFlag, oldPath] : kSwitches) {
            bool& allowed = *allowedFlag;
            for (const bool on : {true, false}) {
                SCOPED_TRACE(std::string(sql) + (on ? " (not " : " (") + oldPath + ")");
                testing::ExpectOpeningShownAfterChange(
                    db.storage.file, sql,
                    {"UPDATE T SET F = F * 2 + 1, I = I - 1, L = NULL WHERE ID > 100"}, on,
                    [&](bool set, const std::function<void()>& action) {
                        const orlo::test::ScopedSwitch path(allowed, set);
                        action();
                    });
            }
        }
    }
}

// Runs on an exclusive file before and after another process changed the tables between
// them: each shows the columns and rows of its old path, and SQLite's rows.
TEST(GroupingSwitches, RunsOnAnExclusiveFileSeeWhatAnotherProcessChangedBetweenThem) {
    testing::SqlDatabase db;
    test::SqliteOracle oracle;
    Fill(db, oracle);
    db.Close();
    const std::vector<testing::SwitchedSelect> selects = Selects();
    std::vector<std::vector<std::string>> before;
    {
        const auto database = testing::OpenedDatabase(db.storage.file, "db", true);
        for (const testing::SwitchedSelect& select : selects) {
            before.push_back(Shown(*kSwitches[0].allowed, true, select));
        }
    }
    const std::vector<std::string> changes = {
        "UPDATE T SET F = F * 2 + 1, I = I - 3 WHERE ID > 150",
        "DELETE FROM T WHERE G = 2 OR ID < 40",
        "INSERT INTO T (ID, G, H, I, F) VALUES (900, 11, 2, 5, 1.5)",
        "UPDATE BILLITEM SET NUMBER = NUMBER + 1 WHERE BILLNO > 60",
        "DELETE FROM BILLITEM WHERE BILLNO < 20"};
    const auto other = testing::ForkedChanger(db.storage.file, changes);
    ASSERT_TRUE(testing::ChangesRan(*other));
    for (const std::string& sql : changes) oracle.Execute(sql);
    const auto database = testing::OpenedDatabase(db.storage.file, "db", true);
    for (const auto& [allowed, oldPath] : kSwitches) {
        for (std::size_t i = 0; i < selects.size(); ++i) {
            const testing::SwitchedSelect& select = selects[i];
            SCOPED_TRACE(select.engine + " (" + oldPath + ", seed " + std::to_string(kSeed) + ")");
            const std::vector<std::string> shown = Shown(*allowed, true, select);
            testing::ExpectRows(shown, Shown(*allowed, false, select), oldPath);
            const std::vector<std::string> sqlite =
                testing::WholeRealsTrimmed(oracle.Rows(select.sqlite));
            ASSERT_GE(shown.size(), sqlite.size());
            testing::ExpectRows(
                {shown.end() - static_cast<std::ptrdiff_t>(sqlite.size()), shown.end()}, sqlite,
                "SQLite");
            // The session reports read no table that changed; the empty grouping stays empty.
            if (!select.report && shown.size() > 3) {
                EXPECT_NE(shown, before[i]);
            }
        }
    }
}

}  // namespace
}  // namespace orlo::engine
