// TZEMAOJoin: the join's columns and key pairs, and the merge that reads its rows. The
// outer input is the left one (the right one for RIGHT); for every outer row the inner
// input skips rows with lower keys, replays the run of rows with an equal key (every row
// when there is no key) and returns the pairs that pass the condition; a FULL join also
// returns the inner rows that no outer row matched, each once. An inner key that is an
// integer field of an inner table scan is compared in its slot of the record the scan's
// dataset stands on, as the dataset's read would give it.
#include "engine/sql/operators/ao_join.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/components/definition_conversions.h"
#include "engine/components/framework/index_def.h"
#include "engine/components/framework/names.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/value_comparison.h"
#include "engine/sql/expressions/expr_node.h"
#include "engine/sql/expressions/expr_node_aggregated.h"
#include "engine/sql/operators/ao_group_by.h"
#include "engine/storage/metadata/field_def.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {
namespace {

std::string KeyNames(const TZEMAO& child, const std::vector<std::int32_t>& keys,
                     const std::vector<TZEMFieldLink>& columns) {
    std::string names;
    for (const std::int32_t key : keys) {
        names += (names.empty() ? "" : ";") + child.GetColumnName(columns[key].SourceColumnNo);
    }
    return names;
}

}  // namespace

TZEMAOJoin::TZEMAOJoin(std::unique_ptr<TZEMAO> left, std::unique_ptr<TZEMAO> right,
                       std::uint8_t joinKind, bool natural, const TZEMFields* leftFields,
                       const TZEMFields* rightFields, std::unique_ptr<TZEMExpression> condition)
    : TZEMAO(std::move(left), std::move(right), "", ""),
      JoinKind(joinKind),
      JoinCondition(std::move(condition)) {
    Materialised = false;
    const std::int32_t leftCount = leftFields != nullptr ? leftFields->Count() : 0;
    const std::int32_t rightCount = rightFields != nullptr ? rightFields->Count() : 0;
    if (JoinKind == jkInner && !natural && JoinCondition == nullptr && leftCount == 0 &&
        rightCount == 0) {
        JoinKind = jkCross;
    }
    IsInnerJoin = JoinKind == jkInner;
    IsCrossJoin = JoinKind == jkCross;
    IsOuterJoin = JoinKind == jkLeft || JoinKind == jkRight || JoinKind == jkFull;
    if (!IsCrossJoin && !natural && leftCount != rightCount) {
        throw EZEMException::CreateFmt(10330, "Error - different list lengths. L1 = %d, L2 = %d",
                                       leftCount, rightCount);
    }
    for (TZEMAO* child : {Left.get(), Right.get()}) {
        for (std::int32_t no = 0; no < child->ColumnCount(); ++no) {
            Columns.push_back(LinkToChild(*child, no));
        }
    }
    ResolveKeys(natural, leftFields, rightFields);
    Keyed = !LeftKeys.empty();
    outerKey_ = std::vector<TZEMVariant>(LeftKeys.size());
    runKey_ = std::vector<TZEMVariant>(LeftKeys.size());
    SortInputsOnKeys();
    MakeColumnNamesUnique();
}

void TZEMAOJoin::ResolveKeys(bool natural, const TZEMFields* leftFields,
                             const TZEMFields* rightFields) {
    if (natural) {
        const std::int32_t leftColumns = Left->ColumnCount();
        for (std::int32_t right = leftColumns; right < ColumnCount(); ++right) {
            for (std::int32_t left = 0; left < leftColumns; ++left) {
                if (!SameText(Columns[left].Name, Columns[right].Name)) continue;
                RevealColumn(left);
                RevealColumn(right);
                AddKeyPair(left, right);
                break;
            }
        }
        return;
    }
    if (IsCrossJoin) return;
    std::vector<std::int32_t> resolved[2];
    const TZEMFields* lists[2] = {leftFields, rightFields};
    for (int list = 0; list < 2; ++list) {
        if (lists[list] == nullptr) continue;
        for (std::int32_t i = 0; i < lists[list]->Count(); ++i) {
            const TZEMSelectListItem& item = lists[list]->Items[i];
            std::vector<std::int32_t> found;
            ResolveSelectListAgain(item.FieldName, item.TableName, false, false, &found, true);
            if (found.size() != 1) {
                throw EZEMException::CreateFmt(
                    list == 0 ? 10331 : 10332,
                    "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = "
                    "%d, FieldExists = %d",
                    item.TableName, item.FieldName, i, static_cast<std::int32_t>(found.size()));
            }
            resolved[list].push_back(found.front());
        }
    }
    if (resolved[0].size() != resolved[1].size()) {
        throw EZEMException::CreateFmt(10332, "Error - different list lengths. L1 = %d, L2 = %d",
                                       static_cast<std::int32_t>(resolved[0].size()),
                                       static_cast<std::int32_t>(resolved[1].size()));
    }
    for (std::size_t i = 0; i < resolved[0].size(); ++i) AddKeyPair(resolved[0][i], resolved[1][i]);
}

