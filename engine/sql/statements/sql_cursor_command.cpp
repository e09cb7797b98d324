// TZEMSQLCursorCommand: ORDER BY (parsed by a SELECT or by the query expression around it,
// applied to the root of the tree), the execution of a query with its read locks, and the
// editability of its result.
#include "engine/sql/statements/sql_cursor_command.h"

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/expressions/expr_node_subquery.h"
#include "engine/sql/parsing/lexer.h"

namespace orlo::engine {
namespace {

struct Words {
    static std::int32_t Of(const char* word) { return FindReservedWord(word); }
    const std::int32_t By = Of("BY"), Asc = Of("ASC"), Desc = Of("DESC");
};

// The words are looked up on the first call and kept; a local static is initialised once even when
// several threads arrive together.
const Words& W() {
    static const Words words;
    return words;
}

// Accepts digits only, so no sign or space. The limit of nine digits keeps the sum within 32 bits,
// the largest being 999999999. After a failure number may hold a part, as 12 for 12a, so read it
// only when the result is true.
bool IsInteger(const std::string& text, std::int32_t& number) {
    if (text.empty() || text.size() > 9) return false;
    number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    return true;
}

// The display name of the column a number names (from 1): among the shown columns, or
// among all of a set operation's, which shows its columns without a select list.
std::string OrderByColumnName(const TZEMAO& root, std::int32_t number) {
    // With no visible columns and three columns in all, 2 takes Columns[1], while 4 is out of
    // range and is passed to GetOrderByColumnName as 3.
    if (!root.VisibleColumns.empty() || number < 1 || number > root.ColumnCount()) {
        return root.GetOrderByColumnName(number - 1);
    }
    const TZEMFieldLink& column = root.Columns[static_cast<std::size_t>(number - 1)];
    return column.DisplayName.empty() ? column.Name : column.DisplayName;
}

}  // namespace

TZEMSQLCursorCommand::~TZEMSQLCursorCommand() = default;

bool TZEMSQLCursorCommand::InMemoryQuery() const {
    return Query != nullptr && Query->GetInMemory();
}

void TZEMSQLCursorCommand::CheckNotAtEnd() const {
    if (Token.TokenType != tktNone) return;
    const TSQLCommand& command = Lexer->Command(Lexer->CurrentCommand());
    const TToken& last = command.Tokens.back();
    throw EZEMException::CreateFmt(30161, kUnexpectedEndMessage, last.LineNum, last.ColumnNum);
}

bool TZEMSQLCursorCommand::IsWord(std::int32_t word) const {
    return IsReservedWord(Token, word);
}

// Items are only recorded here and are matched to columns by ApplyOrderBy, which needs the
// operator tree. ORDER BY t.a DESC, 2 gives one item with table t, field a and Descending set,
// then one whose FieldName is the text 2. Token ends on the first token after the list.
void TZEMSQLCursorCommand::ParseOrderBy() {
    Advance();
    if (!IsWord(W().By)) {
        RaiseTokenExpected(30188, "BY", Token);
    }
    // A parameter names the first item only.
    constexpr TTokenTypes kFirst = TokenTypes(
        {tktString, tktQuotedString, tktBracketedString, tktInt, tktReservedWord, tktParameter});
    constexpr TTokenTypes kNext =
        TokenTypes({tktString, tktQuotedString, tktBracketedString, tktInt, tktReservedWord});
    constexpr TTokenTypes kQualified =
        TokenTypes({tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktParameter});
    bool first = true;
    do {
        if (first) {
            ReadNextToken(kFirst, 30187,
                          "Field name expected, but '%s' found at line %d, column %d");
        } else {
            ReadNextToken(kNext, 30189, "Unexpected token '%s' found at line %d, column %d");
        }
        first = false;
        TZEMSortSpecification spec;
        // A parameter's value comes in as text, so an unqualified one holding 2 is later read as a
        // column number.
        spec.FieldName = TokenValueText(Token);
        NextToken();
        if (Token.TokenType == tktDot) {
            ReadNextToken(kQualified, 30186, "Unexpected token '%s' found at line %d, column %d");
            spec.TableName = std::move(spec.FieldName);
            spec.FieldName = TokenValueText(Token);
            NextToken();
        }
        if (IsWord(W().Asc) || IsWord(W().Desc)) {
            spec.Descending = IsWord(W().Desc);
            NextToken();
        }
        SortSpecifications.push_back(std::move(spec));
    } while (Token.TokenType == tktComma);
}

// The items b DESC, a become the fields "b;a" with "b" as the descending list, which repeats those
// names of the first list that sort downwards. Without items the root's order is left untouched.
void TZEMSQLCursorCommand::ApplyOrderBy(TZEMAO& root) const {
    if (SortSpecifications.empty()) return;
    std::string fields, descending;
    for (const TZEMSortSpecification& spec : SortSpecifications) {
        std::string name = spec.FieldName;
        std::int32_t number = 0;
        // Only an unqualified item can be a column number. The number is replaced by the column's
        // name, so the lookup and its error message treat both forms alike.
        if (spec.TableName.empty() && IsInteger(name, number)) {
            name = OrderByColumnName(root, number);
        }
        std::vector<std::int32_t> found;
        if (root.ResolveSelectListAgain(name, spec.TableName, false, false, &found,
                                        !root.IsGrouping) == 0 ||
            found.empty()) {
            throw EZEMException::CreateFmt(30195, "Column '%s' from ORDER BY clause not found",
                                           name);
        }
        // Where several columns match, the first one found is used.
        const std::string column = root.GetColumnFieldName(found.front(), true);
        fields += (fields.empty() ? "" : ";") + column;
        if (spec.Descending) descending += (descending.empty() ? "" : ";") + column;
    }
    root.SetOrderBy(fields, descending, "");
}

void TZEMSQLCursorCommand::PrepareTree(TZEMQuery* query, bool isRoot, bool requestLive,
                                       const TZEMOuterRow& outer) {
    RowCount = 0;
    // The previous result goes with its tree, so a cursor or table obtained from an earlier run
    // must not be used after this.
    Root.reset();
    // Correlated subqueries may keep their answers while the result is made.
    TZEMKeptRunScope keeping;
    Root = BuildOperatorTree(query, requestLive, outer, false);
    // A result copied INTO a table is read through its dataset.
    Root->ResultReadThroughCursor = isRoot && ResultReadThroughCursor && IntoTable.empty();
    // The whole tree is locked before Prepare reads from it, and both ways out below release the
    // locks again.
    TZEMTreeReadLock::Lock(*Root);
    try {
        Root->Prepare(isRoot, nullptr, outer.Cursor);
    } catch (...) {
        // The result of this unlock is ignored so that the error from Prepare is the one that
        // reaches the caller; after a successful Prepare a failed unlock raises its own.
        Root->UnlockTreeTables(true);
        throw;
    }
    if (!Root->UnlockTreeTables(true)) throw EZEMException(20227, "Cannot unlock table");
}

void TZEMSQLCursorCommand::Execute(TZEMQuery* query, bool prepare, bool requestLive,
                                   bool& resultReadOnly, std::int32_t, std::int32_t) {
    // prepare also serves as the root flag, and the empty outer row means that no enclosing query
    // supplies values.
    PrepareTree(query, prepare, requestLive, {});
    if (!IntoTable.empty() && query != nullptr) CopyInto(*query);
    if (prepare) {
        // Editing needs requestLive together with either a plain table scan or an INTO table: a
        // requested live join without INTO is read-only. Without prepare the caller's flag is not
        // written.
        resultReadOnly = !(requestLive && (Root->IsTableScan || !IntoTable.empty()));
        if (Root->ResultTable != nullptr) Root->ResultTable->ReadOnly = resultReadOnly;
    }
}

void TZEMSQLCursorCommand::CopyInto(TZEMQuery& query) {
    TZEMTable& source = *Root->ResultTable;
    TZEMTable target;
    target.SetSessionName(query.GetSessionName());
    if (IntoMemory() || query.GetInMemory()) {
        target.SetInMemory(true);
        target.SetDatabaseName("MEMORY");
    } else {
        target.SetDatabaseName(IntoDatabase.empty() ? query.GetDatabaseName() : IntoDatabase);
    }
    target.SetTableName(IntoTable);
    TZEMDatabase* const database = query.Database();
    // Puts SilentMode back on each way out, including an exception from the import. The old value
    // is captured when the guard is built, so the guard must come before the line that sets the
    // mode to true.
    struct Silent {
        TZEMDatabase* database;
        bool was;
        ~Silent() {
            if (database != nullptr) database->SilentMode = was;
        }
    } silent{database, database != nullptr && database->SilentMode};
    if (database != nullptr) database->SilentMode = true;
    // The copy takes the result's fields only.
    source.AdvIndexDefs.Clear();
    std::string log;
    if (!target.ImportTable(source, log)) {
        throw EZEMException::CreateFmt(
            10403, "Error importing table. Cannot copy data due to error: %s\r\n", log);
    }
}

TZEMLocalCursor* TZEMSQLCursorCommand::GetResultCursor() {
    TZEMTable* table = GetResultTable();
    return table != nullptr ? table->Cursor() : nullptr;
}

// Null until a run has built a tree, and for a tree without a result table; GetResultCursor relies
// on this check.
TZEMTable* TZEMSQLCursorCommand::GetResultTable() {
    return Root != nullptr ? Root->ResultTable.get() : nullptr;
}

}  // namespace orlo::engine
