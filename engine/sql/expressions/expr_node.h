// TZEMExprNode: base of every expression node, with the operator codes the parser gives
// nodes and the two helpers of the expression unit (operator names, SQL type names).
// Invariants: a node owns its children (in operand order) and its result Value; the value
// a GetValue returns stays valid until that node is evaluated again; a detached child is
// released from the list before another owner takes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/values/variant.h"

namespace orlo::engine {

class TZEMAO;
class TZEMExpression;
class TZEMExprNodeField;
class TZEMIndexDef;
class TZEMLocalCursor;
class TZEMScanSearchCondition;
class TZEMScanSearchConditionArray;
struct TZEMSelectListItem;

// Operator codes; 19 and 20 are not assigned.
enum : std::uint8_t {
    eoNone = 0,
    eoEqual = 1,
    eoNotEqual = 2,
    eoGreater = 3,
    eoLess = 4,
    eoGreaterOrEqual = 5,
    eoLessOrEqual = 6,
    eoNot = 7,
    eoAnd = 8,
    eoOr = 9,
    eoIn = 10,
    eoNotIn = 11,
    eoExists = 12,
    eoBetween = 13,
    eoNotBetween = 14,
    eoLike = 15,
    eoNotLike = 16,
    eoIsNull = 17,
    eoIsNotNull = 18,
    eoSum = 21,
    eoMinus = 22,
    eoMultiply = 23,
    eoDivide = 24,
    eoConcat = 25,
    eoUpper = 26,
    eoLower = 27,
    eoTrim = 28,
    eoLTrim = 29,
    eoRTrim = 30,
    eoLength = 31,
    eoPos = 32,
    eoSubstring = 33,
    eoAggSum = 34,
    eoAggAvg = 35,
    eoAggMin = 36,
    eoAggMax = 37,
    eoAggCount = 38,
    eoAggCountAll = 39,
    eoNow = 40,
    eoCurrentDate = 41,
    eoCurrentTime = 42,
    eoToDate = 43,
    eoToString = 44,
    eoExtract = 45,
    eoCast = 46,
    eoLastAutoinc = 47,
    eoMimeToBin = 48,
    eoRowNum = 49,
    eoAbs = 50,
    eoAcos = 51,
    eoAsin = 52,
    eoAtan = 53,
    eoCeil = 54,
    eoCos = 55,
    eoExp = 56,
    eoFloor = 57,
    eoLog = 58,
    eoPower = 59,
    eoRand = 60,
    eoRound = 61,
    eoSign = 62,
    eoSin = 63,
    eoSqr = 64,
    eoSqrt = 65,
};

// The kinds of node, so that rewriting code can tell them apart without RTTI.
enum class TZEMExprNodeKind : std::uint8_t {
    Field,
    Constant,
    System,
    Boolean,
    Comparison,
    Arithmetic,
    StringFunction,
    Other,
};

class TZEMExprNode {
  public:
    TZEMExprNode(TZEMExprNodeKind kind, std::uint8_t op, bool caseInsensitive, bool partial);
    virtual ~TZEMExprNode();
    TZEMExprNode(const TZEMExprNode&) = delete;
    TZEMExprNode& operator=(const TZEMExprNode&) = delete;