void TZEMAOJoin::AddKeyPair(std::int32_t first, std::int32_t second) {
    if (Columns[first].SourceOperator == Columns[second].SourceOperator) {
        throw EZEMException::CreateFmt(10334,
                                       "Both join fields are from the same table. Field1 = '%s', "
                                       "Field2 = '%s', No1 = %d, No2 = %d.",
                                       Columns[first].Name, Columns[second].Name, first, second);
    }
    if (Columns[first].SourceOperator == Right.get()) std::swap(first, second);
    LeftKeys.push_back(first);
    RightKeys.push_back(second);
}

void TZEMAOJoin::SortInputsOnKeys() {
    if (!Keyed) return;
    Left->ReadOnceInOrder = true;
    Right->ReadOnceInOrder = true;
    Left->SetOrderBy(KeyNames(*Left, LeftKeys, Columns), "", "");
    Right->SetOrderBy(KeyNames(*Right, RightKeys, Columns), "", "");
}

void TZEMAOJoin::ReorderColumns(const std::vector<std::int32_t>& order) {
    std::vector<TZEMFieldLink> columns;
    std::vector<std::int32_t> placeOf(Columns.size());
    columns.reserve(order.size());
    for (const std::int32_t no : order) {
        placeOf[no] = static_cast<std::int32_t>(columns.size());
        columns.push_back(std::move(Columns[no]));
    }
    Columns = std::move(columns);
    for (std::vector<std::int32_t>* keys : {&LeftKeys, &RightKeys}) {
        for (std::int32_t& key : *keys) key = placeOf[key];
    }
    MakeColumnNamesUnique();
}

// ---- preparing ----

void TZEMAOJoin::Prepare(bool isRoot, TZEMAO* bind1, TZEMLocalCursor* bind2) {
    // A set operation prepares its inputs when it is made and again with itself: a join
    // that has materialised its rows has freed its inputs and has nothing left to do.
    if (Materialised) return;
    if (JoinCondition != nullptr) JoinCondition->BindToOperators(this, bind1, bind2);
    innerStreams_ = InnerGroupsMayStream();
    Right->ReadByJoin = innerStreams_;
    TZEMAO::Prepare(isRoot, bind1, bind2);
}

namespace {

// Whether an index column of the key length given in decimal holds every text of a field of
// that many characters whole. Of a shorter key only a prefix is compared first, and two texts
// whose prefixes differ may still be equal whole (a character the collation ignores, cut off
// on one side), so the index would hold both.
bool WholeInKey(const std::string& length, std::int32_t size) {
    std::int32_t value = 0;
    return ParseKeyLength(length, value) && value >= size;
}

// 1 for integer types, 2 for date and time types, 0 for the rest.
int KeyFamily(std::uint8_t type) {
    if (type >= aftShortInt && type <= aftAutoIncCardinal) return 1;
    if (type >= aftDate && type <= aftTimeStamp) return 2;
    return 0;
}

// Key families whose outer rows a grouping may read in the outer's order: integers and
// dates as above, and texts of the code page (3). The outer is read in a case-sensitive
// ascending order of its key (a NOCASE index never serves one on a text column), by the
// collation the copy's temporary index would sort by, and a unique index under either case
// rule leaves no two keys equal in it: so no tie is left to record order and the outer's
// order is the copy's. Two texts compare without failing.
int GroupedKeyFamily(std::uint8_t type) {
    return type == aftString ? 3 : KeyFamily(type);
}

// An integer or FLOAT value: sums, products and comparisons of them never fail.
bool NumericType(std::uint8_t type) {
    return KeyFamily(type) == 1 || type == aftFloat;
}

// Fields and constants of numeric types, added and multiplied: a value that never fails.
bool NeverFails(TZEMExprNode& node) {
    switch (node.Kind) {
        case TZEMExprNodeKind::Field:
        case TZEMExprNodeKind::Constant:
            return NumericType(node.GetDataType());
        case TZEMExprNodeKind::Arithmetic:
            if (node.Operator != eoSum && node.Operator != eoMultiply) return false;
            break;
        default:
            return false;
    }
    for (std::int32_t i = 0; i < node.ChildCount(); ++i) {
        if (!NeverFails(*node.Child(i))) return false;
    }
    return true;
}

// Fields and constants of one key family (NULL constants of any): their comparison never
// fails.
bool ComparedAlike(TZEMExprNode& a, TZEMExprNode& b) {
    int family = -1;
    for (TZEMExprNode* side : {&a, &b}) {
        if (side->Kind != TZEMExprNodeKind::Field && side->Kind != TZEMExprNodeKind::Constant) {
            return false;
        }
        if (side->Kind == TZEMExprNodeKind::Constant && side->GetValue()->IsNull()) continue;
        const int sideFamily = GroupedKeyFamily(side->GetDataType());
        if (sideFamily == 0 || (family != -1 && family != sideFamily)) return false;
        family = sideFamily;
    }
    return true;
}

}  // namespace

