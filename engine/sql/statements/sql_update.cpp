// UPDATE: the SET grammar, the generated query, and the walk that edits the query's rows
// through a second component on the table, tried again as a whole when it fails outside a
// transaction.
#include "engine/sql/statements/sql_update.h"

#include <strings.h>

#include <optional>

#include "engine/components/database.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/kept_tree.h"
#include "engine/sql/operators/ao.h"
#include "engine/sql/operators/ao_table.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/sql/statements/found_rows.h"
#include "engine/sql/statements/sql_dml_parsing.h"
#include "engine/sql/statements/sql_select.h"
#include "engine/sql/statements/sql_write_lock.h"
#include "engine/sql/statements/table_reference.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {
namespace {

const std::int32_t kSetWord = FindReservedWord("SET");
const std::int32_t kWhereWord = FindReservedWord("WHERE");

bool SameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The parse of UPDATE table SET column = value {, ...} [WHERE condition].
struct KeptAssignments final : TKeptParse {
    std::string DatabaseFileName;
    std::string TableName;
    std::string Password;
    std::string Alias;
    bool InMemory = false;
    std::vector<std::string> Columns;
    std::vector<std::unique_ptr<TZEMKeptTree>> Values;
    std::int32_t End = 0;  // the statement's read position the parse left
    // The query: the tokens made before the statement's own from tailStart on, its one
    // table, its condition and the query component's InMemory they were parsed under.
    std::vector<TToken> SelectPrefix;
    std::int32_t TailStart = 0;
    std::int32_t SelectEnd = 0;
    bool QueryInMemory = false;
    TZEMTableReference Reference;
    std::unique_ptr<TZEMKeptTree> Where;
    struct {
        bool CaseInsensitive = false, PartialCompare = false, NullAwareCompare = true,
             InMemory = false;
    } WhereFlags;
};

// SELECT * FROM one table [WHERE condition], as the parse made it.
bool PlainQuery(const TZEMSQLSelect& select) {
    if (select.Distinct || select.TopCount != -1 || select.TopFirst != -1 || !select.SelectAll ||
        !select.SelectList.empty() || select.TableReferences.size() != 1 ||
        select.Having != nullptr || !select.GroupBy.Items.empty() ||
        select.SubqueryLeftConditions || !select.IntoDatabase.empty() ||
        !select.IntoTable.empty() || select.IntoImmediate || select.Flags != 0 ||
        !select.SortSpecifications.empty() || select.Root != nullptr) {
        return false;
    }
    const TZEMTableReference& reference = *select.TableReferences.front();
    return reference.Kind == TZEMTableReferenceKind::Table && !reference.Natural &&
           reference.JoinKind == 0 && reference.Left == nullptr && reference.Right == nullptr &&
           reference.UsingFields.empty() && reference.OnCondition == nullptr &&
           reference.Subquery == nullptr && reference.Database == nullptr;
}

// The names a plain table reference holds.
void CopyTableNames(const TZEMTableReference& from, TZEMTableReference& to) {
    to.DatabaseFileName = from.DatabaseFileName;
    to.TableName = from.TableName;
    to.Alias = from.Alias;
    to.Password = from.Password;
    to.InMemory = from.InMemory;
}

bool QueryInMemory(const TZEMQuery* query) {
    return query != nullptr && query->GetInMemory();
}

// The walk's posts leave the component's buffers as posted while it lasts.
class TRereadsSkipped {
  public:
    TRereadsSkipped(TZEMTable& table, bool skipped) : table_(table) {
        table_.RereadAfterPost = !skipped;
    }
    ~TRereadsSkipped() { table_.RereadAfterPost = true; }
    TRereadsSkipped(const TRereadsSkipped&) = delete;
    TRereadsSkipped& operator=(const TRereadsSkipped&) = delete;

  private:
    TZEMTable& table_;
};

}  // namespace

TZEMSQLUpdate::TZEMSQLUpdate(TZEMLexer* lexer, TZEMQuery* query)
    : TZEMSQLCommand(lexer, query), SelectLexer(std::make_unique<TZEMLexer>("", nullptr)) {}

