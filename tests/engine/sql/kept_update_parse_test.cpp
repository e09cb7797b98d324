// An UPDATE run again through a query component with new parameters copies the parse kept
// beside its text only where parsing afresh would build the same statement: the affected
// counts, the errors (code and message), the rows after each run and the file's bytes are
// those of parsing every run afresh, and the rows those SQLite's statements leave. The runs
// change parameter types, NULLs, conditions the copy leaves to the parser (LIKE, IN, a float
// literal), the table's columns between runs (in this process and in another one sharing the
// file) and transactions.
// The same runs compare each other path a statement run again takes (kPaths) with its old
// path. A run whose parameters fit the kept parse takes it (an outcome alone does not show
// that: a run that parses afresh gives the same) and builds the trees a fresh parse builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/components/table.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/kept_tree.h"
#include "engine/sql/parsing/kept_parses.h"
#include "engine/sql/parsing/lexed_text_cache.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/sql/parsing/sql_params.h"
#include "engine/sql/sql_registration.h"
#include "engine/sql/statements/sql_select.h"
#include "engine/sql/statements/sql_update.h"
#include "engine/sql/statements/table_reference.h"
#include "tests/engine/sql/expression_dump.h"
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
constexpr const char* kThreeKeys = "update C set V = :V where K = :A or K = :B or K = :C";
constexpr const char* kTwice = "update C set V = :K, N = :N where K = :K";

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
    {kThreeKeys, {{"V", "'k1'"}, {"A", "'f'"}, {"B", "'zz'"}, {"C", "'zz'"}}},
    {kThreeKeys, {{"V", "'k2'"}, {"A", "'zz'"}, {"B", "'zz'"}, {"C", "'e'"}}},
    {kThreeKeys, {{"V", "'k3'"}, {"A", "'zz'"}, {"B", "'d'"}, {"C", "'zz'"}}},
    {kByKey, {{"V", "'twenty letters long.'"}, {"K", "'b'"}}},
    {kByKey, {{"V", "'s'"}, {"K", "'d'"}}},
    {kByKey, {{"V", "'middle'"}, {"K", "'b'"}}},
    {"BEGIN", {}},
    {kByKey, {{"V", "'gone'"}, {"K", "'b'"}}},
    {kRange, {{"D", "100"}, {"F", "9.5"}, {"LO", "0"}, {"HI", "50"}}},
    {"ROLLBACK", {}},
    {"BEGIN", {}},
    {kByKey, {{"V", "'kept'"}, {"K", "'b'"}}},
    {kByKey, {{"V", "'kept'"}, {"K", "'d'"}}},
    {"COMMIT", {}},
    {kTwice, {{"K", "'b'"}, {"N", "81"}}},
    {kTwice, {{"K", "'d'"}, {"N", "82"}}},
};

constexpr const char* kNamedTable = "update :TAB set N = :N where K = :K";
constexpr const char* kBelow = "update C set V = :V where N < :M";
constexpr const char* kSum = "update C set N = :A + 1 where K = :K";
constexpr const char* kByValue = "update C set N = :N where V = :V";
constexpr const char* kPositional = "update C set N = ?, V = ? where K = ?";
constexpr const char* kDated = "update C set N = :N, F = :F, V = :V where K = :K";

// Runs whose outcome is the engine's own: a table named by a parameter, columns named with
// the table (which SQLite refuses), a float bound against integers, a text parameter where a
// number was (a NULL sorts below a text, and a text is read as a number in a sum), the table's
// columns changed between runs (here and by another process) under the assignments and under
// the condition, the table dropped and made again with its columns in another order, values
// that are a parameter alone converted into each kind of column or failing to.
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
    {kByValue, {{"N", "70"}, {"V", "'q2'"}}},
    {"OTHER", {}},
    {kByValue, {{"N", "71"}, {"V", "'u3'"}}},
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
    // Values that are a parameter alone: a text read as a number until one does not convert,
    // a text longer than its column, "?", one parameter twice.
    {kByKey, {{"V", "'10'"}, {"K", "'c'"}}},
    {kByKey, {{"V", "'eleven'"}, {"K", "'c'"}}},
    {kPositional, {{"Param1", "'twelve'"}, {"Param2", "12"}, {"Param3", "'c'"}}},
    {kPositional, {{"Param1", "'thirteen and more'"}, {"Param2", "13"}, {"Param3", "'c'"}}},
    {kTwice, {{"K", "'c'"}, {"N", "'fourteen'"}}},
    {"insert into C (K) values ('15')", {}},
    {kTwice, {{"K", "'15'"}, {"N", "'fifteen'"}}},
    // Parameters alone written into a memo, a date and a BLOB, one BLOB written into two rows
    // by one walk, then into a time, a date-time and a BLOB from date-times.
    {"drop table C", {}},
    {"create table C (K varchar(10), V memo, N date, F blob)", {}},
    {"insert into C (K) values ('a')", {}},
    {kDated, {{"N", "#46000"}, {"F", "'blob bytes'"}, {"V", "'a memo'"}, {"K", "'a'"}}},
    {kDated, {{"N", "#46001.75"}, {"F", "'b'"}, {"V", "'a longer memo'"}, {"K", "'a'"}}},
    {kDated, {{"N", "'2026-12-17'"}, {"F", "''"}, {"V", "''"}, {"K", "'a'"}}},
    {kDated, {{"N", "'no date'"}, {"F", "'x'"}, {"V", "'memo'"}, {"K", "'a'"}}},
    {"insert into C (K, V, F) values ('b', 'memo b', 'blob b')", {}},
    {kEveryRow, {{"F", "'one blob for every row'"}}},
    {"drop table C", {}},
    {"create table C (K varchar(10), V time, N timestamp, F blob)", {}},
    {"insert into C (K) values ('a')", {}},
    {kDated, {{"N", "#46000.5"}, {"F", "#46000.5"}, {"V", "#0.25"}, {"K", "'a'"}}},
    {kDated, {{"N", "#46001.125"}, {"F", "#46001"}, {"V", "#0.5"}, {"K", "'a'"}}},
};

