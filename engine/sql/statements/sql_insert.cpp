// INSERT: the grammar, the VALUES walk (each row posted on its own, so rows before a failing
// one stay) and the copy of a query's result (through a temporary table unless the result is
// already one of its own) under the target's write lock and one implicit change.
#include "engine/sql/statements/sql_insert.h"

#include <optional>
#include <vector>

#include "engine/components/copy_field_value.h"
#include "engine/components/database.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/record_appender.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/text/guid_name.h"
#include "engine/foundation/values/data_types.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/kept_tree.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/sql/statements/sql_dml_parsing.h"
#include "engine/sql/statements/sql_select.h"
#include "engine/sql/statements/sql_write_lock.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {
namespace {

const std::int32_t kIntoWord = FindReservedWord("INTO");
const std::int32_t kMemoryWord = FindReservedWord("MEMORY");
const std::int32_t kPasswordWord = FindReservedWord("PASSWORD");
const std::int32_t kValuesWord = FindReservedWord("VALUES");
const std::int32_t kSelectWord = FindReservedWord("SELECT");

constexpr std::string_view kFieldNameMessage =
    "Field name expected, but '%s' found at line %d, column %d";
constexpr std::string_view kCountsMessage =
    "Number of field names does not equal the number of field values: %d <> %d. Found at line "
    "%d, column %d";

}  // namespace

// The parse of a VALUES statement whose values are trees of copied nodes.
struct TZEMSQLInsert::KeptValues final : TKeptParse {
    std::string TableName;
    std::string DatabaseFileName;
    std::string Password;
    std::uint8_t Flags = 0;
    std::vector<std::string> Columns;
    std::vector<TToken> RowStarts;
    std::vector<std::vector<std::unique_ptr<TZEMKeptTree>>> Rows;
    bool LoneParameters = true;  // whether every value is a parameter alone
    std::int32_t End = 0;        // the read position the parse left
};

TZEMSQLInsert::TZEMSQLInsert(TZEMLexer* lexer, TZEMQuery* query) : TZEMSQLCommand(lexer, query) {}

TZEMSQLInsert::~TZEMSQLInsert() = default;

void TZEMSQLInsert::Parse() {
    if (TakeKeptParse()) return;
    ParseStatement();
    KeepParse();
}

bool TZEMSQLInsert::TakeKeptParse() {
    auto kept = FindKept<KeptValues>(KeptParsesAllowed);
    if (kept == nullptr) return false;
    for (const auto& row : kept->Rows) {
        for (const auto& value : row) {
            if (!value->Fits(*Lexer)) return false;
        }
    }
    TableName = kept->TableName;
    DatabaseFileName = kept->DatabaseFileName;
    Password = kept->Password;
    Flags = kept->Flags;
    const std::int32_t end = kept->End;
    // Values that are each a parameter alone are read from their tokens as the rows are
    // written: nothing of the parse needs a copy.
    if (KeptParameterRowsReadAllowed && kept->LoneParameters) {
        keptRows_ = std::move(kept);
    } else {
        CopyKeptRows(*kept);
    }
    Lexer->SetPosition(end);
    GetCurrentToken();
    return true;
}

void TZEMSQLInsert::CopyKeptRows(const KeptValues& kept) {
    Columns = kept.Columns;
    rowStarts_ = kept.RowStarts;
    // The rows and their values are known in number: each list is made at its size at once.
    if (KeptRowsReservedAllowed) Rows.reserve(kept.Rows.size());
    for (const auto& keptRow : kept.Rows) {
        std::vector<std::unique_ptr<TZEMExpression>>& row = Rows.emplace_back();
        if (KeptRowsReservedAllowed) row.reserve(keptRow.size());
        for (const auto& value : keptRow) {
            auto& expression = row.emplace_back(std::make_unique<TZEMExpression>());
            expression->Query = Query;
            expression->Lexer = Lexer;
            expression->Root = KeptLoneParametersReadInPlaceAllowed && value->LoneParameter()
                                   ? value->CopyReadingInPlace(*Lexer)
                                   : value->Copy(*Lexer);
        }
    }
}

void TZEMSQLInsert::KeepParse() const {
    if (!MayKeep(KeptParsesAllowed) || Select != nullptr) return;
    auto kept = std::make_shared<KeptValues>();
    std::vector<std::int32_t> parameters;
    for (const auto& row : Rows) {
        std::vector<std::unique_ptr<TZEMKeptTree>>& keptRow = kept->Rows.emplace_back();
        for (const auto& value : row) {
            std::unique_ptr<TZEMKeptTree> tree = TZEMKeptTree::Keep(*value->Root);
            if (tree == nullptr) return;
            kept->LoneParameters = kept->LoneParameters && tree->LoneParameter();
            parameters.insert(parameters.end(), tree->ParameterTokens().begin(),
                              tree->ParameterTokens().end());
            keptRow.push_back(std::move(tree));
        }
    }
    if (!TZEMKeptTree::StandFor(StatementTokens(), std::move(parameters))) return;
    kept->TableName = TableName;
    kept->DatabaseFileName = DatabaseFileName;
    kept->Password = Password;
    kept->Flags = Flags;
    kept->Columns = Columns;
    kept->RowStarts = rowStarts_;
    kept->End = Lexer->GetPosition();
    Keep(KeptParsesAllowed, std::move(kept));
}

