// TZEMScanRecordReads: aggregate arguments of a grouping over a table scan read from the
// scan's record.
#include "engine/sql/operators/scan_record_reads.h"

#include "engine/components/table.h"
#include "engine/foundation/values/data_types.h"
#include "engine/sql/expressions/expr_node_aggregated.h"
#include "engine/sql/expressions/expr_node_field.h"
#include "engine/sql/operators/ao.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {

void TZEMScanRecordReads::Clear() {
    reads_.clear();
    fields_ = 0;
    collected_ = false;
    table_ = nullptr;
    cursorRecord_ = nullptr;
}

void TZEMScanRecordReads::Collect(TZEMAO& owner, const std::vector<TZEMExpression*>& expressions) {
    Clear();
    if (!Allowed || owner.Left == nullptr || owner.Right != nullptr || !owner.Left->IsTableScan) {
        return;
    }
    collected_ = true;
    for (TZEMExpression* expression : expressions) {
        if (expression->Root != nullptr) CollectNode(owner, *expression->Root, false);
    }
    if (reads_.empty()) table_ = nullptr;
}

void TZEMScanRecordReads::CollectNode(TZEMAO& owner, TZEMExprNode& node, bool inAggregate) {
    inAggregate = inAggregate || dynamic_cast<TZEMExprNodeAggregated*>(&node) != nullptr;
    for (std::int32_t i = 0; i < node.ChildCount(); ++i) {
        CollectNode(owner, *node.Child(i), inAggregate);
    }
    if (!inAggregate || node.Kind != TZEMExprNodeKind::Field) return;
    ++fields_;
    auto& field = static_cast<TZEMExprNodeField&>(node);
    if (field.Op != &owner || field.Cursor != nullptr || field.Buffer != nullptr || field.IsOuter ||
        field.FieldNo < 0 || field.FieldNo >= owner.ColumnCount()) {
        return;
    }
    const TZEMFieldLink& column = owner.Columns[field.FieldNo];
    TZEMTable* table = nullptr;
    std::int32_t physicalNo = -1;
    if (column.IsExpression || column.Kept != nullptr || column.SourceDataSet != nullptr ||
        column.SourceOperator != owner.Left.get() ||
        !owner.Left->ScannedField(column.SourceColumnNo, table, physicalNo) ||
        (table_ != nullptr && table != table_)) {
        return;
    }
    const TZEMFieldDef& layout = *table->Cursor()->FieldDefs->GetFieldDef(physicalNo);
    // Integers and FLOAT: a value of the field's own bytes, no BLOB stream, no conversion.
    const bool plain = IsIntegerBaseType(layout.BaseType) || layout.BaseType == dtFloat;
    if (!plain || layout.BaseType != field.BaseType) return;
    table_ = table;
    reads_.push_back({&field, &layout, physicalNo});
}

TZEMScanRecordReads::Row::Row(TZEMScanRecordReads& reads) : reads_(reads) {
    TZEMTable* table = reads.table_;
    if (table == nullptr) return;
    std::uint8_t* record = reads.cursorRecord_;
    if (record == nullptr) {
        if (table->Bof() && table->Eof()) return;
        record = table->GetActiveRecBuf();
        if (record == nullptr) return;
        // As the dataset's read of a field sets it.
        table->Cursor()->CurrentRecord = record;
    }
    for (const Read& read : reads.reads_)
        read.Node->ReadFromRecord(record, *read.Layout, read.PhysicalNo);
    reading_ = true;
}

TZEMScanRecordReads::Row::~Row() {
    if (!reading_) return;
    for (const Read& read : reads_.reads_) read.Node->ReadThroughOperator();
}

}  // namespace orlo::engine
