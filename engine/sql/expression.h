// A parsed SQL expression: a tree of expression nodes over a cursor's columns, with a
// case-insensitive and a partial-compare option. Its creator owns and frees it; the
// storage engine only holds it by reference (column defaults, filters, locate and search
// conditions) and reaches it through the operations below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orlo::engine {

class TZEMVariant;
class TZEMCursor;
class TZEMIndexDef;
class TZEMIndexDefs;
class TZEMScanSearchCondition;
class TZEMScanSearchConditionArray;
class TZEMExpressionNode;
class TZEMSQLLexer;

class TZEMExpression {
  public:
    // An empty expression: no tree, no lexer, no cursor, both compare options off.
    TZEMExpression();
    ~TZEMExpression();
    TZEMExpression(const TZEMExpression&) = delete;
    TZEMExpression& operator=(const TZEMExpression&) = delete;

    // Parses text on its own as one value expression and keeps the tree. True only when
    // the text is not blank, forms exactly one statement and every token is consumed; any
    // error gives false, never an exception.
    bool TryParse(std::string_view text);

    // A dataset filter: a Boolean expression over the cursor's columns, bound to it.
    // Blank text 30119, incomplete text 30118, not Boolean 30066.
    void ParseFilter(TZEMCursor* cursor, const std::string& text, bool caseInsensitive,
                     bool partialCompare);
    // fieldNames split at ";" and upper-cased; one comparison column = value per name, an
    // AND of them for several. Unequal counts raise 30112.
    void BuildLocateCondition(TZEMCursor* cursor, const std::string& fieldNames,
                              bool caseInsensitive, bool partialKey,
                              const std::vector<TZEMVariant*>& keyValues);
    // One comparison of the named column with a copy of value under the operator.
    void BuildComparison(TZEMCursor* cursor, const std::string& fieldName, const TZEMVariant& value,
                         std::uint8_t comparisonOperator);
    // Binds every column reference of the expression to the cursor (with the operator and
    // the outer cursor of a correlated use) and prepares its nodes again.
    static void BindToCursor(TZEMExpression* expression, TZEMCursor* cursor,
                             std::uint8_t comparisonOperator, TZEMCursor* outerCursor);

    // The result, owned by the expression; nil without a tree. Unless allowNull, a null
    // result becomes logical false.
    TZEMVariant* GetValue(bool allowNull);
    // Raises 30110 when there is nothing to evaluate.
    bool GetBooleanValue();
    // Column references read this memory record buffer instead of the cursor's record.
    void SetRecordBuffer(std::uint8_t* buffer, bool flag);
    // No tree, or a root AND / OR without children.
    bool IsEmpty() const;

    // Index range conditions of the top-level AND chain (see TZEMScanSearchConditionArray).
    void CollectScanConditions(TZEMIndexDefs* indexDefs, TZEMScanSearchConditionArray* conditions,
                               std::int32_t sessionId);
    bool ExtendScanCondition(TZEMScanSearchCondition* condition, TZEMIndexDef* indexDef);
    void RemoveScanConditionNodes(TZEMScanSearchConditionArray* conditions, std::int32_t index1,
                                  std::int32_t index2);
    void AddToRoot(TZEMExpressionNode* node);

  private:
    TZEMExpressionNode* root_ = nullptr;
    TZEMSQLLexer* lexer_ = nullptr;
    TZEMCursor* cursor_ = nullptr;
    bool caseInsensitive_ = false;
    bool partialCompare_ = false;
};

// Whether a column default is an expression to evaluate per record (its text parses, is
// not a constant and evaluates to a text other than itself, such as a function call)
// rather than a plain constant.
bool IsDefaultValueExpression(const TZEMVariant& value);

}  // namespace orlo::engine
