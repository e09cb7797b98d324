// Column references: the lookup of a name in a cursor or a relational operator, binding,
// and reading a column of a record buffer (fixed slots borrowed, MEMO and WIDEMEMO read
// through a BLOB stream) or of an operator's current row.
#include "engine/sql/expressions/expr_node_field.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/components/framework/names.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/streams/stream.h"
#include "engine/foundation/values/data_types.h"
#include "engine/sql/operators/ao.h"
#include "engine/sql/operators/ao_outer_row.h"
#include "engine/storage/session/local_blob_stream.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {
namespace {

// The visible number of a table column, or -1 when the projection hides it.
std::int32_t VisibleNumberOf(const TZEMLocalCursor& cursor, std::int32_t physicalNo) {
    const TZEMFieldDefs& visible = *cursor.VisibleFieldDefs;
    for (std::int32_t i = 0; i < visible.GetCount(); ++i) {
        if (visible.GetFieldDef(i)->PhysicalFieldNo == physicalNo) return i;
    }
    return -1;
}

}  // namespace

TZEMExprNodeField::TZEMExprNodeField(TZEMLocalCursor* cursor, std::string tableName,
                                     std::string fieldName)
    : TZEMExprNode(TZEMExprNodeKind::Field, eoNone),
      TableName(std::move(tableName)),
      FieldName(std::move(fieldName)) {
    if (cursor != nullptr) BindToCursor(cursor, nullptr, nullptr);
}

std::int32_t TZEMExprNodeField::FindInCursor(const TZEMLocalCursor& cursor) const {
    if (cursor.VisibleFieldDefs == nullptr || cursor.FieldDefs == nullptr) return -1;
    for (const std::string* name : {&FieldName, &ColumnName}) {
        if (name->empty()) continue;
        const std::int32_t visible = cursor.VisibleFieldDefs->IndexOfName(*name);
        if (visible != -1) return visible;
        const std::int32_t physical = cursor.FieldDefs->IndexOfName(*name);
        if (physical != -1) return VisibleNumberOf(cursor, physical);
    }
    return -1;
}

void TZEMExprNodeField::Unbind() {
    readsFurtherOut_ = false;
    Cursor = nullptr;
    Op = nullptr;
    Buffer = nullptr;
    FieldNo = -1;
    PhysicalNo = -1;
}

std::int32_t TZEMExprNodeField::FindHiddenInCursor(const TZEMLocalCursor& cursor) const {
    if (cursor.FieldDefs == nullptr) return -1;
    for (const std::string* name : {&FieldName, &ColumnName}) {
        if (name->empty()) continue;
        const std::int32_t physical = cursor.FieldDefs->IndexOfName(*name);
        if (physical != -1) return physical;
    }
    return -1;
}

void TZEMExprNodeField::BindToField(TZEMLocalCursor* cursor, std::int32_t fieldNo) {
    BindToPhysical(cursor, cursor->VisibleFieldDefs->GetFieldDef(fieldNo)->PhysicalFieldNo,
                   fieldNo);
}

void TZEMExprNodeField::BindToPhysical(TZEMLocalCursor* cursor, std::int32_t physicalNo,
                                       std::int32_t fieldNo) {
    const TZEMFieldDef& field = *cursor->FieldDefs->GetFieldDef(physicalNo);
    Cursor = cursor;
    Op = nullptr;
    FieldNo = fieldNo;
    PhysicalNo = physicalNo;
    Offset = field.MemoryOffset;
    SlotSize = field.MemorySize;
    AdvancedType = field.AdvancedType;
    BaseType = field.BaseType;
    Size = field.Size;
    SetRecordBuffer(cursor->CurrentRecord, IsOuter);
}

std::int32_t TZEMExprNodeField::CountInOperator(TZEMAO& op, bool keepHidden) const {
    // Through a list: a count alone may name a column twice (by its source and its name).
    std::vector<std::int32_t> found;
    op.ResolveSelectListAgain(FieldName, TableName, false, keepHidden, &found, false);
    return static_cast<std::int32_t>(found.size());
}

