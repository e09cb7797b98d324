// The statement base's parsing helpers on whole statements: what each reads, where it
// leaves the lexer, and each error's code and place; and the table components a statement
// opens for itself.
#include "engine/sql/statements/sql_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/table.h"
#include "engine/sql/operators/ao.h"
#include "engine/sql/parsing/lexer.h"
#include "tests/support/engine_error.h"

namespace orlo::engine {
namespace {

using orlo::test::RaisedEngineError;

// Opens the helpers to the test; parses nothing by itself.
class Probe final : public TZEMSQLCommand {
  public:
    using TZEMSQLCommand::FreeTableComponents;
    using TZEMSQLCommand::OpenTableComponent;
    using TZEMSQLCommand::ParseAlias;
    using TZEMSQLCommand::ParseFieldList;
    using TZEMSQLCommand::ParseFieldNameList;
    using TZEMSQLCommand::ParseTableName;
    using TZEMSQLCommand::ReadNextToken;
    using TZEMSQLCommand::TZEMSQLCommand;
    // Both overrides are empty, so a statement built as a Probe does no work of its own: the lexer
    // moves only when a test calls one of the helpers.
    void Parse() override {}
    void Execute(TZEMQuery*, bool, bool, bool&, std::int32_t, std::int32_t) override {}
    // The text of the token the lexer stands on, "<end>" past the statement.
    std::string Here() { return GetCurrentToken() ? Token.Text : "<end>"; }
};

// A lexer on the first statement of text, with one parameter :p of the given text.
struct Statement {
    // The parameter is added for every statement, even when the text never mentions :p; a case
    // that doesn't use it simply leaves param at its empty default.
    explicit Statement(const std::string& text, const std::string& param = "") {
        TZEMSQLParam& p = params.Add();
        p.Name = "p";
        p.SetAsString(param);
        // The lexer is handed the address of this object's own params, so a Statement has to stay
        // where it was built for as long as its lexer is used.
        lexer = std::make_unique<TZEMLexer>(text, &params);
        lexer->NextCommand();
        probe = std::make_unique<Probe>(lexer.get(), nullptr);
    }
    // Members are destroyed in reverse order: the probe goes before the lexer it was given, and
    // the lexer before the parameters it points to. Reordering these declarations would leave a
    // raw pointer outliving its target.
    TZEMSQLParams params;
    std::unique_ptr<TZEMLexer> lexer;
    std::unique_ptr<Probe> probe;
};

// The code must match exactly, while message need only occur somewhere in the error's text, so
// callers can pass just the part that carries the token and its place.
void ExpectRaised(std::int32_t code, const std::string& message, const std::function<void()>& f) {
    const EZEMException e = RaisedEngineError(f);
    EXPECT_EQ(e.NativeError(), code) << e.what();
    EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
}

TEST(SqlCommandTest, ReadNextTokenChecksKindAndEnd) {
    // The lexer already stands on 'a', so the first read below steps to '1'. That is an integer as
    // asked, and the code 1 and the format passed with it go unused.
    Statement s("a 1");
    EXPECT_TRUE(s.probe->ReadNextToken(TokenTypes({tktInt}), 1, "x '%s' %d %d"));
    // Code -1 checks nothing and answers the end with false.
    EXPECT_FALSE(s.probe->ReadNextToken(kNameTokens, -1, ""));
    // Reading past the end raises 30161 instead of the caller's code 5, and gives the place of the
    // last token there was: '1' at column 3.
    ExpectRaised(30161, "Unexpected end of SQL command found at line 1, column 3",
                 [&] { s.probe->ReadNextToken(0, 5, ""); });
    // Lines and columns both count from 1, and the column starts over after a line break: two
    // spaces put 'b' at 2:3. As 'b' is no reserved word, the caller's own code and format are
    // used, filled with text, line and column in that order.
    Statement t("a\n  b");
    ExpectRaised(12345, "got 'b' at 2:3",
                 [&] { t.probe->ReadNextToken(kReservedWordTokens, 12345, "got '%s' at %d:%d"); });
}

TEST(SqlCommandTest, TableNamesWithFileMemoryAliasAndPassword) {
    struct Case {
        const char* text;
        const char* param;
        const char* file;
        const char* table;
        bool memory;
        const char* password;
        const char* alias;
        const char* after;  // the token the lexer is left on
    };
    // In the fourth row the quoted text before the dot becomes the file, T the table, A the alias
    // and pw the password, and the comma is left for the caller. A reserved word is accepted where
    // a table name is due (SELECT alone, WHERE after "f ."), but after a complete name it ends the
    // reference, as in "[My Table] WHERE".
    const Case cases[] = {
        {"T", "", "", "T", false, "", "", "<end>"},
        {"[My Table] WHERE", "", "", "My Table", false, "", "", "WHERE"},
        {"MEMORY T x", "", "", "T", true, "", "x", "<end>"},
        {"'c:\\d b\\f.dat'.T AS A PASSWORD 'pw' ,", "", "c:\\d b\\f.dat", "T", false, "pw", "A",
         ","},
        {"f . WHERE", "", "f", "WHERE", false, "", "", "<end>"},
        {"T PASSWORD :p", "secret", "", "T", false, "secret", "", "<end>"},
        {"T AS 'quoted'", "", "", "T", false, "", "quoted", "<end>"},
        // A quoted text without AS is no alias.
        {"T 'quoted'", "", "", "T", false, "", "", "quoted"},
        {"T :p", "Al", "", "T", false, "", "Al", "<end>"},
        // A parameter names a table, taken whole: its value never chooses a file.
        {":p x", "\"other.dat\".T", "", "\"other.dat\".T", false, "", "x", "<end>"},
        {"SELECT", "", "", "SELECT", false, "", "", "<end>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Statement s(c.text, c.param);
        std::string file, table, password, alias;
        // Starts as true so that the rows without MEMORY prove the helper writes false, not merely
        // that it leaves the variable alone.
        bool memory = true;
        s.probe->ParseTableName(file, table, memory, password, alias);
        EXPECT_EQ(file, c.file);
        EXPECT_EQ(table, c.table);
        EXPECT_EQ(memory, c.memory);
        EXPECT_EQ(password, c.password);
        EXPECT_EQ(alias, c.alias);
        EXPECT_EQ(s.probe->Here(), c.after);
    }
}

TEST(SqlCommandTest, TableNameErrors) {
    struct Case {
        const char* text;
        std::int32_t code;
        const char* message;
    };
    // Where the text ends too early, the place reported is the start of the last token read:
    // column 3 for the AS of "T AS", column 2 for the dot of "f.". A missing name has its own code
    // after MEMORY, 30231 instead of 30230.
    const Case cases[] = {
        {", T", 30230, "Table name expected, but ',' found at line 1, column 1"},
        {"MEMORY ,", 30231, "Table name expected, but ',' found at line 1, column 8"},
        {"MEMORY", 30161, "Unexpected end of SQL command found at line 1, column 1"},
        {"f.", 30161, "Unexpected end of SQL command found at line 1, column 2"},
        {"T AS ,", 30177, "Field pseudonym expected, but ',' found at line 1, column 6"},
        {"T AS", 30161, "Unexpected end of SQL command found at line 1, column 3"},
        {"T A PASSWORD pw", 30238,
         "Quoted password expected (for PASSWORD \"passwordData\"), but 'pw' found at line 1, "
         "column 14"},
        // The alias comes before PASSWORD.
        {"T PASSWORD 'pw' A", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Statement s(c.text);
        std::string file, table, password, alias;
        bool memory = false;
        auto parse = [&] { s.probe->ParseTableName(file, table, memory, password, alias); };
        // Code 0 marks the row that must parse: once the password is read the reference is over,
        // so A is neither taken as alias nor consumed.
        if (c.code == 0) {
            parse();
            EXPECT_EQ(alias, "");
            EXPECT_EQ(s.probe->Here(), "A");
        } else {
            ExpectRaised(c.code, c.message, parse);
        }
    }
}

TEST(SqlCommandTest, FieldNameLists) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
        const char* after;
        std::int32_t code;
        const char* message;
    };
    // Brackets and quotes are stripped from the names, and the list ends at the first token not
    // preceded by a comma, here x. A comma demands another name, so "a," fails at the comma's
    // column 2. A bad first entry and a bad later one raise different codes, 10408 and 10406.
    const Case cases[] = {
        {"a, [b c], \"d\" x", {"a", "b c", "d"}, "x", 0, ""},
        {"a", {"a"}, "<end>", 0, ""},
        {"1, a",
         {},
         "",
         10408,
         "Field name expected, but expression '1...' found at line 1, "
         "column 1"},
        {"a, SELECT", {}, "", 10406, "Unexpected token 'SELECT' found at line 1, column 4"},
        {"a,", {}, "", 30161, "Unexpected end of SQL command found at line 1, column 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Statement s(c.text);
        std::vector<std::string> names;
        // After an error neither the names collected so far nor the lexer's position is checked,
        // which is why the failing rows leave both empty.
        if (c.code != 0) {
            ExpectRaised(c.code, c.message, [&] { s.probe->ParseFieldNameList(names); });
            continue;
        }
        s.probe->ParseFieldNameList(names);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(s.probe->Here(), c.after);
    }
}

TEST(SqlCommandTest, FieldListsTakePlainFieldReferencesOnly) {
    struct Case {
        const char* text;
        std::vector<std::string> qualified;  // "table|field"
        const char* after;
        std::int32_t code;
        const char* message;
    };
    // An expression is refused at its first token, not at its operator: "Qty + 1" reports column 1
    // and "a, UPPER(b)" column 4. A literal in a later place has a code of its own, 10410.
    const Case cases[] = {
        {"B.BillNo, Qty HAVING", {"B|BillNo", "|Qty"}, "HAVING", 0, ""},
        {"Qty", {"|Qty"}, "<end>", 0, ""},
        {"Qty + 1",
         {},
         "",
         10409,
         "Field name expected, but expression 'Qty...' found at line 1, column 1"},
        {"a, UPPER(b)",
         {},
         "",
         10409,
         "Field name expected, but expression 'UPPER...' found at line 1, column 4"},
        {"a, 2", {}, "", 10410, "Unexpected token '2' found at line 1, column 4"},
        {"a,", {}, "", 30161, "Unexpected end of SQL command found at line 1, column 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Statement s(c.text);
        TZEMFields fields;
        if (c.code != 0) {
            ExpectRaised(c.code, c.message, [&] { s.probe->ParseFieldList(fields); });
            continue;
        }
        s.probe->ParseFieldList(fields);
        std::vector<std::string> qualified;
        for (const TZEMSelectListItem& item : fields.Items) {
            // The separator stays even without a qualifier, so B.BillNo gives "B|BillNo" and a
            // bare Qty gives "|Qty"; a lost or invented table name would show in the comparison.
            qualified.push_back(item.TableName + "|" + item.FieldName);
        }
        EXPECT_EQ(qualified, c.qualified);
        EXPECT_EQ(s.probe->Here(), c.after);
    }
}

TEST(SqlCommandTest, OpenTableComponentMakesUnopenedComponents) {
    TZEMDataSet query;
    query.SetSessionName("");
    query.SetDatabaseName("MainDb");
    struct Case {
        const char* file;
        bool memory;
        bool queryInMemory;
        const char* expectedDatabase;  // "" for the new component's own name
        bool inMemory;
    };
    // With neither a file nor memory the table takes the query's database name. Either the
    // statement's own memory flag or an in-memory query puts it in "MEMORY" instead.
    const Case cases[] = {
        {"", false, false, "MainDb", false},
        {"/tmp/other.dat", false, false, "", false},
        {"", true, false, "MEMORY", true},
        {"", false, true, "MEMORY", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Nothing switches this back, and all rows share one query, so a row with queryInMemory
        // has to come after those that expect an ordinary query.
        if (c.queryInMemory) query.SetInMemory(true);
        std::unique_ptr<TZEMDatabase> database;
        std::unique_ptr<TZEMTable> table;
        Probe::OpenTableComponent(&query, c.file, database, table, c.memory, "pw", "Bill");
        ASSERT_NE(table, nullptr);
        // A database component only for a file of its own.
        if (*c.file) {
            ASSERT_NE(database, nullptr);
            EXPECT_EQ(database->GetDatabaseName().rfind("TEMP_DB{", 0), 0u);
            // 7 is the length of TEMP_DB, so the 38 characters after it include the opening brace
            // matched above: 45 in all.
            EXPECT_EQ(database->GetDatabaseName().size(), 7u + 38u);
            EXPECT_EQ(database->GetDatabaseFileName(), c.file);
            EXPECT_EQ(database->Password, "pw");
            EXPECT_TRUE(database->SilentMode);
            // The component is only prepared, not connected, so the file named in the case need
            // not exist.
            EXPECT_FALSE(database->GetConnected());
        } else {
            EXPECT_EQ(database, nullptr);
        }
        // The database is dereferenced only when the expected name is empty, which happens just in
        // the row with a file, where it was asserted non-null above.
        EXPECT_EQ(table->GetDatabaseName(),
                  *c.expectedDatabase ? c.expectedDatabase : database->GetDatabaseName());
        EXPECT_EQ(table->GetInMemory(), c.inMemory);
        EXPECT_EQ(table->GetTableName(), "Bill");
        EXPECT_FALSE(table->GetActive());
        // Takes the table first, the reverse of OpenTableComponent's order. It must accept a null
        // database, as in the rows without a file, and leave both pointers null.
        Probe::FreeTableComponents(table, database);
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(database, nullptr);
    }
}

}  // namespace
}  // namespace orlo::engine