const TZEMAOJoin* JoinOf(const TZEMAO& op) {
    if (!TZEMAOJoin::AskedAsJoinAllowed) return dynamic_cast<const TZEMAOJoin*>(&op);
    return op.AsJoin();
}

bool ConditionNeverFails(TZEMExprNode& node) {
    if (node.Kind == TZEMExprNodeKind::Boolean &&
        (node.Operator == eoAnd || node.Operator == eoOr || node.Operator == eoNot)) {
        for (std::int32_t i = 0; i < node.ChildCount(); ++i) {
            if (!ConditionNeverFails(*node.Child(i))) return false;
        }
        return true;
    }
    if (node.Kind != TZEMExprNodeKind::Comparison || node.Operator < eoEqual ||
        node.Operator > eoLessOrEqual || node.ChildCount() != 2) {
        return false;
    }
    return (NeverFails(*node.Child(0)) && NeverFails(*node.Child(1))) ||
           ComparedAlike(*node.Child(0), *node.Child(1));
}

bool TZEMAOJoin::MayReadInPart(TZEMAO& input) {
    if (!input.IsTableScan || !input.Materialised || input.Distinct ||
        input.ResultTable == nullptr || !input.ResultTable->GetActive()) {
        return false;
    }
    const TZEMLocalCursor& cursor = *input.ResultTable->Cursor();
    if (cursor.FilterExpression != nullptr || cursor.FilterRecordEvent ||
        cursor.RangeStartKey != nullptr || cursor.RangeEndKey != nullptr ||
        cursor.IndexFieldCount > 0) {
        return false;
    }
    // The scan's condition is the cursor's query filter.
    if (cursor.QueryFilter == nullptr) return true;
    return input.Condition != nullptr && cursor.QueryFilter == input.Condition.get() &&
           input.Condition->Root != nullptr && ConditionNeverFails(*input.Condition->Root);
}

bool TZEMAOJoin::RightIsSmaller() {
    if (!LimitedCountsAllowed || !MayReadInPart(*Right)) {
        return Right->RecordCount() < Left->RecordCount();
    }
    // The right input is counted only up to the left's count: whether it has fewer rows is
    // all the choice needs. Its condition never fails, so the records it leaves unread
    // would have raised nothing, and the left's count raises what it raised before.
    const std::int64_t left = Left->RecordCount();
    return Right->ResultTable->Cursor()->CountRecordsUpTo(left) < left;
}

void TZEMAOJoin::InputsPrepared() {
    // The copies are made here, right after the inner input's Prepare would have made them.
    if (innerStreams_ && !InnerGroupsStream()) CopyInner();
    ChooseSides();
}

void TZEMAOJoin::ChooseSides() {
    // The smaller input goes on the left (outer) side; the columns keep their sources. With
    // unique keys on both sides the pairs come in key order either way: a streamed inner
    // grouping, whose size is not known before it is read, stays inner. Where either side
    // gives the same pairs in the same order, neither is counted and the left one leads.
    if (!innerStreams_ && (JoinKind == jkInner || JoinKind == jkFull) && !EitherSideLeadsAlike() &&
        RightIsSmaller()) {
        std::swap(Left, Right);
        std::swap(LeftKeys, RightKeys);
    }
    inGroupOrder_ = StreamedJoinsAllowed && !GroupedBy.empty() && RowsComeGrouped();
    streams_ = inGroupOrder_ || (StreamedJoinsAllowed && ReadAsItGoes && RowsMayStream(false)) ||
               (GatheredGroupsAllowed && GroupsInAnyOrder && RowsMayStream(true));
    seeks_ = InnerSeeksKeys();
    FindKeySlots();
}

