// TZEMExpression: one parsed expression (a tree of nodes under Root) with the operations
// that build it (from SQL tokens, a filter text, a locate or compare request), bind it,
// evaluate it and hand parts of it to index range scans and joins. Invariants: the
// expression owns Root and through it the whole tree; a node handed to another owner is
// detached first; nodes taken out for a range scan are owned by nobody until AddToRoot
// puts them back. One thread at a time: evaluation writes the values held in the nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/sql/expressions/expr_node.h"
#include "engine/sql/parsing/token.h"
#include "engine/storage/expression/cursor_expression.h"

namespace orlo::engine {

class TZEMLexer;
class TZEMQuery;

class TZEMExpression final : public TZEMCursorExpression {
  public:
    TZEMExpression() = default;
    // CreateFromNode: the expression takes node as its root.
    explicit TZEMExpression(std::unique_ptr<TZEMExprNode> node) : Root(std::move(node)) {}
    ~TZEMExpression() override;

    void Clear() { Root.reset(); }

    // ---- parsing ----
    // WHERE, HAVING, ON: a condition from the lexer's current token; the lexer is left at
    // the first token after it. No token 30118; no condition 30066.
    void ParseCondition(TZEMQuery* query, TZEMLexer* lexer);
    // Select-list items, SET and VALUES entries, defaults: the root may come out empty.
    // No token 30136.
    void ParseValueExpression(TZEMQuery* query, TZEMLexer* lexer);
    // A parenthesised row subquery (UPDATE ... SET (columns) = (subquery)). No token 30497.
    void ParseSubquery(TZEMQuery* query, TZEMLexer* lexer);
    // A dataset filter over the cursor's fields. Blank text 30119.
    void ParseFilter(TZEMLocalCursor* cursor, const std::string& text, bool partialCompare,
                     bool caseInsensitive);
    // "Name; City" against one value per name (30112 when the counts differ); the values
    // are copied into constants.
    void BuildLocateCondition(TZEMLocalCursor* cursor, const std::string& fieldNames,
                              const std::vector<TZEMVariant*>& keyValues, bool caseInsensitive,
                              bool partialKey);
    void BuildComparison(TZEMLocalCursor* cursor, const std::string& fieldName,
                         std::uint8_t comparisonOperator, const TZEMVariant& value);
    // Whether the whole text is one value expression; any error answers false.
    bool TryParse(const std::string& text);

    // ---- evaluation ----
    TZEMVariant* GetValue(bool allowNull) override;
    bool GetBooleanValue() override;
    void EvaluateRow();
    TZEMVariant* GetRowValue(std::int32_t index);
    bool HasAggregate();
    bool IsAggregate();
    void ResetAggregate();
    void AccumulateAggregate();
    void FinishAggregate(std::int64_t count);
    std::uint8_t GetDataType();
    std::int32_t GetDataSize();
    std::int32_t GetPrecision();
    void ResolveSelectItems(const std::vector<TZEMSelectListItem*>& items);
    bool UsesOnlyTable(const std::string& names);

    // ---- binding (each prepares the tree again) ----
    void BindToOperators(TZEMAO* operator1, TZEMAO* operator2, TZEMLocalCursor* outerCursor);
    void BindToCursor(TZEMLocalCursor* cursor, TZEMAO* op, TZEMLocalCursor* outerCursor);
    // The storage engine's binding: the cursors are local cursors; the comparison operator
    // it passes is no relational operator and plays no part.
    void BindToCursor(TZEMCursor* cursor, std::uint8_t comparisonOperator,
                      TZEMCursor* outerCursor) override;
    void SetRecordBuffer(std::uint8_t* buffer, bool outer) override;

    // ---- inspection and rewriting ----
    bool IsEmpty() const override;
    bool IsFieldReference() const;
    // 30198 when the root is no field reference.
    void GetFieldReference(std::string& tableName, std::string& fieldName) const;
    bool HasFieldOperand() const;
    void FlattenConjunctions();
    // Takes other's root under an AND with this root; other is left empty.
    void MergeWithAnd(TZEMExpression& other);
    void AddToRoot(TZEMExprNode* node) override;
    // Hands the conjuncts that the join's columns can evaluate to the join (AddCondition),
    // after offering them to its inputs when descend is set and it is no INNER join (an
    // outer join offers them only to the input whose rows it keeps).
    // Whether any conjunct moved.
    bool MoveConditionsToJoin(TZEMAO* join, TZEMAO* operator2, bool lookupFlag, bool descend,
                              TZEMLocalCursor* cursor);
    // Takes the equality join conditions out; their (table, field) pairs are appended to
    // the key lists. The number of pairs taken.
    std::int32_t ExtractJoinKeys(TZEMAO* operator1, TZEMAO* operator2,
                                 std::vector<std::pair<std::string, std::string>>& keys1,
                                 std::vector<std::pair<std::string, std::string>>& keys2);

    // ---- index range scans ----
    void CollectScanConditions(TZEMIndexDefs* indexDefs, TZEMScanSearchConditionArray* conditions,
                               std::int32_t sessionId) override;
    bool ExtendScanCondition(TZEMScanSearchCondition* condition, TZEMIndexDef* indexDef) override;
    void RemoveScanConditionNodes(TZEMScanSearchConditionArray* conditions, std::int32_t index1,
                                  std::int32_t index2) override;

    TZEMLexer* Lexer = nullptr;
    TToken Token;
    TZEMLocalCursor* Cursor = nullptr;
    TZEMQuery* Query = nullptr;
    std::unique_ptr<TZEMExprNode> Root;
    bool CaseInsensitive = false;
    bool PartialCompare = false;
    bool NullAwareCompare = true;
    bool InMemory = false;
    std::string DatabaseName;
    std::string SessionName;
    // Grammar steps of the last parse (one per level entered), for tests of parse cost.
    std::int64_t ParseSteps = 0;

  private:
    // Starts a parse at the lexer's current token; none raises endCode.
    void Begin(TZEMQuery* query, TZEMLexer* lexer, std::int32_t endCode);
    void Prepare();
    // The predicates of the top-level AND chain that may give range conditions.
    template <typename Visit>
    bool VisitScanCandidates(Visit visit);
    // Detaches node from the tree; the caller owns it.
    std::unique_ptr<TZEMExprNode> TakeNode(TZEMExprNode* node);
};

}  // namespace orlo::engine
