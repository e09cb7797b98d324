// A text lexed again from the kept statements of its earlier lex gives what a fresh lex of
// it gives: the same statements and tokens, each parameter bound to a copy of the value of
// the list given now (by name, or by place for "?"), or the same error when a value is
// missing or the text does not lex. Also the first kept lex of a text, texts dropped from
// the cache and lexed again, and the switch that lexes every text afresh. The console's
// writes, run again and again through one query component with new parameters, change the
// rows SQLite's statements change and leave the bytes of lexing every run afresh.
#include "engine/sql/parsing/lexed_text_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/operator_results.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

// Every token as the parsers read it, with its parameter value (type and text), or the
// error raised.
std::string Lexed(const std::function<std::unique_ptr<TZEMLexer>()>& lex) {
    std::unique_ptr<TZEMLexer> lexer;
    try {
        lexer = lex();
    } catch (const EZEMException& e) {
        return "error " + std::to_string(e.NativeError()) + ": " + e.what();
    }
    std::string out;
    while (lexer->NextCommand()) {
        out += "statement at " + std::to_string(lexer->GetPosition()) + "\n";
        TToken t;
        for (std::int32_t at = 0; lexer->ReadToken(at, t); ++at) {
            out += std::to_string(t.TokenType) + "/" + std::to_string(t.ReservedWord) + "/'" +
                   t.Text + "'@" + std::to_string(t.LineNum) + ":" + std::to_string(t.ColumnNum);
            if (t.ParamValue != nullptr) {
                out += " = " + std::to_string(t.ParamValue->DataType()) + ":" +
                       (t.ParamValue->IsNull() ? "null" : t.ParamValue->GetAsString());
            }
            if (lexer->ParamValue(at) != t.ParamValue.get()) out += " (another value by place)";
            out += "\n";
        }
    }
    return out;
}

void ExpectKeptLexIsFresh(const std::string& text, const TZEMSQLParams* params) {
    const std::string fresh = Lexed([&] { return std::make_unique<TZEMLexer>(text, params); });
    EXPECT_EQ(Lexed([&] { return TZEMLexedTextCache::Lex(text, params); }), fresh);
}

struct Value {
    const char* name;
    enum { kInteger, kText, kFloat, kNull } kind;
    const char* text;
};

TZEMSQLParams ParamsOf(const std::vector<Value>& values) {
    TZEMSQLParams params;
    for (const Value& v : values) {
        TZEMSQLParam& param = params.Add();
        param.Name = v.name;
        switch (v.kind) {
            case Value::kInteger:
                param.SetAsInteger(std::stoi(v.text));
                break;
            case Value::kText:
                param.SetAsString(v.text);
                break;
            case Value::kFloat:
                param.SetAsFloat(std::stod(v.text));
                break;
            case Value::kNull:
                break;
        }
    }
    return params;
}