void TZEMAOJoin::FindKeySlots() {
    innerSlots_ = KeySlotsOf(Inner(), InnerKeys(), InnerKeySlotsAllowed);
    outerSlots_ = KeySlotsOf(Outer(), OuterKeys(), OuterKeySlotsAllowed);
}

std::vector<TZEMAOJoin::KeySlot> TZEMAOJoin::KeySlotsOf(TZEMAO& side,
                                                        const std::vector<std::int32_t>& keys,
                                                        bool allowed) const {
    std::vector<KeySlot> slots;
    if (!allowed || !Keyed || !side.IsTableScan) return slots;
    for (const std::int32_t key : keys) {
        KeySlot slot;
        const TZEMFieldLink& column = Columns[key];
        TZEMTable* table = nullptr;
        std::int32_t physicalNo = -1;
        if (!column.IsExpression && column.Kept == nullptr && column.SourceDataSet == nullptr &&
            column.SourceOperator == &side &&
            side.ScannedField(column.SourceColumnNo, table, physicalNo)) {
            const TZEMFieldDef& layout = *table->Cursor()->FieldDefs->GetFieldDef(physicalNo);
            // An integer is the bytes of its slot: no BLOB stream, no conversion.
            if (IsIntegerBaseType(layout.BaseType)) slot = {table, physicalNo};
        }
        slots.push_back(slot);
    }
    return slots;
}

const TZEMFieldDef* TZEMAOJoin::ReadKeySlot(const std::vector<KeySlot>& slots, std::size_t i,
                                            const std::uint8_t*& slot, bool& null) {
    if (i >= slots.size() || slots[i].Table == nullptr || LeftIsNull || RightIsNull) {
        return nullptr;
    }
    const KeySlot& key = slots[i];
    TZEMTable& table = *key.Table;
    TZEMLocalCursor* cursor = table.Cursor();
    // Where the dataset's read raises or reads no record, it reads the key itself.
    if (cursor == nullptr || (table.Bof() && table.Eof())) return nullptr;
    const TZEMFieldDef* layout = cursor->FieldDefs->GetFieldDef(key.PhysicalNo);
    // As the dataset's read of the field: its record becomes the cursor's current one.
    std::uint8_t* record = table.GetActiveRecBuf();
    cursor->CurrentRecord = record;
    null = record == nullptr || TZEMLocalCursor::IsFieldNull(record, key.PhysicalNo);
    slot = record != nullptr ? record + layout->MemoryOffset : nullptr;
    return layout;
}

void TZEMAOJoin::CopyInner() {
    innerStreams_ = false;
    Right->ReadByJoin = false;
    Right->MaterialisePrepared();
}

void TZEMAOJoin::CopyInnerAfterAll() {
    if (!innerStreams_) return;
    CopyInner();
    ChooseSides();
}

bool TZEMAOJoin::InnerGroupsMayStream() {
    if (!StreamedInnerGroupsAllowed || !StreamedJoinsAllowed || !ReadAsItGoes ||
        !GroupedBy.empty() || GroupsInAnyOrder || JoinKind != jkInner || !Keyed ||
        JoinCondition != nullptr) {
        return false;
    }
    auto* grouping = dynamic_cast<TZEMAOGroupBy*>(Right.get());
    if (grouping == nullptr || grouping->Condition != nullptr || grouping->Distinct ||
        grouping->TopRowCount >= 0 || grouping->FirstRowNo >= 0 || grouping->NoGroupFields ||
        grouping->Left == nullptr || !grouping->Left->IsTableScan || grouping->Left->Distinct ||
        grouping->GroupColumns.size() != RightKeys.size() ||
        grouping->OrderByFields.size() != RightKeys.size()) {
        return false;
    }
    // The join orders the grouping on its keys: they are the group columns in their order.
    for (std::size_t i = 0; i < RightKeys.size(); ++i) {
        const TZEMFieldLink& column = Columns[RightKeys[i]];
        if (column.IsExpression || column.SourceOperator != grouping ||
            column.SourceColumnNo != grouping->GroupColumns[i] ||
            grouping->OrderByDirections[i] != "ASC") {
            return false;
        }
        const TZEMFieldLink& grouped = grouping->Columns[column.SourceColumnNo];
        const int family = KeyFamily(grouped.DataType);
        if (grouped.Hidden || family == 0 || KeyFamily(Columns[LeftKeys[i]].DataType) != family) {
            return false;
        }
    }
    for (std::int32_t no = 0; no < grouping->ColumnCount(); ++no) {
        const TZEMFieldLink& column = grouping->Columns[no];
        if (column.Hidden || std::find(grouping->GroupColumns.begin(), grouping->GroupColumns.end(),
                                       no) != grouping->GroupColumns.end()) {
            continue;
        }
        const auto* node =
            column.IsAggregate && column.Expression != nullptr
                ? dynamic_cast<const TZEMExprNodeAggregated*>(column.Expression->Root.get())
                : nullptr;
        if (node == nullptr || node->Distinct || node->ChildCount() != 1 ||
            column.DataType != aftFloat || node->Child(0)->GetDataType() != aftFloat ||
            !NeverFails(*node->Child(0))) {
            return false;
        }
        switch (node->Operator) {
            case eoAggSum:
            case eoAggAvg:
            case eoAggMin:
            case eoAggMax:
                break;
            default:
                return false;
        }
    }
    return true;
}

