// TZEMAO: column model, select-list resolution, ORDER BY, DISTINCT and TOP settings and the
// materialisation of an operator's result into a temporary table of "TEMP".
#include "engine/sql/operators/ao.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>
#include <utility>

#include "engine/components/database.h"
#include "engine/components/framework/field.h"
#include "engine/components/framework/names.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/text/guid_name.h"
#include "engine/sql/expressions/expr_node.h"
#include "engine/sql/operators/cursor_append.h"
#include "engine/sql/operators/deferred_result.h"
#include "engine/sql/operators/own_record.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {
namespace {

// Open as a dataset, or as its cursor alone.
bool Opened(const TZEMTable& table) {
    return table.GetActive() || table.HandleOnly();
}

TZEMRowTraceHook& RowTraceHook() {
    // A function-local static is made at the first call, so it is ready whatever the order of
    // static initialisation. SetRowTraceHook writes through the returned reference. An installed
    // hook also turns off both cursor paths (CursorCopyColumns and RowsThroughCursorPossible),
    // because only the dataset loop in FillResultTable calls it.
    static TZEMRowTraceHook hook;
    return hook;
}

// An autoincrement type stores as the plain type of its base type: a result column never
// draws its own counter (a NULL of an outer join's fill stays NULL).
std::uint8_t PlainAdvancedType(std::uint8_t type) {
    if (type == aftAutoInc) return aftInteger;
    // Relies on each remaining autoincrement type lying exactly 8 above its plain type in the
    // numbering; aftAutoInc does not follow that rule and is answered before.
    if (IsAutoincAdvancedType(type)) return static_cast<std::uint8_t>(type - 8);
    return type;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    // The separator goes in only once text holds something: A, B, C gives "A;B;C", the form
    // UpperNameList splits again, and an empty list gives an empty text.
    for (const std::string& item : items) text += (text.empty() ? "" : ";") + item;
    return text;
}

bool Contains(const std::vector<std::string>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& item) { return SameText(item, name); });
}

bool NamesTable(const TZEMAO& op, const std::string& tableName) {
    // An operator answers to its table name and to its alias alike. Where two inputs answer to one
    // name that way, ResolveSelectListAgain settles it with NamesOnlyAliasedTable.
    return SameText(tableName, op.TableName) || SameText(tableName, op.TableAlias);
}

// The table reads through an index over the fields, made when none exists.
void ReadThroughIndex(TZEMTable& table, const std::vector<std::string>& fields,
                      const std::vector<std::string>& directions,
                      const std::vector<std::string>& cases) {
    bool created = false;
    std::string indexName;
    // indexName comes back whether the index was found or made. The call needs created, but
    // nothing here depends on it.
    table.FindOrCreateIndex(fields, directions, cases, created, indexName);
    table.SetIndexName(indexName);
}

}  // namespace

void SetRowTraceHook(TZEMRowTraceHook hook) {
    RowTraceHook() = std::move(hook);
}

std::vector<std::string> UpperNameList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // The bound includes text.size(), so the part after the last separator is taken too; start
    // then becomes size + 1 and ends the loop. "A;;B" gives A and B, as the empty item between
    // them is dropped.
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string item = UpperTrimmed(std::string_view(text).substr(start, end - start));
        if (!item.empty()) items.push_back(std::move(item));
        start = end + 1;
    }
    return items;
}

TZEMAO::TZEMAO(std::unique_ptr<TZEMAO> left, std::unique_ptr<TZEMAO> right, std::string alias,
               std::string tableName)
    : TableName(std::move(tableName)),
      TableAlias(std::move(alias)),
      ResultTable(std::make_unique<TZEMTable>()),
      Left(std::move(left)),
      Right(std::move(right)) {
    // The session is taken from the right input when that one has a result table, otherwise from
    // the left. With neither, the new table keeps the session name it was made with.
    const TZEMAO* source =
        Right != nullptr && Right->ResultTable != nullptr ? Right.get() : Left.get();
    if (source != nullptr && source->ResultTable != nullptr) {
        ResultTable->SetSessionName(source->ResultTable->GetSessionName());
    }
    // One input that forbids temporary files is enough to forbid them here; CreateResultTable
    // hands the flag on to the result table.
    DisableTempFiles = (Left != nullptr && Left->DisableTempFiles) ||
                       (Right != nullptr && Right->DisableTempFiles);
}

// Takes over a table the caller made and leaves Left and Right null, so MaterialisePrepared has no
// input to copy from and leaves the rows of that table as they are.
TZEMAO::TZEMAO(std::string alias, std::string tableName, std::unique_ptr<TZEMTable> resultTable)
    : TableName(std::move(tableName)),
      TableAlias(std::move(alias)),
      ResultTable(std::move(resultTable)) {}

// The order matters: deferred_ was made over the result table's cursor, so it is released while
// that cursor still exists, before CloseResultTable closes the table.
TZEMAO::~TZEMAO() {
    // The rows still to come are not wanted any more; the result table goes below.
    if (deferred_ != nullptr) deferred_->Release();
    try {
        CloseResultTable();
    } catch (...) {
        // Destructors never throw; the table goes with its component.
    }
}

void TZEMAO::CloseResultTable() {
    // The lock is given back before Close, while there is still a cursor to do it through.
    // TablesLocked is set only where LockTreeTables really took a lock, so a scan read inside a
    // transaction skips this.
    if (IsTableScan && TablesLocked && ResultTable != nullptr && Opened(*ResultTable)) {
        ResultTable->Cursor()->UnlockTable(1, true);
    }
    // The columns hold plain pointers to the result table as their dataset, so they go before the
    // table is closed and perhaps deleted.
    Columns.clear();
    if (ResultTable == nullptr) return;
    ResultTable->Close();
    // Only a temporary result is dropped. The table of a scan holds the data that was queried, and
    // deleting it would lose that data.
    if (IsTableScan || !ResultTable->GetTemporary()) return;
    try {
        ResultTable->DeleteTable();
    } catch (...) {
        // A temporary table that cannot be deleted goes with the database.
    }
}

// ---- reading ----

std::int64_t TZEMAO::RecordCountRaw() {
    // An operator that has not materialised has no table to count, so a 0 from here does not prove
    // that there are no rows.
    return Materialised ? ResultTable->RecordCount() : 0;
}

// First, Next and Eof switch on Materialised together: until it is set, rows come from the
// operator's Raw methods, afterwards from the result table. FinishResultTable sets it after the
// fill has ended, so the loop that fills the result reads through the Raw methods from start to
// end.
void TZEMAO::First() {
    if (Materialised) {
        ResultTable->First();
    } else {
        FirstRaw();
    }
}

void TZEMAO::Next() {
    if (Materialised) {
        ResultTable->Next();
    } else {
        NextRaw();
    }
}

bool TZEMAO::Eof() {
    return Materialised ? ResultTable->Eof() : EofRaw();
}

std::int64_t TZEMAO::RecordCount() {
    return Materialised ? ResultTable->RecordCount() : RecordCountRaw();
}

// ---- errors ----

void TZEMAO::RaiseFieldNumber(std::int32_t code, std::int32_t no) const {
    throw EZEMException::CreateFmt(code, "Invalid field number - FieldNo = %d, FieldCount = %d", no,
                                   ColumnCount());
}

void TZEMAO::RaiseHidden(std::int32_t code, std::int32_t no) const {
    // Columns is indexed without a check, so the caller must already know that no is in range.
    const TZEMFieldLink& column = Columns[no];
    throw EZEMException::CreateFmt(code,
                                   "Cannot access hidden field: table name = %s, field name = "
                                   "%s, display name = %s, FieldNo = %d",
                                   TableName, column.Name, column.DisplayName, no);
}

