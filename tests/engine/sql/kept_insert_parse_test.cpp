// An INSERT ... VALUES run again through a query component with new parameters copies the
// parse kept beside its text only where parsing afresh would build the same statement: the
// rows, the affected counts, the errors (code and message) and the file's bytes are those of
// parsing every run afresh, and the rows those SQLite's statements leave. The runs change
// parameter types, NULLs (in values and in values computed from them), a parameter naming
// the table, the table's columns between runs (in this process and in another one sharing
// the file) and transactions.
// The same runs compare each other path a statement run again takes (kPaths) with its old
// path.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "engine/components/table.h"
#include "engine/sql/expressions/kept_tree.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/sql/parsing/sql_params.h"
#include "engine/sql/sql_registration.h"
#include "engine/sql/statements/sql_insert.h"
#include "tests/engine/sql/kept_parse_steps.h"

namespace orlo::engine {
namespace {

using testing::Failed;
using testing::Outcome;
using testing::Step;

constexpr const char* kAll = "insert into C (K, V, N, F) values (:K, :V, :N, :F)";
constexpr const char* kLiterals = "insert into C (K, V, N, F) values (:K, 'it''s', 3, NULL)";
constexpr const char* kFloatLiteral = "insert into C (K, N, F) values (:K, :N, 2.25)";
constexpr const char* kNoColumns = "insert into C values (:K, :V, 5)";
constexpr const char* kRows =
    "insert into C (K, V, N) values (:K, 'one', 1), (:K2, 'two', :N), (:K3, NULL, :N)";
constexpr const char* kTwoStatements =
    "insert into C (K) values (:K); insert into C (K, N) values (:K2, 9)";
constexpr const char* kNamedTable = "insert into :TAB (K, N) values (:K, :N)";
constexpr const char* kExpression = "insert into C (K, N) values (:K, :N + 1)";
constexpr const char* kParenthesised = "insert into C (K, N) values (:K, (:N))";
constexpr const char* kComputed = "insert into C (K, V, N, F) values (:K, :V, :N * 2 - :D, -:F)";
constexpr const char* kColumnValue = "insert into C (K, N) values (:K, N)";
constexpr const char* kTwice = "insert into C (K, V, N) values (:K, :K, :N)";
constexpr const char* kPositional = "insert into C (K, V, N, F) values (?, ?, ?, ?)";
// F is NULL without a type in every run.
constexpr const char* kUntypedNull = "insert into C (K, N, F) values (:K, :N, :F)";

// A run of kAll.
Step All(const char* k, const char* v, const char* n, const char* f) {
    return {kAll, {{"K", k}, {"V", v}, {"N", n}, {"F", f}}};
}

// Runs SQLite's statements give the same rows for.
const Step kLikeSqlite[] = {
    All("'a'", "'one'", "1", "1.5"),
    All("'b'", "'two'", "2", "2.5"),
    All("'c'", "NULL", "3", "3.5"),
    All("'d'", "44", "'4'", "4"),
    All("'e'", "'five'", "5", "NULL"),
    All("'a'", "'clash'", "6", "6.5"),
    All("'f'", "'six'", "6", "6.5"),
    {kLiterals, {{"K", "'g'"}}},
    {kLiterals, {{"K", "7"}}},
    {kLiterals, {{"K", "'g'"}}},
    {kFloatLiteral, {{"K", "'h'"}, {"N", "8"}}},
    {kFloatLiteral, {{"K", "'i'"}, {"N", "9"}}},
    {kRows, {{"K", "'l'"}, {"N", "12"}, {"K2", "'m'"}, {"K3", "'m2'"}}},
    {kRows, {{"K", "'n'"}, {"N", "NULL"}, {"K2", "'p'"}, {"K3", "'p2'"}}},
    {kTwoStatements, {{"K", "'q'"}, {"K2", "'r'"}}},
    {kTwoStatements, {{"K", "'s'"}, {"K2", "'t'"}}},
    {kExpression, {{"K", "'x'"}, {"N", "17"}}},
    {kExpression, {{"K", "'y'"}, {"N", "18"}}},
    {kParenthesised, {{"K", "'y1'"}, {"N", "19"}}},
    {kParenthesised, {{"K", "'y2'"}, {"N", "20"}}},
    {"BEGIN", {}},
    All("'r1'", "'gone'", "1", "1.5"),
    {"ROLLBACK", {}},
    {"BEGIN", {}},
    All("'r2'", "'kept'", "2", "2.5"),
    All("'r3'", "'kept'", "3", "3.5"),
    {"COMMIT", {}},
    {kComputed, {{"K", "'z1'"}, {"V", "'c1'"}, {"N", "5"}, {"D", "1"}, {"F", "1.5"}}},
    {kComputed, {{"K", "'z2'"}, {"V", "NULL"}, {"N", "6"}, {"D", "2"}, {"F", "2.5"}}},
    {kComputed, {{"K", "'z3'"}, {"V", "'c4'"}, {"N", "7"}, {"D", "3"}, {"F", "4.5"}}},
    {kTwice, {{"K", "'t1'"}, {"N", "1"}}},
    {kTwice, {{"K", "'t2'"}, {"N", "2"}}},
    {kTwice, {{"K", "'t2'"}, {"N", "3"}}},
    {kUntypedNull, {{"K", "'u1'"}, {"N", "1"}, {"F", "NULL"}}},
    {kUntypedNull, {{"K", "'u2'"}, {"N", "2"}, {"F", "NULL"}}},
};

// Runs whose outcome is the engine's own: a table named by a parameter, rows shorter than
// the table, a row failing after others, the table's columns changed between runs (here and
// by another process), the table dropped and made again with other columns, values computed
// from parameters of other types than the kept run's and from a NULL (which the grammar
// refuses in a product), a column read where a value belongs, values that are a parameter
// alone converted into each kind of column or failing to.
const Step kEngineOwn[] = {
    All("'a'", "'one'", "1", "1.5"),
    All("'b'", "'two'", "2.75", "'2.5'"),
    {kNamedTable, {{"TAB", "C"}, {"K", "'u'"}, {"N", "14"}}},
    {kNamedTable, {{"TAB", "D"}, {"K", "'v'"}, {"N", "15"}}},
    {kNamedTable, {{"TAB", "C"}, {"K", "'w'"}, {"N", "16"}}},
    {kNoColumns, {{"K", "'j'"}, {"V", "'ten'"}}},
    {kNoColumns, {{"K", "'k'"}, {"V", "'eleven'"}}},
    {kRows, {{"K", "'l'"}, {"N", "12"}, {"K2", "'m'"}, {"K3", "'m2'"}}},
    {kRows, {{"K", "'n'"}, {"N", "13"}, {"K2", "'o'"}, {"K3", "'n'"}}},
    {"OTHER", {}},
    All("'c'", "'gone'", "3", "3.5"),
    {kNoColumns, {{"K", "'d'"}, {"V", "4"}}},
    {"alter table C add (V varchar(3))", {}},
    All("'e'", "'back'", "5", "5.25"),
    {"drop table C", {}},
    All("'f'", "'no table'", "6", "6.25"),
    {"create table C (F float, N integer, V varchar(5), K varchar(10))", {}},
    All("'g'", "'after'", "7", "7.25"),
    {kNoColumns, {{"K", "'8.5'"}, {"V", "'8'"}}},
    {kNoColumns, {{"K", "'h'"}, {"V", "'9'"}}},
    {kComputed, {{"K", "'i'"}, {"V", "'v1'"}, {"N", "3"}, {"D", "1"}, {"F", "1.5"}}},
    {kComputed, {{"K", "'j'"}, {"V", "'v2'"}, {"N", "'4'"}, {"D", "1"}, {"F", "1.5"}}},
    {kComputed, {{"K", "'j2'"}, {"V", "'v2'"}, {"N", "NULL"}, {"D", "2"}, {"F", "3.5"}}},
    {kComputed, {{"K", "'k'"}, {"V", "'v3'"}, {"N", "5"}, {"D", "1.5"}, {"F", "2"}}},
    {kComputed, {{"K", "'l'"}, {"V", "'v4'"}, {"N", "'x'"}, {"D", "1"}, {"F", "2.5"}}},
    {kColumnValue, {{"K", "'m'"}}},
    {kColumnValue, {{"K", "'n'"}}},
    // Values that are a parameter alone: a text read as a number until one does not convert,
    // texts longer than their column, "?", one parameter twice.
    All("'o'", "'p1'", "'17'", "'17.5'"),
    All("'p'", "'p2'", "'eighteen'", "'18.5'"),
    All("'q'", "'p3'", "'19'", "'nineteen'"),
    All("'r'", "'longer than five'", "20", "20.5"),
    All("'s and longer'", "'p5'", "21", "21.5"),
    {kPositional, {{"Param1", "'t'"}, {"Param2", "'p6'"}, {"Param3", "22"}, {"Param4", "22.5"}}},
    {kPositional, {{"Param1", "'u'"}, {"Param2", "'p7'"}, {"Param3", "23"}, {"Param4", "23.5"}}},
    {kTwice, {{"K", "'v'"}, {"N", "24"}}},
    {kTwice, {{"K", "'w'"}, {"N", "25"}}},
    // Parameters alone written into a memo, a date and a BLOB, and into a time, a date-time
    // and a BLOB from a date-time.
    {"drop table C", {}},
    {"create table C (K varchar(10), V memo, N date, F blob)", {}},
    All("'a'", "'a memo'", "#46000", "'blob bytes'"),
    All("'b'", "'another memo, longer'", "#46001.75", "'b'"),
    All("'c'", "''", "'2026-12-17'", "''"),
    All("'d'", "'memo'", "'no date'", "'x'"),
    {"drop table C", {}},
    {"create table C (K varchar(10), V time, N timestamp, F blob)", {}},
    All("'a'", "#0.25", "#46000.5", "#46000.5"),
    All("'b'", "#0.5", "#46001.125", "#46001"),
    All("'c'", "'12:30:00'", "'2026-12-17 10:00:00'", "'bytes'"),
};

// The kept parse, its rows copied into lists made at their size, the kept lex's tokens read
// in place and its names found once, the run's parameter values read in place, the paths
// that a statement's own table takes whether or not its parse was kept, the values that
// are a parameter alone read from their tokens, rows of such values written from the kept
// parse without a copy, the query's runner kept from run to run and the parameter items
// the runner's list keeps for its next run, each against its old path.
const testing::SwitchedPath kPaths[] = {
    {"KeptParses", &TZEMSQLInsert::KeptParsesAllowed},
    {"KeptRowsReserved", &TZEMSQLInsert::KeptRowsReservedAllowed},
    {"KeptTokensShared", &TZEMLexer::KeptTokensSharedAllowed},
    {"KeptNamesIndex", &TZEMLexer::KeptNamesIndexAllowed},
    {"SharedParamsReadInPlace", &TZEMLexer::SharedParamsReadInPlaceAllowed},
    {"TableWithoutRestructureCopies", &TZEMTable::StatementTablesSkipRestructureCopiesAllowed},
    {"IndexDefsReadWhenAsked", &TZEMTable::StatementWritesReadIndexDefsWhenAskedAllowed},
    {"ParameterValuesUnkept", &TZEMKeptTree::ParameterValuesUnkeptAllowed},
    {"KeptLoneParametersReadInPlace", &TZEMSQLInsert::KeptLoneParametersReadInPlaceAllowed},
    {"KeptParameterRowsRead", &TZEMSQLInsert::KeptParameterRowsReadAllowed},
    {"RunnerKept", &TZEMQuery::RunnerKeptAllowed},
    {"SpareParamItems", &TZEMSQLParams::SpareItemsAllowed},
    {"TableKeptClosedWithItsFields", &TZEMDataSet::FieldsKeptClosedAllowed},
};

class KeptInsertParse : public testing::KeptParseRuns {};

TEST_P(KeptInsertParse, RunsAgainChangeWhatFreshParsesAndSqliteChange) {
    test::SqliteOracle oracle;
    const Outcome kept = testing::KeptOutcomeAsFresh(kLikeSqlite, Path(), Shared(), &oracle);
    // The clash on the unique key fails both ways.
    EXPECT_TRUE(Failed(kept.steps[5]));
}

TEST_P(KeptInsertParse, RunsAgainAfterTheTableChangedGiveWhatFreshParsesGive) {
    const Outcome kept = testing::KeptOutcomeAsFresh(kEngineOwn, Path(), Shared(), nullptr);
    // The other process's row is seen by the runs after it.
    EXPECT_NE(std::find(kept.tables[9].begin(), kept.tables[9].end(), "other|1|-"),
              kept.tables[9].end());
}

INSTANTIATE_TEST_SUITE_P(FilesAndPaths, KeptInsertParse, testing::FilesAndPaths(kPaths),
                         testing::FileAndPathName);

}  // namespace
}  // namespace orlo::engine