void TZEMSQLInsert::ParseStatement() {
    // The current token is INSERT.
    if (!NextToken()) RaiseEndOfStatement(*Lexer, 30205);
    if (!IsReservedWord(Token, kIntoWord)) RaiseTokenExpected(30206, "INTO", Token);
    ParseTarget();
    if (Token.TokenType == tktLeftParenthesis) {
        TToken next;
        Lexer->LookAheadToken(next);
        if (IsReservedWord(next, kSelectWord)) {
            ParseSelect(true);
            RaiseLeftover(*Lexer);
            return;
        }
        ParseColumns();
    }
    if (IsReservedWord(Token, kValuesWord)) {
        ParseRows();
    } else if (IsReservedWord(Token, kSelectWord)) {
        ParseSelect(false);
    } else if (Token.TokenType == tktLeftParenthesis) {
        TToken next;
        Lexer->LookAheadToken(next);
        if (!IsReservedWord(next, kSelectWord)) RaiseAtPosition(30213, kUnexpectedEndMessage, next);
        ParseSelect(true);
    } else {
        RaiseAtPosition(30213, kUnexpectedEndMessage, Token);
    }
    RaiseLeftover(*Lexer);
}

void TZEMSQLInsert::ParseTarget() {
    if (!NextToken()) RaiseEndOfStatement(*Lexer, 30205);
    if (!InTokenTypes(kTableNameTokens, Token.TokenType)) {
        RaiseAtToken(30207, kTableNameExpectedMessage, Token);
    }
    if (IsReservedWord(Token, kMemoryWord)) {
        Flags |= kFlagIntoMemory;
        if (!NextToken()) RaiseEndOfStatement(*Lexer, 30209);
        if (!InTokenTypes(kTableNameTokens, Token.TokenType)) {
            RaiseAtToken(30208, kTableNameExpectedMessage, Token);
        }
    }
    TableName = TokenValueText(Token);
    if (!NextToken()) RaiseEndOfStatement(*Lexer, 30209);
    if (Token.TokenType == tktDot) {
        DatabaseFileName = TableName;
        if (!NextToken()) RaiseEndOfStatement(*Lexer, 30209);
        if (!InTokenTypes(kTableNameTokens, Token.TokenType)) {
            RaiseAtToken(30493, kTableNameExpectedMessage, Token);
        }
        TableName = TokenValueText(Token);
        if (!NextToken()) RaiseEndOfStatement(*Lexer, 30209);
    }
    if (IsReservedWord(Token, kPasswordWord)) {
        if (!NextToken()) RaiseEndOfStatement(*Lexer, 30211);
        if (!InTokenTypes(kQuotedOrParameterTokens, Token.TokenType)) {
            RaiseAtToken(30210,
                         "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' "
                         "found at line %d, column %d",
                         Token);
        }
        Password = TokenValueText(Token);
        if (!NextToken()) RaiseEndOfStatement(*Lexer, 30213);
    }
}

void TZEMSQLInsert::ParseColumns() {
    // The current token is "(".
    do {
        if (!NextToken()) RaiseEndOfStatement(*Lexer, 30213);
        if (!InTokenTypes(kNameOrReservedWordTokens, Token.TokenType)) {
            RaiseAtToken(2156, kFieldNameMessage, Token);
        }
        Columns.push_back(Token.Text);
        if (!NextToken()) RaiseEndOfStatement(*Lexer, 30213);
        if (!InTokenTypes(kRightParenthesisOrCommaTokens, Token.TokenType)) {
            RaiseAtToken(30212, "')' or ',' symbol expected, but '%s' found at line %d, column %d",
                         Token);
        }
    } while (Token.TokenType == tktComma);
    if (!NextToken()) RaiseEndOfStatement(*Lexer, 30213);
}

