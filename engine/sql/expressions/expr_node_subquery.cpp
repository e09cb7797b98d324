// The subquery node: parsing its text again from the kept lexer position, running it with
// the outer row in place (or through the scan it keeps open for a statement build), and the
// evaluators that read its result (scalar, row, EXISTS, IN with its answer cache, ALL / ANY).
#include "engine/sql/expressions/expr_node_subquery.h"

#include <algorithm>

#include "engine/components/framework/names.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/search/scan_search_condition.h"
#include "engine/foundation/search/scan_search_condition_array.h"
#include "engine/foundation/values/data_types.h"
#include "engine/sql/expressions/expr_node_comparison.h"
#include "engine/sql/expressions/expr_node_field.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/operators/ao.h"
#include "engine/sql/operators/ao_outer_row.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/sql/statements/sql_select.h"
#include "engine/sql/statements/sql_union.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {
namespace {

constexpr std::int32_t kNull = -1;

// Kept runs stop being added once they hold this many values (a result's first column
// counts each of its rows).
constexpr std::int64_t kKeptValues = 1 << 20;

// Words whose value changes from one run to the next with the same outer row.
bool NamesChangingValue(const std::string& text) {
    static const char* const kWords[] = {"RAND",         "NOW",          "SYSDATE",
                                         "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
                                         "LASTAUTOINC",  "ROWNUM"};
    for (const char* word : kWords) {
        if (SameText(text, word)) return true;
    }
    return false;
}

// 20246 unless the result has one column.
void CheckOneField(TZEMTable& result) {
    if (result.FieldCount() == 1) return;
    throw EZEMException::CreateFmt(
        20246, "Subquery must have only one result field, but subquery's FieldCount=%d",
        result.FieldCount());
}

// The nodes on this thread that hold a kept scan.
std::vector<TZEMExprNodeSubquery*>& KeptScanHolders() {
    static thread_local std::vector<TZEMExprNodeSubquery*> holders;
    return holders;
}

// Puts the lexer back where it stood when the guard was made.
class LexerPositionGuard {
  public:
    explicit LexerPositionGuard(TZEMLexer& lexer) : lexer_(lexer), saved_(lexer.GetPosition()) {}
    ~LexerPositionGuard() { lexer_.SetPosition(saved_); }
    LexerPositionGuard(const LexerPositionGuard&) = delete;
    LexerPositionGuard& operator=(const LexerPositionGuard&) = delete;

  private:
    TZEMLexer& lexer_;
    std::int32_t saved_;
};

// Puts a record in a cursor's current record (nothing when either is nil) and the former
// one back when it goes.
class CurrentRecordSwap {
  public:
    CurrentRecordSwap(TZEMLocalCursor* cursor, std::uint8_t* record)
        : cursor_(cursor), saved_(cursor != nullptr ? cursor->CurrentRecord : nullptr) {
        if (cursor_ != nullptr && record != nullptr) cursor_->CurrentRecord = record;
    }
    ~CurrentRecordSwap() {
        if (cursor_ != nullptr) cursor_->CurrentRecord = saved_;
    }
    CurrentRecordSwap(const CurrentRecordSwap&) = delete;
    CurrentRecordSwap& operator=(const CurrentRecordSwap&) = delete;

  private:
    TZEMLocalCursor* cursor_;
    std::uint8_t* saved_;
};

// The table a scan reads; nil for any other operator, whose rows are no table's records.
TZEMTable* ScanTable(TZEMAO* op) {
    return op != nullptr && op->IsTableScan ? op->ResultTable.get() : nullptr;
}

TZEMLocalCursor* ScanCursor(TZEMAO* op) {
    TZEMTable* table = ScanTable(op);
    return table != nullptr ? table->Cursor() : nullptr;
}

}  // namespace

std::uint8_t MirrorComparison(std::uint8_t op) {
    static constexpr std::uint8_t kMirrored[] = {0, 1, 2, 4, 3, 6, 5};
    return op <= 6 ? kMirrored[op] : 0;
}

std::uint8_t NegateComparison(std::uint8_t op) {
    static constexpr std::uint8_t kNegated[] = {0, 2, 1, 6, 5, 4, 3};
    return op <= 6 ? kNegated[op] : 0;
}

