// The statement processor's run loop and the dispatch from a statement's first keywords to
// its command class.
#include "engine/sql/sql_processor.h"

#include <array>
#include <atomic>
#include <utility>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/parsing/lexed_text_cache.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {

namespace {

// Lexes a whole text, then for each statement picks a kind from the first keywords, lets the maker
// registered for that kind parse it, and executes the command before looking at the next
// statement. Choosing the kind moves the lexer's read position, and the maker carries on from
// there. The makers sit in one table shared by all processors, while the lexer and the current
// command belong to a single processor.
constexpr std::size_t kKindCount = static_cast<std::size_t>(TSQLStatementKind::Count);

// Filled at start-up, read by every run (any thread).
std::array<std::atomic<TSQLCommandMaker>, kKindCount>& Makers() {
    // A static starts zeroed, so a kind without a registration reads as nil, which NextCommand
    // tests. Being local, the table is made on first use, even by a registration during another
    // file's static initialisation.
    static std::array<std::atomic<TSQLCommandMaker>, kKindCount> makers{};
    return makers;
}

constexpr std::string_view kSQLTokenExpected =
    "SQL token expected, but '%s' found at line %d, column %d";
constexpr std::string_view kObjectTypeExpected =
    "Object type keyword expected, but '%s' found at line %d, column %d";

struct Words {
    std::int32_t Select = FindReservedWord("SELECT");
    std::int32_t Insert = FindReservedWord("INSERT");
    std::int32_t Update = FindReservedWord("UPDATE");
    std::int32_t Delete = FindReservedWord("DELETE");
    std::int32_t Create = FindReservedWord("CREATE");
    std::int32_t Drop = FindReservedWord("DROP");
    std::int32_t Alter = FindReservedWord("ALTER");
    std::int32_t Rename = FindReservedWord("RENAME");
    std::int32_t Truncate = FindReservedWord("TRUNCATE");
    std::int32_t Start = FindReservedWord("START");
    std::int32_t Commit = FindReservedWord("COMMIT");
    std::int32_t Rollback = FindReservedWord("ROLLBACK");
    std::int32_t Table = FindReservedWord("TABLE");
    std::int32_t Unique = FindReservedWord("UNIQUE");
    std::int32_t Index = FindReservedWord("INDEX");
};

const Words& W() {
    // The words are looked up once, on the first call.
    static const Words words;
    return words;
}

// The statement's last token: the place of an end reached too early.
[[noreturn]] void RaiseEndAfter(const TZEMLexer& lexer, std::int32_t code) {
    // back() needs a token: the callers have already read the statement's first keyword.
    const TToken& last = lexer.Command(lexer.CurrentCommand()).Tokens.back();
    throw EZEMException::CreateFmt(code, kUnexpectedEndMessage, last.LineNum, last.ColumnNum);
}

// Moves to the keyword after CREATE, DROP, ALTER or RENAME; none raises endCode.
TToken ObjectKeyword(TZEMLexer& lexer, std::int32_t endCode) {
    TToken token;
    if (!lexer.GetNextToken(token)) RaiseEndAfter(lexer, endCode);
    return token;
}

struct KindChoice {
    std::int32_t Word;
    TSQLStatementKind Kind;
};

// The kind named by the keyword after CREATE, DROP or ALTER; an unknown one raises code.
TSQLStatementKind ObjectKind(TZEMLexer& lexer, std::int32_t endCode, std::int32_t code,
                             std::initializer_list<KindChoice> choices) {
    const TToken token = ObjectKeyword(lexer, endCode);
    for (const KindChoice& choice : choices) {
        if (IsReservedWord(token, choice.Word)) return choice.Kind;
    }
    RaiseAtToken(code, kObjectTypeExpected, token);
}

// The statement the first keywords name; the keyword after CREATE, DROP and ALTER, and the
// TABLE after RENAME, are read so that the command's parser starts after them.
TSQLStatementKind StatementKind(TZEMLexer& lexer, const TToken& first) {
    using K = TSQLStatementKind;
    if (first.TokenType == tktLeftParenthesis) return K::Query;
    // A first token that is no reserved word gives 30154; a reserved word that starts no statement
    // falls through to 30153 at the end.
    if (first.TokenType != tktReservedWord) RaiseAtToken(30154, kSQLTokenExpected, first);
    const Words& w = W();
    const KindChoice single[] = {
        {w.Select, K::Query},  {w.Insert, K::Insert},          {w.Update, K::Update},
        {w.Delete, K::Delete}, {w.Truncate, K::TruncateTable}, {w.Start, K::StartTransaction},
        {w.Commit, K::Commit}, {w.Rollback, K::Rollback},
    };
    for (const KindChoice& choice : single) {
        if (IsReservedWord(first, choice.Word)) return choice.Kind;
    }
    if (IsReservedWord(first, w.Create)) {
        // The read position stays on the word that matched: in CREATE UNIQUE INDEX that is UNIQUE,
        // so INDEX is still ahead for the command's parser.
        return ObjectKind(
            lexer, 30148, 30147,
            {{w.Table, K::CreateTable}, {w.Unique, K::CreateIndex}, {w.Index, K::CreateIndex}});
    }
    if (IsReservedWord(first, w.Drop)) {
        return ObjectKind(lexer, 30150, 30149, {{w.Table, K::DropTable}, {w.Index, K::DropIndex}});
    }
    if (IsReservedWord(first, w.Alter)) {
        return ObjectKind(lexer, 30152, 30151, {{w.Table, K::AlterTable}});
    }
    if (IsReservedWord(first, w.Rename)) {
        // TABLE is optional. RENAME TABLE a takes two steps and RENAME a takes one, and both leave
        // the read position on a; running out of tokens at either step raises 30353.
        if (IsReservedWord(ObjectKeyword(lexer, 30353), w.Table)) ObjectKeyword(lexer, 30353);
        return K::RenameTable;
    }
    RaiseAtToken(30153, kSQLTokenExpected, first);
}

}  // namespace