    // The 22 operations, in their fixed order.
    virtual void Prepare();
    virtual TZEMVariant* GetValue() = 0;
    virtual void EvaluateRow();
    virtual TZEMVariant* GetRowValue(std::int32_t index);
    virtual bool HasAggregate();
    virtual bool IsAggregate();
    virtual void ResetAggregate();
    virtual void AccumulateAggregate();
    virtual void FinishAggregate(std::int64_t count);
    virtual void BindToOperators(TZEMAO* operator1, TZEMAO* operator2, TZEMLocalCursor* cursor);
    virtual void BindToCursor(TZEMLocalCursor* cursor, TZEMAO* op, TZEMLocalCursor* outerCursor);
    virtual void SetRecordBuffer(std::uint8_t* buffer, bool outer);
    // Advanced type; 0 (no type) raises 30283.
    virtual std::uint8_t GetDataType();
    virtual std::int32_t GetDataSize();
    virtual std::int32_t GetPrecision();
    virtual bool AllChildrenMatch(TZEMAO* operator1, TZEMAO* operator2, bool lookupFlag,
                                  TZEMLocalCursor* cursor);
    // Index range conditions: position of the key column, the condition's scan operator
    // (0 for a new one), the session of a temporary index (-1: no test).
    virtual bool CanUseIndex(std::int32_t columnPosition, std::uint8_t scanOperator,
                             std::int32_t sessionId, const TZEMIndexDef& indexDef);
    virtual void MakeScanCondition(TZEMScanSearchConditionArray& conditions,
                                   const TZEMIndexDef& indexDef, TZEMExpression* expression);
    virtual void FillScanCondition(TZEMScanSearchCondition& condition, const TZEMIndexDef& indexDef,
                                   TZEMExpression* expression);
    virtual bool IsJoinCondition(TZEMAO* operator1, TZEMAO* operator2);
    virtual void ResolveSelectItems(const std::vector<TZEMSelectListItem*>& items);
    virtual bool UsesOnlyTable(const std::string& names);
    // A copy of the node as the grammar made it (unbound, never evaluated), children
    // included; nil where the node or a node under it is of a kind not copied.
    virtual std::unique_ptr<TZEMExprNode> CopyParsed() const;

    std::int32_t ChildCount() const { return static_cast<std::int32_t>(Children.size()); }
    TZEMExprNode* Child(std::int32_t index) const {
        return Children[static_cast<std::size_t>(index)].get();
    }
    void AddChild(std::unique_ptr<TZEMExprNode> child);
    // Takes the child out of the list and hands its ownership to the caller (nil when the
    // node has no such child).
    std::unique_ptr<TZEMExprNode> DetachChild(const TZEMExprNode* child);

    const TZEMExprNodeKind Kind;
    std::vector<std::unique_ptr<TZEMExprNode>> Children;
    std::uint8_t Operator;
    TZEMVariant Value;
    bool CaseInsensitive;
    bool Partial;

  protected:
    // Completes the copy of a node: Value, the two flags and copies of the children; nil
    // when a child is not copied.
    std::unique_ptr<TZEMExprNode> CopiedWithChildren(std::unique_ptr<TZEMExprNode> copy) const;
    // Makes Value the LOGICAL result (NULL when isNull), reusing its block: conditions are
    // evaluated once per record.
    void SetLogicalValue(bool result, bool isNull = false);
    // A field reference that is not outer, or UPPER / LOWER of one.
    static bool IsIndexableField(const TZEMExprNode* node);
    // A constant, or an outer field reference (fixed while the inner table is scanned).
    static bool IsIndexConstant(const TZEMExprNode* node);
    // The field reference of an indexable field, taken out of UPPER or LOWER.
    static TZEMExprNodeField* IndexedField(TZEMExprNode* node);
    // Writes value as the field's column into the condition's key buffer (NULL sets the
    // null bit) and records this node as the source of that key column. The key buffer is
    // a whole record, so a column the projection hides has its place there too.
    void AddScanKeyValue(const TZEMVariant& value, const TZEMExprNodeField& field,
                         TZEMScanSearchCondition& condition, TZEMExpression* expression);
    // A condition with a key buffer of the field's cursor, for the index.
    static void InitScanCondition(TZEMScanSearchCondition& condition,
                                  const TZEMExprNodeField& field, const TZEMIndexDef& indexDef,
                                  std::uint8_t scanOperator);

    // Node kinds other than comparisons and LIKE ignore the two flags.
    TZEMExprNode(TZEMExprNodeKind kind, std::uint8_t op) : TZEMExprNode(kind, op, true, false) {}
};

// A name as the expression unit compares it: blanks trimmed, ASCII letters upper-cased.
std::string UpperTrimmed(std::string_view text);
// The operator's text for messages ("unknown" for codes without one).
std::string_view GetOperatorName(std::uint8_t code);
// The advanced type of the first catalogue row named name (upper-cased); 0 for none.
std::uint8_t SqlTypeNameToAdvancedType(std::string_view name);

}  // namespace orlo::engine