TZEMExprNodeSubquery::TZEMExprNodeSubquery(bool mustHaveOneField, TZEMLexer* lexer,
                                           TZEMQuery* query, bool mustHaveOneRow)
    : TZEMExprNode(TZEMExprNodeKind::Other, eoNone),
      MustHaveOneField(mustHaveOneField),
      MustHaveOneRow(mustHaveOneRow),
      Lexer(lexer),
      Query(query),
      StartToken(lexer->GetPosition()) {
    // One parse moves the lexer past the query; the statement is not kept.
    {
        TZEMSQLUnion statement(Lexer, Query);
        statement.Parse();
    }
    const std::int32_t end = Lexer->GetPosition();
    EndToken = end;
    // A query that leaves a condition over no table of its own reads the outer row; one
    // whose select list names an outer column cannot be built alone at all. It is built
    // within an enclosing row that has no columns, so that a name only an enclosing query
    // can carry (a table's own name where the query reads it under an alias) counts.
    try {
        TZEMAO enclosing(nullptr, nullptr, "", "");
        Correlated = Query != nullptr && !AppliesWith({nullptr, &enclosing});
    } catch (const EZEMException&) {
        Correlated = true;
    }
    Lexer->SetPosition(end);
}

TZEMExprNodeSubquery::~TZEMExprNodeSubquery() {
    ReleaseKeptScan();
}

TZEMKeptRunScope::~TZEMKeptRunScope() {
    if (--depth_ == 0) TZEMExprNodeSubquery::ReleaseKeptScans();
}

void TZEMExprNodeSubquery::ReleaseKeptScans() noexcept {
    std::vector<TZEMExprNodeSubquery*>& holders = KeptScanHolders();
    while (!holders.empty()) {
        TZEMExprNodeSubquery* const node = holders.back();
        holders.pop_back();
        // The tree's destructors close its table and never throw.
        node->keptScan_.reset();
    }
}

void TZEMExprNodeSubquery::ReleaseKeptScan() noexcept {
    if (keptScan_ == nullptr) return;
    std::vector<TZEMExprNodeSubquery*>& holders = KeptScanHolders();
    holders.erase(std::remove(holders.begin(), holders.end(), this), holders.end());
    keptScan_.reset();
}

std::unique_ptr<TZEMSQLUnion> TZEMExprNodeSubquery::ParseStatement() {
    // The tables of a query are found through the statement's query component; a filter or
    // a default has none.
    if (Query == nullptr) throw EZEMException(30202, "Value is Null");
    LexerPositionGuard guard(*Lexer);
    Lexer->SetPosition(StartToken);
    auto statement = std::make_unique<TZEMSQLUnion>(Lexer, Query);
    statement->Parse();
    return statement;
}

bool TZEMExprNodeSubquery::AppliesWith(const TZEMOuterRow& outer) {
    std::unique_ptr<TZEMSQLUnion> statement = ParseStatement();
    const std::unique_ptr<TZEMAO> tree = statement->BuildOperatorTree(Query, false, outer, true);
    return statement->AllConditionsApplied();
}

bool TZEMExprNodeSubquery::ResolveOuterRow(TZEMAO& op, TZEMAO* enclosing) {
    auto row = std::make_unique<TZEMAOOuterRow>(op, enclosing, ScanCursor(&op));
    if (!AppliesWith({ScanCursor(&op), row.get()})) return false;
    // The trees of former runs read the names it replaces.
    Statement.reset();
    ReleaseKeptScan();
    row->RevealAndClose();
    outerRow_ = std::move(row);
    return true;
}

bool TZEMExprNodeSubquery::AllChildrenMatch(TZEMAO* operator1, TZEMAO* operator2, bool,
                                            TZEMLocalCursor* cursor) {
    if (operator1 == nullptr) return AppliesWith({cursor, nullptr});
    return ResolveOuterRow(*operator1, operator2);
}

template <typename Read>
auto TZEMExprNodeSubquery::ReadFirstColumn(Read read) {
    std::unique_ptr<TZEMSQLUnion> statement = ParseStatement();
    const std::unique_ptr<TZEMAO> tree =
        statement->BuildOperatorTree(Query, false, OuterRow(), true);
    return read(*tree, tree->VisibleColumnNo(0));
}