bool TZEMAOJoin::InnerGroupsStream() {
    // The scan's condition has its types once the scan is prepared.
    const TZEMExpression* scanned = Right->Left->Condition.get();
    return Left->IsTableScan && !Left->Distinct && OuterKeysUnique(false) &&
           !Right->Left->HoldsTableLock() && RowsMayStream(false) &&
           (scanned == nullptr ||
            (scanned->Root != nullptr && ConditionNeverFails(*scanned->Root)));
}

void TZEMAOJoin::MaterialiseAfterAll() {
    if (!streams_) return;
    streams_ = false;
    inGroupOrder_ = false;
    Materialise();
    if (HasOrderBy()) ApplyOrderByIndex(true);
}

bool TZEMAOJoin::InnerSeeksKeys() {
    innerFields_.clear();
    TZEMAO& inner = Inner();
    if (!Keyed || JoinKind == jkFull || JoinKind == jkCross || !inner.IsTableScan ||
        inner.Distinct || !inner.ResultTable->GetActive() ||
        inner.ResultTable->GetIndexName().empty()) {
        return false;
    }
    // A seek leaves the records below the key unread, which the steps would have tested.
    TZEMLocalCursor& cursor = *inner.ResultTable->Cursor();
    if (cursor.IsRestricted() &&
        !(FilteredSeeksAllowed && MayReadInPart(inner) && cursor.FiltersLeadInItsOrder())) {
        return false;
    }
    for (std::size_t i = 0; i < InnerKeys().size(); ++i) {
        const TZEMFieldLink& column = Columns[InnerKeys()[i]];
        if (column.IsExpression || column.SourceOperator != &inner) return false;
        const TZEMFieldLink& scanned = inner.Columns[column.SourceColumnNo];
        const int family = KeyFamily(scanned.DataType);
        if (scanned.IsExpression || scanned.SourceDataSet != inner.ResultTable.get() ||
            family == 0 || KeyFamily(Columns[OuterKeys()[i]].DataType) != family) {
            return false;
        }
        innerFields_.push_back(scanned.SourceColumnNo);
    }
    return true;
}

bool TZEMAOJoin::SeekInnerKey() {
    lowerSteps_ = 0;
    if (!seeks_) return false;
    for (const TZEMVariant& key : outerKey_) {
        if (key.IsNull()) return false;
    }
    TZEMTable& table = *Inner().ResultTable;
    table.SetKey();
    for (std::size_t i = 0; i < innerFields_.size(); ++i) {
        table.SetFieldValue(outerKey_[i], innerFields_[i], true);
    }
    table.SetKeyFieldCount(static_cast<std::int32_t>(innerFields_.size()));
    if (table.GotoNearestKey()) return true;
    // Every row left is below the key, and below every later outer key.
    seeks_ = false;
    return false;
}

bool TZEMAOJoin::RowsMayStream(bool anyOrder) {
    return Condition == nullptr && !Distinct && TopRowCount < 0 && FirstRowNo < 0 &&
           (anyOrder || !HasOrderBy()) && !Left->HoldsTableLock() && !Right->HoldsTableLock();
}