TSQLCommandMaker RegisterSQLCommand(TSQLStatementKind kind, TSQLCommandMaker maker) {
    // at() raises std::out_of_range for Count, which is no kind. The exchange is atomic, so a
    // caller can put the returned maker back later.
    return Makers().at(static_cast<std::size_t>(kind)).exchange(maker);
}

TZEMSQLProcessor::TZEMSQLProcessor(TZEMQuery* query) : Query(query) {}

TZEMSQLProcessor::~TZEMSQLProcessor() {
    // The command reads the lexer's tokens: it goes first.
    command_.reset();
}

void TZEMSQLProcessor::EndRun() {
    command_.reset();
    lexer_.reset();
    ResultReadOnly = false;
    RowsAffected = 0;
}

std::unique_ptr<TZEMSQLCommand> TZEMSQLProcessor::NextCommand() {
    TZEMLexer& lexer = *lexer_;
    TToken first;
    lexer.GetCurrentToken(first);
    const TSQLStatementKind kind = StatementKind(lexer, first);
    const TSQLCommandMaker maker = Makers()[static_cast<std::size_t>(kind)].load();
    if (maker == nullptr) {
        // Reported at the first token even when StatementKind read further: DROP INDEX without a
        // maker is refused at DROP. 30154 serves a query opened by a parenthesis.
        RaiseAtToken(first.TokenType == tktReservedWord ? 30153 : 30154, kSQLTokenExpected, first);
    }
    std::unique_ptr<TZEMSQLCommand> command = maker(lexer_.get(), Query);
    TToken left;
    // The maker has parsed the statement by now, so a token still at the read position of a query
    // is surplus.
    if (kind == TSQLStatementKind::Query && lexer.GetCurrentToken(left)) {
        RaiseAtToken(20260, "End of SQL command expected, but '%s' found at line %d, column %d",
                     left);
    }
    return command;
}

TZEMLocalCursor* TZEMSQLProcessor::Execute() {
    return Run(&params_);
}

TZEMLocalCursor* TZEMSQLProcessor::Execute(std::shared_ptr<const TZEMSQLParams> params) {
    return Run(std::move(params));
}

TZEMLocalCursor* TZEMSQLProcessor::Run(const TZEMParamSource& params) {
    RowsAffected = 0;
    // Dropped before lexing, so when Lex raises, LastCommand() is nil instead of the previous
    // run's command.
    command_.reset();
    lexer_.reset();
    lexer_ = TZEMLexedTextCache::Lex(sqlText_, params);
    // Also guarantees that the loop runs at least once, so command_ is set when its cursor is
    // fetched below.
    if (lexer_->CommandCount() == 0) throw EZEMException(30145, "Blank SQL command");
    while (lexer_->NextCommand()) {
        // The assignment alone would free the old command only after the new one had been made and
        // parsed.
        command_.reset();
        command_ = NextCommand();
        command_->ResultReadThroughCursor = ResultReadThroughCursor;
        command_->Execute(Query, true, RequestLive, ResultReadOnly, 0, 0);
        // Statements touching 3 and 2 rows give 5; if a third raises, 5 remains.
        RowsAffected += command_->RowCount;
    }
    TZEMLocalCursor* cursor = command_->GetResultCursor();
    if (cursor != nullptr) cursor->First();
    return cursor;
}

}  // namespace orlo::engine