TZEMSQLUpdate::~TZEMSQLUpdate() {
    KeepTable();
    // The query reads SelectLexer's tokens: it goes first.
    Select.reset();
}

bool TZEMSQLUpdate::KeepsTable() const {
    return TableKeptClosedAllowed && Query != nullptr && DatabaseFileName.empty() && !InMemory &&
           !Query->GetInMemory();
}

void TZEMSQLUpdate::KeepTable() noexcept {
    // The query's end closes its table first of all it frees: closed here, it is closed at
    // the same point.
    if (Select == nullptr || !Select->KeepsItsTable) return;
    auto* scan = dynamic_cast<TZEMAOTable*>(Select->Root.get());
    if (scan == nullptr || scan->ResultTable == nullptr) return;
    std::unique_ptr<TZEMTable> table = scan->TakeClosedTable();
    if (table != nullptr) Query->KeepStatementTable(std::move(table));
}

void TZEMSQLUpdate::Parse() {
    if (TakeKeptParse()) return;
    ParseStatement();
    KeepParse();
}

bool TZEMSQLUpdate::TakeKeptParse() {
    const auto kept = FindKept<KeptAssignments>(KeptParsesAllowed);
    if (kept == nullptr || kept->QueryInMemory != QueryInMemory(Query)) return false;
    for (const auto& value : kept->Values) {
        if (!value->Fits(*Lexer)) return false;
    }
    // The query's tokens are read for the condition's parameters alone, which the
    // statement's own tokens hold from TailStart on; the old path copies them.
    const TZEMLexer* whereLexer = Lexer;
    std::int32_t whereShift =
        kept->TailStart - static_cast<std::int32_t>(kept->SelectPrefix.size());
    if (!KeptQueryTokensUncopiedAllowed) {
        SelectLexer->AddCommand();
        for (const TToken& token : kept->SelectPrefix) SelectLexer->AddToken(token);
        TToken tail;
        for (std::int32_t i = kept->TailStart; Lexer->ReadToken(i, tail); ++i) {
            SelectLexer->AddToken(tail);
        }
        SelectLexer->SetPosition(kept->SelectEnd);
        whereLexer = SelectLexer.get();
        whereShift = 0;
    }
    if (kept->Where != nullptr && !kept->Where->Fits(*whereLexer, whereShift)) {
        // The parse starts on an empty query lexer.
        SelectLexer = std::make_unique<TZEMLexer>("", nullptr);
        return false;
    }
    DatabaseFileName = kept->DatabaseFileName;
    TableName = kept->TableName;
    Password = kept->Password;
    Alias = kept->Alias;
    InMemory = kept->InMemory;
    Columns = kept->Columns;
    for (const auto& value : kept->Values) {
        auto& expression = Values.emplace_back(std::make_unique<TZEMExpression>());
        expression->Query = Query;
        expression->Lexer = Lexer;
        expression->Root = KeptLoneParametersReadInPlaceAllowed && value->LoneParameter()
                               ? value->CopyReadingInPlace(*Lexer)
                               : value->Copy(*Lexer);
    }
    Lexer->SetPosition(kept->End);
    GetCurrentToken();
    Select = std::make_unique<TZEMSQLSelect>(SelectLexer.get(), Query);
    Select->SelectAll = true;
    auto reference = std::make_unique<TZEMTableReference>();
    CopyTableNames(kept->Reference, *reference);
    Select->TableReferences.push_back(std::move(reference));
    if (kept->Where != nullptr) {
        Select->Where = std::make_unique<TZEMExpression>();
        Select->Where->CaseInsensitive = kept->WhereFlags.CaseInsensitive;
        Select->Where->PartialCompare = kept->WhereFlags.PartialCompare;
        Select->Where->NullAwareCompare = kept->WhereFlags.NullAwareCompare;
        Select->Where->InMemory = kept->WhereFlags.InMemory;
        Select->Where->Query = Query;
        Select->Where->Lexer = SelectLexer.get();
        Select->Where->Root = kept->Where->Copy(*whereLexer, whereShift);
    }
    return true;
}