bool TZEMExprNodeField::BindToOperator(TZEMAO* op) {
    if (op == nullptr) return false;
    std::vector<std::int32_t> found;
    op->ResolveSelectListAgain(FieldName, TableName, LookupFlag, true, &found, !LookupFlag);
    if (found.empty()) return false;
    const std::int32_t no = found.front();
    Cursor = nullptr;
    Buffer = nullptr;
    Op = op;
    FieldNo = no;
    PhysicalNo = -1;
    ColumnName = op->GetColumnName(no);
    Offset = 0;
    SlotSize = 0;
    AdvancedType = op->GetColumnDataType(no);
    BaseType = AdvancedTypeToBaseType(AdvancedType);
    Size = op->GetColumnDataSize(no);
    Precision = op->GetColumnPrecision(no);
    return true;
}

void TZEMExprNodeField::BindToOperators(TZEMAO* operator1, TZEMAO* operator2,
                                        TZEMLocalCursor* cursor) {
    // A failed lookup leaves no earlier binding behind: an operator of a former tree may
    // be gone.
    Unbind();
    if (IsOuter ? BindToOperator(operator2) || BindToOperator(operator1)
                : BindToOperator(operator1) || BindToOperator(operator2)) {
        return;
    }
    if (IsOuter && cursor != nullptr) BindToCursor(cursor, operator2, cursor);
    if (IsOuter && Op == nullptr && Cursor == nullptr) BindToOperator(OuterOperator);
    if (Op == nullptr && Cursor == nullptr) {
        throw EZEMException::CreateFmt(30197, "Field '%s' not found", TableName + "." + FieldName);
    }
}

void TZEMExprNodeField::BindToCursor(TZEMLocalCursor* cursor, TZEMAO* op,
                                     TZEMLocalCursor* outerCursor) {
    if (cursor == nullptr) throw EZEMException(30202, "Value is Null");
    if (op != nullptr) Op = nullptr;
    if (outerCursor != nullptr) Cursor = nullptr;
    const auto* row = dynamic_cast<const TZEMAOOuterRow*>(OuterOperator);
    if (IsOuter && row != nullptr && row->ResolvedFurtherOut(FieldName, TableName)) {
        BindFurtherOut(*row);
    } else if (IsOuter) {
        const std::int32_t fieldNo = outerCursor != nullptr ? FindInCursor(*outerCursor) : -1;
        std::int32_t physicalNo = -1;
        if (fieldNo != -1) {
            BindToField(outerCursor, fieldNo);
        } else if (outerCursor != nullptr &&
                   (physicalNo = FindHiddenInCursor(*outerCursor)) != -1) {
            // A subquery may read an outer column the outer projection leaves out.
            BindToPhysical(outerCursor, physicalNo, -1);
        } else if (!BindToOperator(op)) {
            BindToOperator(OuterOperator);
        }
    } else {
        Unbind();
        std::int32_t fieldNo = FindInCursor(*cursor);
        if (fieldNo != -1) {
            BindToField(cursor, fieldNo);
        } else if ((fieldNo = FindHiddenInCursor(*cursor)) != -1) {
            // A filter may test a column the projection leaves out (SELECT B FROM T WHERE
            // K > 0): the record buffer holds every column. Its own table's column comes
            // before a same-named one of the outer query's table.
            BindToPhysical(cursor, fieldNo, -1);
        } else if (outerCursor != nullptr && (fieldNo = FindInCursor(*outerCursor)) != -1) {
            BindToField(outerCursor, fieldNo);
        }
    }
    if (Cursor == nullptr && Op == nullptr) {
        throw EZEMException::CreateFmt(30115, "Field '%s' not found", FieldName);
    }
}