bool TZEMAOJoin::RowsComeGrouped() {
    if (!Keyed || JoinKind == jkFull || JoinKind == jkCross || Condition != nullptr || Distinct ||
        TopRowCount >= 0 || FirstRowNo >= 0) {
        return false;
    }
    TZEMAO& outer = Outer();
    if (!outer.IsTableScan || outer.Distinct || outer.HoldsTableLock() ||
        Inner().HoldsTableLock()) {
        return false;
    }
    const std::vector<std::int32_t>& keys = OuterKeys();
    if (GroupedBy.size() < keys.size()) return false;
    for (std::size_t i = 0; i < GroupedBy.size(); ++i) {
        const TZEMFieldLink& column = Columns[GroupedBy[i]];
        if (column.IsExpression || column.SourceOperator != &outer) return false;
        if (i < keys.size() && column.SourceColumnNo != Columns[keys[i]].SourceColumnNo) {
            return false;
        }
    }
    return OuterKeysUnique(true);
}

bool TZEMAOJoin::EitherSideLeadsAlike() {
    if (!UncountedSidesAllowed || JoinKind != jkInner || !Keyed || JoinCondition != nullptr ||
        !MayReadInPart(*Left) || !MayReadInPart(*Right)) {
        return false;
    }
    return KeysUnique(*Left, LeftKeys, RightKeys, UncountedTextSidesAllowed) ||
           KeysUnique(*Right, RightKeys, LeftKeys, UncountedTextSidesAllowed);
}

bool TZEMAOJoin::OuterKeysUnique(bool textKeys) {
    return KeysUnique(Outer(), OuterKeys(), InnerKeys(), textKeys);
}

bool TZEMAOJoin::KeysUnique(TZEMAO& side, const std::vector<std::int32_t>& keys,
                            const std::vector<std::int32_t>& otherKeys, bool textKeys) {
    TZEMTable& table = *side.ResultTable;
    std::vector<std::string> keyFields;
    // Per key field, the characters of a text (0 for other types): a unique index rules out
    // two equal texts only where its key holds them whole (see WholeInKey).
    std::vector<std::int32_t> textSizes;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const TZEMFieldLink& scanned = side.Columns[Columns[keys[i]].SourceColumnNo];
        if (scanned.IsExpression || scanned.SourceDataSet != &table ||
            scanned.SourceColumnNo >= table.AdvFieldDefs().GetCount()) {
            return false;
        }
        const TZEMAdvFieldDef& field = *table.AdvFieldDefs().GetItem(scanned.SourceColumnNo);
        const auto familyOf = textKeys ? GroupedKeyFamily : KeyFamily;
        const int family = familyOf(field.DataType);
        if (!field.Required || family == 0 || familyOf(Columns[otherKeys[i]].DataType) != family) {
            return false;
        }
        keyFields.push_back(UpperTrimmed(field.Name));
        textSizes.push_back(family == 3 ? field.Size : 0);
    }
    for (std::int32_t i = 0; i < table.AdvIndexDefs.GetCount(); ++i) {
        const TZEMAdvIndexDef& index = *table.AdvIndexDefs.GetItem(i);
        if ((index.Options & (ixPrimary | ixUnique)) == 0) continue;
        const std::vector<std::string> fields = UpperNameList(index.Fields);
        const std::vector<std::string> lengths = UpperNameList(index.KeyLengths);
        bool withinKeys = !fields.empty();
        for (std::size_t f = 0; f < fields.size() && withinKeys; ++f) {
            const auto key = std::find(keyFields.begin(), keyFields.end(), fields[f]);
            withinKeys = key != keyFields.end();
            const std::int32_t size = withinKeys ? textSizes[key - keyFields.begin()] : 0;
            if (size > 0) {
                withinKeys = lengths.size() == fields.size() && WholeInKey(lengths[f], size);
            }
        }
        if (withinKeys) return true;
    }
    return false;
}

std::int64_t TZEMAOJoin::RecordCountRaw() {
    if (Materialised) return ResultTable->RecordCount();
    if (IsCrossJoin) return Left->RecordCount() * Right->RecordCount();
    return 0;
}

// ---- keys ----