void TZEMSQLUpdate::KeepParse() const {
    if (!MayKeep(KeptParsesAllowed) || RowForm || !PlainQuery(*Select)) return;
    auto kept = std::make_shared<KeptAssignments>();
    std::vector<std::int32_t> parameters;
    for (const auto& value : Values) {
        if (value->Root == nullptr) return;
        std::unique_ptr<TZEMKeptTree> tree = TZEMKeptTree::Keep(*value->Root);
        if (tree == nullptr) return;
        parameters.insert(parameters.end(), tree->ParameterTokens().begin(),
                          tree->ParameterTokens().end());
        kept->Values.push_back(std::move(tree));
    }
    const std::vector<TToken>& selectTokens = SelectLexer->Command(0).Tokens;
    kept->End = Lexer->GetPosition();
    kept->TailStart = tailStart_;
    if (Select->Where != nullptr) {
        if (Select->Where->Root == nullptr) return;
        kept->Where = TZEMKeptTree::Keep(*Select->Where->Root);
        if (kept->Where == nullptr) return;
        kept->WhereFlags = {Select->Where->CaseInsensitive, Select->Where->PartialCompare,
                            Select->Where->NullAwareCompare, Select->Where->InMemory};
        // The condition's parameters, as tokens of the statement.
        const std::int32_t shift = tailStart_ - selectPrefix_;
        for (const std::int32_t token : kept->Where->ParameterTokens()) {
            parameters.push_back(token + shift);
        }
    }
    if (!TZEMKeptTree::StandFor(StatementTokens(), std::move(parameters))) return;
    kept->DatabaseFileName = DatabaseFileName;
    kept->TableName = TableName;
    kept->Password = Password;
    kept->Alias = Alias;
    kept->InMemory = InMemory;
    kept->Columns = Columns;
    kept->SelectPrefix.assign(selectTokens.begin(), selectTokens.begin() + selectPrefix_);
    kept->SelectEnd = SelectLexer->GetPosition();
    kept->QueryInMemory = QueryInMemory(Query);
    CopyTableNames(*Select->TableReferences.front(), kept->Reference);
    Keep(KeptParsesAllowed, std::move(kept));
}

void TZEMSQLUpdate::ParseStatement() {
    // The current token is UPDATE.
    const TToken updateToken = Token;
    if (!NextToken()) RaiseEndOfStatement(*Lexer, 30216, "Blank SQL command");
    if (!InTokenTypes(kTableNameTokens, Token.TokenType)) {
        RaiseAtToken(30217, kTableNameExpectedMessage, Token);
    }
    ParseTableName(DatabaseFileName, TableName, InMemory, Password, Alias);
    if (!GetCurrentToken()) RaiseEndOfStatement(*Lexer, 30220);
    if (!IsReservedWord(Token, kSetWord)) RaiseTokenExpected(30220, "SET", Token);
    if (!NextToken()) RaiseEndOfStatement(*Lexer, 30223);
    if (Token.TokenType == tktLeftParenthesis) {
        ParseRowAssignment();
    } else {
        ParseAssignments();
    }
    // The query: SELECT * FROM [MEMORY] ['file' .] [table] [alias] [PASSWORD 'text'], then
    // the statement from WHERE on as written.
    AddSelectStar(*SelectLexer, updateToken);
    SelectLexer->AddToken(MadeToken(updateToken, tktReservedWord, "FROM"));
    if (InMemory) SelectLexer->AddToken(MadeToken(updateToken, tktReservedWord, "MEMORY"));
    if (!DatabaseFileName.empty()) {
        SelectLexer->AddToken(MadeToken(updateToken, tktQuotedString, DatabaseFileName));
        SelectLexer->AddToken(MadeToken(updateToken, tktDot, "."));
    }
    SelectLexer->AddToken(MadeToken(updateToken, tktBracketedString, TableName));
    if (!Alias.empty()) {
        SelectLexer->AddToken(MadeToken(updateToken, tktBracketedString, Alias));
    }
    if (!Password.empty()) {
        SelectLexer->AddToken(MadeToken(updateToken, tktReservedWord, "PASSWORD"));
        SelectLexer->AddToken(MadeToken(updateToken, tktQuotedString, Password));
    }
    tailStart_ = Lexer->GetPosition();
    selectPrefix_ = SelectLexer->Command(0).TokenCount();
    if (GetCurrentToken()) {
        do {
            SelectLexer->AddToken(Token);
        } while (NextToken());
    }
    RaiseUnlessSingleTable(*SelectLexer);
    SelectLexer->SetPosition(0);
    Select = std::make_unique<TZEMSQLSelect>(SelectLexer.get(), Query);
    Select->Parse();
    RaiseLeftover(*SelectLexer);
}