void TZEMExprNodeField::BindFurtherOut(const TZEMAOOuterRow& row) {
    // The record a query further out stands on stays in its cursor while this query runs
    // (it runs anew, and is bound anew, for each of that query's rows).
    Unbind();
    TZEMLocalCursor* holder = row.CursorOf(FieldName, TableName);
    std::int32_t no = -1;
    if (holder != nullptr && (no = FindInCursor(*holder)) != -1) {
        BindToField(holder, no);
    } else if (holder != nullptr && (no = FindHiddenInCursor(*holder)) != -1) {
        BindToPhysical(holder, no, -1);
    } else {
        BindToOperator(OuterOperator);
    }
    readsFurtherOut_ = Cursor != nullptr;
    if (readsFurtherOut_) Buffer = holder->CurrentRecord;
}

void TZEMExprNodeField::ReadFromRecord(std::uint8_t* record, const TZEMFieldDef& layout,
                                       std::int32_t physicalNo) {
    Buffer = record;
    PhysicalNo = physicalNo;
    Offset = layout.MemoryOffset;
    SlotSize = layout.MemorySize;
}

void TZEMExprNodeField::ReadThroughOperator() {
    // As BindToOperator leaves them.
    Buffer = nullptr;
    PhysicalNo = -1;
    Offset = 0;
    SlotSize = 0;
}

void TZEMExprNodeField::SetRecordBuffer(std::uint8_t* buffer, bool outer) {
    if (outer == IsOuter && !readsFurtherOut_) Buffer = buffer;
}

std::unique_ptr<TZEMExprNode> TZEMExprNodeField::CopyParsed() const {
    if (Cursor != nullptr || Op != nullptr || OuterOperator != nullptr || FieldNo != -1 ||
        PhysicalNo != -1 || !ColumnName.empty()) {
        return nullptr;
    }
    return CopiedWithChildren(std::make_unique<TZEMExprNodeField>(nullptr, TableName, FieldName));
}

TZEMVariant* TZEMExprNodeField::GetValue() {
    if (Buffer == nullptr) {
        if (Op == nullptr || FieldNo == -1) {
            throw EZEMException(30196, "Dataset and AO not assigned");
        }
        // The column's read sets the whole value, into the block it holds where that fits.
        Op->GetColumnValue(Value, FieldNo, true);
        return &Value;
    }
    Value.Clear(BaseType);
    if (TZEMLocalCursor::IsFieldNull(Buffer, PhysicalNo)) return &Value;
    if (BaseType == dtMemo || BaseType == dtWideMemo) {
        ReadMemo();
    } else {
        Value.SetData(Buffer + Offset, UsedSize(), BaseType, false);
    }
    return &Value;
}

void TZEMExprNodeField::ReadMemo() {
    if (Cursor == nullptr || Cursor->TableData == nullptr) {
        throw EZEMException(30196, "Dataset and AO not assigned");
    }
    struct Release {
        TZEMLocalCursor* cursor;
        std::uint8_t* buffer;
        ~Release() { cursor->ReleaseRecordCaches(buffer); }
    } release{Cursor, Buffer};
    const std::unique_ptr<TZEMLocalBLOBStream> stream = Cursor->OpenRecordBlob(Buffer, PhysicalNo);
    if (stream == nullptr) return;
    // A short read of the stream raises the engine's short-read code.
    constexpr std::int32_t kShortRead = 10148;
    const std::int64_t size = stream->GetSize();
    if (size < 0 || size > INT32_MAX) throw EZEMException(kShortRead, "Stream read error");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    SetPositionChecked(*stream, kShortRead, 0);
    ReadBufferChecked(bytes.data(), static_cast<std::int32_t>(size), *stream, kShortRead);
    if (BaseType == dtMemo) {
        Value.Clear(dtString);
        Value.SetAsString(bytes);
        return;
    }
    // WIDEMEMO holds UTF-16 code units, little-endian, without a terminator.
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                        static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
    }
    Value.Clear(dtWideString);
    Value.SetAsWideString(text);
}

