// TZEMScanSearchCondition: one index range condition of a search (an operator in the
// index's key order and a record buffer holding the compared key values in its leading
// key columns), or a reference to a whole search expression (operator 0, no buffer).
// Invariants: a condition owns its KeyBuffer unless KeyBufferBorrowed; the expression and
// predicate references are never owned. Also the intersection of two conditions on the
// same index, by the comparison of their keys.
#pragma once

#include <cstdint>
#include <vector>

namespace orlo::engine {

class TZEMCursorExpression;
class TZEMExprNode;

// Operators in key order (the SQL operators mirrored for a descending first column).
enum : std::uint8_t {
    scoNone = 0,
    scoEqual = 1,
    scoLess = 2,
    scoGreater = 3,
    scoLessOrEqual = 4,
    scoGreaterOrEqual = 5,
};

class TZEMScanSearchCondition {
  public:
    explicit TZEMScanSearchCondition(bool keyBufferBorrowed = false)
        : KeyBufferBorrowed(keyBufferBorrowed) {}
    ~TZEMScanSearchCondition();
    TZEMScanSearchCondition(const TZEMScanSearchCondition&) = delete;
    TZEMScanSearchCondition& operator=(const TZEMScanSearchCondition&) = delete;

    // Becomes an independent copy of source: its own copy of the key buffer.
    void Assign(const TZEMScanSearchCondition& source);
    // Records a predicate node of an expression that the condition was built from.
    void AddPredicate(TZEMCursorExpression* expression, TZEMExprNode* node);

    TZEMCursorExpression* Expression = nullptr;
    std::uint8_t Operator = scoNone;
    std::uint8_t* KeyBuffer = nullptr;
    std::int32_t KeyBufferSize = 0;
    std::int32_t ColumnCount = 0;
    std::int32_t IndexID = -1;
    bool FromPredicate = false;
    // Parallel lists: the expression and the predicate node of each use.
    std::vector<TZEMCursorExpression*> Expressions;
    std::vector<TZEMExprNode*> Predicates;
    bool KeyBufferBorrowed = false;
    bool PartialKey = false;
};

// Whether two conditions of one index may be intersected: not when one is = and the other
// < or >, unless the = condition has at least as many key columns.
bool CanIntersect(const TZEMScanSearchCondition& a, const TZEMScanSearchCondition& b);

// Intersects b into a. keyOrder is the comparison of a's key with b's over the smaller
// column count (< 0: a's key is lower). empty: the two admit no key; merged: a now stands
// for both and b is redundant. Neither set: both stay as separate bounds.
void IntersectScanConditions(TZEMScanSearchCondition& a, const TZEMScanSearchCondition& b,
                             std::int32_t keyOrder, bool& empty, bool& merged);

}  // namespace orlo::engine