std::string TZEMSQLUpdate::ParseColumn() {
    std::string column = Token.Text;
    TToken next;
    if (Lexer->LookAheadToken(next) && next.TokenType == tktDot && SameName(column, TableName)) {
        NextToken();
        if (!NextToken()) RaiseEndOfStatement(*Lexer, 30223);
        column = Token.Text;
    }
    NextToken();
    return column;
}

void TZEMSQLUpdate::ParseAssignments() {
    for (;;) {
        Columns.push_back(ParseColumn());
        if (!GetCurrentToken()) RaiseEndOfStatement(*Lexer, 30221);
        if (Token.Text != "=" || Token.TokenType != tktString) {
            RaiseTokenExpected(30221, "=", Token);
        }
        if (!NextToken()) RaiseEndOfStatement(*Lexer, 30223);
        auto value = std::make_unique<TZEMExpression>();
        value->ParseValueExpression(Query, Lexer);
        Values.push_back(std::move(value));
        if (!GetCurrentToken() || IsReservedWord(Token, kWhereWord)) return;
        if (Token.TokenType != tktComma) RaiseTokenExpected(30222, ",", Token);
        if (!NextToken()) RaiseEndOfStatement(*Lexer, 30223);
    }
}

void TZEMSQLUpdate::ParseRowAssignment() {
    // The current token is "(".
    RowForm = true;
    do {
        if (!NextToken()) RaiseEndOfStatement(*Lexer, 30223);
        Columns.push_back(ParseColumn());
        if (!GetCurrentToken()) RaiseEndOfStatement(*Lexer, 30494);
        if (!InTokenTypes(kRightParenthesisOrCommaTokens, Token.TokenType)) {
            RaiseTokenExpected(30494, ")", Token);
        }
    } while (Token.TokenType == tktComma);
    if (!NextToken()) RaiseEndOfStatement(*Lexer, 30495);
    if (Token.Text != "=" || Token.TokenType != tktString) RaiseTokenExpected(30495, "=", Token);
    NextToken();
    RowSubquery = std::make_unique<TZEMExpression>();
    RowSubquery->ParseSubquery(Query, Lexer);
}

bool TZEMSQLUpdate::EditsThroughRows(TZEMTable& rows) const {
    // The query's scan is the table itself, in physical order and restricted by its WHERE
    // condition alone: lifted of that condition it is what a second open would give.
    const TZEMAO* root = Select->Root.get();
    if (!SingleOpenAllowed || root == nullptr || !root->IsTableScan ||
        root->ResultTable.get() != &rows || rows.ReadOnly || !rows.GetIndexName().empty() ||
        rows.Filtered() || rows.Cursor() == nullptr) {
        return false;
    }
    const TZEMLocalCursor& cursor = *rows.Cursor();
    return cursor.FilterExpression == nullptr && !cursor.FilterRecordEvent &&
           cursor.RangeStartKey == nullptr && cursor.RangeEndKey == nullptr &&
           cursor.IndexFieldCount == 0;
}

