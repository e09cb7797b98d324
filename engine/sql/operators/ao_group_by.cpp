// TZEMAOGroupBy: GROUP BY resolution, the checks of a grouped select list, and the stream
// aggregation over the sorted child in one pass of its cursor; without GROUP BY fields one
// group of the whole input, whose COUNT(*) columns may take the child's record count.
#include "engine/sql/operators/ao_group_by.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "engine/components/framework/names.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/value_comparison.h"
#include "engine/sql/expressions/answers_alike_again.h"
#include "engine/sql/expressions/expr_node_aggregated.h"
#include "engine/sql/expressions/expr_node_cast.h"
#include "engine/sql/expressions/expr_node_field.h"
#include "engine/sql/operators/ao_join.h"
#include "engine/sql/operators/ao_table_expr.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {

TZEMAOGroupBy::TZEMAOGroupBy(std::unique_ptr<TZEMAO> child, std::int32_t highestIndex,
                             const std::vector<TZEMSelectListItem>& items,
                             const TZEMFields* groupFields)
    : TZEMAO(std::move(child), nullptr, "", "") {
    IsGrouping = true;
    Materialised = false;
    NoGroupFields = groupFields == nullptr || groupFields->Count() == 0;
    // Every child column, hidden until grouped or shown, under the child's own name.
    ReserveColumns(static_cast<std::size_t>(Left->ColumnCount()));
    for (std::int32_t no = 0; no < Left->ColumnCount(); ++no) {
        AddChildColumn(no, false);
        Columns.back().Name = Left->Columns[no].Name;
        Columns.back().Hidden = true;
    }
    if (NoGroupFields) return;
    const std::int32_t lastItem =
        std::min(highestIndex, static_cast<std::int32_t>(items.size()) - 1);
    for (std::int32_t i = 0; i < groupFields->Count(); ++i) {
        const TZEMSelectListItem& entry = groupFields->Items[i];
        std::vector<std::int32_t> found;
        ResolveSelectListAgain(entry.FieldName, entry.TableName, false, false, &found, true);
        bool aliasFound = false;
        for (std::int32_t j = 0; found.empty() && !aliasFound && j <= lastItem; ++j) {
            const TZEMSelectListItem& item = items[j];
            if (item.Alias.empty() || !SameText(item.Alias, entry.FieldName)) continue;
            aliasFound = true;
            // An expression has no field of its own: its alias names no group.
            if (!item.IsExpression && !item.IsStar) {
                ResolveSelectListAgain(item.FieldName, item.TableName, false, false, &found, true);
            }
        }
        if (found.empty()) {
            throw EZEMException::CreateFmt(
                20245,
                "Invalid field for 'GROUP BY.' Table name = '%s', FieldName = '%s', i = %d, "
                "FieldExists = %d",
                entry.TableName, entry.FieldName, i, static_cast<std::int32_t>(aliasFound));
        }
        // A column named twice groups once (and orders the child once).
        bool added = false;
        for (const std::int32_t no : found) {
            if (std::find(GroupColumns.begin(), GroupColumns.end(), no) != GroupColumns.end())
                continue;
            GroupColumns.push_back(no);
            added = true;
        }
        if (added) {
            GroupFieldList +=
                (GroupFieldList.empty() ? "" : ";") + Columns[GroupColumns.back()].Name;
        }
    }
    Left->SetOrderBy(GroupFieldList, "", "");
}

void TZEMAOGroupBy::ResolveSelectList(std::vector<TZEMSelectListItem>& items,
                                      std::int32_t highestIndex, bool distinct) {
    // DISTINCT drops repeated rows of the groups' shown columns as the groups are copied.
    TZEMAO::ResolveSelectList(items, highestIndex, distinct);
    if (highestIndex < 0) return;
    for (const std::int32_t no : VisibleColumns) {
        const TZEMFieldLink& column = Columns[no];
        if (column.Expression == nullptr || column.Expression->UsesOnlyTable(GroupFieldList))
            continue;
        throw EZEMException::CreateFmt(
            20269,
            "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. "
            "Possibly expression is not aggregate, but it uses fields not included into group "
            "fields",
            column.Name, column.DisplayName);
    }
    for (std::int32_t i = 0; i <= highestIndex; ++i) {
        const TZEMSelectListItem& item = items[i];
        if (item.IsExpression || item.IsStar) continue;
        std::vector<std::int32_t> found;
        ResolveSelectListAgain(item.FieldName, item.TableName, false, true, &found, false);
        for (const std::int32_t no : found) {
            if (std::find(GroupColumns.begin(), GroupColumns.end(), no) != GroupColumns.end())
                continue;
            throw EZEMException::CreateFmt(
                10342,
                "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', "
                "FieldNo = %d, Found field name = '%s'",
                item.TableName, item.FieldName, no, Columns[no].Name);
        }
    }
}

