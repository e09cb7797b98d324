// TZEMScanRecordReads: aggregate arguments of a grouping over a table scan, or over a streamed
// join of table scans, read from the scans' records.
#include "engine/sql/operators/scan_record_reads.h"

#include <algorithm>

#include "engine/components/table.h"
#include "engine/foundation/values/data_types.h"
#include "engine/sql/expressions/expr_node_aggregated.h"
#include "engine/sql/expressions/expr_node_field.h"
#include "engine/sql/operators/ao.h"
#include "engine/sql/operators/ao_join.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {
namespace {

// A join whose every row is a row of each input as its dataset stands: it streams, and it
// never fills a side with NULLs.
const TZEMAOJoin* StreamedInnerJoin(const TZEMAO& input) {
    const TZEMAOJoin* join = JoinOf(input);
    // An outer join is refused because a row of it may need NULLs on a side whose dataset still
    // stands on a real record.
    if (join == nullptr || !join->StreamsToParent() ||
        (join->JoinKind != jkInner && join->JoinKind != jkCross)) {
        return nullptr;
    }
    return join;
}

}  // namespace

// Drops the cursor record too, and Collect starts here, so ReadCursorRecord has to be called after
// Collect to take effect.
void TZEMScanRecordReads::Clear() {
    reads_.clear();
    fields_ = 0;
    collected_ = false;
    tables_.clear();
    records_.clear();
    cursorRecord_ = nullptr;
}

void TZEMScanRecordReads::Collect(TZEMAO& owner, const std::vector<TZEMExpression*>& expressions,
                                  bool joined) {
    Clear();
    if (!Allowed || owner.Left == nullptr || owner.Right != nullptr) return;
    if (!owner.Left->IsTableScan &&
        !(joined && JoinedScansAllowed && StreamedInnerJoin(*owner.Left) != nullptr)) {
        return;
    }
    // Stays false on the returns above, so ReadsEveryField is false there although both counts are
    // 0. Once set, aggregates without a column reference, as in COUNT(*), make it true with 0 of
    // 0.
    collected_ = true;
    for (TZEMExpression* expression : expressions) {
        if (expression->Root != nullptr) CollectNode(owner, *expression->Root, false);
    }
}

// Follows a column one step to a scan, or two through a join: owner's column may name join column
// 5, which in turn names column 1 of the left scan. scanNo may be written even when the answer is
// nil, so it counts only with a scan.
TZEMAO* TZEMScanRecordReads::ScanOf(TZEMAO& owner, const TZEMFieldLink& column,
                                    std::int32_t& scanNo) {
    TZEMAO& input = *owner.Left;
    if (column.IsExpression || column.Kept != nullptr || column.SourceDataSet != nullptr ||
        column.SourceOperator != &input) {
        return nullptr;
    }
    scanNo = column.SourceColumnNo;
    if (input.IsTableScan) return &input;
    // A join's column read from one of its inputs, itself a table scan.
    if (scanNo < 0 || scanNo >= input.ColumnCount()) return nullptr;
    const TZEMFieldLink& joined = input.Columns[scanNo];
    if (joined.IsExpression || joined.Kept != nullptr || joined.SourceDataSet != nullptr ||
        joined.SourceOperator == nullptr || !joined.SourceOperator->IsTableScan ||
        (joined.SourceOperator != input.Left.get() && joined.SourceOperator != input.Right.get())) {
        return nullptr;
    }
    scanNo = joined.SourceColumnNo;
    return joined.SourceOperator;
}

// The flag passes down the tree, so in SUM(a + b) both a and b count, while a column outside an
// aggregate is skipped.
void TZEMScanRecordReads::CollectNode(TZEMAO& owner, TZEMExprNode& node, bool inAggregate) {
    inAggregate = inAggregate || dynamic_cast<TZEMExprNodeAggregated*>(&node) != nullptr;
    for (std::int32_t i = 0; i < node.ChildCount(); ++i) {
        CollectNode(owner, *node.Child(i), inAggregate);
    }
    if (!inAggregate || node.Kind != TZEMExprNodeKind::Field) return;
    // Counted before the checks below: with one integer and one string column, fields_ is 2 and
    // reads_ holds 1, so ReadsEveryField is false.
    ++fields_;
    auto& field = static_cast<TZEMExprNodeField&>(node);
    if (field.Op != &owner || field.Cursor != nullptr || field.Buffer != nullptr || field.IsOuter ||
        field.FieldNo < 0 || field.FieldNo >= owner.ColumnCount()) {
        return;
    }
    std::int32_t scanNo = -1;
    TZEMAO* scan = ScanOf(owner, owner.Columns[field.FieldNo], scanNo);
    TZEMTable* table = nullptr;
    std::int32_t physicalNo = -1;
    if (scan == nullptr || !scan->ScannedField(scanNo, table, physicalNo)) return;
    const TZEMFieldDef& layout = *table->Cursor()->FieldDefs->GetFieldDef(physicalNo);
    // Integers and FLOAT: a value of the field's own bytes, no BLOB stream, no conversion.
    const bool plain = IsIntegerBaseType(layout.BaseType) || layout.BaseType == dtFloat;
    if (!plain || layout.BaseType != field.BaseType) return;
    const auto known = std::find(tables_.begin(), tables_.end(), table);
    // For a table not listed yet this is the size of tables_, the very index the push_back below
    // gives it.
    const auto tableNo = static_cast<std::size_t>(known - tables_.begin());
    if (known == tables_.end()) tables_.push_back(table);
    reads_.push_back({&field, tableNo, &layout, physicalNo});
}

// All or nothing: every table's record is found before a node is switched, and an early return
// leaves reading_ false with all nodes still reading through their operators.
TZEMScanRecordReads::Row::Row(TZEMScanRecordReads& reads) : reads_(reads) {
    if (reads.tables_.empty()) return;
    std::uint8_t* const cursorRecord = reads.cursorRecord_;
    reads.records_.clear();
    for (TZEMTable* table : reads.tables_) {
        // One cursor record stands for every listed table, so it suits only a grouping over a
        // single scan.
        std::uint8_t* record = cursorRecord;
        if (record == nullptr) {
            // Both at once means an empty dataset, which has no record to read.
            if (table->Bof() && table->Eof()) return;
            record = table->GetActiveRecBuf();
            if (record == nullptr) return;
        }
        reads.records_.push_back(record);
    }
    if (cursorRecord == nullptr) {
        // As the dataset's read of a field sets it.
        for (std::size_t i = 0; i < reads.tables_.size(); ++i)
            reads.tables_[i]->Cursor()->CurrentRecord = reads.records_[i];
    }
    for (const Read& read : reads.reads_)
        read.Node->ReadFromRecord(reads.records_[read.TableNo], *read.Layout, read.PhysicalNo);
    reading_ = true;
}

// Walks reads_ as it is now, so Collect and Clear must not run while a Row lasts, or switched
// nodes would keep reading from the record.
TZEMScanRecordReads::Row::~Row() {
    if (!reading_) return;
    for (const Read& read : reads_.reads_) read.Node->ReadThroughOperator();
}

}  // namespace orlo::engine