void TZEMSQLInsert::ParseRows() {
    // The current token is VALUES.
    constexpr std::string_view kParenthesisMessage =
        "'(' symbol expected, but '%s' found at line %d, column %d";
    do {
        if (!NextToken()) RaiseEndOfStatement(*Lexer, 30203);
        if (Token.TokenType != tktLeftParenthesis) RaiseAtToken(30214, kParenthesisMessage, Token);
        const TToken rowStart = rowStarts_.emplace_back(Token);
        std::vector<std::unique_ptr<TZEMExpression>>& row = Rows.emplace_back();
        do {
            if (!NextToken()) RaiseEndOfStatement(*Lexer, 30203);
            const TToken valueStart = Token;
            auto value = std::make_unique<TZEMExpression>();
            value->ParseValueExpression(Query, Lexer);
            if (value->Root == nullptr) {
                RaiseAtToken(30357, "Error parsing parameter '%s' at line %d, column %d",
                             valueStart);
            }
            row.push_back(std::move(value));
            if (!GetCurrentToken()) RaiseEndOfStatement(*Lexer, 30203);
            if (!InTokenTypes(kRightParenthesisOrCommaTokens, Token.TokenType)) {
                RaiseAtToken(30212,
                             "')' or ',' symbol expected, but '%s' found at line %d, column %d",
                             Token);
            }
        } while (Token.TokenType == tktComma);
        if (!Columns.empty() && Columns.size() != row.size()) {
            throw EZEMException::CreateFmt(20259, kCountsMessage, Columns.size(), row.size(),
                                           rowStart.LineNum, rowStart.ColumnNum);
        }
    } while (NextToken() && Token.TokenType == tktComma);
}

void TZEMSQLInsert::ParseSelect(bool parenthesised) {
    if (parenthesised) NextToken();
    selectStart_ = Token;
    Select = std::make_unique<TZEMSQLSelect>(Lexer, Query);
    Select->Parse();
    if (!parenthesised) return;
    if (!GetCurrentToken() || Token.TokenType != tktRightParenthesis) {
        if (Token.TokenType == tktNone) RaiseEndOfStatement(*Lexer, 20256, kMissingParenthesis);
        RaiseAtPosition(20256, kMissingParenthesis, Token);
    }
    NextToken();
}

void TZEMSQLInsert::Execute(TZEMQuery* query, bool, bool, bool&, std::int32_t, std::int32_t) {
    RowCount = 0;
    std::unique_ptr<TZEMDatabase> database;
    std::unique_ptr<TZEMTable> table;
    struct Components {
        std::unique_ptr<TZEMTable>& table;
        std::unique_ptr<TZEMDatabase>& database;
        ~Components() { FreeTableComponents(table, database); }
    } freed{table, database};
    // A VALUES insert into a table of the query's own database runs again and again on the
    // same table: its component, closed with its fields, serves the next run.
    const bool kept = Select == nullptr && DatabaseFileName.empty() && !InMemory();
    if (kept) table = query->TakeStatementTable(TableName);
    if (table == nullptr) {
        OpenTableComponent(query, DatabaseFileName, database, table, InMemory(), Password,
                           TableName);
    }
    table->UsedByStatement = true;
    table->WrittenByStatement = true;
    table->FieldsKeptClosed = kept;
    table->Open();
    if (Select != nullptr) {
        ExecuteSelect(*query, *table);
    } else {
        ExecuteValues(*table);
    }
    if (!kept) return;
    // Closed where freeing it closed it; a failing close leaves it to be freed as ever.
    try {
        table->Close();
    } catch (...) {
        return;
    }
    query->KeepStatementTable(std::move(table));
}

void TZEMSQLInsert::ExecuteValues(TZEMTable& table) {
    const bool fromKept = keptRows_ != nullptr;
    const std::vector<std::string>& columns = fromKept ? keptRows_->Columns : Columns;
    const std::vector<TToken>& rowStarts = fromKept ? keptRows_->RowStarts : rowStarts_;
    const std::size_t rows = fromKept ? keptRows_->Rows.size() : Rows.size();
    const auto rowSize = [&](std::size_t i) {
        return fromKept ? keptRows_->Rows[i].size() : Rows[i].size();
    };
    // The value the row's expression gives, or the kept parameter's token holds.
    const auto valueAt = [&](std::size_t i, std::size_t j) -> const TZEMVariant* {
        if (!fromKept) return Rows[i][j]->GetValue(true);
        return Lexer->ParamValue(keptRows_->Rows[i][j]->ParameterTokens().front());
    };
    // Without a column list a row may be shorter than the table, never longer: every row is
    // checked before the first is written.
    const auto fields = static_cast<std::size_t>(table.FieldCount());
    for (std::size_t i = 0; columns.empty() && i < rows; ++i) {
        if (rowSize(i) > fields) {
            throw EZEMException::CreateFmt(20259, kCountsMessage, fields, rowSize(i),
                                           rowStarts[i].LineNum, rowStarts[i].ColumnNum);
        }
    }
    for (std::size_t i = 0; i < rows; ++i) {
        table.Append();
        try {
            for (std::size_t j = 0; j < rowSize(i); ++j) {
                TField& field = columns.empty() ? table.Fields(static_cast<std::int32_t>(j))
                                                : table.FieldByName(columns[j]);
                const TZEMVariant* value = valueAt(i, j);
                if (value == nullptr) {
                    throw EZEMException::CreateFmt(
                        30356, "Parameter Value undefined (FieldName='%s', Type='%s')",
                        field.FieldName,
                        AdvancedTypeToName(FieldTypeToAdvancedType(field.DataType())));
                }
                AssignValueToField(value, field);
            }
            table.Post();
        } catch (...) {
            table.Cancel();
            throw;
        }
        ++RowCount;
    }
}