void TZEMAOGroupBy::FreeChildren() {
    aggregates_.clear();
    recordReads_.Clear();
    nodes_.clear();
    byKey_.clear();
    groups_.clear();
    for (TZEMFieldLink& column : Columns) column.Kept = nullptr;
    outerRowGroups_ = nullptr;
    FreeJoinGroups();
    scanRecord_.reset();
    TZEMAO::FreeChildren();
}

namespace {

// Types whose value, read and set again, stores what a copy of the field's bytes stores.
bool CopiesAsValue(std::uint8_t type) {
    return type == aftString || (type >= aftShortInt && type <= aftAutoIncCardinal) ||
           type == aftSingle || type == aftFloat || type == aftLogical ||
           (type >= aftDate && type <= aftTimeStamp);
}

// An aggregate's argument type that SUM and AVG add without failing: integers (a LARGEINT
// sum wraps) and FLOAT.
bool AddsWithoutFailing(std::uint8_t type) {
    return (type >= aftShortInt && type <= aftAutoIncCardinal) || type == aftFloat;
}

// CAST(field AS DATE) of a date or time field: a value of one type, never an error.
bool IsDateOfField(TZEMExpression& expression) {
    const auto* cast = dynamic_cast<const TZEMExprNodeCast*>(expression.Root.get());
    return cast != nullptr && cast->TargetType == aftDate && cast->ChildCount() == 1 &&
           cast->Child(0)->Kind == TZEMExprNodeKind::Field &&
           cast->Child(0)->GetDataType() >= aftDate &&
           cast->Child(0)->GetDataType() <= aftTimeStamp;
}

}  // namespace

bool TZEMAOGroupBy::MayGatherJoinGroups() const {
    for (const TZEMFieldLink& column : Columns) {
        if (!column.IsAggregate || column.Expression == nullptr) continue;
        const auto* node =
            dynamic_cast<const TZEMExprNodeAggregated*>(column.Expression->Root.get());
        if (node == nullptr || node->Distinct) return false;
        for (std::int32_t i = 0; i < node->ChildCount(); ++i) {
            // An argument that reads its row and nothing else gives the same value or error
            // when it is read again.
            if (!AnswersAlikeAgain(*node->Child(i), [](const TZEMExprNode&) { return true; })) {
                return false;
            }
        }
    }
    return true;
}

bool TZEMAOGroupBy::ReadsOnlyGroupKeys() const {
    if (NoGroupFields || Condition != nullptr || Distinct || TopRowCount >= 0 || FirstRowNo >= 0) {
        return false;
    }
    for (std::int32_t no = 0; no < ColumnCount(); ++no) {
        const TZEMFieldLink& column = Columns[no];
        if (column.Hidden) continue;
        if (column.IsExpression) {
            // An aggregate reads its rows while they are accumulated, a constant none: neither
            // reads the group's row.
            const TZEMExprNode* root =
                column.Expression != nullptr ? column.Expression->Root.get() : nullptr;
            if (root == nullptr || (root->Kind != TZEMExprNodeKind::Constant &&
                                    dynamic_cast<const TZEMExprNodeAggregated*>(root) == nullptr)) {
                return false;
            }
            continue;
        }
        if (std::find(GroupColumns.begin(), GroupColumns.end(), no) == GroupColumns.end() ||
            !CopiesAsValue(column.DataType)) {
            return false;
        }
    }
    return true;
}

