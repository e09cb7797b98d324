// TZEMAOGroupBy: GROUP BY resolution, the checks of a grouped select list, and the stream
// aggregation over the sorted child in one pass of its cursor; without GROUP BY fields one
// group of the whole input, whose COUNT(*) columns may take the child's record count.
#include "engine/sql/operators/ao_group_by.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/components/framework/names.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/value_comparison.h"

namespace orlo::engine {

TZEMAOGroupBy::TZEMAOGroupBy(std::unique_ptr<TZEMAO> child, std::int32_t highestIndex,
                             const std::vector<TZEMSelectListItem>& items,
                             const TZEMFields* groupFields)
    : TZEMAO(std::move(child), nullptr, "", "") {
    IsGrouping = true;
    Materialised = false;
    NoGroupFields = groupFields == nullptr || groupFields->Count() == 0;
    // Every child column, hidden until grouped or shown, under the child's own name.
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
                                      std::int32_t highestIndex, bool) {
    TZEMAO::ResolveSelectList(items, highestIndex, false);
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
    TZEMAO::FreeChildren();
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
    for (TZEMExpression* aggregate : aggregates_) aggregate->AccumulateAggregate();
}

void TZEMAOGroupBy::FirstRaw() {
    AtEnd = false;
    FirstCall = true;
    CollectAggregates();
    Left->First();
    if (!NoGroupFields) {
        childFields_.clear();
        for (const std::int32_t no : GroupColumns) childFields_.push_back(ChildFieldNo(no));
        groupKey_ = std::vector<TZEMVariant>(childFields_.size());
        AtEnd = Left->Eof();
    }
    NextRaw();
}

void TZEMAOGroupBy::NextRaw() {
    if (AtEnd) return;
    if (NoGroupFields) {
        NextWholeInput();
        return;
    }
    if (!std::exchange(FirstCall, false)) {
        // The child stands on the last row of the group before: the next group starts after.
        Left->Next();
        if (Left->Eof()) {
            ResetAggregates();
            AtEnd = true;
            return;
        }
    }
    ResetAggregates();
    NextGroup();
}

void TZEMAOGroupBy::KeepGroupKey() {
    TZEMTable& child = *Left->ResultTable;
    for (std::size_t i = 0; i < childFields_.size(); ++i) {
        child.GetFieldValue(childValue_, childFields_[i], true);
        groupKey_[i].Assign(childValue_, true);
    }
}

bool TZEMAOGroupBy::RowInGroup() {
    TZEMTable& child = *Left->ResultTable;
    for (std::size_t i = 0; i < childFields_.size(); ++i) {
        std::uint8_t result = cmpEqual;
        try {
            child.GetFieldValue(childValue_, childFields_[i], true);
            result = groupKey_[i].Compare(childValue_, false, false, false);
        } catch (const EZEMException& error) {
            const std::string& name = Columns[GroupColumns[i]].Name;
            throw EZEMException::CreateFmt(10340,
                                           "Cannot compare values for fields: %s, %s. Error: %s",
                                           name, name, std::string(error.what()));
        }
        if (result != cmpEqual) return false;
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
