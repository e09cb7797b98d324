// The statement base's parsing helpers and the table components a statement opens for
// itself. Every parse error names the token it stopped at; past the end of the statement
// the place is that of the statement's last token.
#include "engine/sql/statements/sql_command.h"

#include "engine/components/database.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/text/guid_name.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/operators/ao.h"
#include "engine/sql/parsing/lexer.h"

namespace orlo::engine {

namespace {

const std::int32_t kMemoryWord = FindReservedWord("MEMORY");
const std::int32_t kAsWord = FindReservedWord("AS");
const std::int32_t kPasswordWord = FindReservedWord("PASSWORD");

// Names a new database component may be refused when another component holds the same
// name; a fresh GUID is tried this many times.
constexpr int kDatabaseNameTries = 8;

}  // namespace

// A parameter that carries no value gives its own token text instead of raising.
std::string TokenValueText(const TToken& token) {
    if (token.TokenType == tktParameter && token.ParamValue != nullptr) {
        return token.ParamValue->GetAsString();
    }
    return token.Text;
}

void RaiseAtToken(std::int32_t code, std::string_view message, const TToken& token) {
    throw EZEMException::CreateFmt(code, message, token.Text, token.LineNum, token.ColumnNum);
}

void RaiseTokenExpected(std::int32_t code, std::string_view expected, const TToken& token) {
    throw EZEMException::CreateFmt(
        code, "Token '%s' expected, but '%s' found at line %d, column %d", std::string(expected),
        token.Text, token.LineNum, token.ColumnNum);
}

TZEMSQLCommand::TZEMSQLCommand(TZEMLexer* lexer, TZEMQuery* query) : Lexer(lexer), Query(query) {
    // Token is loaded here so that Parse, which Create calls once construction is complete, starts
    // with the first token in hand. The lexer must already stand on the statement; an empty one is
    // not reported here, as the result is ignored.
    GetCurrentToken();
}

bool TZEMSQLCommand::GetCurrentToken() {
    return Lexer->GetCurrentToken(Token);
}

bool TZEMSQLCommand::NextToken() {
    Lexer->SetPosition(Lexer->GetPosition() + 1);
    return GetCurrentToken();
}

TZEMKeptParses* TZEMSQLCommand::KeptParses(bool allowed) const {
    return allowed ? Lexer->KeptParses() : nullptr;
}

std::int32_t TZEMSQLCommand::CurrentStatement() const {
    return Lexer->CurrentCommand();
}

// The parse is filed under the lexer's current statement number, the key FindKept looks up, so
// call this while the lexer is still on the statement it belongs to. Without a store the parse is
// simply dropped.
void TZEMSQLCommand::Keep(bool allowed, std::shared_ptr<const TKeptParse> parse) const {
    TZEMKeptParses* parses = KeptParses(allowed);
    if (parses != nullptr) parses->Keep(CurrentStatement(), std::move(parse));
}

const std::vector<TToken>& TZEMSQLCommand::StatementTokens() const {
    return Lexer->Command(CurrentStatement()).Tokens;
}

void TZEMSQLCommand::RaiseUnexpectedEnd() const {
    std::int32_t line = 0, column = 0;
    const std::vector<TToken>& tokens = StatementTokens();
    if (!tokens.empty()) {
        line = tokens.back().LineNum;
        column = tokens.back().ColumnNum;
    }
    throw EZEMException::CreateFmt(30161, kUnexpectedEndMessage, line, column);
}

bool TZEMSQLCommand::ReadNextToken(TTokenTypes kinds, std::int32_t code, std::string_view message) {
    // The end is tested before the kind, so a missing token raises 30161 whatever other code the
    // caller gave: a statement that stops after AS reports 30161, while AS followed by a comma
    // reports 30177.
    if (!NextToken()) {
        if (code == -1) return false;
        RaiseUnexpectedEnd();
    }
    if (code != -1 && kinds != 0 && !InTokenTypes(kinds, Token.TokenType)) {
        RaiseAtToken(code, message, Token);
    }
    return true;
}

void TZEMSQLCommand::ParseTableName(std::string& databaseFile, std::string& tableName,
                                    bool& inMemory, std::string& password, std::string& alias) {
    // Cleared first, so that parts the statement leaves out come back empty or false. The tokens
    // MEMORY a . b x PASSWORD 'p' give inMemory true, databaseFile a, tableName b, alias x and
    // password p.
    databaseFile.clear();
    tableName.clear();
    password.clear();
    alias.clear();
    inMemory = false;
    if (!GetCurrentToken()) RaiseUnexpectedEnd();
    if (!InTokenTypes(kTableNameTokens, Token.TokenType)) {
        RaiseAtToken(30230, kTableNameExpectedMessage, Token);
    }
    // kTableNameTokens lets reserved words through, so MEMORY gets as far as this test. It is a
    // prefix once only: in MEMORY MEMORY the second word is the table's name.
    if (IsReservedWord(Token, kMemoryWord)) {
        inMemory = true;
        ReadNextToken(kTableNameTokens, 30231, kTableNameExpectedMessage);
    }
    // A parameter's value is a table name taken whole: only the text of the statement
    // names a database file.
    tableName = TokenValueText(Token);
    TToken next;
    // Only a look ahead tells what the name just read is: with a dot behind it, it was the
    // database file and the table's name is still to come.
    if (Lexer->LookAheadToken(next) && next.TokenType == tktDot) {
        databaseFile = tableName;
        NextToken();
        // Kind set 0 accepts whatever token follows the dot; just the end of the statement raises.
        ReadNextToken(0, 30161, kUnexpectedEndMessage);
        tableName = TokenValueText(Token);
    }
    if (!NextToken()) return;
    ParseAlias(alias);
    // ParseAlias does not take a reserved word for an alias, so PASSWORD is still the current
    // token here when no alias stands before it.
    if (IsReservedWord(Token, kPasswordWord)) {
        ReadNextToken(kQuotedOrParameterTokens, 30238,
                      "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found "
                      "at line %d, column %d");
        password = TokenValueText(Token);
        NextToken();
    }
}

bool TZEMSQLCommand::ParseAlias(std::string& alias) {
    if (!GetCurrentToken()) return false;
    // After AS the alias may also be quoted; without AS a quoted name is no alias and is left for
    // the caller. Once AS has been read, a wrong token raises instead of giving false.
    if (IsReservedWord(Token, kAsWord)) {
        ReadNextToken(kNameOrParameterTokens, 30177,
                      "Field pseudonym expected, but '%s' found at line %d, column %d");
    } else if (!InTokenTypes(TokenTypes({tktString, tktBracketedString, tktParameter}),
                             Token.TokenType)) {
        return false;
    }
    alias = TokenValueText(Token);
    NextToken();
    return true;
}

// Names are appended to what the list already holds. The first token after a name that is not a
// comma ends the list, while a comma must be followed by another name.
void TZEMSQLCommand::ParseFieldNameList(std::vector<std::string>& names) {
    if (!GetCurrentToken()) RaiseUnexpectedEnd();
    if (!InTokenTypes(kNameTokens, Token.TokenType)) {
        RaiseAtToken(10408, kFieldNameExpectedMessage, Token);
    }
    names.push_back(Token.Text);
    while (NextToken() && Token.TokenType == tktComma) {
        ReadNextToken(kNameTokens, 10406, kUnexpectedTokenMessage);
        names.push_back(Token.Text);
    }
}

void TZEMSQLCommand::ParseFieldList(TZEMFields& fields) {
    if (!GetCurrentToken()) RaiseUnexpectedEnd();
    for (;;) {
        // Parsing the expression moves the lexer on, so the first token is kept to let the error
        // point at where the item starts.
        const TToken first = Token;
        auto expression = std::make_unique<TZEMExpression>();
        expression->ParseValueExpression(Query, Lexer);
        if (!expression->IsFieldReference()) {
            RaiseAtToken(10409, kFieldNameExpectedMessage, first);
        }
        TZEMSelectListItem item;
        expression->GetFieldReference(item.TableName, item.FieldName);
        fields.Add(std::move(item));
        // The expression was read through the lexer, which leaves Token behind, so it is fetched
        // again before the test for a comma.
        if (!GetCurrentToken() || Token.TokenType != tktComma) return;
        ReadNextToken(kNameOrReservedWordTokens, 10410, kUnexpectedTokenMessage);
    }
}

void TZEMSQLCommand::OpenTableComponent(TZEMDataSet* query, const std::string& databaseFile,
                                        std::unique_ptr<TZEMDatabase>& database,
                                        std::unique_ptr<TZEMTable>& table, bool inMemory,
                                        const std::string& password, const std::string& tableName,
                                        std::string_view databaseNamePrefix) {
    database.reset();
    if (!databaseFile.empty()) {
        database = std::make_unique<TZEMDatabase>();
        if (const TZEMDatabase* own = query->Database()) {
            database->MultiUser = own->MultiUser;
            database->DisableTempFiles = own->DisableTempFiles;
        }
        database->SetDatabaseFileName(databaseFile);
        database->SetSessionName(query->GetSessionName());
        // Any exception counts as a refused name and brings a fresh GUID; the eighth failure is
        // passed on to the caller.
        for (int attempt = 1;; ++attempt) {
            try {
                database->SetDatabaseName(GenerateGuidName(databaseNamePrefix));
                break;
            } catch (...) {
                if (attempt == kDatabaseNameTries) throw;
            }
        }
        database->Password = password;
        database->SilentMode = true;
    }

    table = std::make_unique<TZEMTable>();
    table->SetSessionName(query->GetSessionName());
    // The table is tied to the new database by name, so the generated name has to be settled
    // before this.
    table->SetDatabaseName(database != nullptr ? database->GetDatabaseName()
                                               : query->GetDatabaseName());
    table->SetTableName(tableName);
    // The statement's MEMORY word or the query's own setting is enough; neither turns the other
    // off.
    if (inMemory || query->GetInMemory()) table->SetInMemory(true);
}

void TZEMSQLCommand::FreeTableComponents(std::unique_ptr<TZEMTable>& table,
                                         std::unique_ptr<TZEMDatabase>& database) {
    table.reset();
    database.reset();
}

}  // namespace orlo::engine
