// TZEMExprNodeAggregated: SUM, AVG, MIN, MAX, COUNT and COUNT(*) over the rows of a group.
// The grouping operator drives it: ResetAggregate per group, AccumulateAggregate per row,
// GetValue for the group's row; FinishAggregate sets the count directly. NULLs are skipped
// (COUNT(*) counts every row); with DISTINCT a value equal to one already taken is skipped.
// Children: [argument], none for COUNT(*).
#pragma once

#include <memory>
#include <set>
#include <utility>

#include "engine/sql/expressions/expr_node.h"

namespace orlo::engine {

class TZEMExprNodeAggregated final : public TZEMExprNode {
  public:
    TZEMExprNodeAggregated(std::uint8_t op, bool distinct)
        : TZEMExprNode(TZEMExprNodeKind::Other, op), Distinct(distinct) {}

    TZEMVariant* GetValue() override;
    bool HasAggregate() override { return true; }
    bool IsAggregate() override { return Operator == eoAggCountAll; }
    void ResetAggregate() override;
    void AccumulateAggregate() override;
    void FinishAggregate(std::int64_t count) override { Count = count; }
    // SUM: LARGEINT, or the argument's floating or currency type; AVG: FLOAT; MIN, MAX: the
    // argument's type; COUNT: INTEGER.
    std::uint8_t GetDataType() override;
    std::int32_t GetDataSize() override;
    bool UsesOnlyTable(const std::string&) override { return true; }
    // Only a grouping operator supplies aggregates; its columns are then matched without
    // lookup.
    bool AllChildrenMatch(TZEMAO* operator1, TZEMAO* operator2, bool lookupFlag,
                          TZEMLocalCursor* cursor) override;

    // What a group has accumulated (without DISTINCT): a grouping that accumulates many
    // groups at once keeps one per group and swaps it in around each row.
    struct State {
        std::int64_t Count = 0;
        TZEMVariant Value;
        TZEMVariant Sum;
    };
    void SwapState(State& state) noexcept {
        std::swap(Count, state.Count);
        Value.Swap(state.Value);
        Sum.Swap(state.Sum);
    }

    std::int64_t Count = 0;
    bool Distinct;
    // AVG: the running sum, FLOAT.
    TZEMVariant Sum;

  private:
    // True when the value was taken before in this group (DISTINCT); else remembers it.
    bool SeenBefore(const TZEMVariant& value);

    struct ValueLess {
        bool operator()(const std::unique_ptr<TZEMVariant>& a,
                        const std::unique_ptr<TZEMVariant>& b) const;
    };
    std::set<std::unique_ptr<TZEMVariant>, ValueLess> seen_;
};

}  // namespace orlo::engine
