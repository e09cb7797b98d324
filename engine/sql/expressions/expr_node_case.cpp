// CASE and COALESCE. A searched CASE reads a NULL condition as no match, as WHERE does.
#include "engine/sql/expressions/expr_node_case.h"

#include <algorithm>

#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/value_comparison.h"
#include "engine/sql/expressions/expr_node_cast.h"

namespace orlo::engine {

// Builds CASE and COALESCE from branches and evaluates them. Each building call takes the raw
// pointer for its list before moving the node into Children, because the move empties the
// unique_ptr; calling them in written order gives the children their documented order. GetValue
// walks the lists and stops at the first branch that decides. GetDataType merges the types of the
// branches, and GetDataSize uses that type to replace branches by casts, so it changes what later
// GetValue calls return.
void TZEMExprNodeCase::SetInput(std::unique_ptr<TZEMExprNode> input) {
    InputNode = input.get();
    AddChild(std::move(input));
}

// The condition and its result share one index: GetValue finds a match in WhenList and reads
// ThenList at the same place, so both lists must grow together.
void TZEMExprNodeCase::AddWhen(std::unique_ptr<TZEMExprNode> when,
                               std::unique_ptr<TZEMExprNode> then) {
    WhenList.push_back(when.get());
    ThenList.push_back(then.get());
    AddChild(std::move(when));
    AddChild(std::move(then));
}

void TZEMExprNodeCase::SetElse(std::unique_ptr<TZEMExprNode> otherwise) {
    ElseNode = otherwise.get();
    AddChild(std::move(otherwise));
}

void TZEMExprNodeCase::AddCoalesceItem(std::unique_ptr<TZEMExprNode> item) {
    // A single item switches GetValue and Results to CoalesceItems, after which the WHEN, THEN and
    // ELSE entries are no longer read.
    IsCoalesce = true;
    CoalesceItems.push_back(item.get());
    AddChild(std::move(item));
}

TZEMVariant* TZEMExprNodeCase::GetValue() {
    TZEMExprNode* chosen = nullptr;
    if (IsCoalesce) {
        for (TZEMExprNode* item : CoalesceItems) {
            TZEMVariant* value = item->GetValue();
            if (!value->IsNull()) {
                // The value is borrowed, not copied, so the result depends on the item's own value
                // staying as it is.
                Value.Assign(*value, false);
                return &Value;
            }
        }
    } else {
        // The input is evaluated once, before the conditions. A null pointer here marks a searched
        // CASE, which is different from an input whose value is NULL.
        const TZEMVariant* input = InputNode != nullptr ? InputNode->GetValue() : nullptr;
        for (std::size_t i = 0; i < WhenList.size() && chosen == nullptr; ++i) {
            const TZEMVariant* when = WhenList[i]->GetValue();
            // Simple CASE: NULL equals NULL, letter case ignored.
            const bool match = input != nullptr ? input->Compare(*when, false, true, false) == 0
                                                : !when->IsNull() && when->GetAsBoolean();
            if (match) chosen = ThenList[i];
        }
        if (chosen == nullptr) chosen = ElseNode;
    }
    // Reached when no WHEN matched and there is no ELSE, or when each COALESCE item was NULL. The
    // result is then a NULL that still has the type of the whole expression.
    if (chosen == nullptr) {
        Value.Clear(AdvancedTypeToBaseType(GetDataType()));
        return &Value;
    }
    Value.Assign(*chosen->GetValue(), false);
    return &Value;
}

std::vector<TZEMExprNode*> TZEMExprNodeCase::Results() const {
    if (IsCoalesce) return CoalesceItems;
    std::vector<TZEMExprNode*> results = ThenList;
    if (ElseNode != nullptr) results.push_back(ElseNode);
    return results;
}

std::uint8_t TZEMExprNodeCase::GetDataType() {
    std::uint8_t type = 0;
    for (TZEMExprNode* branch : Results()) {
        const std::uint8_t next = branch->GetDataType();
        // Type 0 stands for "none yet", so the first branch sets the type and each later one
        // widens it.
        type = type == 0 ? next : GetResultAdvancedType(type, next, false);
    }
    return type;
}

std::int32_t TZEMExprNodeCase::GetDataSize() {
    // Every branch of another type is wrapped in a CAST to the result type, in its list and
    // among the children, so that each yields the column's type.
    const std::uint8_t type = GetDataType();
    std::int32_t size = 0;
    // Results returns its own vector, so the lists can be rewritten inside the loop without
    // disturbing it.
    for (TZEMExprNode* branch : Results()) {
        // A branch that is already a CAST is left as it is, whatever its target type.
        if (branch->GetDataType() != type && branch->Operator != eoCast) {
            TZEMExprNode* wrapped = nullptr;
            for (auto& child : Children) {
                if (child.get() != branch) continue;
                auto cast = std::make_unique<TZEMExprNodeCast>(type);
                // The cast must take over the old child before the slot is overwritten, or the
                // branch would be destroyed. The cast goes into the same slot, so the order of the
                // children stays.
                cast->AddChild(std::move(child));
                child = std::move(cast);
                wrapped = child.get();
                break;
            }
            // The old pointer is replaced wherever it is listed; an entry left behind would bypass
            // the cast and yield the unconverted value.
            for (auto* list : {&ThenList, &CoalesceItems})
                for (TZEMExprNode*& entry : *list)
                    if (entry == branch) entry = wrapped;
            if (ElseNode == branch) ElseNode = wrapped;
            branch = wrapped;
        }
        size = std::max(size, branch->GetDataSize());
    }
    return size;
}

}  // namespace orlo::engine