void TZEMAOJoin::ReadOuterKey() {
    const std::vector<std::int32_t>& keys = OuterKeys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::uint8_t* slot = nullptr;
        bool null = false;
        if (const TZEMFieldDef* layout = ReadKeySlot(outerSlots_, i, slot, null)) {
            // The value the cursor's read of the field gives, into the key's own block.
            TZEMVariant& key = outerKey_[i];
            if (null) {
                key.Clear(layout->BaseType);
                key.SetNull();
            } else {
                key.SetData(slot, layout->MemorySize, layout->BaseType, true);
            }
            continue;
        }
        GetColumnValue(innerValue_, keys[i], true);
        outerKey_[i].Assign(innerValue_, true);
    }
}

bool TZEMAOJoin::OuterKeyIsRunKey() {
    for (std::size_t i = 0; i < outerKey_.size(); ++i) {
        if (outerKey_[i].Compare(runKey_[i], true, false, false) != cmpEqual) return false;
    }
    return true;
}

std::uint8_t TZEMAOJoin::CompareKeys() {
    const std::vector<std::int32_t>& keys = InnerKeys();
    std::uint8_t code = cmpEqual;
    for (std::size_t i = 0; i < keys.size() && code == cmpEqual; ++i) {
        const std::uint8_t* slot = nullptr;
        bool slotNull = false;
        const TZEMFieldDef* layout = ReadKeySlot(innerSlots_, i, slot, slotNull);
        if (layout == nullptr) GetColumnValue(innerValue_, keys[i], true);
        try {
            const TZEMVariant& outer = outerKey_[i];
            if (layout == nullptr) {
                code = outer.Compare(innerValue_, true, false, false);
            } else if (!outer.IsNull() && !slotNull && outer.DataType() == layout->BaseType) {
                // Two integers of one type compare as the value comparison compares them.
                code = CompareFixedSize(outer.Data(), slot, layout->BaseType);
            } else {
                // The slot compares as the value the dataset reads from it: its type, its size.
                code = CompareValuesInUserLocale(outer.Data(), slot, outer.DataType(),
                                                 layout->BaseType, outer.IsNull(), slotNull, -1,
                                                 false, outer.DataSize(), layout->MemorySize);
            }
        } catch (const std::exception& error) {
            throw EZEMException::CreateFmt(
                10328, "Cannot compare values for fields: %s, %s. Error: %s",
                Columns[LeftKeys[i]].Name, Columns[RightKeys[i]].Name, std::string(error.what()));
        }
    }
    // KeyCompare keeps the left key against the right one.
    static constexpr std::uint8_t kMirrored[] = {cmpEqual,      cmpGreater,   cmpLess,
                                                 cmpSecondNull, cmpFirstNull, cmpBothNull};
    KeyCompare = JoinKind == jkRight ? kMirrored[code] : code;
    return code;
}

TZEMAOJoin::Order TZEMAOJoin::InnerOrder() {
    if (!Keyed) return Order::Equal;
    // Both inputs sort a null below every value: a null key is the lower one and matches
    // nothing.
    switch (CompareKeys()) {
        case cmpEqual:
            return Order::Equal;
        case cmpGreater:
        case cmpSecondNull:
            return Order::InnerLower;
        default:
            return Order::OuterLower;
    }
}

bool TZEMAOJoin::ConditionHolds() {
    if (JoinCondition == nullptr) return true;
    const bool leftIsNull = std::exchange(LeftIsNull, false);
    const bool rightIsNull = std::exchange(RightIsNull, false);
    bool holds = false;
    try {
        holds = JoinCondition->GetBooleanValue();
    } catch (...) {
        LeftIsNull = leftIsNull;
        RightIsNull = rightIsNull;
        throw;
    }
    LeftIsNull = leftIsNull;
    RightIsNull = rightIsNull;
    return holds;
}

// ---- reading ----

void TZEMAOJoin::ReturnOuterAlone() {
    (JoinKind == jkRight ? LeftIsNull : RightIsNull) = true;
}

void TZEMAOJoin::ReturnInnerAlone() {
    (JoinKind == jkRight ? RightIsNull : LeftIsNull) = true;
}

void TZEMAOJoin::NextOuterRow() {
    Outer().Next();
    ++outerRowNo_;
}

void TZEMAOJoin::FirstRaw() {
    Left->First();
    Right->First();
    outerRowNo_ = 0;
    outerNextPending_ = false;
    innerNextPending_ = false;
    haveRun_ = false;
    lowerSteps_ = 0;
    AtEnd = false;
    stage_ = Stage::OuterRow;
    NextRaw();
}

void TZEMAOJoin::NextRaw() {
    LeftIsNull = false;
    RightIsNull = false;
    if (std::exchange(outerNextPending_, false)) NextOuterRow();
    if (std::exchange(innerNextPending_, false)) Inner().Next();
    while (!Step()) {
    }
}