void TZEMAOGroupBy::Prepare(bool isRoot, TZEMAO* bind1, TZEMLocalCursor* bind2) {
    auto* join = dynamic_cast<TZEMAOJoin*>(Left.get());
    if (join != nullptr && ReadsOnlyGroupKeys()) {
        join->GroupedBy.clear();
        for (const std::int32_t no : GroupColumns) {
            join->GroupedBy.push_back(Columns[no].SourceColumnNo);
        }
        join->GroupsInAnyOrder = MayGatherJoinGroups();
    }
    // An input bound to an outer row is read again for the next one.
    if (Left != nullptr && bind1 == nullptr && bind2 == nullptr) {
        inPlace_ = GroupsInPlace();
        if (inPlace_) {
            TZEMAO& projection = *Left;
            static_cast<TZEMAOTableExpr&>(projection).ReadByGrouping = true;
            auto* input = dynamic_cast<TZEMAOJoin*>(projection.Left.get());
            if (input != nullptr && ReadsOnlyCopiedColumns(projection)) input->ReadAsItGoes = true;
        }
    }
    TZEMAO::Prepare(isRoot, bind1, bind2);
}

bool TZEMAOGroupBy::GroupsInPlace() {
    if (!GroupsInPlaceAllowed || !ReadsOnlyGroupKeys()) return false;
    auto* projection = dynamic_cast<TZEMAOTableExpr*>(Left.get());
    if (projection == nullptr || projection->Condition != nullptr || projection->Distinct ||
        projection->TopRowCount >= 0 || projection->FirstRowNo >= 0 ||
        projection->Left == nullptr || projection->Right != nullptr || projection->Left->Distinct ||
        projection->Left->HoldsTableLock()) {
        return false;
    }
    std::vector<bool> grouped(static_cast<std::size_t>(projection->ColumnCount()), false);
    for (const std::int32_t no : GroupColumns) {
        const TZEMFieldLink& column = Columns[no];
        if (column.IsExpression || column.SourceOperator != projection) return false;
        const TZEMFieldLink& source = projection->Columns[column.SourceColumnNo];
        if (source.Hidden || !(source.IsExpression || source.DataType == aftDate)) return false;
        grouped[static_cast<std::size_t>(column.SourceColumnNo)] = true;
    }
    // The columns the sorted copy would hold read the same through the projection.
    for (std::int32_t no = 0; no < projection->ColumnCount(); ++no) {
        TZEMFieldLink& column = projection->Columns[no];
        if (column.Hidden) continue;
        const bool valid = column.IsExpression
                               ? grouped[static_cast<std::size_t>(no)] && column.Expression &&
                                     IsDateOfField(*column.Expression)
                               : CopiesAsValue(column.DataType);
        if (!valid) return false;
    }
    nodes_.clear();
    for (const TZEMFieldLink& column : Columns) {
        if (!column.IsAggregate || column.Expression == nullptr) continue;
        auto* node = dynamic_cast<TZEMExprNodeAggregated*>(column.Expression->Root.get());
        if (node == nullptr || node->Distinct) return false;
        if (node->Operator != eoAggCountAll && !ReadsShownProjectionColumn(*node)) return false;
        const bool adds = node->Operator == eoAggSum || node->Operator == eoAggAvg;
        if (adds && !AddsWithoutFailing(node->Child(0)->GetDataType())) return false;
        nodes_.push_back(node);
    }
    return true;
}

bool TZEMAOGroupBy::ReadsOnlyCopiedColumns(TZEMAO& projection) const {
    TZEMAO& input = *projection.Left;
    auto copied = [&](const TZEMFieldLink& column) {
        return !column.IsExpression && column.SourceOperator == &input &&
               !input.Columns[column.SourceColumnNo].Hidden;
    };
    for (const TZEMFieldLink& column : projection.Columns) {
        if (column.Hidden) continue;
        if (!column.IsExpression) {
            if (!copied(column)) return false;
            continue;
        }
        // A group key: CAST of a field, read through the projection's column or the input's.
        const auto& field =
            static_cast<const TZEMExprNodeField&>(*column.Expression->Root->Child(0));
        if (field.Buffer != nullptr || field.FieldNo < 0) return false;
        if (field.Op == &projection) {
            if (field.FieldNo >= projection.ColumnCount() ||
                !copied(projection.Columns[field.FieldNo])) {
                return false;
            }
        } else if (field.Op != &input || field.FieldNo >= input.ColumnCount() ||
                   input.Columns[field.FieldNo].Hidden) {
            return false;
        }
    }
    return true;
}

bool TZEMAOGroupBy::ReadsShownProjectionColumn(const TZEMExprNodeAggregated& node) const {
    if (node.ChildCount() != 1 || node.Child(0)->Kind != TZEMExprNodeKind::Field) return false;
    const auto& field = static_cast<const TZEMExprNodeField&>(*node.Child(0));
    if (field.Buffer != nullptr || field.Op != this || field.FieldNo < 0 ||
        field.FieldNo >= ColumnCount()) {
        return false;
    }
    const TZEMFieldLink& column = Columns[field.FieldNo];
    return !column.IsExpression && column.SourceOperator == Left.get() &&
           !Left->Columns[column.SourceColumnNo].Hidden;
}