std::uint8_t TZEMExprNodeSubquery::GetDataType() {
    return ReadFirstColumn(
        [](TZEMAO& tree, std::int32_t no) { return tree.GetColumnDataType(no); });
}

std::int32_t TZEMExprNodeSubquery::GetDataSize() {
    return ReadFirstColumn(
        [](TZEMAO& tree, std::int32_t no) { return tree.GetColumnDataSize(no); });
}

TZEMExprNodeSubquery::TOuterRecord TZEMExprNodeSubquery::OuterRecord() const {
    if (OuterCursor != nullptr) return {OuterCursor, RecordBuffer};
    // A scan's row is the active record of the dataset it reads, which the dataset puts in
    // its cursor only while it reads a field.
    TZEMTable* table = ScanTable(OuterOperator);
    if (table == nullptr || table->Cursor() == nullptr) return {};
    return {table->Cursor(), table->GetActiveRecBuf()};
}

TZEMOuterRow TZEMExprNodeSubquery::OuterRow() const {
    return {OuterRecord().Cursor, outerRow_.get()};
}

void TZEMExprNodeSubquery::BindToOperators(TZEMAO* operator1, TZEMAO* operator2, TZEMLocalCursor*) {
    if (OuterOperator != operator1) ReleaseKeptScan();
    OuterOperator = operator1;
    // A select-list item is bound without being placed: its outer names are resolved now,
    // while the operator's inputs still know their tables.
    const bool resolved = outerRow_ != nullptr && &outerRow_->Source() == operator1;
    if (Correlated && operator1 != nullptr && !resolved) ResolveOuterRow(*operator1, operator2);
}

void TZEMExprNodeSubquery::BindToCursor(TZEMLocalCursor* cursor, TZEMAO*, TZEMLocalCursor*) {
    if (OuterCursor != cursor) ReleaseKeptScan();
    OuterCursor = cursor;
    keyFieldsCursor_ = nullptr;
    SetRecordBuffer(cursor != nullptr ? cursor->CurrentRecord : nullptr, false);
}

void TZEMExprNodeSubquery::SetRecordBuffer(std::uint8_t* buffer, bool) {
    RecordBuffer = buffer;
}

TZEMTable& TZEMExprNodeSubquery::Run() {
    if (Correlated || Statement == nullptr) {
        Statement.reset();
        firstColumn_.clear();
        firstColumnRead_ = false;
        std::unique_ptr<TZEMSQLUnion> statement = ParseStatement();
        const TOuterRecord row = OuterRecord();
        TZEMLocalCursor* outer = row.Cursor;
        // The outer row is in the cursor's record while the query runs.
        const CurrentRecordSwap swap(outer, row.Record);
        ++ExecutionCount;
        ++TreeBuildCount;
        statement->PrepareTree(Query, true, false,
                               Correlated ? TZEMOuterRow{outer, outerRow_.get()} : TZEMOuterRow{});
        TZEMTable& result = *statement->GetResultTable();
        if (MustHaveOneField) CheckOneField(result);
        if (MustHaveOneRow) {
            const std::int64_t rows = result.RecordCount();
            if (rows == 0) {
                throw EZEMException(20249, "Subquery must have one row, but it contains 0 rows");
            }
            if (rows > 1) throw EZEMException(20247, "Subquery must have only one row");
        }
        Statement = std::move(statement);
    }
    return *Statement->GetResultTable();
}

bool TZEMExprNodeSubquery::ReadsChangingValue() const {
    LexerPositionGuard guard(*Lexer);
    TToken token;
    for (std::int32_t position = StartToken; position < EndToken; ++position) {
        if (!Lexer->SetPositionAndGetToken(position, token)) break;
        if (NamesChangingValue(token.Text)) return true;
    }
    return false;
}

void TZEMExprNodeSubquery::AppendKeyValue(std::string& key) const {
    const bool null = keyValue_.IsNull();
    key += static_cast<char>(keyValue_.DataType());
    key += static_cast<char>(null ? 1 : 0);
    const std::int32_t size = null ? 0 : keyValue_.DataSize();
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    if (size > 0) key.append(static_cast<const char*>(keyValue_.Data()), size);
}