// The kept parse, the kept lex's tokens read in place and its names found once, the run's
// parameter values read in place, the paths that a statement's own table takes whether or
// not its parse was kept, the values that are a parameter alone read from their tokens, and
// the table component kept closed from run to run, and the walk's posts that leave their rows
// unread, each against its old path.
const testing::SwitchedPath kPaths[] = {
    {"KeptParses", &TZEMSQLUpdate::KeptParsesAllowed},
    {"KeptQueryTokensUncopied", &TZEMSQLUpdate::KeptQueryTokensUncopiedAllowed},
    {"KeptTokensShared", &TZEMLexer::KeptTokensSharedAllowed},
    {"KeptNamesIndex", &TZEMLexer::KeptNamesIndexAllowed},
    {"SharedParamsReadInPlace", &TZEMLexer::SharedParamsReadInPlaceAllowed},
    {"TableWithoutRestructureCopies", &TZEMTable::StatementTablesSkipRestructureCopiesAllowed},
    {"IndexDefsReadWhenAsked", &TZEMTable::StatementWritesReadIndexDefsWhenAskedAllowed},
    {"ParameterValuesUnkept", &TZEMKeptTree::ParameterValuesUnkeptAllowed},
    {"KeptLoneParametersReadInPlace", &TZEMSQLUpdate::KeptLoneParametersReadInPlaceAllowed},
    {"TableKeptClosed", &TZEMSQLUpdate::TableKeptClosedAllowed},
    {"PostRereadsSkipped", &TZEMSQLUpdate::PostRereadsSkippedAllowed},
};

class KeptUpdateParse : public testing::KeptParseRuns {};

TEST_P(KeptUpdateParse, RunsAgainChangeWhatFreshParsesAndSqliteChange) {
    test::SqliteOracle oracle;
    const Outcome kept = testing::KeptOutcomeAsFresh(kLikeSqlite, Path(), Shared(), &oracle);
    // The key moved onto another row's fails both ways.
    EXPECT_TRUE(Failed(kept.steps[18]));
}

TEST_P(KeptUpdateParse, RunsAgainAfterTheTableChangedGiveWhatFreshParsesGive) {
    const Outcome kept = testing::KeptOutcomeAsFresh(kEngineOwn, Path(), Shared(), nullptr);
    // The other process's row is seen after it, and its dropped column fails the next runs,
    // in the assignments and in the condition.
    EXPECT_NE(std::find(kept.tables[17].begin(), kept.tables[17].end(), "other|1|-"),
              kept.tables[17].end());
    EXPECT_EQ(kept.steps[16], "1");
    EXPECT_TRUE(Failed(kept.steps[17]));
    EXPECT_TRUE(Failed(kept.steps[18]));
}