// ---- reading ----

std::int32_t TZEMAOGroupBy::ChildFieldNo(std::int32_t columnNo) const {
    const TZEMFieldLink& link = Left->Columns[Columns[columnNo].SourceColumnNo];
    if (link.SourceDataSet != Left->ResultTable.get()) {
        throw EZEMException::CreateFmt(10340, "Cannot compare values for fields: %s, %s. Error: %s",
                                       Columns[columnNo].Name, link.Name,
                                       std::string("the column is not in the input's table"));
    }
    return link.SourceColumnNo;
}

void TZEMAOGroupBy::CollectAggregates() {
    aggregates_.clear();
    for (TZEMFieldLink& column : Columns) {
        if (column.IsAggregate && column.Expression != nullptr)
            aggregates_.push_back(column.Expression.get());
    }
    if (Condition != nullptr && Condition->HasAggregate()) aggregates_.push_back(Condition.get());
}

void TZEMAOGroupBy::ResetAggregates() {
    for (TZEMExpression* aggregate : aggregates_) aggregate->ResetAggregate();
}

void TZEMAOGroupBy::AccumulateRow() {
    const TZEMScanRecordReads::Row row(recordReads_);
    for (TZEMExpression* aggregate : aggregates_) aggregate->AccumulateAggregate();
}

void TZEMAOGroupBy::FirstRaw() {
    AtEnd = false;
    FirstCall = true;
    CollectAggregates();
    scanPass_ = MayReadScanCursor();
    // The aggregates read a group column of the row from the record, not from a kept key.
    if (scanPass_) {
        for (const std::int32_t no : GroupColumns) Columns[no].Kept = nullptr;
    }
    recordReads_.Collect(*this, aggregates_);
    scanPass_ = scanPass_ && recordReads_.ReadsEveryField();
    if (inPlace_) {
        GatherGroups();
        nextGroup_ = byKey_.begin();
        NextRaw();
        return;
    }
    auto* join = dynamic_cast<TZEMAOJoin*>(Left.get());
    if (!NoGroupFields && join != nullptr && join->StreamsToParent() &&
        !join->StreamsInGroupOrder() && GatherJoinGroups()) {
        AtEnd = joinGroupOrder_.empty();
        NextRaw();
        return;
    }
    // The step back from a group's first row to the one before stays in the window (a
    // streamed child keeps its group's key values instead).
    if (!NoGroupFields && !Left->StreamsToParent() && !scanPass_) {
        Left->ResultTable->KeepPriorRecord();
    }
    if (scanPass_) {
        StartScanPass();
    } else {
        Left->First();
    }
    if (!NoGroupFields) {
        streamed_ = scanPass_ || Left->StreamsToParent();
        outerRowGroups_ = nullptr;
        childFields_.clear();
        childColumns_.clear();
        for (const std::int32_t no : GroupColumns) {
            if (scanPass_) {
                TZEMTable* table = nullptr;
                std::int32_t physicalNo = 0;
                Left->ScannedField(Columns[no].SourceColumnNo, table, physicalNo);
                childColumns_.push_back(physicalNo);
            } else if (streamed_) {
                childColumns_.push_back(Columns[no].SourceColumnNo);
            } else {
                childFields_.push_back(ChildFieldNo(no));
            }
        }
        groupKey_ = std::vector<TZEMVariant>(GroupColumns.size());
        keySlots_.clear();
        if (scanPass_ && KeySlotBytesAllowed) {
            const TZEMFieldDefs& fields = *Left->ResultTable->Cursor()->FieldDefs;
            for (const std::int32_t physicalNo : childColumns_) {
                const TZEMFieldDef& field = *fields.GetFieldDef(physicalNo);
                if (!IsIntegerBaseType(field.BaseType)) {
                    keySlots_.clear();
                    break;
                }
                keySlots_.push_back({physicalNo, field.MemoryOffset, field.MemorySize});
            }
        }
        AtEnd = InputEnded();
        if (streamed_) {
            outerRowGroups_ =
                OuterRowGroupsAllowed && join != nullptr && join->StreamsInGroupOrder() ? join
                                                                                        : nullptr;
            for (std::vector<TZEMVariant>& row : rows_) {
                row = std::vector<TZEMVariant>(GroupColumns.size());
            }
            // The first group's first row, read as a group's first row always is before
            // NextStreamedGroup.
            if (!AtEnd) ReadStreamedRow();
        }
    }
    NextRaw();
}