std::int32_t TZEMExprNodeField::UsedSize() const {
    const std::uint8_t* slot = Buffer + Offset;
    if (IsWideStringBaseType(BaseType)) {
        std::int32_t units = 0;
        while (2 * units + 1 < SlotSize && (slot[2 * units] != 0 || slot[2 * units + 1] != 0)) {
            ++units;
        }
        return std::min(2 * (units + 1), SlotSize);
    }
    if (IsStringBaseType(BaseType)) {
        const void* end = std::memchr(slot, 0, static_cast<std::size_t>(SlotSize));
        return end == nullptr
                   ? SlotSize
                   : static_cast<std::int32_t>(static_cast<const std::uint8_t*>(end) - slot) + 1;
    }
    return SlotSize;
}

std::uint8_t TZEMExprNodeField::GetDataType() {
    if (AdvancedType == aftUnknown) throw EZEMException(30284, "Cannot determine expression type");
    return AdvancedType;
}

std::int32_t TZEMExprNodeField::GetDataSize() {
    return Size;
}

bool TZEMExprNodeField::AllChildrenMatch(TZEMAO* operator1, TZEMAO* operator2, bool lookupFlag,
                                         TZEMLocalCursor* cursor) {
    IsOuter = false;
    OuterOperator = nullptr;
    const bool inner = operator1 != nullptr && CountInOperator(*operator1, lookupFlag) == 1;
    // A table read under an alias is named by the alias: within an enclosing query, its own
    // name qualifying a column means the enclosing query's table of that name.
    const bool enclosed = operator2 != nullptr || cursor != nullptr;
    const bool hidden = inner && enclosed && operator1->NamesOnlyAliasedTable(TableName);
    bool found = inner && !hidden;
    if (!found && operator2 != nullptr && CountInOperator(*operator2, lookupFlag) == 1) {
        found = IsOuter = true;
        OuterOperator = operator2;
    }
    // The outer row's operator knows its tables' names: the cursor alone, by column names
    // only, is asked when there is none (for a hidden name, only the cursor of that table).
    const bool cursorNamed = !hidden || (cursor != nullptr && cursor->TableData != nullptr &&
                                         SameText(cursor->TableDataName(), TableName));
    if (!found && operator2 == nullptr && cursor != nullptr && cursorNamed) {
        found = IsOuter = FindInCursor(*cursor) != -1 || FindHiddenInCursor(*cursor) != -1;
    }
    if (found) LookupFlag = lookupFlag;
    return found;
}

TZEMAO* TZEMExprNodeField::JoinSide(TZEMAO* operator1, TZEMAO* operator2,
                                    std::int32_t ambiguousCode) {
    TZEMAO* side = nullptr;
    std::size_t total = 0;
    for (TZEMAO* op : {operator1, operator2}) {
        if (op == nullptr) continue;
        // A table read under an alias does not answer to its own name here: within a
        // subquery that name means an enclosing query's table, which placing the condition
        // finds; in a query of its own the condition is applied above the join instead.
        if (op->NamesOnlyAliasedTable(TableName)) continue;
        std::vector<std::int32_t> found;
        op->ResolveSelectListAgain(FieldName, TableName, false, false, &found, true);
        if (!found.empty()) side = op;
        total += found.size();
    }
    if (total > 1) {
        throw EZEMException::CreateFmt(ambiguousCode, "Ambiguous field reference to '%s'",
                                       FieldName);
    }
    return side;
}

bool TZEMExprNodeField::UsesOnlyTable(const std::string& names) {
    const std::string field = UpperTrimmed(FieldName);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = names.find(';', start);
        if (UpperTrimmed(std::string_view(names).substr(start, end - start)) == field) {
            return true;
        }
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

}  // namespace orlo::engine