void TZEMSQLUpdate::Execute(TZEMQuery* query, bool, bool, bool&, std::int32_t, std::int32_t) {
    RowCount = 0;
    bool readOnly = false;
    Select->WritesItsTables = true;
    Select->KeepsItsTable = KeepsTable();
    if (Select->KeepsItsTable) Select->KeptTable = Query->TakeStatementTable(TableName);
    Select->Execute(query, true, true, readOnly, 0, 0);
    TZEMTable& rows = *Select->GetResultTable();
    // The rows found are edited through the query's own component where it serves: opening
    // the table a second time cost about a fifth of an UPDATE by key.
    std::optional<TZEMTable> second;
    TZEMTable* target = &rows;
    if (!EditsThroughRows(rows)) {
        target = &second.emplace();
        target->SetSessionName(rows.GetSessionName());
        target->SetDatabaseName(rows.GetDatabaseName());
        target->SetTableName(rows.GetTableName());
        target->SetInMemory(rows.GetInMemory());
        target->UsedByStatement = true;
        target->WrittenByStatement = true;
        target->Open();
    }
    TZEMLocalCursor& cursor = *rows.Cursor();
    TZEMTableDataLock dataLock(cursor);
    for (auto& value : Values) value->BindToCursor(target->Cursor(), nullptr, nullptr);
    if (RowSubquery != nullptr) RowSubquery->BindToCursor(target->Cursor(), nullptr, nullptr);
    const bool inTransaction = rows.Database() != nullptr && rows.Database()->InTransaction();
    const std::int32_t attempts = inTransaction ? 1 : TZEMSQLWriteWaits::UpdateAttempts;
    for (std::int32_t attempt = 1;; ++attempt) {
        try {
            // Rows of a rolled-back attempt are not counted.
            RowCount = 0;
            std::optional<TZEMSQLWriteLock> writeLock;
            if (!inTransaction) writeLock.emplace(cursor, 20223, true);
            TZEMImplicitChange change(*target->Cursor());
            Walk(rows, *target);
            change.Commit();
            return;
        } catch (...) {
            if (attempt >= attempts) throw;
        }
        RowCount = 0;
        SleepMilliseconds(TZEMSQLWriteWaits::UpdateDelayMs);
    }
}

void TZEMSQLUpdate::Walk(TZEMTable& rows, TZEMTable& target) {
    const std::vector<TBookmark> found = FoundRows(rows, CursorFindsRowsAllowed);
    // Editing through the query's component: the WHERE condition is lifted for the edits,
    // so an edited row that no longer meets it stays where it is, and is put back for the
    // next attempt's search, whose set of records is worked out afresh.
    const TZEMLiftedCondition lifted(&target == &rows ? rows.Cursor() : nullptr);
    // Each row is reached by its bookmark, which reads it afresh, and the component closes
    // after the last: a post's read back, where it takes no lock, is never seen.
    const TRereadsSkipped skipped(
        target, PostRereadsSkippedAllowed && target.Cursor()->ReadsDiskTableWithoutLocks());
    for (const TBookmark& bookmark : found) {
        target.GotoBookmark(bookmark);
        target.Edit();
        try {
            AssignRow(target);
            target.Post();
        } catch (...) {
            target.Cancel();
            throw;
        }
        ++RowCount;
    }
}

void TZEMSQLUpdate::AssignRow(TZEMTable& target) {
    // The expressions read the edited record, not the cursor's own buffer, which the
    // dataset may have moved while filling its buffers.
    std::uint8_t* record = target.GetActiveRecBuf();
    for (auto& value : Values) value->SetRecordBuffer(record, false);
    if (RowForm) {
        RowSubquery->SetRecordBuffer(record, false);
        RowSubquery->EvaluateRow();
    }
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        const TZEMVariant* value = RowForm ? RowSubquery->GetRowValue(static_cast<std::int32_t>(i))
                                           : Values[i]->GetValue(true);
        AssignValueToField(value, target.FieldByName(Columns[i]));
    }
}

}  // namespace orlo::engine