void TZEMAOGroupBy::NextRaw() {
    if (AtEnd) return;
    if (NoGroupFields) {
        NextWholeInput();
        return;
    }
    if (inPlace_) {
        if (nextGroup_ == byKey_.end()) {
            ResetAggregates();
            AtEnd = true;
            return;
        }
        LoadAggregates(*nextGroup_->second);
        KeepGroupOf(*nextGroup_->second);
        ++nextGroup_;
        return;
    }
    if (joinGathered_) {
        if (!std::exchange(FirstCall, false)) ++nextJoinGroup_;
        if (nextJoinGroup_ >= joinGroupOrder_.size()) {
            ResetAggregates();
            AtEnd = true;
            return;
        }
        EmitJoinGroup(joinGroupOrder_[nextJoinGroup_]);
        return;
    }
    if (!std::exchange(FirstCall, false)) {
        // The child stands on the last row of the group before: the next group starts after.
        // A streamed child stands on the next group's first row already.
        if (!streamed_) Left->Next();
        if (InputEnded()) {
            ResetAggregates();
            AtEnd = true;
            return;
        }
    }
    ResetAggregates();
    if (streamed_) {
        NextStreamedGroup();
    } else {
        NextGroup();
    }
}

void TZEMAOGroupBy::KeepGroupKey() {
    TZEMTable& child = *Left->ResultTable;
    for (std::size_t i = 0; i < childFields_.size(); ++i) {
        child.GetFieldValue(childValue_, childFields_[i], true);
        groupKey_[i].Assign(childValue_, true);
    }
}

void TZEMAOGroupBy::RaiseKeyCompare(std::size_t i, const EZEMException& error) const {
    const std::string& name = Columns[GroupColumns[i]].Name;
    throw EZEMException::CreateFmt(10340, "Cannot compare values for fields: %s, %s. Error: %s",
                                   name, name, std::string(error.what()));
}

bool TZEMAOGroupBy::RowInGroup() {
    TZEMTable& child = *Left->ResultTable;
    for (std::size_t i = 0; i < childFields_.size(); ++i) {
        std::uint8_t result = cmpEqual;
        try {
            child.GetFieldValue(childValue_, childFields_[i], true);
            result = groupKey_[i].Compare(childValue_, false, false, false);
        } catch (const EZEMException& error) {
            RaiseKeyCompare(i, error);
        }
        if (result != cmpEqual) return false;
    }
    return true;
}

void TZEMAOGroupBy::ReadStreamedRow() {
    if (outerRowGroups_ != nullptr) outerRowNo_ = outerRowGroups_->OuterRowNo();
    std::vector<TZEMVariant>& row = rows_[1 - kept_];
    for (std::size_t i = 0; i < childColumns_.size(); ++i) {
        if (scanPass_) {
            Left->ResultTable->Cursor()->GetFieldValue(row[i], childColumns_[i], true);
        } else {
            Left->GetColumnValue(row[i], childColumns_[i], true);
        }
    }
}

bool TZEMAOGroupBy::StreamedRowInGroup() {
    const std::vector<TZEMVariant>& row = rows_[1 - kept_];
    for (std::size_t i = 0; i < childColumns_.size(); ++i) {
        std::uint8_t result = cmpEqual;
        try {
            result = groupKey_[i].Compare(row[i], false, false, false);
        } catch (const EZEMException& error) {
            RaiseKeyCompare(i, error);
        }
        if (result != cmpEqual) return false;
    }
    return true;
}

void TZEMAOGroupBy::KeepRow(std::size_t buffer) {
    kept_ = buffer;
    for (std::size_t i = 0; i < GroupColumns.size(); ++i) {
        Columns[GroupColumns[i]].Kept = &rows_[buffer][i];
    }
}