// ---- column model ----

bool TZEMAO::ReadsByPhysicalNo() const {
    // A materialised root with a visible list had its columns numbered by FinishResultTable after
    // their place in the projection, so those numbers are visible field numbers. A scan, an inner
    // operator and a root without such a list number the fields as the table stores them.
    return IsTableScan || !(IsRoot && Materialised && !VisibleColumns.empty());
}

bool TZEMAO::FindColumn(const std::string& name, std::int32_t& columnNo) const {
    for (std::int32_t i = 0; i < ColumnCount(); ++i) {
        // Both names are tried column by column, so an earlier column shown as X wins over a later
        // column whose own name is X. Without a match columnNo is left as it was.
        if (SameText(Columns[i].Name, name) || SameText(Columns[i].DisplayName, name)) {
            columnNo = i;
            return true;
        }
    }
    return false;
}

std::string TZEMAO::GetColumnFieldName(std::int32_t no, bool ownName) const {
    if (no < 0 || no >= ColumnCount()) RaiseFieldNumber(10306, no);
    const TZEMFieldLink& column = Columns[no];
    if (column.SourceDataSet != nullptr) {
        if (column.SourceDataSet == ResultTable.get() && !IsTableScan) return column.Name;
        if (IsTableScan) return column.Name;
        return column.SourceDataSet->Fields(column.SourceColumnNo).FieldName;
    }
    // Columns whose source is this operator, such as expressions and second showings of a column,
    // answer with the name they hold here. Only links to an input are followed further, down to
    // the operator or dataset the name comes from; ownName stops that at once.
    if (ownName || column.SourceOperator == nullptr || column.SourceOperator == this) {
        return column.Name;
    }
    return column.SourceOperator->GetColumnFieldName(column.SourceColumnNo, false);
}

std::string TZEMAO::GetOrderByColumnName(std::int32_t i) const {
    // ORDER BY 0 comes here as -1: a number, never a position before the first column.
    if (i < 0 || i >= static_cast<std::int32_t>(VisibleColumns.size())) {
        throw EZEMException::CreateFmt(20243, "Invalid field number in ORDER BY clause: %d", i + 1);
    }
    // ORDER BY 2 arrives as i = 1 and gives the display name of the second shown column; columns
    // that are not shown do not count.
    return Columns[VisibleColumns[i]].DisplayName;
}

std::int32_t TZEMAO::VisibleColumnNo(std::int32_t i) const {
    // An empty list means that position and column number are the same. i is not checked here, so
    // the caller must keep it in range.
    return VisibleColumns.empty() ? i : VisibleColumns[i];
}

std::uint8_t TZEMAO::GetColumnDataType(std::int32_t no) const {
    if (no < 0 || no >= ColumnCount()) RaiseFieldNumber(10376, no);
    return Columns[no].DataType;
}

std::int32_t TZEMAO::GetColumnDataSize(std::int32_t no) const {
    if (no < 0 || no >= ColumnCount()) RaiseFieldNumber(10377, no);
    return Columns[no].DataSize;
}

std::int32_t TZEMAO::GetColumnPrecision(std::int32_t no) const {
    if (no < 0 || no >= ColumnCount()) RaiseFieldNumber(10378, no);
    return Columns[no].Precision;
}

TZEMFieldLink TZEMAO::LinkToChild(TZEMAO& child, std::int32_t childColumnNo) {
    const TZEMFieldLink& source = child.Columns[childColumnNo];
    // Type, size and the hidden flag are copied as they stand now, and a later change to the
    // child's column is not followed. The display name and any expression stay behind: the new
    // column gets its value through SourceOperator and SourceColumnNo, so child must live until
    // FinishResultTable cuts the link.
    TZEMFieldLink column;
    column.Name = source.Name;
    column.DataType = source.DataType;
    column.DataSize = source.DataSize;
    column.Precision = source.Precision;
    column.BlobCompressionAlgorithm = source.BlobCompressionAlgorithm;
    column.BlobCompressionMode = source.BlobCompressionMode;
    column.BlobBlockSize = source.BlobBlockSize;
    column.Hidden = source.Hidden;
    column.SourceOperator = &child;
    column.SourceColumnNo = childColumnNo;
    return column;
}

void TZEMAO::ReserveColumns(std::size_t more) {
    // Reserving may move the whole vector, so a reference to a column taken before this call must
    // not be used after it.
    if (ColumnsReservedAllowed) Columns.reserve(Columns.size() + more);
}

void TZEMAO::AddChildColumn(std::int32_t childColumnNo, bool skipHidden) {
    const TZEMFieldLink& child = Left->Columns[childColumnNo];
    // Hidden columns are skipped only where the input's select list has been resolved; before
    // that, its hidden columns are linked in spite of skipHidden.
    if (skipHidden && Left->SelectListResolved && child.Hidden) return;
    TZEMFieldLink column = LinkToChild(*Left, childColumnNo);
    // Outside a resolved input, its columns go by the names it shows: an inner SELECT A AS X gives
    // a column named X here.
    if (Left->SelectListResolved && !child.DisplayName.empty()) column.Name = child.DisplayName;
    Columns.push_back(std::move(column));
}

// Every path sets the whole value: a NULL of no type where nothing is read, else the read
// value, written into the block the value holds where it fits (no block per row).
void TZEMAO::GetColumnValue(TZEMVariant& value, std::int32_t no, bool allowHidden) {
    if (no < 0 || no >= ColumnCount()) RaiseFieldNumber(10307, no);
    TZEMFieldLink& column = Columns[no];
    if (column.SourceDataSet == nullptr && column.SourceOperator == nullptr) {
        throw EZEMException::CreateFmt(10309, "Invalid field link: table name = %s, FieldNo = %d",
                                       TableName, no);
    }
    if (!allowHidden && column.Hidden) RaiseHidden(10310, no);
    if (column.IsExpression) {
        value.Assign(*column.Expression->GetValue(true), false);
        return;
    }
    if (column.SourceDataSet == nullptr) {
        if (column.Kept != nullptr) {
            value.Assign(*column.Kept, true);
            return;
        }
        // While LeftIsNull or RightIsNull is set, the columns of that side read as NULL, whatever
        // row the input stands on. A kept value is tried before this and is not affected.
        const bool filled = (LeftIsNull && column.SourceOperator == Left.get()) ||
                            (RightIsNull && column.SourceOperator == Right.get());
        if (filled) {
            value.Clear(0);
        } else {
            // allowHidden travels down with the read, so without it a hidden column in an operator
            // further down raises 10310 too.
            column.SourceOperator->GetColumnValue(value, column.SourceColumnNo, allowHidden);
        }
        return;
    }
    TZEMDataSet& dataSet = *column.SourceDataSet;
    // Bof and Eof together mean that the dataset has no rows, so the value is cleared instead of
    // reading a record that is not there.
    if (dataSet.Bof() && dataSet.Eof()) {
        value.Clear(0);
        return;
    }
    dataSet.GetFieldValue(value, column.SourceColumnNo, ReadsByPhysicalNo());
}