bool TZEMExprNodeSubquery::OuterKey(std::string& key) {
    if (!Correlated) return false;
    key.clear();
    if (OuterCursor != nullptr) {
        // A filter's record in place; every outer name must be read from it: the named
        // fields' values, or the whole record where a name is no field of it.
        if (RecordBuffer == nullptr || OuterCursor->RecordSize <= 0) return false;
        if (outerRow_ != nullptr && outerRow_->ReadsFurtherOut()) return false;
        // The names' field numbers, looked up once per cursor and outer row.
        if (keyFieldsCursor_ != OuterCursor || keyFieldsRow_ != outerRow_.get()) {
            keyFields_.clear();
            if (outerRow_ != nullptr && OuterCursor->FieldDefs != nullptr) {
                for (const std::string& name : outerRow_->FieldNames()) {
                    keyFields_.push_back(OuterCursor->FieldDefs->IndexOfName(name));
                }
            }
            keyFieldsCursor_ = OuterCursor;
            keyFieldsRow_ = outerRow_.get();
        }
        const bool named = !keyFields_.empty() &&
                           std::find(keyFields_.begin(), keyFields_.end(), -1) == keyFields_.end();
        if (!named) {
            key.assign(reinterpret_cast<const char*>(RecordBuffer),
                       static_cast<std::size_t>(OuterCursor->RecordSize));
            return true;
        }
        const CurrentRecordSwap swap(OuterCursor, RecordBuffer);
        for (const std::int32_t physicalNo : keyFields_) {
            OuterCursor->GetFieldValue(keyValue_, physicalNo, true);
            AppendKeyValue(key);
        }
        return true;
    }
    if (outerRow_ == nullptr || OuterOperator == nullptr) return false;
    for (std::int32_t no = 0; no < outerRow_->ColumnCount(); ++no) {
        outerRow_->GetColumnValue(keyValue_, no, true);
        AppendKeyValue(key);
    }
    return true;
}

TZEMExprNodeSubquery::TKeptRun* TZEMExprNodeSubquery::KeptRun(bool withFirstColumn) {
    if (!TZEMKeptRunScope::Open()) return nullptr;
    if (keeps_ < 0) keeps_ = ReadsChangingValue() ? 0 : 1;
    if (keeps_ == 0) return nullptr;
    if (keptGeneration_ != TZEMKeptRunScope::Generation()) {
        keptRuns_.Clear();
        keptValues_ = 0;
        keyFieldsCursor_ = nullptr;
        keptGeneration_ = TZEMKeptRunScope::Generation();
    }
    std::string key;
    if (!OuterKey(key)) return nullptr;
    TKeptRun* const found = keptRuns_.Find(key);
    if (found != nullptr && (found->FirstColumn != nullptr || !withFirstColumn)) return found;
    // Kept only once answered: a run that raised leaves nothing behind to be taken later.
    TKeptRun& run = found != nullptr ? *found : unkeptRun_;
    Answer(run, withFirstColumn);
    const std::int64_t values = run.FirstColumn != nullptr ? run.FirstColumn->size() : 0;
    if (found != nullptr) {
        keptValues_ += values;
        return &run;
    }
    if (keptValues_ >= kKeptValues) return &run;
    keptValues_ += 1 + values;
    return &keptRuns_.Add(key, std::move(run));
}

void TZEMExprNodeSubquery::ReadResult(TZEMTable& result, TKeptRun& run, bool withFirstColumn,
                                      bool stepped) {
    run.Rows = stepped ? 0 : result.RecordCount();
    run.FirstColumn.reset();
    if (!withFirstColumn) {
        // A count alone (EXISTS) allocates no list of values.
        if (stepped) {
            for (result.First(); !result.Eof(); result.Next()) ++run.Rows;
        }
        return;
    }
    auto column = std::make_unique<std::deque<TZEMVariant>>();
    for (result.First(); !result.Eof(); result.Next()) {
        if (stepped) ++run.Rows;
        column->emplace_back();
        result.GetFieldValue(column->back(), 0, false);
    }
    run.FirstColumn = std::move(column);
}