void TZEMAOGroupBy::NextStreamedGroup() {
    // The child stands on the group's first row, whose values are in the spare buffer.
    for (std::size_t i = 0; i < groupKey_.size(); ++i) {
        groupKey_[i].Assign(rows_[1 - kept_][i], true);
    }
    // The group columns read the row's own values while it is accumulated, and the last
    // row's once the child has gone past it.
    KeepRow(1 - kept_);
    if (!keySlots_.empty()) KeepKeySlots();
    for (;;) {
        AccumulateRow();
        if (!NextInputRow()) return;
        // A row of the same outer row has the kept row's values; a row whose key slots hold
        // the group's first row's bytes has its values.
        if (outerRowGroups_ != nullptr && outerRowGroups_->OuterRowNo() == outerRowNo_) continue;
        if (!keySlots_.empty() && SlotsInGroup()) continue;
        ReadStreamedRow();
        if (!StreamedRowInGroup()) return;
        KeepRow(1 - kept_);
    }
}

bool TZEMAOGroupBy::MayReadScanCursor() {
    if (!ScanCursorPassAllowed || !ReadsOnlyGroupKeys() || Left == nullptr || !Left->IsTableScan ||
        !Left->Materialised || Left->StreamsToParent() || Left->ResultTable == nullptr ||
        !Left->ResultTable->GetActive() || !QuietDataSet(*Left->ResultTable)) {
        return false;
    }
    // Another process cannot change the table between the reads, nor would read locks be
    // taken for them.
    const TZEMLocalCursor& cursor = *Left->ResultTable->Cursor();
    if (!cursor.ReadsExclusiveDiskTable() || cursor.FilterExpression != nullptr ||
        cursor.FilterRecordEvent) {
        return false;
    }
    // The dataset reads a record ahead of the grouping: a condition that never fails would
    // have raised nothing on a record the grouping's reader stops before.
    if (cursor.QueryFilter != nullptr &&
        (cursor.QueryFilter != Left->Condition.get() || Left->Condition->Root == nullptr ||
         !ConditionNeverFails(*Left->Condition->Root))) {
        return false;
    }
    for (const std::int32_t no : GroupColumns) {
        TZEMTable* table = nullptr;
        std::int32_t physicalNo = 0;
        // The dataset reads a BLOB field through a stream, any other as the cursor does.
        if (!Left->ScannedField(Columns[no].SourceColumnNo, table, physicalNo) ||
            IsBlobBaseType(cursor.FieldDefs->GetFieldDef(physicalNo)->BaseType)) {
            return false;
        }
    }
    return true;
}

void TZEMAOGroupBy::StartScanPass() {
    TZEMLocalCursor& cursor = *Left->ResultTable->Cursor();
    // The buffer the dataset left the cursor on is put back when the record is let go.
    scanRecord_.reset();
    scanRecord_ = std::make_unique<TZEMOwnRecord>(cursor);
    recordReads_.ReadCursorRecord(scanRecord_->Buffer());
    cursor.First();
    scanEnded_ = false;
    NextInputRow();
}

bool TZEMAOGroupBy::NextInputRow() {
    if (!scanPass_) {
        Left->Next();
        return !Left->Eof();
    }
    TZEMLocalCursor& cursor = *Left->ResultTable->Cursor();
    cursor.CurrentRecord = scanRecord_->Buffer();
    const std::uint8_t read = cursor.GetRecord(grmNext);
    CheckCursorRead(read);
    if (read == grOK) return true;
    scanEnded_ = true;
    return false;
}

void TZEMAOGroupBy::KeepKeySlots() {
    const std::uint8_t* record = scanRecord_->Buffer();
    groupSlots_.clear();
    for (const KeySlot& slot : keySlots_) {
        groupSlots_.push_back(TZEMLocalCursor::IsFieldNull(record, slot.PhysicalNo) ? 1 : 0);
        groupSlots_.insert(groupSlots_.end(), record + slot.Offset,
                           record + slot.Offset + slot.Size);
    }
}

bool TZEMAOGroupBy::SlotsInGroup() const {
    const std::uint8_t* record = scanRecord_->Buffer();
    const std::uint8_t* kept = groupSlots_.data();
    for (const KeySlot& slot : keySlots_) {
        const bool null = *kept++ != 0;
        if (TZEMLocalCursor::IsFieldNull(record, slot.PhysicalNo) != null) return false;
        if (!null &&
            std::memcmp(kept, record + slot.Offset, static_cast<std::size_t>(slot.Size)) != 0) {
            return false;
        }
        kept += slot.Size;
    }
    return true;
}