bool TZEMAO::ScannedField(std::int32_t no, TZEMTable*& table, std::int32_t& physicalNo) {
    // Succeeds only for a column that is a stored field of the scanned table, so that the caller
    // can go to the table itself. In the other cases the answer is false, and table and physicalNo
    // are not touched.
    if (!IsTableScan || Distinct || ResultTable == nullptr || no < 0 || no >= ColumnCount()) {
        return false;
    }
    const TZEMFieldLink& column = Columns[no];
    const TZEMLocalCursor* cursor = ResultTable->Cursor();
    if (column.IsExpression || column.Kept != nullptr ||
        column.SourceDataSet != ResultTable.get() || cursor == nullptr) {
        return false;
    }
    const bool byPhysicalNo = ReadsByPhysicalNo();
    const TZEMFieldDefs* defs =
        byPhysicalNo ? cursor->FieldDefs.get() : cursor->VisibleFieldDefs.get();
    if (defs == nullptr || column.SourceColumnNo < 0 || column.SourceColumnNo >= defs->GetCount()) {
        return false;
    }
    physicalNo = byPhysicalNo ? column.SourceColumnNo
                              : defs->GetFieldDef(column.SourceColumnNo)->PhysicalFieldNo;
    table = ResultTable.get();
    return true;
}

// ---- select list ----

void TZEMAO::ResolveSelectList(std::vector<TZEMSelectListItem>& items, std::int32_t highestIndex,
                               bool distinct) {
    // highestIndex is the index of the last item, so a negative one means an empty list: every
    // column is shown, as for "*", and the loop below does not run.
    if (highestIndex < 0) ResolveSelectListAgain("*", "", false, false, &VisibleColumns, true);
    for (std::int32_t i = 0; i <= highestIndex; ++i) {
        TZEMSelectListItem& item = items[i];
        if (item.IsExpression && item.Expression != nullptr) {
            const bool aggregate = item.Expression->HasAggregate();
            // Only a grouping operator takes an aggregate as a column. Elsewhere the item is
            // passed over with its expression still in place, so that a grouping can take it
            // later.
            if (aggregate && !IsGrouping) continue;
            TZEMFieldLink column;
            column.Expression = std::move(item.Expression);
            // Binding comes first, because the type, size and precision below are asked of the
            // expression once it is tied to the columns it reads.
            column.Expression->BindToOperators(this, nullptr, nullptr);
            column.Name = !item.Alias.empty() ? item.Alias : GenerateGuidName("Expr");
            column.DisplayName = column.Name;
            column.DataType = column.Expression->GetDataType();
            column.DataSize = column.Expression->GetDataSize();
            column.Precision = column.Expression->GetPrecision();
            column.SourceOperator = this;
            column.IsExpression = true;
            column.IsAggregate = aggregate;
            HasExpressionColumns = true;
            // ColumnCount() is the number this column gets from the push_back below, so this line
            // has to stay ahead of it.
            VisibleColumns.push_back(ColumnCount());
            // The expression now belongs to the column. The item is turned into a plain field
            // reference by the column's name, so that resolving the same item again finds this
            // column instead of an expression that is gone. A grouping leaves the item marked.
            if (!IsGrouping) {
                item.IsExpression = false;
                item.FieldName = column.Name;
                item.TableName.clear();
            }
            Columns.push_back(std::move(column));
            continue;
        }
        // Still marked as an expression but with none left: it was moved into a column before, as
        // a grouping leaves its items, so there is nothing to look up.
        if (item.IsExpression) continue;
        const std::string name = item.IsStar ? std::string("*") : item.FieldName;
        const std::size_t before = VisibleColumns.size();
        const std::int32_t found =
            ResolveSelectListAgain(name, item.TableName, false, false, &VisibleColumns, true);
        if (found == 0) throw EZEMException::CreateFmt(10305, "Cannot find field %s", name);
        if (name == "*") continue;
        // A name may match several columns, and the first match stands for the item. With 2
        // columns shown before and 3 matches, the list is cut from 5 entries back to 3.
        if (VisibleColumns.size() > before + 1) VisibleColumns.resize(before + 1);
        if (VisibleColumns.size() != before + 1) continue;
        // A column shown again (SELECT A AS X, A AS Y) is shown through a column that reads
        // it, under a name of its own, so that each item keeps its place and display name.
        const std::int32_t no = VisibleColumns.back();
        if (!IsTableScan && std::find(VisibleColumns.begin(), VisibleColumns.begin() + before,
                                      no) != VisibleColumns.begin() + before) {
            TZEMFieldLink again = LinkToChild(*this, no);
            again.Name = GenerateGuidName("Expr");
            VisibleColumns.back() = ColumnCount();
            Columns.push_back(std::move(again));
        }
        Columns[VisibleColumns.back()].DisplayName =
            !item.Alias.empty() ? item.Alias : item.FieldName;
    }
    // The shown names are read only by DISTINCT, which sorts on them.
    const bool namesRead = distinct || !ShownNamesOnlyForDistinctAllowed;
    std::vector<std::string> shown;
    for (const std::int32_t no : VisibleColumns) {
        TZEMFieldLink& column = Columns[no];
        if (column.DisplayName.empty()) column.DisplayName = column.Name;
        if (namesRead) shown.push_back(column.Name);
    }
    // Comes after the loop, when every column is in place, because SetDistinct turns names into
    // column numbers. The list holds the columns' own names, which SetDistinct looks up, and not
    // their display names.
    if (distinct) SetDistinct(Joined(shown));
    SelectListResolved = true;
}

