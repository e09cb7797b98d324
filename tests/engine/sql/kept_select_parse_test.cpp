// A query run again through a query component with new parameters copies the WHERE and
// HAVING trees kept beside its text only where parsing afresh would make the same trees: the
// rows, the errors (code and message), the table after each run and the file's bytes are those
// of parsing every run afresh, and the rows those SQLite's queries give. The runs change
// parameter types and NULLs, take conditions the copy leaves to the grammar (LIKE, IN, a
// subquery, a float literal), and change the table's columns between runs (in this process
// and in another one sharing the file) in and out of transactions.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/sql/expressions/expression.h"
#include "engine/sql/parsing/lexed_text_cache.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/sql/parsing/sql_params.h"
#include "engine/sql/sql_registration.h"
#include "engine/sql/statements/sql_select.h"
#include "tests/engine/sql/expression_dump.h"
#include "tests/engine/sql/kept_parse_steps.h"

namespace orlo::engine {
namespace {

using testing::Failed;
using testing::Outcome;
using testing::Step;

constexpr const char* kFill =
    "insert into C (K, V, N, F) values ('a', 'one', 1, 1.5), ('b', 'two', 2, 2.5), "
    "('c', NULL, 3, 3.5), ('d', 'two', 4, NULL), ('e', 'five', 5, 5.5)";
constexpr const char* kFillD = "insert into D (K, N) values ('x', 2), ('x', 4), ('y', 5)";
constexpr const char* kByKey = "select V, N from C where K = :K";
constexpr const char* kRange = "select K, N from C where N between :LO and :HI order by K";
constexpr const char* kEither = "select K from C where K = :A or (N > :M and F < :F) order by K";
constexpr const char* kHaving =
    "select V, count(*) from C where N < :N group by V having count(*) >= :M order by V";
constexpr const char* kSubquery =
    "select K from C where N in (select N from D where K = :K) and K <> :X order by K";
constexpr const char* kLike = "select K from C where K like :P order by K";
constexpr const char* kIn = "select K from C where K in (:K, 'e') order by K";
constexpr const char* kFloatLiteral = "select K from C where F > 2.25 and N < :N order by K";
constexpr const char* kTwice = "select K from C where N = :N or N = :N + 1 order by K";
constexpr const char* kNotNull = "select K from C where not (V is null) and N >= :N order by K";

// Runs SQLite's queries give the same rows for.
const Step kLikeSqlite[] = {
    {kFill, {}},
    {kFillD, {}},
    {kByKey, {{"K", "'a'"}}},
    {kByKey, {{"K", "'c'"}}},
    {kByKey, {{"K", "NULL"}}},
    {kByKey, {{"K", "'b'"}}},
    {kByKey, {{"K", "'zz'"}}},
    {kRange, {{"LO", "2"}, {"HI", "4"}}},
    {kRange, {{"LO", "4"}, {"HI", "40"}}},
    {kRange, {{"LO", "NULL"}, {"HI", "4"}}},
    {kRange, {{"LO", "1"}, {"HI", "3"}}},
    {kEither, {{"A", "'a'"}, {"M", "2"}, {"F", "4.0"}}},
    {kEither, {{"A", "'e'"}, {"M", "0"}, {"F", "3.0"}}},
    {kHaving, {{"N", "10"}, {"M", "2"}}},
    {kHaving, {{"N", "10"}, {"M", "1"}}},
    {kHaving, {{"N", "3"}, {"M", "1"}}},
    {kSubquery, {{"K", "'x'"}, {"X", "'zz'"}}},
    {kSubquery, {{"K", "'y'"}, {"X", "'zz'"}}},
    {kSubquery, {{"K", "'x'"}, {"X", "'b'"}}},
    {kLike, {{"P", "'b%'"}}},
    {kLike, {{"P", "'_'"}}},
    {kIn, {{"K", "'b'"}}},
    {kIn, {{"K", "'d'"}}},
    {kFloatLiteral, {{"N", "4"}}},
    {kFloatLiteral, {{"N", "9"}}},
    {kTwice, {{"N", "1"}}},
    {kTwice, {{"N", "4"}}},
    {kNotNull, {{"N", "2"}}},
    {kNotNull, {{"N", "5"}}},
    {"update C set V = 'six', N = 6 where K = 'c'", {}},
    {kByKey, {{"K", "'c'"}}},
    {kNotNull, {{"N", "2"}}},
    {"BEGIN", {}},
    {"update C set N = N + 10", {}},
    {kRange, {{"LO", "11"}, {"HI", "13"}}},
    {kByKey, {{"K", "'d'"}}},
    {"ROLLBACK", {}},
    {kRange, {{"LO", "11"}, {"HI", "13"}}},
    {kByKey, {{"K", "'d'"}}},
    {"BEGIN", {}},
    {"delete from C where K = 'a'", {}},
    {kByKey, {{"K", "'a'"}}},
    {"COMMIT", {}},
    {kByKey, {{"K", "'a'"}}},
    {kEither, {{"A", "'b'"}, {"M", "3"}, {"F", "9.5"}}},
};

constexpr const char* kPseudonym =
    "select K, N * 2 as DOUBLED from C where DOUBLED > :M order by K";
constexpr const char* kNumber = "select K from C where N = :M order by K";
constexpr const char* kWithV = "select K, V from C where V = :V or N = :N order by K";
constexpr const char* kUnion =
    "select K from C where N = :N union select K from C where K = :K order by 1";

// Runs whose outcome is the engine's own: a select list's pseudonym in the condition, a
// text compared with numbers, the table's columns changed between runs (here and by another
// process) under the condition, the table dropped and made again with its columns in
// another order and other types, and two query specifications of one text.
const Step kEngineOwn[] = {
    {kFill, {}},
    {kPseudonym, {{"M", "4"}}},
    {kPseudonym, {{"M", "'4'"}}},
    {kPseudonym, {{"M", "8"}}},
    {kNumber, {{"M", "3"}}},
    {kNumber, {{"M", "'3'"}}},
    {kNumber, {{"M", "3.0"}}},
    {kWithV, {{"V", "'two'"}, {"N", "5"}}},
    {kUnion, {{"N", "1"}, {"K", "'e'"}}},
    {kUnion, {{"N", "2"}, {"K", "'a'"}}},
    {"OTHER", {}},
    {kWithV, {{"V", "'two'"}, {"N", "5"}}},
    {kByKey, {{"K", "'other'"}}},
    {kNumber, {{"M", "1"}}},
    {"alter table C add (V integer)", {}},
    {kWithV, {{"V", "7"}, {"N", "5"}}},
    {"update C set V = N * 10", {}},
    {kWithV, {{"V", "20"}, {"N", "5"}}},
    {kWithV, {{"V", "'30'"}, {"N", "5"}}},
    {"drop table C", {}},
    {kByKey, {{"K", "'c'"}}},
    {"create table C (F float, N varchar(8), V integer, K varchar(10))", {}},
    {"insert into C (K, N, V) values ('c', 'seven', 7), ('d', '3', 8)", {}},
    {kByKey, {{"K", "'c'"}}},
    {kNumber, {{"M", "3"}}},
    {kNumber, {{"M", "'3'"}}},
    {kRange, {{"LO", "'0'"}, {"HI", "'5'"}}},
    {kUnion, {{"N", "'3'"}, {"K", "'c'"}}},
};

// The kept conditions against parsing afresh.
const testing::SwitchedPath kPaths[] = {
    {"KeptConditions", &TZEMSQLSelect::KeptConditionsAllowed},
};

class KeptSelectParse : public testing::KeptParseRuns {};

TEST_P(KeptSelectParse, RunsAgainGiveWhatFreshParsesAndSqliteGive) {
    test::SqliteOracle oracle;
    const Outcome kept = testing::KeptOutcomeAsFresh(kLikeSqlite, Path(), Shared(), &oracle);
    // The rows the transaction changed are seen in it and not after its rollback (BEGIN,
    // COMMIT, ROLLBACK and OTHER take no place among the steps' outcomes).
    EXPECT_EQ(kept.steps[33], "2");
    EXPECT_EQ(kept.steps[35], "0");
}

TEST_P(KeptSelectParse, RunsAgainAfterTheTableChangedGiveWhatFreshParsesGive) {
    const Outcome kept = testing::KeptOutcomeAsFresh(kEngineOwn, Path(), Shared(), nullptr);
    // The other process's dropped column fails the queries naming it, its row is found by
    // the next, and the table made again is read by the kept conditions with its new types.
    EXPECT_FALSE(Failed(kept.steps[7]));
    EXPECT_TRUE(Failed(kept.steps[10]));
    EXPECT_TRUE(Failed(kept.steps[11]));
    EXPECT_EQ(kept.steps[12], "2");
    EXPECT_TRUE(Failed(kept.steps[19]));
    EXPECT_EQ(kept.steps[22], "1");
}

// A query parsed with the first parameters, then again with the later ones: whether the
// later run copies the WHERE kept by the first.
const testing::Rerun kReruns[] = {
    {kByKey, {{"K", "'a'"}}, {{"K", "'b'"}}, true},
    {kRange, {{"LO", "1"}, {"HI", "2"}}, {{"LO", "3"}, {"HI", "9"}}, true},
    {kEither,
     {{"A", "'a'"}, {"M", "2"}, {"F", "4.0"}},
     {{"A", "'b'"}, {"M", "1"}, {"F", "0.5"}},
     true},
    {kHaving, {{"N", "10"}, {"M", "2"}}, {{"N", "5"}, {"M", "1"}}, true},
    {kTwice, {{"N", "1"}}, {{"N", "7"}}, true},
    {kPseudonym, {{"M", "4"}}, {{"M", "6"}}, true},
    {"select K from C X where X.N = ? and X.K > ?",
     {{"Param1", "1"}, {"Param2", "'a'"}},
     {{"Param1", "2"}, {"Param2", "'b'"}},
     true},
    {kByKey, {{"K", "'a'"}}, {{"K", "5"}}, false},
    {kByKey, {{"K", "'a'"}}, {{"K", "NULL"}}, false},
    {kRange, {{"LO", "1"}, {"HI", "2"}}, {{"LO", "1"}, {"HI", "'2'"}}, false},
    {kLike, {{"P", "'a%'"}}, {{"P", "'b%'"}}, false},
    {kIn, {{"K", "'a'"}}, {{"K", "'b'"}}, false},
    {kFloatLiteral, {{"N", "1"}}, {{"N", "2"}}, false},
    {"select K || :S as KS, N + :D, C.* from C where K = :K",
     {{"S", "'x'"}, {"D", "1"}, {"K", "'a'"}},
     {{"S", "'y'"}, {"D", "2.5"}, {"K", "'b'"}},
     true},
    {"select K, :S from C where K = :K",
     {{"S", "'x'"}, {"K", "'a'"}},
     {{"S", "NULL"}, {"K", "'b'"}},
     true},
};

// The query's select list and conditions as its parse left them (constants with their
// values) and where it left the statement; whether its WHERE was copied (no grammar step
// taken).
std::string Parsed(const char* sql, const std::vector<testing::Param>& params, bool& copied) {
    TZEMSQLParams list;
    testing::FillParams(list, params);
    const std::unique_ptr<TZEMLexer> lexer = TZEMLexedTextCache::Lex(sql, &list);
    lexer->NextCommand();
    TZEMSQLSelect select(lexer.get(), nullptr);
    select.Parse();
    copied = select.Where != nullptr && select.Where->ParseSteps == 0;
    std::string out;
    for (const TZEMSelectListItem& item : select.SelectList) {
        out += item.TableName + "." + item.FieldName + " as " + item.Alias + " " +
               (item.IsExpression ? testing::Dump(item.Expression->Root.get()) : "-") + ", ";
    }
    for (const TZEMExpression* condition : {select.Where.get(), select.Having.get()}) {
        if (condition == nullptr) continue;
        out += testing::Dump(condition->Root.get()) + " " +
               std::to_string(condition->CaseInsensitive) +
               std::to_string(condition->PartialCompare) +
               std::to_string(condition->NullAwareCompare) + std::to_string(condition->InMemory) +
               "; ";
    }
    return out + "at " + std::to_string(lexer->GetPosition());
}

TEST(KeptSelectRerun, TakesTheKeptConditionsWhereTheyFitAndMakesWhatAFreshParseMakes) {
    RegisterSqlExpressionParser();
    for (const testing::Rerun& rerun : kReruns) {
        SCOPED_TRACE(rerun.sql);
        bool copied = false;
        Parsed(rerun.sql, rerun.first, copied);
        const std::string again = Parsed(rerun.sql, rerun.later, copied);
        EXPECT_EQ(copied, rerun.taken);
        const test::ScopedSwitch conditions(TZEMSQLSelect::KeptConditionsAllowed, false);
        EXPECT_EQ(again, Parsed(rerun.sql, rerun.later, copied));
        EXPECT_FALSE(copied);
    }
}

INSTANTIATE_TEST_SUITE_P(FilesAndPaths, KeptSelectParse, testing::FilesAndPaths(kPaths),
                         testing::FileAndPathName);

}  // namespace
}  // namespace orlo::engine
