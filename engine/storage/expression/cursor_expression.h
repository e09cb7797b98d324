// What the storage engine asks of a parsed expression (a column default, a cursor filter,
// a locate or search condition, the index conditions in them) and the registration point
// through which the SQL processor supplies the parser at start-up. Until one registers,
// every default is a plain constant and filters and searches by expression are refused.
// The storage engine never owns a parser; it owns the expressions a parser hands it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orlo::engine {

class TZEMVariant;
class TZEMCursor;
class TZEMIndexDef;
class TZEMIndexDefs;
class TZEMScanSearchCondition;
class TZEMScanSearchConditionArray;
class TZEMExprNode;  // a predicate node of the parser; held here only by pointer

class TZEMCursorExpression {
  public:
    virtual ~TZEMCursorExpression() = default;

    // The result, owned by the expression; nil without a tree. Unless allowNull, a null
    // result becomes logical false.
    virtual TZEMVariant* GetValue(bool allowNull) = 0;
    // Raises 30110 when there is nothing to evaluate.
    virtual bool GetBooleanValue() = 0;
    // Column references read this memory record buffer instead of the cursor's record.
    virtual void SetRecordBuffer(std::uint8_t* buffer, bool flag) = 0;
    // No tree, or a root AND / OR without children.
    virtual bool IsEmpty() const = 0;
    // Binds every column reference to the cursor (with the operator and the outer cursor
    // of a correlated use) and prepares the nodes again.
    virtual void BindToCursor(TZEMCursor* cursor, std::uint8_t comparisonOperator,
                              TZEMCursor* outerCursor) = 0;

    // Index range conditions of the top-level AND chain, appended to conditions.
    virtual void CollectScanConditions(TZEMIndexDefs* indexDefs,
                                       TZEMScanSearchConditionArray* conditions,
                                       std::int32_t sessionId) = 0;
    // Extends the condition over the next key column of the index when a predicate allows.
    virtual bool ExtendScanCondition(TZEMScanSearchCondition* condition,
                                     TZEMIndexDef* indexDef) = 0;
    // Takes the predicates that the two chosen conditions answer out of the tree.
    virtual void RemoveScanConditionNodes(TZEMScanSearchConditionArray* conditions,
                                          std::int32_t index1, std::int32_t index2) = 0;
    // Puts a predicate taken out before back under the root AND.
    virtual void AddToRoot(TZEMExprNode* node) = 0;
};

class TZEMExpressionParser {
  public:
    virtual ~TZEMExpressionParser() = default;

    // The expression a column default stands for, evaluated per record; nil when the
    // default is a plain constant (its text does not parse as a whole, or is a constant).
    virtual std::unique_ptr<TZEMCursorExpression> ParseDefault(const TZEMVariant& value) = 0;
    // A dataset filter: a Boolean expression over the cursor's columns, bound to it.
    // Blank text 30119, incomplete text 30118, not Boolean 30066.
    virtual std::unique_ptr<TZEMCursorExpression> ParseFilter(TZEMCursor* cursor,
                                                              const std::string& text,
                                                              bool caseInsensitive,
                                                              bool partialCompare) = 0;
    // fieldNames split at ";"; one comparison column = value per name, an AND of them for
    // several. Unequal counts raise 30112. The values are copied, never pasted into text.
    virtual std::unique_ptr<TZEMCursorExpression> BuildLocateCondition(
        TZEMCursor* cursor, const std::string& fieldNames, bool caseInsensitive, bool partialKey,
        const std::vector<TZEMVariant*>& keyValues) = 0;
    // One comparison of the named column with a copy of value under the operator.
    virtual std::unique_ptr<TZEMCursorExpression> BuildComparison(
        TZEMCursor* cursor, const std::string& fieldName, const TZEMVariant& value,
        std::uint8_t comparisonOperator) = 0;
};

// Installs the parser (nil: back to the constants-only default). The parser must outlive
// every use; the engine's start-up registers it once before any database opens.
void RegisterExpressionParser(TZEMExpressionParser* parser);
// The registered parser, or the constants-only default.
TZEMExpressionParser& ExpressionParser();

}  // namespace orlo::engine