// Finds the columns that fieldName, perhaps qualified by tableName, stands for, appends their
// numbers to result and returns the count; result may be null when only the count is wanted. The
// inputs are asked first and their answers are mapped to the columns here that link to them, so a
// qualifier is tested down at the scans. With reveal the search also clears hidden flags on its
// way, so it changes the tree.
std::int32_t TZEMAO::ResolveSelectListAgain(const std::string& fieldName,
                                            const std::string& tableName, bool onlyShown,
                                            bool keepHidden, std::vector<std::int32_t>* result,
                                            bool reveal) {
    if (IsTableScan && !tableName.empty() && !NamesTable(*this, tableName)) return 0;
    const bool unhide = reveal && !keepHidden;
    std::int32_t count = 0;
    auto take = [&](std::int32_t no) {
        if (unhide) RevealColumn(no);
        if (result != nullptr) result->push_back(no);
        ++count;
    };
    // A column found for revealing is revealed in the inputs below even where this operator
    // keeps it hidden (a condition reads it): an input carries only its shown columns into
    // its result table, and frees its own inputs then.
    if (fieldName != "*") {
        TZEMAO* children[] = {Left.get(), Right.get()};
        std::vector<std::int32_t> matches[2];
        for (int side = 0; side < 2; ++side) {
            if (children[side] == nullptr) continue;
            children[side]->ResolveSelectListAgain(fieldName, tableName, onlyShown, false,
                                                   &matches[side], reveal);
        }
        // A table read under an alias answers to its own name only where no other table
        // does: in FROM T1, T1 D the name T1 means the first.
        if (!matches[0].empty() && !matches[1].empty()) {
            const bool aliasOnly[2] = {children[0]->NamesOnlyAliasedTable(tableName),
                                       children[1]->NamesOnlyAliasedTable(tableName)};
            // A side is dropped only when it alone answers by the name of an aliased table. If
            // both sides do, both keep their matches, and ResolveSelectList takes the first.
            for (int side = 0; side < 2; ++side) {
                if (aliasOnly[side] && !aliasOnly[1 - side]) matches[side].clear();
            }
        }
        // Matches from the left input come before those from the right, whatever the order of the
        // columns here. That decides which one counts as the first.
        for (int side = 0; side < 2; ++side) {
            for (std::int32_t no = 0; no < ColumnCount() && !matches[side].empty(); ++no) {
                const TZEMFieldLink& column = Columns[no];
                if (column.SourceOperator != children[side] || column.IsExpression) continue;
                if (std::find(matches[side].begin(), matches[side].end(), column.SourceColumnNo) ==
                    matches[side].end()) {
                    continue;
                }
                if (onlyShown && column.Hidden) continue;
                take(no);
            }
        }
        // The inputs do not know the names given here, such as the alias of an expression column,
        // so this operator's own names are tried as well. With a result list, a column already in
        // it is not added again.
        const bool tableMatches = tableName.empty() || NamesTable(*this, tableName);
        std::int32_t no = 0;
        if (tableMatches && FindColumn(fieldName, no) && !(onlyShown && Columns[no].Hidden)) {
            const bool held =
                result != nullptr && std::find(result->begin(), result->end(), no) != result->end();
            if (!held && result != nullptr) take(no);
            if (result == nullptr) ++count;
        }
        return count;
    }
    // Reached only for "*", for which a grouping offers no columns.
    if (IsGrouping) return 0;
    if (result != nullptr && ColumnsReservedAllowed) {
        result->reserve(result->size() + Columns.size());
    }
    // An input's answer to "*" reads neither the hidden flags its revealing sets nor anything
    // else a question changes, so the first answer serves every column read from it.
    std::vector<std::pair<TZEMAO*, std::vector<std::int32_t>>> answers;
    auto answerOf = [&](TZEMAO& input) -> const std::vector<std::int32_t>& {
        if (StarAskedOncePerInputAllowed) {
            for (const auto& [asked, matches] : answers) {
                if (asked == &input) return matches;
            }
        } else {
            answers.clear();
        }
        // The reference handed back points into answers, which the next call may grow or clear.
        // The loop below is done with it before it asks again.
        std::vector<std::int32_t>& matches =
            answers.emplace_back(&input, std::vector<std::int32_t>()).second;
        input.ResolveSelectListAgain("*", tableName, onlyShown, false, &matches, reveal);
        return matches;
    };
    for (std::int32_t no = 0; no < ColumnCount(); ++no) {
        const TZEMFieldLink& column = Columns[no];
        // A scan gives all its columns, as its name was checked at the top. An expression belongs
        // to no table, so it is taken for "*" but not for "T.*". A column that reads another
        // column of this operator is in neither branch and stays out.
        if (IsTableScan || (column.IsExpression && tableName.empty())) {
            take(no);
        } else if (column.SourceOperator != nullptr && column.SourceOperator != this) {
            const std::vector<std::int32_t>& matches = answerOf(*column.SourceOperator);
            if (std::find(matches.begin(), matches.end(), column.SourceColumnNo) != matches.end())
                take(no);
        }
    }
    return count;
}

bool TZEMAO::NamesOnlyAliasedTable(const std::string& tableName) const {
    // hidden means here that a table's real name is covered by an alias, not that a column is
    // hidden. Over T1 D alone, asking for T1 sets hidden and not named, so the answer is true;
    // asking for D sets named, so it is false. An empty name is not looked up and gives false.
    bool hidden = false;
    bool named = false;
    // A lambda cannot refer to itself by name, so it is handed to itself as self in order to walk
    // down both inputs.
    const auto visit = [&](const auto& self, const TZEMAO& op) -> void {
        if (op.IsTableScan) {
            const bool aliased = !op.TableAlias.empty() && !SameText(op.TableAlias, op.TableName);
            if (aliased && SameText(tableName, op.TableName)) hidden = true;
            if (SameText(tableName, aliased ? op.TableAlias : op.TableName)) named = true;
        }
        for (const TZEMAO* child : {op.Left.get(), op.Right.get()}) {
            if (child != nullptr) self(self, *child);
        }
    };
    if (!tableName.empty()) visit(visit, *this);
    return hidden && !named;
}

void TZEMAO::RevealColumn(std::int32_t no) {
    TZEMFieldLink& column = Columns[no];
    column.Hidden = false;
    // A child materialises only its shown columns: the one read here must be among them.
    const bool fromChild = column.SourceDataSet == nullptr && column.SourceOperator != nullptr &&
                           column.SourceOperator != this && !column.IsExpression;
    // The walk goes down one input at a time and ends at a column that reads a dataset or is an
    // expression, so the column is shown in each operator on the way.
    if (fromChild) column.SourceOperator->RevealColumn(column.SourceColumnNo);
}

void TZEMAO::MakeColumnNamesUnique() {
    for (std::int32_t no = 0; no < ColumnCount(); ++no) {
        // The names start again from where the columns come from, which replaces a name a linked
        // column was given here before. A column with no name to find gets a generated one.
        std::string name = GetColumnFieldName(no, false);
        Columns[no].Name = name.empty() ? GenerateGuidName("Expr") : name;
    }
    // Hidden columns first, then every column from the second on; a clash appends "_1",
    // then the next digit to the text so far: A, A_1, A_12, A_123.
    auto clashes = [&](std::int32_t no) {
        // Only lower numbers are compared, so of two equal names the earlier stays and the later
        // changes.
        for (std::int32_t other = 0; other < no; ++other) {
            if (SameText(Columns[other].Name, Columns[no].Name)) return true;
        }
        return false;
    };
    auto extend = [&](std::int32_t no) {
        std::int32_t attempt = 0;
        while (clashes(no)) {
            ++attempt;
            Columns[no].Name += attempt == 1 ? "_1" : std::to_string(attempt);
        }
    };
    for (std::int32_t no = 0; no < ColumnCount(); ++no) {
        if (Columns[no].Hidden) extend(no);
    }
    // Column 0 has nothing before it to clash with. Names with lower numbers no longer change in
    // this pass, so at its end each name differs from all those before it.
    for (std::int32_t no = 1; no < ColumnCount(); ++no) extend(no);
}

void TZEMAO::SetDistinct(const std::string& fieldList) {
    // The list is kept in two forms: as text for the unique index that CreateResultTable defines,
    // and as column numbers for the comparison with the previous row in FillResultTable. The
    // numbers are positions in Columns at this moment, so the columns must be in place before the
    // call.
    const std::vector<std::string> names = UpperNameList(fieldList);
    if (!names.empty()) Distinct = true;
    DistinctFields = fieldList;
    DistinctColumns.clear();
    for (const std::string& name : names) {
        std::int32_t found = 0;
        for (std::int32_t no = 0; no < ColumnCount(); ++no) {
            if (SameText(Columns[no].Name, name)) {
                found = no;
                break;
            }
        }
        DistinctColumns.push_back(found);
    }
}

void TZEMAO::SetOrderBy(const std::string& fieldNames, const std::string& descFields,
                        const std::string& caseInsFields) {
    OrderByFields = UpperNameList(fieldNames);
    const std::vector<std::string> desc = UpperNameList(descFields);
    const std::vector<std::string> caseIns = UpperNameList(caseInsFields);
    OrderByDirections.clear();
    OrderByCases.clear();
    for (const std::string& name : OrderByFields) {
        // The three OrderBy vectors run in parallel, one entry for each field. Fields "A;B" with
        // descFields "B" give the directions ASC, DESC. Names in descFields or caseInsFields that
        // are not among the fields have no effect.
        OrderByDirections.push_back(Contains(desc, name) ? "DESC" : "ASC");
        OrderByCases.push_back(Contains(caseIns, name) ? "NO_CASE" : "CASE");
    }
    if (Distinct) SetDistinct(DistinctFields);
}