TEST(LexedTextCache, KeptStatementsBindEachRunsParametersAsAFreshLex) {
    using V = std::vector<Value>;
    const V item = {{"BILLNO", Value::kInteger, "7"},   {"ITEM", Value::kText, "Coffee"},
                    {"ITEMTYPE", Value::kInteger, "1"}, {"NUMBER", Value::kInteger, "2"},
                    {"PRICE", Value::kFloat, "2.5"},    {"VAT", Value::kInteger, "20"}};
    V otherItem = item;
    otherItem[1] = {"ITEM", Value::kText, "Tea 'green'"};
    otherItem[4] = {"PRICE", Value::kNull, ""};
    const struct {
        const char* shows;
        std::string text;
        std::vector<V> runs;  // each run lexes the text again with these parameters
    } cases[] = {
        {"the console's insert, values of other types and NULL, a value missing, back again",
         "insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) values (:BILLNO, "
         ":ITEM, :ITEMTYPE, :NUMBER, :PRICE, :VAT)",
         {item, otherItem, V(item.begin(), item.end() - 1), item, {}}},
        {"names found without case, a name used twice, the first value of a name met twice",
         "update CONFIG set CVALUE=:cvalue where CKEY=:CKEY or CKEY=:ckey",
         {{{"CVALUE", Value::kText, "a"}, {"CKEY", Value::kText, "k1"}},
          {{"ckey", Value::kInteger, "3"}, {"cvalue", Value::kNull, ""}},
          {{"CKEY", Value::kText, "x"}, {"CKEY", Value::kText, "y"}, {"CVALUE", Value::kText, ""}},
          {{"CKEY", Value::kText, "k2"}}}},
        {"\"?\" across statements takes the list in order; one too few names the missing one",
         "select ? from T; update T set A=? where B=?;",
         {{{"x", Value::kInteger, "1"}, {"y", Value::kText, "2"}, {"z", Value::kFloat, "3.5"}},
          {{"x", Value::kInteger, "1"}, {"y", Value::kText, "2"}},
          {{"x", Value::kNull, ""}, {"y", Value::kNull, ""}, {"z", Value::kNull, ""}}}},
        {"a parameter for a table name, a quoted parameter name, comments and lines",
         "select * from :TAB -- a comment\n where :'odd name' /* ? */ = 1",
         {{{"TAB", Value::kText, "CONFIG"}, {"odd name", Value::kInteger, "5"}},
          {{"odd name", Value::kInteger, "5"}},
          {{"TAB", Value::kText, "BILL"}, {"ODD NAME", Value::kText, "z"}}}},
        {"a text without parameters, with and without a list",
         "select CVALUE from CONFIG where CKEY='Key42'",
         {{}, {{"CKEY", Value::kText, "k"}}}},
        {"a text that does not lex is never kept: each run raises its error",
         "select 'open from T where A=:A",
         {{{"A", Value::kInteger, "1"}}, {}}},
        {"a lexical error after a missing value: the missing value is raised first",
         "select :A from T where (B=1",
         {{}, {{"A", Value::kInteger, "1"}}, {}}},
    };
    for (const bool kept : {true, false}) {
        TZEMLexedTextCache::KeptTextsAllowed = kept;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.shows) + (kept ? ", kept" : ", afresh"));
            for (std::size_t run = 0; run < c.runs.size(); ++run) {
                SCOPED_TRACE("run " + std::to_string(run));
                const TZEMSQLParams params = ParamsOf(c.runs[run]);
                ExpectKeptLexIsFresh(c.text, &params);
                if (run == 0) ExpectKeptLexIsFresh(c.text, nullptr);
            }
        }
    }
    TZEMLexedTextCache::KeptTextsAllowed = true;
}

// A kept lex finds each parameter name's item once for all the tokens of that name; with
// the switch off it searches the list token by token. Both bind what a fresh lex binds,
// whether the tokens are read in place or copied: the first item of a name, compared
// after upper-casing, whatever the list's order, and the same error, naming the first
// token in text order without a value.
TEST(LexedTextCache, KeptNamesTakeTheItemsAFreshLexTakes) {
    using V = std::vector<Value>;
    const std::string text =
        "update T set A=:Alpha, B=:beta, \xe4=:\xe4 where C=:ALPHA or D=? or E=:Gamma or "
        "F=:alpha";
    const struct {
        const char* shows;
        V list;
    } cases[] = {
        {"the list in text order",
         {{"Alpha", Value::kInteger, "1"},
          {"beta", Value::kText, "b"},
          {"\xe4", Value::kText, "umlaut"},
          {"Gamma", Value::kFloat, "2.5"}}},
        {"the list reversed, names in other cases",
         {{"GAMMA", Value::kNull, ""},
          {"\xc4", Value::kInteger, "7"},
          {"BETA", Value::kInteger, "3"},
          {"alpha", Value::kText, "a"}}},
        {"a name twice in other cases: the first item",
         {{"beta", Value::kText, "first b"},
          {"aLPHA", Value::kText, "first a"},
          {"Beta", Value::kText, "second b"},
          {"ALPHA", Value::kText, "second a"},
          {"\xe4", Value::kNull, ""},
          {"gamma", Value::kInteger, "4"}}},
        {"items of no name of the text first and between",
         {{"Zeta", Value::kInteger, "9"},
          {"Alph", Value::kInteger, "8"},
          {"gamma", Value::kInteger, "4"},
          {"Alphas", Value::kInteger, "8"},
          {"beta", Value::kText, "b"},
          {"Alpha", Value::kInteger, "1"},
          {"\xe4", Value::kText, "x"}}},
        {"the third name missing",
         {{"Alpha", Value::kInteger, "1"},
          {"beta", Value::kText, "b"},
          {"Gamma", Value::kFloat, "2.5"}}},
        {"only the last name given", {{"gamma", Value::kInteger, "1"}}},
        {"only the first name given", {{"alpha", Value::kInteger, "1"}}},
        {"an empty list", {}},
    };
    const TZEMSQLParams keeping = ParamsOf(cases[0].list);
    TZEMLexedTextCache::Lex(text, &keeping);
    for (const bool index : {true, false}) {
        for (const bool shared : {true, false}) {
            const test::ScopedSwitch indexed(TZEMLexer::KeptNamesIndexAllowed, index);
            const test::ScopedSwitch inPlace(TZEMLexer::KeptTokensSharedAllowed, shared);
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.shows) + (index ? ", names indexed" : ", searched") +
                             (shared ? ", tokens shared" : ", tokens copied"));
                const TZEMSQLParams params = ParamsOf(c.list);
                ExpectKeptLexIsFresh(text, &params);
            }
        }
    }
}

