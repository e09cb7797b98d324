// TZEMSQLCommand: the base of every SQL statement, with the parsing helpers the statement
// parsers share. A command is made by Create<T>, which constructs it and parses its
// statement at once; Execute then runs it. The lexer and the query component belong to the
// processor; a command only reads them. Helpers start on the lexer's current token and
// leave the lexer on the first token after what they read.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/parsing/kept_parses.h"
#include "engine/sql/parsing/token.h"

namespace orlo::engine {

class TZEMDataSet;
class TZEMDatabase;
class TZEMFields;
class TZEMLexer;
class TZEMLocalCursor;
class TZEMQuery;
class TZEMTable;

// A set of token kinds, one bit per TTokenType.
using TTokenTypes = std::uint16_t;

constexpr TTokenTypes TokenTypes(std::initializer_list<TTokenType> kinds) {
    TTokenTypes set = 0;
    for (TTokenType kind : kinds) set = static_cast<TTokenTypes>(set | (1u << kind));
    return set;
}

constexpr bool InTokenTypes(TTokenTypes set, TTokenType kind) {
    return (set & (1u << kind)) != 0;
}

// The sets the statement parsers check against.
inline constexpr TTokenTypes kNameTokens =
    TokenTypes({tktString, tktQuotedString, tktBracketedString});
inline constexpr TTokenTypes kReservedWordTokens = TokenTypes({tktReservedWord});
inline constexpr TTokenTypes kNameOrReservedWordTokens =
    TokenTypes({tktString, tktQuotedString, tktBracketedString, tktReservedWord});
inline constexpr TTokenTypes kNameNumberOrReservedWordTokens =
    TokenTypes({tktString, tktQuotedString, tktBracketedString, tktInt, tktReservedWord});
inline constexpr TTokenTypes kQuotedOrParameterTokens = TokenTypes({tktQuotedString, tktParameter});
inline constexpr TTokenTypes kNameOrParameterTokens =
    TokenTypes({tktString, tktQuotedString, tktBracketedString, tktParameter});
inline constexpr TTokenTypes kTableNameTokens =
    TokenTypes({tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktParameter});
inline constexpr TTokenTypes kTableReferenceTokens =
    TokenTypes({tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktParameter,
                tktLeftParenthesis});
inline constexpr TTokenTypes kLeftParenthesisTokens = TokenTypes({tktLeftParenthesis});
inline constexpr TTokenTypes kRightParenthesisOrCommaTokens =
    TokenTypes({tktRightParenthesis, tktComma});

// The messages of the shared parse errors ("%s" the token's text, then line and column).
inline constexpr std::string_view kUnexpectedEndMessage =
    "Unexpected end of SQL command found at line %d, column %d";
inline constexpr std::string_view kTableNameExpectedMessage =
    "Table name expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view kUnexpectedTokenMessage =
    "Unexpected token '%s' found at line %d, column %d";
inline constexpr std::string_view kFieldNameExpectedMessage =
    "Field name expected, but expression '%s...' found at line %d, column %d";

// The text a name token stands for: a parameter's value as text, else the token's text.
std::string TokenValueText(const TToken& token);

// Raises code with message filled with the token's text, line and column.
[[noreturn]] void RaiseAtToken(std::int32_t code, std::string_view message, const TToken& token);

// Raises code with "Token '%s' expected, but '%s' found at line %d, column %d".
[[noreturn]] void RaiseTokenExpected(std::int32_t code, std::string_view expected,
                                     const TToken& token);

class TZEMSQLCommand {
  public:
    // The flag bit of a query that writes its result INTO MEMORY.
    static constexpr std::uint8_t kFlagIntoMemory = 1;

    // Constructs a command of class T and parses its statement.
    template <typename T>
    static std::unique_ptr<TZEMSQLCommand> Create(TZEMLexer* lexer, TZEMQuery* query) {
        std::unique_ptr<TZEMSQLCommand> command = std::make_unique<T>(lexer, query);
        command->Parse();
        return command;
    }