void TZEMAOGroupBy::NextGroup() {
    KeepGroupKey();
    for (;;) {
        AccumulateRow();
        Left->Next();
        // Past the last row the child still stands on it.
        if (Left->Eof()) return;
        if (!RowInGroup()) break;
    }
    Left->ResultTable->Prior();
}

bool TZEMAOGroupBy::KeyLess::operator()(const std::vector<TZEMVariant>* a,
                                        const std::vector<TZEMVariant>* b) const {
    for (std::size_t i = 0; i < a->size(); ++i) {
        const std::uint8_t result = (*a)[i].Compare((*b)[i], false, false, false);
        if (result != cmpEqual) return result == cmpLess;
    }
    return false;
}

void TZEMAOGroupBy::SaveAggregates(Group& group) {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        TZEMExprNodeAggregated::State& state = group.States[i];
        state.Count = nodes_[i]->Count;
        state.Value.Assign(nodes_[i]->Value, true);
        state.Sum.Assign(nodes_[i]->Sum, true);
    }
}

void TZEMAOGroupBy::LoadAggregates(const Group& group) {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const TZEMExprNodeAggregated::State& state = group.States[i];
        nodes_[i]->Count = state.Count;
        nodes_[i]->Value.Assign(state.Value, true);
        nodes_[i]->Sum.Assign(state.Sum, true);
    }
}

void TZEMAOGroupBy::KeepGroupOf(Group& group) {
    for (std::size_t i = 0; i < GroupColumns.size(); ++i) {
        Columns[GroupColumns[i]].Kept = &group.Key[i];
    }
}

void TZEMAOGroupBy::GatherGroups() {
    auto* join = dynamic_cast<TZEMAOJoin*>(Left->Left.get());
    if (join == nullptr || !join->StreamsInnerGroups()) {
        GatherGroupsOnce();
        return;
    }
    try {
        GatherGroupsOnce();
    } catch (const std::exception&) {
        // The join's inner grouping makes its copy as it would have before the join read
        // anything, and the join is read again: its copy's error comes at its copy's point.
        for (const std::int32_t no : GroupColumns) Columns[no].Kept = nullptr;
        groups_.clear();
        byKey_.clear();
        ResetAggregates();
        join->CopyInnerAfterAll();
        GatherGroupsOnce();
    }
}

void TZEMAOGroupBy::GatherGroupsOnce() {
    groups_.clear();
    byKey_.clear();
    std::vector<TZEMVariant> key(GroupColumns.size());
    Group* current = nullptr;
    for (Left->First(); !Left->Eof(); Left->Next()) {
        for (std::size_t i = 0; i < GroupColumns.size(); ++i) {
            Left->GetColumnValue(key[i], Columns[GroupColumns[i]].SourceColumnNo, true);
        }
        // Rows of one key mostly come together: the group changes only at a new key.
        if (current == nullptr || KeyLess()(&current->Key, &key) ||
            KeyLess()(&key, &current->Key)) {
            if (current != nullptr) SaveAggregates(*current);
            const auto found = byKey_.find(&key);
            if (found != byKey_.end()) {
                current = found->second;
                LoadAggregates(*current);
            } else {
                current = &groups_.emplace_back(key.size(), nodes_.size());
                for (std::size_t i = 0; i < key.size(); ++i) current->Key[i].Assign(key[i], true);
                byKey_.emplace(&current->Key, current);
                ResetAggregates();
            }
            // The aggregates read the group columns through the group's key.
            KeepGroupOf(*current);
        }
        AccumulateRow();
    }
    if (current != nullptr) SaveAggregates(*current);
}

// ---- groups gathered from a join ----

void TZEMAOGroupBy::FreeJoinGroups() {
    joinGathered_ = false;
    joinKeys_.clear();
    joinKeyGroups_.clear();
    joinKeysByBytes_.clear();
    joinGroupsByKey_.clear();
    joinGroups_.clear();
    joinGroupOrder_.clear();
    nextJoinGroup_ = 0;
}