bool TZEMAOJoin::Step() {
    TZEMAO& outer = Outer();
    TZEMAO& inner = Inner();
    const bool full = JoinKind == jkFull;
    auto rewindToRun = [&](Stage next) {
        inner.ResultTable->GotoBookmark(runStart_);
        runIndex_ = 0;
        stage_ = next;
    };
    auto runHasUnmatched = [&] {
        for (const bool matched : runMatched_) {
            if (!matched) return true;
        }
        return false;
    };
    switch (stage_) {
        case Stage::OuterRow:
            if (outer.Eof()) {
                if (haveRun_ && full && runHasUnmatched()) {
                    rewindToRun(Stage::FlushRun);
                } else {
                    haveRun_ = false;
                    stage_ = Stage::Tail;
                }
                return false;
            }
            outerMatched_ = false;
            ReadOuterKey();
            if (!haveRun_) {
                stage_ = Stage::Seek;
            } else if (OuterKeyIsRunKey()) {
                rewindToRun(Stage::Run);
            } else if (full && runHasUnmatched()) {
                // The cursor stands past the run: the flush reads the run again.
                rewindToRun(Stage::FlushRun);
            } else {
                haveRun_ = false;
                stage_ = Stage::Seek;
            }
            return false;
        case Stage::Seek:
            if (inner.Eof()) {
                if (!IsOuterJoin) {
                    AtEnd = true;
                    stage_ = Stage::End;
                    return true;
                }
                stage_ = Stage::OuterDone;
                return false;
            }
            switch (InnerOrder()) {
                case Order::InnerLower:
                    if (full) {
                        ReturnInnerAlone();
                        innerNextPending_ = true;
                        return true;
                    }
                    // A long stretch of lower rows is passed by a search: nothing of them
                    // is returned.
                    if (++lowerSteps_ > StepsBeforeSeek && SeekInnerKey()) return false;
                    inner.Next();
                    return false;
                case Order::OuterLower:
                    lowerSteps_ = 0;
                    stage_ = Stage::OuterDone;
                    return false;
                case Order::Equal:
                    lowerSteps_ = 0;
                    // A streamed inner grouping's run is one row that no later outer key
                    // matches: it is never read again.
                    if (!innerStreams_) runStart_ = inner.ResultTable->GetBookmark();
                    haveRun_ = true;
                    runLength_ = -1;
                    runIndex_ = 0;
                    runMatched_.clear();
                    for (std::size_t i = 0; i < outerKey_.size(); ++i) {
                        runKey_[i].Assign(outerKey_[i], true);
                    }
                    stage_ = Stage::Run;
                    return false;
            }
            return false;
        case Stage::Run: {
            // The run's first row was compared when the run was found.
            const bool inRun =
                runLength_ >= 0 ? runIndex_ < runLength_
                                : runIndex_ == 0 || (!inner.Eof() && InnerOrder() == Order::Equal);
            if (!inRun) {
                if (runLength_ < 0) runLength_ = runIndex_;
                stage_ = Stage::OuterDone;
                return false;
            }
            const std::int64_t index = runIndex_++;
            if (runLength_ < 0) runMatched_.push_back(false);
            if (ConditionHolds()) {
                outerMatched_ = true;
                runMatched_[static_cast<std::size_t>(index)] = true;
                innerNextPending_ = true;
                return true;
            }
            inner.Next();
            return false;
        }
        case Stage::OuterDone:
            stage_ = Stage::OuterRow;
            if (!outerMatched_ && IsOuterJoin) {
                ReturnOuterAlone();
                outerNextPending_ = true;
                return true;
            }
            NextOuterRow();
            return false;
        case Stage::FlushRun:
            if (runIndex_ >= runLength_) {
                haveRun_ = false;
                stage_ = Stage::OuterRow;
                return false;
            }
            if (!runMatched_[static_cast<std::size_t>(runIndex_++)]) {
                ReturnInnerAlone();
                innerNextPending_ = true;
                return true;
            }
            inner.Next();
            return false;
        case Stage::Tail:
            if (full && !inner.Eof()) {
                ReturnInnerAlone();
                innerNextPending_ = true;
                return true;
            }
            stage_ = Stage::End;
            return false;
        case Stage::End:
            AtEnd = true;
            return true;
    }
    return true;
}

}  // namespace orlo::engine