void TZEMExprNodeSubquery::Answer(TKeptRun& run, bool withFirstColumn) {
    // A name read from a query further out is bound to that query's record as it stood
    // when the tree was built: only a fresh build follows it.
    const bool furtherOut = outerRow_ != nullptr && outerRow_->ReadsFurtherOut();
    if (furtherOut || !MayKeepScan() || !RunKeptScan(run, withFirstColumn)) {
        ReadResult(Run(), run, withFirstColumn, false);
    }
    if (RunDoneHook) RunDoneHook();
}

bool TZEMExprNodeSubquery::MayKeepScan() {
    if (keepsScan_ >= 0) return keepsScan_ == 1;
    keepsScan_ = 0;
    {
        // A nested query is run by a tree of its own, with its own outer bindings.
        static const std::int32_t kSelect = FindReservedWord("SELECT");
        LexerPositionGuard guard(*Lexer);
        TToken token;
        for (std::int32_t position = StartToken + 1; position < EndToken; ++position) {
            if (!Lexer->SetPositionAndGetToken(position, token)) break;
            if (IsReservedWord(token, kSelect)) return false;
        }
    }
    const std::unique_ptr<TZEMSQLUnion> statement = ParseStatement();
    if (statement->RootNode->Kind != qekSelect || !statement->SortSpecifications.empty()) {
        return false;
    }
    const TZEMSQLSelect& select = *statement->RootNode->Select;
    const bool plain = select.SortSpecifications.empty() && select.IntoTable.empty() &&
                       !select.Distinct && select.TopCount < 0 && select.GroupBy.Items.empty() &&
                       select.Having == nullptr && select.TableReferences.size() == 1 &&
                       select.TableReferences.front()->Kind == TZEMTableReferenceKind::Table;
    if (!plain) return false;
    // Computed items are computed into a copy; plain columns are read where they stand.
    const bool columnsOnly =
        select.SelectAll || std::none_of(select.SelectList.begin(), select.SelectList.end(),
                                         [](const TZEMSelectListItem& item) {
                                             return item.IsExpression || item.IsStar;
                                         });
    keepsScan_ = columnsOnly ? 1 : 0;
    return columnsOnly;
}

bool TZEMExprNodeSubquery::RunKeptScan(TKeptRun& run, bool withFirstColumn) {
    const TOuterRecord row = OuterRecord();
    // The outer row is in the cursor's record while the query is built and read.
    const CurrentRecordSwap swap(row.Cursor, row.Record);
    if (keptScan_ != nullptr && keptScanGeneration_ != TZEMKeptRunScope::Generation()) {
        ReleaseKeptScan();
    }
    const bool build = keptScan_ == nullptr;
    if (build) {
        std::unique_ptr<TZEMSQLUnion> statement = ParseStatement();
        ++TreeBuildCount;
        // Built as a live result: the scan itself, without the copy a result would take.
        statement->Root = statement->BuildOperatorTree(
            Query, true, TZEMOuterRow{row.Cursor, outerRow_.get()}, false);
        if (!statement->Root->IsTableScan || statement->Root->ResultTable == nullptr) {
            keepsScan_ = 0;
            return false;
        }
        KeptScanHolders().push_back(this);
        keptScan_ = std::move(statement);
        keyLookupShape_ = TKeyLookupShape{};
        keptScanGeneration_ = TZEMKeptRunScope::Generation();
    }
    ++ExecutionCount;
    TZEMAO& scan = *keptScan_->Root;
    // Taken and given back per run, as a fresh build does: another process may write the
    // table between two outer rows.
    TZEMTreeReadLock::Lock(scan);
    try {
        if (build) {
            scan.Prepare(false, nullptr, row.Cursor);
        } else if (scan.Condition != nullptr && row.Record != nullptr) {
            scan.Condition->SetRecordBuffer(row.Record, true);
        }
        TZEMTable& result = *scan.ResultTable;
        if (MustHaveOneField) CheckOneField(result);
        if (withFirstColumn || !LookUpKey(*result.Cursor(), run)) {
            // The records the condition admits are worked out again for the new outer row.
            result.Cursor()->ResetRecordBitmap();
            // Stepped, as the copy of a fresh build reads it: each step reads the table's
            // counters again under the read lock, so rows another process wrote since the
            // table was opened count; a count alone would trust the counters of the open.
            ReadResult(result, run, withFirstColumn, true);
        }
    } catch (...) {
        scan.UnlockTreeTables(true);
        throw;
    }
    if (!scan.UnlockTreeTables(true)) throw EZEMException(20227, "Cannot unlock table");
    return true;
}