void TZEMSQLInsert::AppendThrough(TZEMRecordAppender& appender) {
    try {
        appender.Append();
    } catch (...) {
        // As the table's cancel leaves it: the window read again around its cursor.
        appender.Cancel();
        appender.Resync(0);
        throw;
    }
}

void TZEMSQLInsert::ExecuteSelect(TZEMQuery& query, TZEMTable& table) {
    bool readOnly = true;
    Select->Execute(&query, true, false, readOnly, 0, 0);
    TZEMTable& result = *Select->GetResultTable();
    // Checked before anything is written: a short list would be read past its end.
    const std::size_t targets =
        Columns.empty() ? static_cast<std::size_t>(table.FieldCount()) : Columns.size();
    const std::size_t sources = static_cast<std::size_t>(result.FieldCount());
    if (Columns.empty() ? sources > targets : sources != targets) {
        throw EZEMException::CreateFmt(20259, kCountsMessage, targets, sources,
                                       selectStart_.LineNum, selectStart_.ColumnNum);
    }
    // A result materialised into a temporary table of its own is already a copy the inserts
    // cannot change; a result that is the queried table itself is copied first, so that a
    // query over the target reads it unchanged.
    const bool ownCopy =
        Select->Root != nullptr && !Select->Root->IsTableScan && result.GetTemporary();
    TZEMTable temporary;
    struct Dropped {
        TZEMTable* table = nullptr;
        ~Dropped() {
            if (table == nullptr) return;
            try {
                table->Close();
                table->DeleteTable();
            } catch (...) {
                // A temporary table left behind goes with the session.
            }
        }
    } dropped;
    if (!ownCopy) {
        temporary.SetSessionName(query.GetSessionName());
        temporary.SetTemporary(true);
        temporary.DisableTempFiles = query.GetInMemory() || (query.Database() != nullptr &&
                                                             query.Database()->DisableTempFiles);
        temporary.SetTableName(GenerateGuidName("TmpTableForInsert"));
        dropped.table = &temporary;
        std::string log;
        if (!temporary.ImportTable(result, log)) {
            throw EZEMException::CreateFmt(
                10403, "Error importing table. Cannot copy data due to error: %s\r\n", log);
        }
        temporary.Open();
    }
    TZEMTable& rows = ownCopy ? result : temporary;
    TZEMLocalCursor& cursor = *table.Cursor();
    const bool inTransaction = table.Database() != nullptr && table.Database()->InTransaction();
    std::optional<TZEMSQLWriteLock> lock;
    if (!inTransaction) lock.emplace(cursor, 20224, false);
    TZEMImplicitChange change(cursor);
    // The fields of both sides, each looked up once before any row is written: a column the
    // target lacks fails the statement even when the query returns no row.
    std::vector<TField*> from(sources), to(sources);
    for (std::size_t i = 0; i < sources; ++i) {
        from[i] = &rows.Fields(static_cast<std::int32_t>(i));
        to[i] = Columns.empty() ? &table.Fields(static_cast<std::int32_t>(i))
                                : &table.FieldByName(Columns[i]);
    }
    // Where the table's insert and post could do nothing more than its cursor's calls, rows
    // go straight to its cursor, its window read once at the end as after the last post.
    std::unique_ptr<TZEMRecordAppender> appender;
    if (RowsThroughAppenderAllowed) {
        std::vector<TZEMRecordAppender::Pair> pairs;
        for (std::size_t i = 0; i < sources; ++i) pairs.push_back({from[i], to[i]});
        appender = TZEMRecordAppender::Make(rows, table, pairs);
    }
    for (rows.First(); !rows.Eof(); rows.Next()) {
        if (appender != nullptr) {
            AppendThrough(*appender);
        } else {
            table.Append();
            try {
                for (std::size_t i = 0; i < sources; ++i) CopyFieldValue(*from[i], *to[i]);
                table.Post();
            } catch (...) {
                table.Cancel();
                throw;
            }
        }
        ++RowCount;
    }
    if (appender != nullptr && RowCount > 0) appender->Resync(0);
    change.Commit();
}

}  // namespace orlo::engine
