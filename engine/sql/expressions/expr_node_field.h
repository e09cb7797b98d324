// TZEMExprNodeField: a column reference, bound either to a field of a local cursor (read
// from a record buffer) or to a column of a relational operator. Invariants: FieldNo is
// -1 while unbound; a bound reference reads the buffer it was last given, and a value it
// returns borrows that buffer's bytes (MEMO and WIDEMEMO are read into the value).
#pragma once

#include <string>

#include "engine/sql/expressions/expr_node.h"

namespace orlo::engine {

class TZEMAOOuterRow;
class TZEMFieldDef;

class TZEMExprNodeField final : public TZEMExprNode {
  public:
    // With a cursor the reference is bound to it at once.
    TZEMExprNodeField(TZEMLocalCursor* cursor, std::string tableName, std::string fieldName);

    TZEMVariant* GetValue() override;
    void BindToOperators(TZEMAO* operator1, TZEMAO* operator2, TZEMLocalCursor* cursor) override;
    void BindToCursor(TZEMLocalCursor* cursor, TZEMAO* op, TZEMLocalCursor* outerCursor) override;
    void SetRecordBuffer(std::uint8_t* buffer, bool outer) override;
    std::uint8_t GetDataType() override;
    std::int32_t GetDataSize() override;
    bool AllChildrenMatch(TZEMAO* operator1, TZEMAO* operator2, bool lookupFlag,
                          TZEMLocalCursor* cursor) override;
    bool UsesOnlyTable(const std::string& names) override;
    // Copies an unbound reference only.
    std::unique_ptr<TZEMExprNode> CopyParsed() const override;
    // The one of the two operators with the one column this name denotes (revealing it);
    // nil when it denotes none; ambiguousCode when it denotes several in the two together.
    TZEMAO* JoinSide(TZEMAO* operator1, TZEMAO* operator2, std::int32_t ambiguousCode);
    // A reference bound to an operator reads its column from record, laid out as field
    // physicalNo of layout, instead of through the operator, until ReadThroughOperator:
    // for a row whose record the operator's column reads.
    void ReadFromRecord(std::uint8_t* record, const TZEMFieldDef& layout, std::int32_t physicalNo);
    void ReadThroughOperator();

    TZEMLocalCursor* Cursor = nullptr;
    TZEMAO* Op = nullptr;
    // The enclosing query's row in which a condition's placement found this outer column;
    // read there unless the binding gives the outer row's cursor.
    TZEMAO* OuterOperator = nullptr;
    std::uint8_t* Buffer = nullptr;
    std::string TableName;
    std::string FieldName;
    std::string ColumnName;
    // Visible field number in the cursor (or column number in the operator); -1 unbound.
    std::int32_t FieldNo = -1;
    // Number of the column in the record layout: its null bit and slot.
    std::int32_t PhysicalNo = -1;
    std::int32_t Offset = 0;
    std::int32_t SlotSize = 0;
    std::uint8_t AdvancedType = 0;
    std::uint8_t BaseType = 0;
    std::int32_t Size = 0;
    std::int32_t Precision = 0;
    bool IsOuter = false;
    bool LookupFlag = false;

  private:
    // The visible field number of the name in the cursor, or -1.
    std::int32_t FindInCursor(const TZEMLocalCursor& cursor) const;
    // The table field number of a name the cursor's projection hides, or -1.
    std::int32_t FindHiddenInCursor(const TZEMLocalCursor& cursor) const;
    void BindToField(TZEMLocalCursor* cursor, std::int32_t fieldNo);
    // Binds a name the outer row resolved in a row further out: to the record of that row's
    // base table, else to the outer row's column.
    void BindFurtherOut(const TZEMAOOuterRow& row);
    // FieldNo -1: a hidden column, read from the record buffer but in no index key.
    void BindToPhysical(TZEMLocalCursor* cursor, std::int32_t physicalNo, std::int32_t fieldNo);
    void Unbind();
    // Binds to the first column of op that the name denotes; false when it has none.
    bool BindToOperator(TZEMAO* op);
    // How many columns of op the name denotes (shown and hidden ones).
    std::int32_t CountInOperator(TZEMAO& op, bool keepHidden) const;
    // Bytes of the column's value in Buffer: a text up to and with its terminator.
    std::int32_t UsedSize() const;
    // A MEMO or WIDEMEMO column of Buffer read whole into the value.
    void ReadMemo();

    // Bound to the record of a query further out than the outer one: the outer record
    // buffers a filter hands over are not its own.
    bool readsFurtherOut_ = false;
};

}  // namespace orlo::engine