bool TZEMAOGroupBy::GatherJoinGroups() {
    FreeJoinGroups();
    nodes_.clear();
    for (TZEMExpression* aggregate : aggregates_) {
        nodes_.push_back(static_cast<TZEMExprNodeAggregated*>(aggregate->Root.get()));
    }
    childColumns_.clear();
    for (const std::int32_t no : GroupColumns) childColumns_.push_back(Columns[no].SourceColumnNo);
    joinRowKey_ = std::vector<TZEMVariant>(GroupColumns.size());
    // The aggregates read the streamed row's columns from the records its scans stand on.
    recordReads_.Collect(*this, aggregates_, true);
    try {
        for (Left->First(); !Left->Eof(); Left->Next()) GatherJoinRow();
    } catch (const std::exception&) {
        // The copy reads the join again from its start and raises what it raises; the
        // aggregates read its columns, not the scans' records.
        recordReads_.Clear();
        FreeJoinGroups();
        ResetAggregates();
        static_cast<TZEMAOJoin&>(*Left).MaterialiseAfterAll();
        return false;
    }
    for (const auto& entry : joinGroupsByKey_) joinGroupOrder_.push_back(entry.second);
    joinGathered_ = true;
    return true;
}

void TZEMAOGroupBy::GatherJoinRow() {
    // The key's bytes find a key seen before without a comparison; equal bytes are equal
    // values.
    joinRowBytes_.clear();
    for (std::size_t i = 0; i < childColumns_.size(); ++i) {
        TZEMVariant& value = joinRowKey_[i];
        Left->GetColumnValue(value, childColumns_[i], true);
        const bool null = value.IsNull();
        joinRowBytes_.push_back(static_cast<char>(null ? 1 : 0));
        joinRowBytes_.push_back(static_cast<char>(value.DataType()));
        if (null) continue;
        const std::int32_t size = value.DataSize();
        joinRowBytes_.append(reinterpret_cast<const char*>(&size), sizeof size);
        joinRowBytes_.append(static_cast<const char*>(value.Data()),
                             static_cast<std::size_t>(size));
    }
    auto [found, added] = joinKeysByBytes_.try_emplace(joinRowBytes_, joinKeys_.size());
    if (added) {
        std::vector<TZEMVariant>& key = joinKeys_.emplace_back(joinRowKey_.size());
        for (std::size_t i = 0; i < key.size(); ++i) key[i].Assign(joinRowKey_[i], true);
        auto [group, newGroup] = joinGroupsByKey_.try_emplace(&key, joinGroups_.size());
        if (newGroup) joinGroups_.emplace_back(nodes_.size());
        joinKeyGroups_.push_back(group->second);
    }
    JoinGroup& group = joinGroups_[joinKeyGroups_[found->second]];
    group.LastKey = found->second;
    const TZEMScanRecordReads::Row row(recordReads_);
    for (std::size_t k = 0; k < nodes_.size(); ++k) {
        TZEMExprNodeAggregated& node = *nodes_[k];
        node.SwapState(group.States[k]);
        // Swapped back also when the row raises: the group keeps what it has.
        struct SwapBack {
            TZEMExprNodeAggregated& node;
            TZEMExprNodeAggregated::State& state;
            ~SwapBack() { node.SwapState(state); }
        } swapBack{node, group.States[k]};
        if (!group.Started) node.ResetAggregate();
        node.AccumulateAggregate();
    }
    group.Started = true;
}

void TZEMAOGroupBy::EmitJoinGroup(std::size_t group) {
    JoinGroup& gathered = joinGroups_[group];
    for (std::size_t k = 0; k < nodes_.size(); ++k) nodes_[k]->SwapState(gathered.States[k]);
    const std::vector<TZEMVariant>& key = joinKeys_[gathered.LastKey];
    for (std::size_t i = 0; i < GroupColumns.size(); ++i) Columns[GroupColumns[i]].Kept = &key[i];
}

bool TZEMAOGroupBy::CountsWithoutReading() {
    if (Condition != nullptr && Condition->HasAggregate()) return false;
    bool counts = false;
    for (TZEMFieldLink& column : Columns) {
        if (!column.IsAggregate || column.Expression == nullptr) continue;
        if (!column.Expression->IsAggregate()) return false;
        counts = true;
    }
    return counts;
}

void TZEMAOGroupBy::NextWholeInput() {
    if (!FirstCall) {
        AtEnd = true;
        return;
    }
    FirstCall = false;
    if (CountsWithoutReading()) {
        const std::int64_t count = Left->RecordCount();
        for (TZEMExpression* aggregate : aggregates_) aggregate->FinishAggregate(count);
        return;
    }
    ResetAggregates();
    for (; !Left->Eof(); Left->Next()) AccumulateRow();
    Left->First();
}

}  // namespace orlo::engine