TZEMExprNodeSubquery::TKeyLookupShape& TZEMExprNodeSubquery::KeyLookupShape(
    TZEMLocalCursor& cursor) {
    TKeyLookupShape& shape = keyLookupShape_;
    if (KeyLookupShapesKeptAllowed && shape.Filter != nullptr &&
        shape.Filter == cursor.QueryFilter && shape.IndexDefs == cursor.IndexDefs) {
        return shape;
    }
    shape = TKeyLookupShape{cursor.QueryFilter, cursor.IndexDefs};
    auto* filter = dynamic_cast<TZEMExpression*>(cursor.QueryFilter);
    if (filter == nullptr || filter->Root == nullptr ||
        filter->Root->Kind != TZEMExprNodeKind::Comparison) {
        return shape;
    }
    auto& comparison = static_cast<TZEMExprNodeComparison&>(*filter->Root);
    const TZEMExprNodeField* column = comparison.LookupColumn();
    if (column == nullptr || column->Cursor != &cursor || !IsIntegerBaseType(column->BaseType)) {
        return shape;
    }
    shape.Expression = filter;
    shape.Comparison = &comparison;
    shape.Column = column;
    return shape;
}

bool TZEMExprNodeSubquery::LookUpKey(TZEMLocalCursor& cursor, TKeptRun& run) {
    // The table's own condition is the query's whole condition, read in physical order.
    if (cursor.FilterExpression != nullptr || cursor.FilterRecordEvent ||
        cursor.RangeStartKey != nullptr || cursor.RangeEndKey != nullptr ||
        cursor.IndexFieldCount > 0 || cursor.IndexID != -1 || cursor.IndexDefs == nullptr) {
        return false;
    }
    TKeyLookupShape& shape = KeyLookupShape(cursor);
    if (shape.Comparison == nullptr) return false;
    // An integer key of the column's own type compares as the index orders it: the index
    // finds exactly the records the comparison admits, and comparing raises nothing.
    const TZEMVariant& key = *shape.Comparison->LookupKey();
    if (key.IsNull() || key.DataType() != shape.Column->BaseType) return false;
    if (!shape.IndexFound) {
        for (std::int32_t i = 0; i < cursor.IndexDefs->GetCount(); ++i) {
            const TZEMIndexDef& index = *cursor.IndexDefs->GetIndexDef(i);
            if (index.Temporary || !shape.Comparison->CanUseIndex(0, scoNone, -1, index)) {
                continue;
            }
            shape.Index = &index;
            break;
        }
        shape.IndexFound = true;
    }
    if (shape.Index == nullptr) return false;
    ++KeyLookupCount;
    bool holds = false;
    // The index's key set answers once this statement has asked about enough keys of a
    // table that has not changed since it was read; otherwise the index is searched.
    if (!IndexKeySetsAllowed || key.DataSize() < FixedBaseTypeSize(key.DataType()) ||
        !cursor.AnswerFromKeySet(shape.Index->ObjectID, key.GetAsLargeInt(), holds)) {
        // The key as a search of the query itself would write it.
        TZEMScanSearchConditionArray conditions;
        shape.Comparison->MakeScanCondition(conditions, *shape.Index, shape.Expression);
        holds = FindKey(cursor, *conditions[0]);
    }
    run.Rows = holds ? 1 : 0;
    run.FirstColumn.reset();
    return true;
}