void TZEMAO::SetTopRowCount(std::int64_t firstRow, std::int64_t count) {
    // The order of calls counts: once Distinct or an ordering is set the window is ignored, while
    // a window set before SetOrderBy stays.
    if (Distinct || HasOrderBy()) return;
    TopRowCount = count;
    FirstRowNo = firstRow < 0 ? 1 : firstRow;
}

void TZEMAO::AddCondition(std::unique_ptr<TZEMExpression> expression) {
    if (Condition == nullptr) {
        Condition = std::move(expression);
    } else {
        // Only a reference is passed on, so the merged-in expression is still owned here and is
        // destroyed when this call returns.
        Condition->MergeWithAnd(*expression);
    }
}

// ---- tree locks ----

bool TZEMAO::LockTreeTables(bool) {
    if (IsTableScan) {
        TZEMTable& table = LockedTable();
        if (!Opened(table)) return false;
        // A session inside an explicit transaction takes no table lock to read.
        if (table.Database() != nullptr && table.Database()->InTransaction()) return true;
        TablesLocked = table.Cursor()->LockTable(1, 2, 10);
        return TablesLocked;
    }
    // Left is locked before right, and the first failure ends the walk with the locks taken so far
    // still held. TZEMTreeReadLock::Lock gives them back through UnlockTreeTables, which passes
    // over scans that hold none.
    if (Left != nullptr && !Left->LockTreeTables(false)) return false;
    return Right == nullptr || Right->LockTreeTables(false);
}

bool TZEMAO::HoldsTableLock() {
    if (!IsTableScan || !TablesLocked) return false;
    TZEMTable& table = *ResultTable;
    // A closed table leaves no cursor to ask and goes by the flag alone. For an open disk table
    // read exclusively the answer is false even though TablesLocked is set.
    return !Opened(table) || !table.Cursor()->ReadsExclusiveDiskTable();
}

bool TZEMAO::UnlockTreeTables(bool) {
    if (IsTableScan) {
        // No lock was taken here, be it for want of an attempt, after a failed one or inside a
        // transaction, and that counts as success.
        if (!TablesLocked) return true;
        TZEMTable& table = LockedTable();
        const bool released = !Opened(table) || table.Cursor()->UnlockTable(1);
        // If the release fails the flag stays set, so a later call tries again. A table that is no
        // longer open counts as released.
        TablesLocked = !released;
        return released;
    }
    if (Left != nullptr && !Left->UnlockTreeTables(false)) return false;
    return Right == nullptr || Right->UnlockTreeTables(false);
}

bool TZEMAO::OpenTreeTables(bool) {
    if (IsTableScan) {
        try {
            // A table opened as its cursor alone is open as far as locks go.
            if (!LockedTable().HandleOnly()) LockedTable().Open();
            return true;
        } catch (...) {
            // A failed open is undone and answered with false, which TZEMTreeReadLock::Lock turns
            // into error 20225.
            LockedTable().Close();
            return false;
        }
    }
    if (Left != nullptr && !Left->OpenTreeTables(false)) return false;
    return Right == nullptr || Right->OpenTreeTables(false);
}

void TZEMTreeReadLock::Lock(TZEMAO& root) {
    if (!root.OpenTreeTables(true)) throw EZEMException(20225, "Table is locked");
    for (std::int32_t attempt = 0; attempt < Tries; ++attempt) {
        if (root.LockTreeTables(true)) return;
        // After a failed attempt every lock already taken is given back before the wait, so no
        // partial set is held while another session may need one of those tables. A lock that
        // cannot be given back ends the attempts with 20226.
        if (!root.UnlockTreeTables(true)) throw EZEMException(20226, "Cannot unlock table");
        std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs));
    }
    throw EZEMException(20225, "Table is locked");
}

// ---- preparing and materialising ----

void TZEMAO::Prepare(bool isRoot, TZEMAO* bind1, TZEMLocalCursor* bind2) {
    // A set operation prepares its inputs when it is made and again with itself: an input
    // that has materialised its rows and freed its own inputs has nothing left to do.
    if (!IsTableScan && Materialised && Left == nullptr && Right == nullptr) return;
    IsRoot = isRoot;
    // Prepared before (a union prepares its inputs under their read locks, then the tree
    // prepares them again): the inputs are gone and the materialised result stands.
    if (inputsFreed_) return;
    // Bound while both inputs still stand, because the condition reads its columns through them. A
    // scan's condition is not bound here.
    if (!IsTableScan && Condition != nullptr) Condition->BindToOperators(this, bind1, bind2);
    if (Left != nullptr) Left->Prepare(false, bind1, bind2);
    if (Right != nullptr) Right->Prepare(false, bind1, bind2);
    InputsPrepared();
    // An operator that streams keeps its inputs and leaves Materialised unset, so its parent draws
    // rows through the Raw methods instead of from a table.
    if (StreamsToParent()) return;
    MaterialisePrepared();
}

void TZEMAO::MaterialisePrepared() {
    // With a TOP window and an order, the input is put in order before it is copied. The copy
    // stops after TopRowCount rows, so otherwise it would keep the first rows read instead of the
    // first in order.
    if (TopRowCount > 0 && HasOrderBy() && Left != nullptr) {
        ReadThroughIndex(*Left->ResultTable, OrderByFields, OrderByDirections, OrderByCases);
    }
    if (Left != nullptr || Right != nullptr) Materialise();
    // Adds the index only where the result has none yet: FinishResultTable may already have
    // selected one, and the call then changes nothing.
    if (HasOrderBy()) ApplyOrderByIndex(true);
}

void TZEMAO::Materialise() {
    if (Materialised) return;
    std::vector<std::string> names;
    std::vector<std::string> displayNames;
    // Read before the result table is made: its making changes nothing the choices read.
    std::vector<std::int32_t> scanColumns = DeferrableScanColumns();
    // Rows not deferred are read by whatever reads them best, the scan's dataset among them.
    if (scanColumns.empty() && Left != nullptr) Left->OpenDataSet();
    // Rows deferred, copied or posted through the result's cursor, and no order index to
    // switch the dataset to: nothing reads its dataset before the projection opens it.
    const bool throughCursor =
        !HasOrderBy() && (!scanColumns.empty() || !CursorCopyColumns().empty() ||
                          (!IsGrouping && RowsThroughCursorPossible()));
    // This only chooses how the table is opened. If the cursor paths decline after all,
    // FillResultTable opens the dataset itself before it posts rows.
    CreateResultTable(names, displayNames, !throughCursor || !SingleResultOpenAllowed);
    if (scanColumns.empty()) {
        FillResultTable();
    } else {
        TZEMLocalCursor& scan = *Left->ResultTable->Cursor();
        TZEMLocalCursor& result = *ResultTable->Cursor();
        deferred_ = std::make_shared<TZEMDeferredResult>(scan, result, std::move(scanColumns));
        // The result's cursor gets a plain pointer and does not own the object, so deferred_ keeps
        // it alive until the destructor has released it.
        result.DeferRows(deferred_.get());
        scan.WatchChanges(deferred_);
        // The result's first rows, read as it opens, come through the scan still open here.
        deferred_->LendScan(&scan);
    }
    // Taken back when the inputs go, or here if the finish fails first.
    struct TakeBack {
        std::shared_ptr<TZEMDeferredResult> deferred;
        ~TakeBack() {
            if (deferred != nullptr) deferred->LendScan(nullptr);
        }
    } takeBack{deferred_};
    FinishResultTable(names, displayNames);
}

