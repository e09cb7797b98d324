// CREATE INDEX: parsing from UNIQUE or INDEX to the column list's ")", and adding the
// index to the opened table.
#include "engine/sql/definitions/ddl_create_index.h"

#include "engine/components/framework/index_def.h"
#include "engine/components/query.h"
#include "engine/foundation/errors/engine_exception.h"

namespace orlo::engine {

namespace {

// Parses CREATE INDEX into the command's fields and adds that index to a table opened for the
// purpose. Parse expects UNIQUE or INDEX to be current and collects the names, password and
// Columns; Execute opens the component, calls AddIndex and closes the table. JoinedNames makes the
// semicolon-separated lists for AddIndex by running over Columns three times: for all names, the
// descending ones and the case-insensitive ones. The columns (a DESC, b NOCASE) thus give a;b,
// then a, then b.
std::string JoinedNames(const std::vector<TSQLIndexColumn>& columns,
                        bool (*wanted)(const TSQLIndexColumn&)) {
    std::string text;
    for (const TSQLIndexColumn& column : columns) {
        if (!wanted(column)) continue;
        if (!text.empty()) text += ';';
        text += column.Name;
    }
    return text;
}

}  // namespace

void TZEMDDLCreateIndex::Parse() {
    if (IsWord(Token, "UNIQUE")) {
        Unique = true;
        ReadNextToken(0, 30161, kUnexpectedEndMessage);
        if (!IsWord(Token, "INDEX")) {
            RaiseAtToken(Token.TokenType == tktReservedWord ? 30267 : 30268,
                         "'INDEX' keyword expected, but '%s' found at line %d, column %d", Token);
        }
    }
    if (!NextToken()) throw EZEMException(30266, "Blank SQL command");
    if (!InTokenTypes(kNameTokens, Token.TokenType)) {
        RaiseAtToken(30269, "index name expected, but '%s' found at line %d, column %d", Token);
    }
    IndexName = Token.Text;
    ReadNextToken(0, 30161, kUnexpectedEndMessage);
    if (!IsWord(Token, "ON")) {
        RaiseAtToken(Token.TokenType == tktReservedWord ? 30270 : 30271,
                     "'ON' keyword expected, but '%s' found at line %d, column %d", Token);
    }
    NextToken();
    std::string alias;
    ParseTableName(DatabaseFile, TableName, InMemory, Password, alias);
    // A missing parenthesis is reported in two ways: as an unexpected end when no token is left,
    // otherwise as 30273 naming the token that stands there.
    if (!GetCurrentToken() || Token.TokenType != tktLeftParenthesis) {
        if (Token.TokenType == tktNone) ReadNextToken(0, 30161, kUnexpectedEndMessage);
        RaiseAtToken(30273, "'(' symbol expected, but '%s' found at line %d, column %d", Token);
    }
    for (;;) {
        ReadNextToken(0, 30161, kUnexpectedEndMessage);
        // An entry beginning with the word PASSWORD is not a column. Its text replaces the
        // Password held so far and adds nothing to Columns.
        if (IsWord(Token, "PASSWORD")) {
            ReadNextToken(kQuotedOrParameterTokens, 30275,
                          "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' "
                          "found at line %d, column %d");
            Password = TokenValueText(Token);
            ReadNextToken(kRightParenthesisOrCommaTokens, 30276,
                          "')' or ',' symbol expected, but '%s' found at line %d, column %d");
        } else {
            if (!InTokenTypes(kNameOrReservedWordTokens, Token.TokenType)) {
                RaiseAtToken(30274, "Field name expected, but '%s' found at line %d, column %d",
                             Token);
            }
            TSQLIndexColumn column{Token.Text, false, false};
            // Words other than the four order words are skipped.
            do {
                // The copy gives the end-of-text error the position of the last token that was
                // read.
                const TToken before = Token;
                if (!NextToken()) {
                    throw EZEMException::CreateFmt(30333, kUnexpectedEndMessage, before.LineNum,
                                                   before.ColumnNum);
                }
                // The result is ignored because only a comma or a closing parenthesis ends the
                // column. A later order word overrides an earlier one of its pair: a DESC ASC is
                // ascending.
                ApplyOrderWord(Token, column);
            } while (Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis);
            Columns.push_back(std::move(column));
        }
        // Both kinds of entry stop on a comma or a closing parenthesis, so going round again means
        // a comma was read and another entry has to follow.
        if (Token.TokenType == tktRightParenthesis) break;
    }
    NextToken();
}

void TZEMDDLCreateIndex::Execute(TZEMQuery* query, bool, bool, bool&, std::int32_t, std::int32_t) {
    // Owns the database and table components for the length of the call; the two references below
    // only shorten access to its members. If AddIndex throws, Close is skipped and the components
    // are released as the stack unwinds.
    TTableComponents components;
    std::unique_ptr<TZEMDatabase>& database = components.database;
    std::unique_ptr<TZEMTable>& table = components.table;
    OpenTableComponent(query, DatabaseFile, database, table, InMemory, Password, TableName);
    table->Open();
    table->AddIndex(
        IndexName, JoinedNames(Columns, [](const TSQLIndexColumn&) { return true; }),
        Unique ? ixUnique : 0,
        JoinedNames(Columns, [](const TSQLIndexColumn& c) { return c.Descending; }),
        JoinedNames(Columns, [](const TSQLIndexColumn& c) { return c.CaseInsensitive; }));
    table->Close();
}

}  // namespace orlo::engine