bool TZEMExprNodeSubquery::FindKey(TZEMLocalCursor& cursor,
                                   const TZEMScanSearchCondition& condition) {
    // The search runs on the index alone, without the condition it stands for; the cursor
    // is put back as it was on every path.
    struct Restore {
        TZEMLocalCursor& cursor;
        TZEMLocalCursor::Position position = cursor.SavePosition();
        TZEMCursorExpression* filter = cursor.QueryFilter;
        std::int32_t indexId = cursor.IndexID;
        std::uint8_t* key = cursor.SearchKey;
        std::int32_t keySize = cursor.SearchKeySize;
        std::int32_t keyColumns = cursor.SearchKeyFieldCount;
        ~Restore() {
            cursor.RestorePosition(position);
            cursor.QueryFilter = filter;
            cursor.IndexID = indexId;
            cursor.SearchKey = key;
            cursor.SearchKeySize = keySize;
            cursor.SearchKeyFieldCount = keyColumns;
        }
    } restore{cursor};
    cursor.QueryFilter = nullptr;
    cursor.IndexID = condition.IndexID;
    cursor.SearchKey = condition.KeyBuffer;
    cursor.SearchKeySize = condition.KeyBufferSize;
    cursor.SearchKeyFieldCount = condition.ColumnCount;
    return cursor.FindKey(condition.Operator);
}

const std::deque<TZEMVariant>& TZEMExprNodeSubquery::FirstColumn() {
    if (TKeptRun* kept = KeptRun(true)) return *kept->FirstColumn;
    TZEMTable& result = Run();
    if (!firstColumnRead_) {
        for (result.First(); !result.Eof(); result.Next()) {
            firstColumn_.emplace_back();
            result.GetFieldValue(firstColumn_.back(), 0, false);
        }
        firstColumnRead_ = true;
    }
    return firstColumn_;
}

TZEMVariant* TZEMExprNodeSubquery::GetValue() {
    TZEMTable& result = Run();
    Value.Clear(Value.DataType());
    result.First();
    if (!result.Eof()) result.GetFieldValue(Value, 0, false);
    return &Value;
}

void TZEMExprNodeSubquery::EvaluateRow() {
    TZEMTable& result = Run();
    RowValues.clear();
    for (std::int32_t i = 0; i < result.FieldCount(); ++i) RowValues.emplace_back();
    result.First();
    if (result.Eof()) return;
    for (std::int32_t i = 0; i < result.FieldCount(); ++i) {
        result.GetFieldValue(RowValues[static_cast<std::size_t>(i)], i, false);
    }
}

TZEMVariant* TZEMExprNodeSubquery::GetRowValue(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(RowValues.size())) return nullptr;
    return &RowValues[static_cast<std::size_t>(index)];
}

bool TZEMExprNodeSubquery::Exists() {
    if (const TKeptRun* kept = KeptRun(false)) return kept->Rows > 0;
    return Run().RecordCount() > 0;
}

std::int32_t TZEMExprNodeSubquery::ContainsValue(const TZEMVariant& value) {
    if (!Correlated && HasCache && value.Compare(LastValue, false, false, false) == 0) {
        return CachedResult;
    }
    ++LookupCount;
    std::int32_t answer = 0;
    if (value.IsNull()) {
        // Nothing is in an empty result, not even an unknown value.
        answer = FirstColumn().empty() ? 0 : kNull;
    } else {
        for (const TZEMVariant& row : FirstColumn()) {
            if (row.IsNull()) {
                answer = kNull;
            } else if (value.Compare(row, true, false, false) == 0) {
                answer = 1;
                break;
            }
        }
    }
    if (!Correlated) {
        CachedResult = answer;
        HasCache = true;
        LastValue.Assign(value, true);
    }
    return answer;
}

bool TZEMExprNodeSubquery::CompareQuantified(std::uint8_t op, std::uint8_t quantifier,
                                             const TZEMVariant& value) {
    const std::deque<TZEMVariant>& rows = FirstColumn();
    if (rows.empty() || value.IsNull()) return false;
    // Is there a row for which "row op' value" holds, the row's value on the left.
    std::uint8_t asked = MirrorComparison(op);
    if (quantifier == cqAll) asked = NegateComparison(asked);
    bool found = false;
    for (const TZEMVariant& row : rows) {
        if (ComparisonHolds(asked, row.Compare(value, true, false, false), true)) {
            found = true;
            break;
        }
    }
    return quantifier == cqAll ? !found : found;
}

}  // namespace orlo::engine