    TZEMSQLCommand(TZEMLexer* lexer, TZEMQuery* query);
    virtual ~TZEMSQLCommand() = default;
    TZEMSQLCommand(const TZEMSQLCommand&) = delete;
    TZEMSQLCommand& operator=(const TZEMSQLCommand&) = delete;

    // ---- the operations, in slot order ----
    virtual void Parse() = 0;
    // Runs the statement; resultReadOnly is written by queries only. The two trailing
    // arguments are 0 from every caller.
    virtual void Execute(TZEMQuery* query, bool prepare, bool requestLive, bool& resultReadOnly,
                         std::int32_t reserved1, std::int32_t reserved2) = 0;
    // The statement's result: nil for statements without one. Owned by the command.
    virtual TZEMLocalCursor* GetResultCursor() { return nullptr; }
    virtual TZEMTable* GetResultTable() { return nullptr; }

    // Rows inserted, changed or deleted by this statement.
    std::int32_t RowCount = 0;
    // Whether the result is read through its cursor alone (GetResultCursor), never through
    // its table's dataset.
    bool ResultReadThroughCursor = false;
    // Descendants' own flags (kFlagIntoMemory for queries).
    std::uint8_t Flags = 0;

  protected:
    // The token at the lexer's read position into Token; false at the end of the statement.
    bool GetCurrentToken();
    // Advances, then GetCurrentToken.
    bool NextToken();
    // Advances and checks the new token: at the end 30161 at the statement's last token,
    // a kind outside kinds (0: any kind) raises code with message. With code -1 nothing
    // raises and the end gives false.
    bool ReadNextToken(TTokenTypes kinds, std::int32_t code, std::string_view message);
    // [MEMORY] [file .] table [alias] [PASSWORD 'text'|:param] from the current token.
    void ParseTableName(std::string& databaseFile, std::string& tableName, bool& inMemory,
                        std::string& password, std::string& alias);
    // AS name | name; false (the lexer unmoved) when the current token is no alias.
    bool ParseAlias(std::string& alias);
    // name {, name}.
    void ParseFieldNameList(std::vector<std::string>& names);
    // [table.]field {, [table.]field}, each read as a select-list expression.
    void ParseFieldList(TZEMFields& fields);

    // A table component over the table, not opened. With a databaseFile, also a database
    // component over it (unconnected), named by the prefix and a fresh GUID, which the table
    // uses; with none, no database component, and the table uses the query's database.
    static void OpenTableComponent(TZEMDataSet* query, const std::string& databaseFile,
                                   std::unique_ptr<TZEMDatabase>& database,
                                   std::unique_ptr<TZEMTable>& table, bool inMemory,
                                   const std::string& password, const std::string& tableName,
                                   std::string_view databaseNamePrefix = "TEMP_DB");
    // Frees whichever exists, the table first (it works through the database).
    static void FreeTableComponents(std::unique_ptr<TZEMTable>& table,
                                    std::unique_ptr<TZEMDatabase>& database);

    // The parses kept beside the lexer's text (kept_parses.h). `allowed` is the statement
    // class's test switch: off, nothing is kept nor taken.
    // The parse statement class T kept for the lexer's statement, or nil.
    template <class T>
    std::shared_ptr<const T> FindKept(bool allowed) const {
        const TZEMKeptParses* parses = KeptParses(allowed);
        return parses == nullptr ? nullptr : parses->Find<T>(CurrentStatement());
    }
    // Whether Keep would keep a parse: asked before building one.
    bool MayKeep(bool allowed) const { return KeptParses(allowed) != nullptr; }
    void Keep(bool allowed, std::shared_ptr<const TKeptParse> parse) const;
    // The tokens of the lexer's statement.
    const std::vector<TToken>& StatementTokens() const;

    TZEMLexer* Lexer;
    TToken Token;
    TZEMQuery* Query;

  private:
    TZEMKeptParses* KeptParses(bool allowed) const;
    std::int32_t CurrentStatement() const;
    [[noreturn]] void RaiseUnexpectedEnd() const;
};

}  // namespace orlo::engine