std::vector<std::int32_t> TZEMAO::DeferrableScanColumns() const {
    // Deferral needs a result that is the scan's rows one for one and in the scan's order. A
    // condition, DISTINCT, a TOP window, an ordering or a NULL fill on either level breaks that,
    // and so does a second input or an operator that is not the root.
    if (!DeferredRowsAllowed || !IsRoot || Left == nullptr || Right != nullptr ||
        !Left->IsTableScan || Condition != nullptr || Left->Condition != nullptr || Distinct ||
        Left->Distinct || TopRowCount >= 0 || FirstRowNo >= 0 || HasOrderBy() ||
        Left->HasOrderBy() || LeftIsNull || !Left->ReadsByPhysicalNo()) {
        return {};
    }
    TZEMTable& scanned = *Left->ResultTable;
    TZEMLocalCursor* scan = Opened(scanned) ? scanned.Cursor() : nullptr;
    // The scan must also be open, show its rows without restriction and read an exclusive disk
    // table, and no index may be selected on the result yet. Otherwise the empty list sends
    // Materialise down the copying path.
    if (scan == nullptr || scan->IsRestricted() || scan->IndexID != -1 ||
        !scan->ReadsExclusiveDiskTable() || !ResultTable->GetIndexName().empty()) {
        return {};
    }
    return ScanColumns();
}

std::vector<std::int32_t> TZEMAO::ScanColumns() const {
    if (Left == nullptr || Right != nullptr || !Left->IsTableScan || LeftIsNull) return {};
    const TZEMTable* scanned = Left->ResultTable.get();
    std::vector<std::int32_t> columns;
    // Follows two links for each shown column, to the scan's column and from there to the table's
    // field, and collects the field numbers in result order. Columns A, hidden B and C over fields
    // 0, 1 and 2 give {0, 2}. One column that is not a plain field empties the list, and a result
    // with no shown column gives an empty list too, so both are copied the ordinary way.
    for (const TZEMFieldLink& column : Columns) {
        if (column.Hidden) continue;
        if (column.IsExpression || column.Kept != nullptr || column.SourceOperator != Left.get()) {
            return {};
        }
        const TZEMFieldLink& source = Left->Columns[column.SourceColumnNo];
        if (source.IsExpression || source.Kept != nullptr || source.SourceDataSet != scanned) {
            return {};
        }
        columns.push_back(source.SourceColumnNo);
    }
    return columns;
}

std::vector<std::int32_t> TZEMAO::CursorCopyColumns() {
    // Asked twice: by Materialise, to choose how the result is opened, and by FillThroughCursors,
    // to do the copy. An empty list means that the rows need more than a field-by-field copy.
    if (!ScanCopyThroughCursorsAllowed || !ReadsInputRows() || Condition != nullptr || Distinct ||
        TopRowCount >= 0 || FirstRowNo >= 0 || !Left->Materialised || RowTraceHook()) {
        return {};
    }
    // The datasets' reads and posts add nothing to their cursors' work: no events, data
    // links or calculated fields, and no filter event on the scan.
    const TZEMTable& scanned = *Left->ResultTable;
    // QuietDataSet has to be asked first, because its true answer also guarantees a cursor to look
    // at.
    if (!QuietDataSet(scanned) || scanned.Cursor()->FilterRecordEvent) return {};
    return ScanColumns();
}

bool TZEMAO::QuietDataSet(const TZEMTable& table) {
    // A cursor opened alone has no dataset state, fields or events to keep.
    const bool browsing = table.HandleOnly() || (table.GetActive() && table.State() == dsBrowse);
    return browsing && table.Cursor() != nullptr && !table.HasDataSources() &&
           table.CalcFieldsSize() == 0;
}

bool TZEMAO::FillThroughCursors() {
    const std::vector<std::int32_t> columns = CursorCopyColumns();
    TZEMTable& result = *ResultTable;
    // Declining happens before any row is touched, so FillResultTable can go on to the next way of
    // filling.
    if (columns.empty() || !QuietDataSet(result) || result.ReadOnly) return false;
    TZEMTable& scanned = *Left->ResultTable;
    TZEMLocalCursor& scan = *scanned.Cursor();
    scan.First();
    // No limit is needed, as CursorCopyColumns has ruled out a TOP window, and the callback for
    // each record has nothing to do here.
    const std::uint8_t ended =
        AppendScanRows(scan, Left->ReadsByPhysicalNo(), *result.Cursor(), columns,
                       std::numeric_limits<std::int64_t>::max(), [](const TZEMRecordID&) {});
    // As the dataset's read of a record that is not there.
    if (ended != grEOF && ended != grBOF) throw EZEMException(10026, "Cannot retrieve record");
    return true;
}

bool TZEMAO::RowsThroughCursorPossible() const {
    const bool allowed = IsGrouping ? GroupRowsThroughCursorAllowed
                                    : InputRowsThroughCursorAllowed && ReadsInputRows();
    if (!allowed || Distinct || TopRowCount >= 0 || FirstRowNo >= 0 || RowTraceHook()) {
        return false;
    }
    // Materialise asks before the result table exists, so the check uses the types its fields are
    // going to get. FillRowsThroughCursor checks the real field definitions again.
    return std::none_of(Columns.begin(), Columns.end(), [](const TZEMFieldLink& column) {
        return !column.Hidden && IsBlobAdvancedType(PlainAdvancedType(column.DataType));
    });
}

bool TZEMAO::FillRowsThroughCursor() {
    if (!RowsThroughCursorPossible() || !QuietDataSet(*ResultTable) || ResultTable->ReadOnly) {
        return false;
    }
    TZEMLocalCursor& result = *ResultTable->Cursor();
    // The dataset writes a BLOB value through a stream of its own.
    const TZEMFieldDefs& fields = *result.FieldDefs;
    for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
        if (fields.GetFieldDef(i)->IsBlob()) return false;
    }
    TZEMCursorAppend append(result);
    for (First(); !Eof(); Next()) {
        // Tested before NewRecord, so a row that fails the condition starts no record.
        if (Condition != nullptr && !Condition->GetBooleanValue()) continue;
        append.NewRecord();
        // Result fields are numbered without the hidden columns, in the order CreateResultTable
        // added them: A, hidden B, C go to fields 0 and 1.
        std::int32_t fieldNo = 0;
        for (std::int32_t no = 0; no < ColumnCount(); ++no) {
            if (!Columns[no].Hidden) CopyColumnToCursor(no, fieldNo++, result);
        }
        append.Post();
    }
    return true;
}

std::string TZEMAO::MakeOrderIndex(bool define) {
    const std::string name = GenerateGuidName("TEMPORARY_INDEX_");
    std::vector<std::string> desc;
    std::vector<std::string> caseIns;
    for (std::size_t i = 0; i < OrderByFields.size(); ++i) {
        if (OrderByDirections[i] == "DESC") desc.push_back(OrderByFields[i]);
        if (OrderByCases[i] == "NO_CASE") caseIns.push_back(OrderByFields[i]);
    }
    // With define the index goes into the definitions before CreateTable, so it exists while rows
    // are added. Without it the index is built on a table that already holds its rows. Either way
    // the caller selects it by the returned name.
    if (define) {
        TIndexDef& index = ResultTable->IndexDefs().Add(name, Joined(OrderByFields), 0);
        index.DescFields = Joined(desc);
        index.CaseInsFields = Joined(caseIns);
    } else {
        ResultTable->AddIndex(name, Joined(OrderByFields), 0, Joined(desc), Joined(caseIns));
    }
    return name;
}