// A statement parsed with the first parameters, then again with the later ones: whether the
// later run takes the parse kept by the first (the query's names in front of its tokens differ
// in number from the statement's: an alias, MEMORY, a file, a password).
const testing::Rerun kReruns[] = {
    {kByKey, {{"V", "'x'"}, {"K", "'a'"}}, {{"V", "'y'"}, {"K", "'b'"}}, true},
    {kRange,
     {{"D", "1"}, {"F", "0.5"}, {"LO", "2"}, {"HI", "4"}},
     {{"D", "7"}, {"F", "1.5"}, {"LO", "3"}, {"HI", "9"}},
     true},
    {kThreeKeys,
     {{"V", "'x'"}, {"A", "'a'"}, {"B", "'b'"}, {"C", "'c'"}},
     {{"V", "'y'"}, {"A", "'d'"}, {"B", "'e'"}, {"C", "'f'"}},
     true},
    {kEveryRow, {{"F", "1.5"}}, {{"F", "2.5"}}, true},
    {"update C X set V = :V where X.K = :K",
     {{"V", "'x'"}, {"K", "'a'"}},
     {{"V", "'y'"}, {"K", "'b'"}},
     true},
    {"update memory C set N = :N where N > :M",
     {{"N", "1"}, {"M", "2"}},
     {{"N", "3"}, {"M", "4"}},
     true},
    {"update 'other.db' . C X password 'pw' set N = :N where N < :M and K = :K",
     {{"N", "1"}, {"M", "2"}, {"K", "'a'"}},
     {{"N", "3"}, {"M", "4"}, {"K", "'b'"}},
     true},
    {kTwice, {{"K", "'a'"}, {"N", "1"}}, {{"K", "'b'"}, {"N", "2"}}, true},
    {"update C set N = ?, V = ? where K = ?",
     {{"Param1", "1"}, {"Param2", "'x'"}, {"Param3", "'a'"}},
     {{"Param1", "2"}, {"Param2", "'y'"}, {"Param3", "'b'"}},
     true},
    {kByKey, {{"V", "'x'"}, {"K", "'a'"}}, {{"V", "'y'"}, {"K", "5"}}, false},
    {kRange,
     {{"D", "1"}, {"F", "0.5"}, {"LO", "2"}, {"HI", "4"}},
     {{"D", "1"}, {"F", "0.5"}, {"LO", "2"}, {"HI", "'4'"}},
     false},
};

// The update's names, assignments, query and condition as its parse left them (constants
// with their values), and where it left the statement; the parse kept for the text after it.
std::string Parsed(const char* sql, const std::vector<testing::Param>& params,
                   std::shared_ptr<const TKeptParse>& kept) {
    TZEMSQLParams list;
    testing::FillParams(list, params);
    const std::unique_ptr<TZEMLexer> lexer = TZEMLexedTextCache::Lex(sql, &list);
    lexer->NextCommand();
    TZEMSQLUpdate update(lexer.get(), nullptr);
    update.Parse();
    kept = lexer->KeptParses()->Find<TKeptParse>(0);
    std::string out = update.DatabaseFileName + "." + update.TableName + " " + update.Alias + " " +
                      update.Password + (update.InMemory ? " memory" : "") + " set";
    for (std::size_t i = 0; i < update.Columns.size(); ++i) {
        out += " " + update.Columns[i] + "=" + testing::Dump(update.Values[i]->Root.get());
    }
    const TZEMTableReference& from = *update.Select->TableReferences.front();
    out += " from " + from.DatabaseFileName + "." + from.TableName + " " + from.Alias + " " +
           from.Password + (from.InMemory ? " memory" : "");
    if (const TZEMExpression* where = update.Select->Where.get(); where != nullptr) {
        out += " where " + testing::Dump(where->Root.get()) + " " +
               std::to_string(where->CaseInsensitive) + std::to_string(where->PartialCompare) +
               std::to_string(where->NullAwareCompare) + std::to_string(where->InMemory);
    }
    return out + " at " + std::to_string(lexer->GetPosition());
}

// A run again takes the kept parse where its parameters fit it, and builds what parsing
// afresh builds, with the query's tokens copied for it or not.
TEST(KeptUpdateRerun, TakesTheKeptParseWhereItFitsAndBuildsWhatAFreshParseBuilds) {
    RegisterSqlExpressionParser();
    for (const bool uncopied : {true, false}) {
        const test::ScopedSwitch tokens(TZEMSQLUpdate::KeptQueryTokensUncopiedAllowed, uncopied);
        for (const testing::Rerun& rerun : kReruns) {
            SCOPED_TRACE(std::string(rerun.sql) + (uncopied ? "" : " (query tokens copied)"));
            std::shared_ptr<const TKeptParse> first, later, fresh;
            Parsed(rerun.sql, rerun.first, first);
            ASSERT_NE(first, nullptr);
            const std::string again = Parsed(rerun.sql, rerun.later, later);
            EXPECT_EQ(later == first, rerun.taken);
            const test::ScopedSwitch parse(TZEMSQLUpdate::KeptParsesAllowed, false);
            EXPECT_EQ(again, Parsed(rerun.sql, rerun.later, fresh));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FilesAndPaths, KeptUpdateParse, testing::FilesAndPaths(kPaths),
                         testing::FileAndPathName);

}  // namespace
}  // namespace orlo::engine
