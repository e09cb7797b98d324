// An UPDATE run again through a query component with new parameters copies the parse kept
// beside its text only where parsing afresh would build the same statement: the affected
// counts, the errors (code and message), the rows after each run and the file's bytes are
// those of parsing every run afresh, and the rows those SQLite's statements leave. The runs
// change parameter types, NULLs, conditions the copy leaves to the parser (LIKE, IN, a float
// literal), the table's columns between runs (in this process and in another one sharing the
// file) and transactions.
// The same runs compare each other path a statement run again takes (kPaths) with its old
// path.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "engine/components/table.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/sql/sql_registration.h"
#include "engine/sql/statements/sql_update.h"
#include "tests/engine/sql/kept_parse_steps.h"

namespace orlo::engine {
namespace {

using testing::Failed;
using testing::Outcome;
using testing::Step;

constexpr const char* kFill =
    "insert into C (K, V, N, F) values ('a', 'one', 1, 1.5), ('b', 'two', 2, 2.5), "
    "('c', NULL, 3, 3.5), ('d', 'four', 4, NULL), ('e', 'five', 5, 5.5)";
constexpr const char* kByKey = "update C set V = :V where K = :K";
constexpr const char* kRange = "update C set N = N + :D, F = :F where N between :LO and :HI";
constexpr const char* kLiterals = "update C set V = 'it''s', N = 7 where K = :K or K = 'd'";
constexpr const char* kEveryRow = "update C set F = :F";
constexpr const char* kNotNull = "update C set V = :V where K = :K and not (N is null)";
constexpr const char* kMoveKey = "update C set K = :K where K = :OLD";
constexpr const char* kLike = "update C set N = :N where K like :P";
constexpr const char* kIn = "update C set N = :N where K in (:K, 'e')";
constexpr const char* kNumber = "update C set V = :V where N = :M";
constexpr const char* kTwoStatements =
    "update C set N = :N where K = :K; update C set V = :V where K = :K2";
constexpr const char* kFloatLiteral = "update C set F = 2.25, N = N * 2 where K = :K";
constexpr const char* kQualified = "update C set C.V = :V where C.K = :K";

// Runs SQLite's statements give the same rows for.
const Step kLikeSqlite[] = {
    {kFill, {}},
    {kByKey, {{"V", "'x'"}, {"K", "'a'"}}},
    {kByKey, {{"V", "'y'"}, {"K", "'b'"}}},
    {kByKey, {{"V", "5"}, {"K", "'c'"}}},
    {kByKey, {{"V", "'z'"}, {"K", "NULL"}}},
    {kByKey, {{"V", "NULL"}, {"K", "'d'"}}},
    {kByKey, {{"V", "'w'"}, {"K", "'d'"}}},
    {kByKey, {{"V", "2.5"}, {"K", "'e'"}}},
    {kRange, {{"D", "10"}, {"F", "0.25"}, {"LO", "2"}, {"HI", "4"}}},
    {kRange, {{"D", "-1"}, {"F", "NULL"}, {"LO", "12"}, {"HI", "14"}}},
    {kRange, {{"D", "1"}, {"F", "7.5"}, {"LO", "0"}, {"HI", "100"}}},
    {kLiterals, {{"K", "'a'"}}},
    {kLiterals, {{"K", "'e'"}}},
    {kEveryRow, {{"F", "1.25"}}},
    {kEveryRow, {{"F", "3"}}},
    {kNotNull, {{"V", "'n1'"}, {"K", "'a'"}}},
    {kNotNull, {{"V", "'n2'"}, {"K", "'b'"}}},
    {kMoveKey, {{"K", "'f'"}, {"OLD", "'a'"}}},
    {kMoveKey, {{"K", "'b'"}, {"OLD", "'c'"}}},
    {kMoveKey, {{"K", "'g'"}, {"OLD", "'c'"}}},
    {kLike, {{"N", "21"}, {"P", "'b%'"}}},
    {kLike, {{"N", "22"}, {"P", "'_'"}}},
    {kLike, {{"N", "23"}, {"P", "'e%'"}}},
    {kIn, {{"N", "31"}, {"K", "'b'"}}},
    {kIn, {{"N", "32"}, {"K", "'d'"}}},
    {kNumber, {{"V", "'m1'"}, {"M", "32"}}},
    {kNumber, {{"V", "'m2'"}, {"M", "'32'"}}},
    {kNumber, {{"V", "'m3'"}, {"M", "23"}}},
    {kTwoStatements, {{"N", "41"}, {"K", "'b'"}, {"V", "'t1'"}, {"K2", "'d'"}}},
    {kTwoStatements, {{"N", "42"}, {"K", "'d'"}, {"V", "'t2'"}, {"K2", "'b'"}}},
    {kFloatLiteral, {{"K", "'b'"}}},
    {kFloatLiteral, {{"K", "'e'"}}},
    {"BEGIN", {}},
    {kByKey, {{"V", "'gone'"}, {"K", "'b'"}}},
    {kRange, {{"D", "100"}, {"F", "9.5"}, {"LO", "0"}, {"HI", "50"}}},
    {"ROLLBACK", {}},
    {"BEGIN", {}},
    {kByKey, {{"V", "'kept'"}, {"K", "'b'"}}},
    {kByKey, {{"V", "'kept'"}, {"K", "'d'"}}},
    {"COMMIT", {}},
};

constexpr const char* kNamedTable = "update :TAB set N = :N where K = :K";
constexpr const char* kBelow = "update C set V = :V where N < :M";
constexpr const char* kSum = "update C set N = :A + 1 where K = :K";

// Runs whose outcome is the engine's own: a table named by a parameter, columns named with
// the table (which SQLite refuses), a float bound against integers, a text parameter where a
// number was (a NULL sorts below a text, and a text is read as a number in a sum), the table's
// columns changed between runs (here and by another process), the table dropped and made again with
// its columns in another order.
const Step kEngineOwn[] = {
    {kFill, {}},
    {kByKey, {{"V", "'x'"}, {"K", "'a'"}}},
    {kRange, {{"D", "10"}, {"F", "0.25"}, {"LO", "2"}, {"HI", "4"}}},
    {kNamedTable, {{"TAB", "C"}, {"N", "51"}, {"K", "'a'"}}},
    {kNamedTable, {{"TAB", "D"}, {"N", "52"}, {"K", "'a'"}}},
    {kNamedTable, {{"TAB", "C"}, {"N", "53"}, {"K", "'b'"}}},
    {kQualified, {{"V", "'q1'"}, {"K", "'e'"}}},
    {kQualified, {{"V", "'q2'"}, {"K", "'b'"}}},
    {kRange, {{"D", "1"}, {"F", "7.5"}, {"LO", "1.5"}, {"HI", "100"}}},
    {"insert into C (K, V) values ('n', 'no number')", {}},
    {kBelow, {{"V", "'u1'"}, {"M", "52"}}},
    {kBelow, {{"V", "'u2'"}, {"M", "'52'"}}},
    {kBelow, {{"V", "'u3'"}, {"M", "53"}}},
    {kSum, {{"A", "60"}, {"K", "'a'"}}},
    {kSum, {{"A", "'61'"}, {"K", "'a'"}}},
    {kSum, {{"A", "62.5"}, {"K", "'b'"}}},
    {"OTHER", {}},
    {kByKey, {{"V", "'y'"}, {"K", "'b'"}}},
    {kRange, {{"D", "1"}, {"F", "0.5"}, {"LO", "0"}, {"HI", "100"}}},
    {"alter table C add (V varchar(3))", {}},
    {kByKey, {{"V", "'back'"}, {"K", "'b'"}}},
    {kByKey, {{"V", "'bk'"}, {"K", "'c'"}}},
    {"drop table C", {}},
    {kByKey, {{"V", "'none'"}, {"K", "'c'"}}},
    {"create table C (F float, N varchar(8), V integer, K varchar(10))", {}},
    {"insert into C (K, N, V) values ('c', 'seven', 7)", {}},
    {kByKey, {{"V", "8"}, {"K", "'c'"}}},
    {kByKey, {{"V", "'nine'"}, {"K", "'c'"}}},
    {kRange, {{"D", "1"}, {"F", "0.5"}, {"LO", "0"}, {"HI", "100"}}},
};

// The kept parse, the kept lex's tokens read in place and its names found once, and the
// paths that a statement's own table takes whether or not its parse was kept, each against
// its old path.
const testing::SwitchedPath kPaths[] = {
    {"KeptParses", &TZEMSQLUpdate::KeptParsesAllowed},
    {"KeptTokensShared", &TZEMLexer::KeptTokensSharedAllowed},
    {"KeptNamesIndex", &TZEMLexer::KeptNamesIndexAllowed},
    {"TableWithoutRestructureCopies", &TZEMTable::StatementTablesSkipRestructureCopiesAllowed},
    {"IndexDefsReadWhenAsked", &TZEMTable::StatementWritesReadIndexDefsWhenAskedAllowed},
};

class KeptUpdateParse : public ::testing::TestWithParam<std::tuple<bool, testing::SwitchedPath>> {
  protected:
    void SetUp() override {
        RegisterSqlExpressionParser();
        EngineStartup();
    }
    bool Shared() const { return std::get<0>(GetParam()); }
    bool& Path() const { return *std::get<1>(GetParam()).allowed; }
};

TEST_P(KeptUpdateParse, RunsAgainChangeWhatFreshParsesAndSqliteChange) {
    test::SqliteOracle oracle;
    const Outcome kept = testing::KeptOutcomeAsFresh(kLikeSqlite, Path(), Shared(), &oracle);
    // The key moved onto another row's fails both ways.
    EXPECT_TRUE(Failed(kept.steps[18]));
}

TEST_P(KeptUpdateParse, RunsAgainAfterTheTableChangedGiveWhatFreshParsesGive) {
    const Outcome kept = testing::KeptOutcomeAsFresh(kEngineOwn, Path(), Shared(), nullptr);
    // The other process's row is seen after it, and its dropped column fails the next run.
    EXPECT_NE(std::find(kept.tables[16].begin(), kept.tables[16].end(), "other|1|-"),
              kept.tables[16].end());
    EXPECT_TRUE(Failed(kept.steps[16]));
}

INSTANTIATE_TEST_SUITE_P(FilesAndPaths, KeptUpdateParse, testing::FilesAndPaths(kPaths),
                         testing::FileAndPathName);

}  // namespace
}  // namespace orlo::engine