// Random texts of named parameters, some met again in other cases, lexed again with lists
// that give the names in any order, some twice, some not at all, beside names of none.
TEST(LexedTextCache, RandomKeptNamesTakeTheItemsAFreshLexTakes) {
    constexpr std::uint32_t kSeed = 20261216;
    std::mt19937 random(kSeed);
    const char* const names[] = {"a", "A", "b", "B", "ab", "aB", "c", "zz"};
    const auto name = [&] { return names[random() % std::size(names)]; };
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE("seed " + std::to_string(kSeed) + ", round " + std::to_string(round));
        std::string text = "select";
        TZEMSQLParams every;  // a value for each name, so that the text is kept
        for (std::uint32_t i = 0, count = 1 + random() % 6; i < count; ++i) {
            TZEMSQLParam& param = every.Add();
            param.Name = name();
            param.SetAsInteger(static_cast<std::int32_t>(i));
            text += (i == 0 ? " :" : ", :") + param.Name;
        }
        TZEMLexedTextCache::Lex(text, &every);
        for (const bool index : {true, false}) {
            const test::ScopedSwitch indexed(TZEMLexer::KeptNamesIndexAllowed, index);
            for (int run = 0; run < 3; ++run) {
                TZEMSQLParams params;
                for (std::uint32_t i = 0, count = random() % 7; i < count; ++i) {
                    TZEMSQLParam& param = params.Add();
                    param.Name = name();
                    param.SetAsInteger(static_cast<std::int32_t>(random() % 100));
                }
                ExpectKeptLexIsFresh(text, &params);
            }
        }
    }
}

// Random texts over the bytes that matter to the lexer, parameters among them, each lexed
// with lists that bind all, some or none of their values, then an earlier text again: more
// texts than the cache keeps, so that some come back after they were dropped.
TEST(LexedTextCache, RandomTextsLexedAgainGiveWhatAFreshLexGives) {
    constexpr std::uint32_t kSeed = 20261214;
    std::mt19937 random(kSeed);
    const std::string alphabet = "ab Ee019.;:??::'\"[]`()<>=,\n\t-*/";
    std::vector<std::string> texts;
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE("seed " + std::to_string(kSeed) + ", round " + std::to_string(round));
        std::string text(random() % 30, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        texts.push_back(text);
        const std::string again = texts[random() % texts.size()];
        for (const std::string& t : {text, text, again}) {
            TZEMSQLParams params;
            const std::uint32_t count = random() % 5;
            for (std::uint32_t i = 0; i < count; ++i) {
                TZEMSQLParam& param = params.Add();
                param.Name = random() % 2 == 0 ? "a" : "b";
                param.SetAsInteger(static_cast<std::int32_t>(random() % 100));
            }
            ExpectKeptLexIsFresh(t, &params);
        }
    }
}

