// Expression trees for node tests: a leaf that holds a fixed value (or counts its own
// evaluations) and a builder that gives a node its children in written order.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "engine/foundation/values/data_types.h"
#include "engine/sql/expressions/expr_node.h"

namespace orlo::engine::sql_test {

class LiteralNode final : public TZEMExprNode {
  public:
    LiteralNode() : TZEMExprNode(TZEMExprNodeKind::Other, eoNone) {}
    TZEMVariant* GetValue() override { return &Value; }
    std::uint8_t GetDataType() override { return BaseTypeToAdvancedType(Value.DataType()); }
};

// A leaf of a fixed type and size, to drive type and size rules.
class TypedLeaf final : public TZEMExprNode {
  public:
    TypedLeaf(std::uint8_t type, std::int32_t size)
        : TZEMExprNode(TZEMExprNodeKind::Other, eoNone), type_(type), size_(size) {}
    TZEMVariant* GetValue() override { return &Value; }
    std::uint8_t GetDataType() override { return type_; }
    std::int32_t GetDataSize() override { return size_; }

  private:
    std::uint8_t type_;
    std::int32_t size_;
};

// An INTEGER leaf giving 1, 2, 3, ... on successive evaluations.
class CounterNode final : public TZEMExprNode {
  public:
    CounterNode() : TZEMExprNode(TZEMExprNodeKind::Other, eoNone) {}
    TZEMVariant* GetValue() override {
        Value.Clear(dtInteger);
        Value.SetAsInteger(++count_);
        return &Value;
    }

  private:
    std::int32_t count_ = 0;
};

inline std::unique_ptr<TZEMExprNode> Null(std::uint8_t baseType = dtInteger) {
    auto node = std::make_unique<LiteralNode>();
    node->Value.Clear(baseType);
    return node;
}

template <typename Set>
std::unique_ptr<TZEMExprNode> Literal(std::uint8_t baseType, Set set) {
    auto node = std::make_unique<LiteralNode>();
    node->Value.Clear(baseType);
    set(node->Value);
    return node;
}

inline std::unique_ptr<TZEMExprNode> Int(std::int32_t v) {
    return Literal(dtInteger, [v](TZEMVariant& value) { value.SetAsInteger(v); });
}
inline std::unique_ptr<TZEMExprNode> Float(double v) {
    return Literal(dtFloat, [v](TZEMVariant& value) { value.SetAsFloat(v); });
}
inline std::unique_ptr<TZEMExprNode> Text(const std::string& v) {
    return Literal(dtString, [v](TZEMVariant& value) { value.SetAsString(v); });
}
inline std::unique_ptr<TZEMExprNode> WideText(const std::u16string& v) {
    return Literal(dtWideString, [v](TZEMVariant& value) { value.SetAsWideString(v); });
}

// A node of type Node with operator op over the given children.
template <typename Node, typename... Children>
std::unique_ptr<TZEMExprNode> Make(std::uint8_t op, Children&&... children) {
    auto node = std::make_unique<Node>(op);
    (node->AddChild(std::forward<Children>(children)), ...);
    return node;
}

}  // namespace orlo::engine::sql_test