void TZEMAO::CreateResultTable(std::vector<std::string>& names,
                               std::vector<std::string>& displayNames, bool openDataSet) {
    TZEMTable& table = *ResultTable;
    table.FieldDefs().Clear();
    table.IndexDefs().Clear();
    table.AdvFieldDefs().Clear();
    table.AdvIndexDefs.Clear();
    if (ResultNamesReservedAllowed) {
        const std::size_t count = VisibleColumns.empty() ? Columns.size() : VisibleColumns.size();
        names.reserve(count);
        displayNames.reserve(count);
    }
    if (!VisibleColumns.empty()) {
        // The names follow the select list, while the fields below follow Columns; the projection
        // set in FinishResultTable later brings the two together. SELECT B, A over the columns A,
        // B gives the names B, A and the fields A, B.
        for (const std::int32_t no : VisibleColumns) {
            if (Columns[no].Hidden) RaiseHidden(10312, no);
            if (Columns[no].DisplayName.empty()) continue;
            names.push_back(Columns[no].Name);
            displayNames.push_back(Columns[no].DisplayName);
        }
    } else {
        for (const TZEMFieldLink& column : Columns) {
            if (column.Hidden) continue;
            names.push_back(column.Name);
            // An empty display name keeps both vectors the same length, entry for entry.
            displayNames.emplace_back();
        }
    }
    table.AdvFieldDefs().Reserve(ColumnCount());
    for (const TZEMFieldLink& column : Columns) {
        if (column.Hidden) continue;
        TZEMAdvFieldDef& field = *table.AdvFieldDefs().Add();
        field.Name = column.Name;
        field.DataType = PlainAdvancedType(column.DataType);
        field.Size = column.DataSize;
        field.BlobCompressionAlgorithm = column.BlobCompressionAlgorithm;
        field.BlobCompressionMode = column.BlobCompressionMode;
        if (column.BlobBlockSize > 0) field.BlobBlockSize = column.BlobBlockSize;
    }
    if (table.AdvFieldDefs().GetCount() == 0) {
        // No column of this input is read above (SELECT T3.C FROM T1, T2, T3 over the join
        // of T1 and T2), yet its rows count: they stay as rows of a field left NULL.
        TZEMAdvFieldDef& field = *table.AdvFieldDefs().Add();
        field.Name = GenerateGuidName("ROW");
        field.DataType = aftInteger;
        names.push_back(field.Name);
        displayNames.emplace_back();
    }
    if (TopRowCount >= 0 && HasOrderBy()) table.SetIndexName(MakeOrderIndex(true));
    table.SetTemporary(true);
    table.DisableTempFiles = DisableTempFiles;
    std::string name;
    do {
        name = GenerateGuidName("TEMPORARY_TABLE_");
        table.SetTableName(name);
    } while (table.GetExists());
    if (Distinct) {
        // The unique index lets CheckConstraints in FillResultTable find a duplicate anywhere in
        // the result, not just in the row before.
        table.IndexDefs().Add(GenerateGuidName("TEMPORARY_INDEX_"), DistinctFields, ixUnique);
    }
    table.CreateTable();
    if (openDataSet) {
        table.Open();
    } else {
        table.OpenHandle();
    }
}

void TZEMAO::FillResultTable() {
    // The first path that accepts fills the whole table. Each declines before it has written a
    // row, so the loop below starts from an empty result.
    if (FillThroughCursors() || FillRowsThroughCursor()) return;
    TZEMTable& table = *ResultTable;
    // Rows posted through the dataset: a result table opened only as a cursor opens now.
    if (!table.GetActive()) table.Open();
    std::vector<TZEMVariant> previous(Distinct ? DistinctColumns.size() : 0);
    TZEMVariant current;
    const TZEMRowTraceHook& trace = RowTraceHook();
    std::int64_t row = 0;
    // The TOP window's first row counts only rows that pass the condition.
    std::int64_t passed = 0;
    // One input row: false when the result is full.
    auto fillRow = [&] {
        // Looked at before the row itself, so a count of 0 ends the fill before the first row is
        // stored.
        if (TopRowCount >= 0 && table.RecordCount() >= TopRowCount) return false;
        if (Condition != nullptr && !Condition->GetBooleanValue()) return true;
        // With FirstRowNo 3 and TopRowCount 2, the first two rows that pass are skipped, the third
        // and fourth are stored, and the next call finds the result full.
        if (FirstRowNo >= 0 && ++passed < FirstRowNo) return true;
        if (Distinct) {
            bool same = true;
            // The loop goes on after a difference, so that previous holds the whole of the last
            // row for the next comparison.
            for (std::size_t i = 0; i < DistinctColumns.size(); ++i) {
                GetColumnValue(current, DistinctColumns[i], true);
                if (current.Compare(previous[i], false, false, false) != 0) same = false;
                previous[i].Assign(current, true);
            }
            // A shortcut for a repeat of the row just before, which spares the insert and the
            // index check. previous starts out empty and could look equal to a first row of NULLs,
            // hence the demand for a stored row.
            if (same && table.RecordCount() > 0) return true;
        }
        table.Insert();
        std::int32_t fieldNo = 0;
        for (std::int32_t no = 0; no < ColumnCount(); ++no) {
            if (!Columns[no].Hidden) CopyColumnToResult(no, fieldNo++);
        }
        if (!Distinct) {
            table.Post();
            return true;
        }
        TZEMLocalCursor& cursor = *table.Cursor();
        std::uint8_t* const previousRecord = cursor.CurrentRecord;
        // CheckConstraints works on the cursor's current record, so the cursor is pointed at the
        // dataset's edit buffer for the check and put back after it. A row that is not unique is
        // cancelled instead of posted.
        cursor.CurrentRecord = reinterpret_cast<std::uint8_t*>(table.GetActiveRecBuf());
        const bool unique = cursor.CheckConstraints(true);
        cursor.CurrentRecord = previousRecord;
        if (unique) {
            table.Post();
        } else {
            table.Cancel();
        }
        return true;
    };
    for (First(); !Eof();) {
        // The clock is read only for a trace: a read per row costs as much as copying it.
        const auto started =
            trace ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
        ++row;
        if (!fillRow()) break;
        Next();
        if (trace) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count();
            // Rows that take less than a millisecond are not reported. The time covers the row's
            // copy and the step to the next row.
            if (elapsed != 0) trace(row, elapsed);
        }
    }
    // A negative count means no window. FinishResultTable then treats an ordered result like any
    // other and makes its order index on the filled table.
    if (TopRowCount >= 0) TopRowCount = -1;
}

TZEMAO::CopiedField TZEMAO::CopiedFieldOf(std::int32_t no) {
    // Follow the link down to a dataset, unless an outer join's fill covers it.
    TZEMAO* op = this;
    std::int32_t columnNo = no;
    // Each round goes one operator down and takes along the column number valid there. The walk
    // ends at a dataset's field, or with an empty answer for an expression, a kept value, a NULL
    // fill or a dataset without rows; the callers then get the value another way.
    while (op != nullptr && !op->Columns[columnNo].IsExpression) {
        const TZEMFieldLink& link = op->Columns[columnNo];
        if (link.Kept != nullptr) break;
        if (link.SourceDataSet != nullptr) {
            if (link.SourceDataSet->Bof() && link.SourceDataSet->Eof()) break;
            // The numbering is asked of the operator whose column reads the dataset, not of the
            // one the walk began at.
            return {link.SourceDataSet, link.SourceColumnNo, op->ReadsByPhysicalNo()};
        }
        if ((op->LeftIsNull && link.SourceOperator == op->Left.get()) ||
            (op->RightIsNull && link.SourceOperator == op->Right.get()) ||
            link.SourceOperator == op) {
            break;
        }
        columnNo = link.SourceColumnNo;
        op = link.SourceOperator;
    }
    return {};
}