// The parameter names listed from a kept lex are those a fresh lex lists: before the text
// is kept, once it is, and with the switch that lexes it again; a text that does not lex
// (never kept) lists the names before its error.
void ExpectKeptNamesAreFresh(const std::string& text) {
    const std::vector<std::string> fresh = TZEMLexer::ParameterNames(text);
    EXPECT_EQ(TZEMLexedTextCache::ParameterNames(text), fresh) << "before it is kept";
    // A value for every name, so that only a lexical error keeps the text out.
    TZEMSQLParams params;
    for (const std::string& name : fresh) {
        TZEMSQLParam& param = params.Add();
        param.Name = name;
        param.SetAsInteger(1);
    }
    try {
        TZEMLexedTextCache::Lex(text, &params);
    } catch (const EZEMException&) {
    }
    EXPECT_EQ(TZEMLexedTextCache::ParameterNames(text), fresh) << "kept";
    const test::ScopedSwitch lexAgain(TZEMLexedTextCache::KeptParameterNamesAllowed, false);
    EXPECT_EQ(TZEMLexedTextCache::ParameterNames(text), fresh) << "lexed again";
}

TEST(LexedTextCache, KeptParameterNamesAreThoseAFreshLexLists) {
    const struct {
        const char* shows;
        std::string text;
    } cases[] = {
        {"a name met again in another case is listed once, as first met",
         "update CONFIG set CVALUE=:cvalue where CKEY=:CKEY or CKEY=:ckey or X=:CValue"},
        {"\"?\" numbered across statements, beside names",
         "select ? from T where A=:A; update T set A=? where B=:a and C=?;"},
        {"quoted names, comments and strings holding ':' and '?'",
         "select ':no', \"?\" from :TAB -- :nor ?\n where :'odd name' /* ? :x */ = :[Br]"},
        {"no parameters", "select CVALUE from CONFIG where CKEY='Key42'"},
        {"an error after two names", "select :A, :B from T where (C=:C"},
        {"longer than the cache keeps", "select :A from T where B in (" +
                                            std::string(TZEMLexedTextCache::kLongestText, ' ') +
                                            ":B)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        ExpectKeptNamesAreFresh(c.text);
    }
}

TEST(LexedTextCache, RandomKeptTextsListTheParameterNamesOfAFreshLex) {
    constexpr std::uint32_t kSeed = 20261215;
    std::mt19937 random(kSeed);
    const std::string alphabet = "abAB ;:??::'\"[]`()=,\n-*/";
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE("seed " + std::to_string(kSeed) + ", round " + std::to_string(round));
        std::string text(random() % 30, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        ExpectKeptNamesAreFresh(text);
    }
}

// A run of one of the writes: its parameters as SQL literals ("NULL", '...', integers);
// "BEGIN", "COMMIT" and "ROLLBACK" as the statement steer the transaction.
struct Write {
    const char* statement;
    std::vector<std::pair<const char*, const char*>> params;
};

constexpr const char* kInsert = "insert into C (K, V, N) values (:K, :V, :N)";
constexpr const char* kUpdate = "update C set V=:V, N=N+:N where K=:K";

const Write kWrites[] = {
    {kInsert, {{"K", "'a'"}, {"V", "'one'"}, {"N", "1"}}},
    {kInsert, {{"K", "'b'"}, {"V", "NULL"}, {"N", "2"}}},
    {kUpdate, {{"K", "'a'"}, {"V", "'uno'"}, {"N", "10"}}},
    {kInsert, {{"K", "'a'"}, {"V", "'clash'"}, {"N", "3"}}},
    {kUpdate, {{"K", "'none'"}, {"V", "'x'"}, {"N", "1"}}},
    {kUpdate, {{"K", "'b'"}, {"V", "'two'"}, {"N", "5"}}},
    {kInsert, {{"K", "'it''s'"}, {"V", "'quoted'"}, {"N", "NULL"}}},
    {"BEGIN", {}},
    {kInsert, {{"K", "'c'"}, {"V", "'rolled back'"}, {"N", "5"}}},
    {kUpdate, {{"K", "'a'"}, {"V", "'rolled back'"}, {"N", "1"}}},
    {"ROLLBACK", {}},
    {"BEGIN", {}},
    {kInsert, {{"K", "'d'"}, {"V", "'four'"}, {"N", "6"}}},
    {kUpdate, {{"K", "'d'"}, {"V", "'vier'"}, {"N", "7"}}},
    {kUpdate, {{"K", "'it''s'"}, {"V", "NULL"}, {"N", "8"}}},
    {"COMMIT", {}},
};

TVariantValue LiteralValue(const std::string& literal) {
    TVariantValue value;
    if (literal == "NULL") {
        value.VType = varNull;
    } else if (literal[0] == '\'') {
        value.VType = varString;
        for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
            value.Ansi += literal[i];
            if (literal[i] == '\'') ++i;
        }
    } else {
        value.VType = varInteger;
        value.Integer = std::stoll(literal);
    }
    return value;
}

