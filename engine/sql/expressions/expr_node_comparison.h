// TZEMExprNodeComparison: =, <>, >, <, >=, <= (with ALL / ANY over a subquery). It never
// yields NULL: null-aware, a NULL operand makes it false; otherwise NULL sorts below
// every value and equals NULL. A comparison of an indexed column with a constant gives an
// index range condition; one that would take in the NULL keys (which sort lowest) keeps
// its predicate in the filter, so that the scan still rejects them.
#pragma once

#include <memory>

#include "engine/sql/expressions/expr_node.h"

namespace orlo::engine {

class Collation;
class TZEMExprNodeField;

// Quantifiers of a comparison with a subquery.
enum : std::uint8_t { cqNone = 0, cqAll = 1, cqAny = 2 };

// Whether op holds for a compare code of TZEMVariant::Compare.
bool ComparisonHolds(std::uint8_t op, std::uint8_t code, bool nullAware);

class TZEMExprNodeComparison final : public TZEMExprNode {
  public:
    TZEMExprNodeComparison(std::uint8_t op, bool caseInsensitive, bool partial, bool nullAware,
                           std::uint8_t quantifier = cqNone)
        : TZEMExprNode(TZEMExprNodeKind::Comparison, op, caseInsensitive, partial),
          NullAware(nullAware),
          Quantifier(quantifier),
          parsedCaseInsensitive_(caseInsensitive) {}

    // Converts a wide text constant compared with a narrow text column to STRING, once.
    void Prepare() override;
    TZEMVariant* GetValue() override;
    bool CanUseIndex(std::int32_t columnPosition, std::uint8_t scanOperator, std::int32_t sessionId,
                     const TZEMIndexDef& indexDef) override;
    void MakeScanCondition(TZEMScanSearchConditionArray& conditions, const TZEMIndexDef& indexDef,
                           TZEMExpression* expression) override;
    void FillScanCondition(TZEMScanSearchCondition& condition, const TZEMIndexDef& indexDef,
                           TZEMExpression* expression) override;
    bool IsJoinCondition(TZEMAO* operator1, TZEMAO* operator2) override;
    // Not a partial one, which a LIKE pattern's value made.
    std::unique_ptr<TZEMExprNode> CopyParsed() const override;
    // For "column = key", the column a plain field and the key an outer column's value
    // (either side), compared with case: the column; nil for any other comparison.
    const TZEMExprNodeField* LookupColumn() const;
    // The key's value for the outer row in place; only where LookupColumn gives a column.
    TZEMVariant* LookupKey() { return ConstantSide()->GetValue(); }
    // Whether node is a comparison, with its answer in holds: a condition takes it without
    // the LOGICAL value GetValue would make and the condition would read back (a comparison
    // never yields NULL). False for any other node, which GetValue answers.
    static bool AnsweredAlone(TZEMExprNode& node, bool& holds) {
        if (!AnswersWithoutValueAllowed || node.Kind != TZEMExprNodeKind::Comparison) return false;
        holds = static_cast<TZEMExprNodeComparison&>(node).Holds();
        return true;
    }

    bool NullAware;
    std::uint8_t Quantifier;
    // Off: a column compared with a constant is read into the column node's value first, as
    // every other operand is (tests compare both ways).
    static inline bool ColumnSlotsInPlaceAllowed = true;
    // Off: a comparison of two constants compares their values at every evaluation (tests
    // compare both ways).
    static inline bool ConstantAnswersKeptAllowed = true;
    // Off: a condition reads every comparison's answer through its LOGICAL value (tests
    // compare both ways).
    static inline bool AnswersWithoutValueAllowed = true;

  private:
    // For a column of a fixed-size type read from a record buffer, compared with a constant:
    // the compare code of the two operands' values, read from the column's slot in place;
    // false for any other comparison.
    bool CompareColumnSlot(std::uint8_t& code) const;
    // Whether the comparison holds: GetValue's answer.
    bool Holds();
    // The compare code of two constant operands: kept from the last evaluation whose
    // operands held the same type, null flag and bytes, under the same settings and user
    // collation (the code is all of theirs); compared and kept otherwise.
    std::uint8_t ConstantsCode(const TZEMVariant& left, const TZEMVariant& right);
    // The indexable field side and the constant side (nil when missing).
    TZEMExprNode* FieldSide() const;
    TZEMExprNode* ConstantSide() const;
    // The operator read with the field on the left.
    std::uint8_t FieldOnLeftOperator() const;
    bool prepared_ = false;
    struct KeptAnswer {
        TZEMVariant Left, Right;
        bool NullAware = false, CaseInsensitive = false, Partial = false;
        const Collation* UserCollation = nullptr;
        std::uint8_t Code = 0;
    };
    std::unique_ptr<KeptAnswer> kept_;
    // The flag as parsed: a search whose key UPPER or LOWER leaves as it is compares
    // without case, and the next search starts again from this (a correlated query's kept
    // scan searches with one outer row's key after another).
    const bool parsedCaseInsensitive_;
};

}  // namespace orlo::engine