void TZEMAO::CopyColumnToResult(std::int32_t no, std::int32_t fieldNo) {
    const CopiedField source = CopiedFieldOf(no);
    if (source.DataSet != nullptr) {
        source.DataSet->CopyFieldTo(source.FieldNo, source.ByPhysicalNo, ResultTable.get(),
                                    fieldNo);
        return;
    }
    // There is no stored field to copy from, so the value is worked out into scratch_, which both
    // copy methods share. Hidden columns are allowed, because a shown column may read one below.
    GetColumnValue(scratch_, no, true);
    ResultTable->SetFieldValue(scratch_, fieldNo, false);
    scratch_.Clear(0);
}

const TZEMVariant* TZEMAO::HeldValueOf(std::int32_t no) {
    const TZEMFieldLink& column = Columns[no];
    // A column without a source gives null, so the caller goes on to GetColumnValue, which raises
    // the error for it.
    if (column.SourceDataSet == nullptr && column.SourceOperator == nullptr) return nullptr;
    // This evaluates the expression, so a caller that gets the pointer must not read the column
    // again for the same row: a ROWNUM would count twice.
    if (column.IsExpression) return column.Expression->GetValue(true);
    return column.SourceDataSet == nullptr ? column.Kept : nullptr;
}

void TZEMAO::CopyColumnToCursor(std::int32_t no, std::int32_t fieldNo, TZEMLocalCursor& result) {
    const CopiedField source = CopiedFieldOf(no);
    if (source.DataSet != nullptr) {
        source.DataSet->CopyFieldToCursor(source.FieldNo, source.ByPhysicalNo, result, fieldNo);
        return;
    }
    // Set from where it is held: the copy the read would make sets the same bytes.
    if (const TZEMVariant* held = HeldValuesSetAllowed ? HeldValueOf(no) : nullptr) {
        result.SetFieldValue(*held, fieldNo, false);
        return;
    }
    GetColumnValue(scratch_, no, true);
    result.SetFieldValue(scratch_, fieldNo, false);
    scratch_.Clear(0);
}

void TZEMAO::MapOrderByNames() {
    for (const TZEMFieldLink& column : Columns) {
        if (column.DisplayName.empty()) continue;
        // A display name that is also some column's own name is left alone, so ORDER BY X then
        // means the column X. Otherwise SELECT A AS X ... ORDER BY X has its entry X replaced by
        // A, the name the field has in the table.
        const bool alsoName = std::any_of(Columns.begin(), Columns.end(), [&](const auto& c) {
            return SameText(c.Name, column.DisplayName);
        });
        if (alsoName) continue;
        for (std::string& entry : OrderByFields) {
            if (SameText(entry, column.DisplayName)) entry = column.Name;
        }
    }
}

void TZEMAO::FinishResultTable(const std::vector<std::string>& names,
                               const std::vector<std::string>& displayNames) {
    if (HasOrderBy() && TopRowCount < 0 && !Distinct) {
        // The index is made over stored field names, so display names are translated first.
        MapOrderByNames();
        ResultTable->SetIndexName(MakeOrderIndex(false));
    }
    if (!ProjectCursorOnly(names, displayNames)) ResultTable->SetProjection(names, displayNames);
    auto repoint = [&](TZEMFieldLink& column, std::int32_t fieldNo) {
        column.SourceDataSet = ResultTable.get();
        column.SourceColumnNo = fieldNo;
        // The value is stored in the result's field by now, so the expression is dropped and the
        // column reads like any other field.
        column.Expression.reset();
        column.IsExpression = false;
        column.SourceOperator = nullptr;
        column.IsAggregate = false;
    };
    if (!VisibleColumns.empty() && IsRoot) {
        // The root's columns are numbered by their place in the projection: with VisibleColumns
        // {2, 0}, column 2 reads field 0 and column 0 reads field 1. The other branch numbers the
        // shown columns in table order. ReadsByPhysicalNo tells the two apart, so they must change
        // together.
        for (std::size_t i = 0; i < VisibleColumns.size(); ++i) {
            if (Columns[VisibleColumns[i]].Hidden) RaiseHidden(10314, VisibleColumns[i]);
            repoint(Columns[VisibleColumns[i]], static_cast<std::int32_t>(i));
        }
    } else {
        std::int32_t fieldNo = 0;
        for (TZEMFieldLink& column : Columns) {
            if (!column.Hidden) repoint(column, fieldNo++);
        }
    }
    // Columns left out of the result lose their link to the children that go now: reading
    // one raises 10309 instead of reaching a freed operator.
    for (TZEMFieldLink& column : Columns) {
        if (column.SourceDataSet == nullptr && column.SourceOperator != this) {
            column.SourceOperator = nullptr;
        }
    }
    // Set before the inputs go, so that from here on rows come from the result table. inputsFreed_
    // then stops a second Prepare from building the result again.
    Materialised = true;
    FreeChildren();
    inputsFreed_ = true;
}

bool TZEMAO::ProjectCursorOnly(const std::vector<std::string>& names,
                               const std::vector<std::string>& displayNames) {
    // Applies only to a root whose table was opened as a cursor alone and whose rows are to be
    // read through that cursor. A false answer has changed nothing and leaves the projection to
    // the dataset.
    if (!CursorOnlyResultAllowed || !IsRoot || !ResultReadThroughCursor ||
        !ResultTable->HandleOnly()) {
        return false;
    }
    TZEMLocalCursor& cursor = *ResultTable->Cursor();
    cursor.SetProjection(names, displayNames);
    cursor.ProjectionSet = true;
    // A deferred result copies its first row through the scan still lent to it, as it does
    // for the dataset.
    ReadFirstAsDataSetOpens(cursor);
    return true;
}

void TZEMAO::CheckCursorRead(std::uint8_t read) {
    // The end or the beginning of the table is an ordinary answer, as an empty result gives it;
    // another code means that the record could not be read.
    if (read != grOK && read != grEOF && read != grBOF) {
        throw EZEMException(10026, "Cannot retrieve record");
    }
}

void TZEMAO::ReadFirstAsDataSetOpens(TZEMLocalCursor& cursor) {
    const TZEMOwnRecord record(cursor);
    // Reading the first row now makes a failed read show up while the result is being finished,
    // not when its reader asks for a row.
    cursor.First();
    CheckCursorRead(cursor.GetRecord(grmNext));
}

void TZEMAO::FreeChildren() {
    // The scan's cursor goes with Left, so the deferred result has to let go of it first.
    if (deferred_ != nullptr) deferred_->LendScan(nullptr);
    Left.reset();
    Right.reset();
}

void TZEMAO::ApplyOrderByIndex(bool freeLists) {
    if (ResultTable == nullptr) throw EZEMException(10308, "Nil pointer occured");
    // An index already selected stays, and the order lists are then kept even where freeLists is
    // set.
    if (!HasOrderBy() || !ResultTable->GetIndexName().empty()) return;
    ReadThroughIndex(*ResultTable, OrderByFields, OrderByDirections, OrderByCases);
    if (freeLists) {
        OrderByFields.clear();
        OrderByDirections.clear();
        OrderByCases.clear();
    }
}

}  // namespace orlo::engine