std::string SqliteText(std::string text, const Write& write) {
    for (const auto& [name, literal] : write.params) {
        const std::string mark = std::string(":") + name;
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
            text.replace(at, mark.size(), literal);
        }
    }
    return text;
}

struct WritesRun {
    std::vector<std::string> outcomes;  // each write's affected rows or error
    std::vector<std::vector<std::string>> tables;
    std::string bytes;
};

WritesRun RunWrites(bool kept, test::SqliteOracle* oracle) {
    TZEMLexedTextCache::KeptTextsAllowed = kept;
    testing::TableFile file;
    file.ReopenExclusively();
    TZEMQuery create, insert, update;
    for (TZEMQuery* query : {&create, &insert, &update}) query->SetDatabaseName("db");
    create.SetSQL("create table C (K varchar(10), V varchar(20), N integer)");
    create.ExecSQL();
    create.SetSQL("create unique index CK on C (K)");
    create.ExecSQL();
    insert.SetSQL(kInsert);
    update.SetSQL(kUpdate);
    WritesRun run;
    for (const Write& write : kWrites) {
        const std::string statement = write.statement;
        SCOPED_TRACE(SqliteText(statement, write));
        if (statement == "BEGIN") {
            file.database.StartTransaction();
        } else if (statement == "COMMIT") {
            file.database.Commit(false);
        } else if (statement == "ROLLBACK") {
            file.database.Rollback();
        } else {
            TZEMQuery& query = statement == kInsert ? insert : update;
            for (const auto& [name, literal] : write.params) {
                query.ParamByName(name).SetValue(LiteralValue(literal));
            }
            try {
                query.ExecSQL();
                run.outcomes.push_back(std::to_string(query.RowsAffected()));
            } catch (const std::exception& e) {
                run.outcomes.push_back(e.what());
            }
        }
        TZEMTable table;
        file.Attach(table, "C");
        table.SetIndexName("CK");
        table.Open();
        run.tables.push_back(testing::ResultRows(table));
        if (oracle == nullptr) continue;
        const bool changes = write.statement == kInsert || write.statement == kUpdate;
        const bool failed =
            changes && run.outcomes.back().find_first_not_of("0123456789") != std::string::npos;
        if (failed) {
            EXPECT_ANY_THROW(oracle->Execute(SqliteText(statement, write)));
        } else {
            oracle->Execute(SqliteText(statement, write));
            if (changes) {
                EXPECT_EQ(run.outcomes.back(),
                          std::to_string(oracle->Integers("SELECT changes()").at(0)));
            }
        }
        EXPECT_EQ(run.tables.back(), oracle->Rows("SELECT * FROM C ORDER BY K"));
    }
    TZEMLexedTextCache::KeptTextsAllowed = true;
    file.database.Close();
    run.bytes = test::DatabaseBytesWithoutWriteCounters(file.storage.file);
    return run;
}

TEST(LexedTextCache, RepeatedWritesChangeWhatFreshLexesAndSqliteChange) {
    RegisterSqlExpressionParser();
    EngineStartup();
    test::SqliteOracle oracle;
    oracle.Execute("create table C (K varchar(10), V varchar(20), N integer)");
    oracle.Execute("create unique index CK on C (K)");
    const WritesRun kept = RunWrites(true, &oracle);
    const WritesRun fresh = RunWrites(false, nullptr);
    EXPECT_EQ(kept.outcomes, fresh.outcomes);
    EXPECT_EQ(kept.tables, fresh.tables);
    EXPECT_TRUE(kept.bytes == fresh.bytes);
    // The insert of a key met before fails both ways.
    EXPECT_NE(kept.outcomes[3].find_first_not_of("0123456789"), std::string::npos);
}

}  // namespace
}  // namespace orlo::engine
