// Keeping a parsed tree and copying it with the parameter values of a later run.
#include "engine/sql/expressions/kept_tree.h"

#include <algorithm>

#include "engine/sql/expressions/expr_node_const.h"
#include "engine/sql/parsing/lexer.h"

namespace orlo::engine {
namespace {

// Visits the constants holding a parameter's value, in tree order.
template <typename Visit>
void ForEachParameter(TZEMExprNode& node, const Visit& visit) {
    if (node.Kind == TZEMExprNodeKind::Constant) {
        auto& constant = static_cast<TZEMExprNodeConst&>(node);
        // A negative ParameterToken means the constant holds no parameter's value, so it is passed
        // over; token 0 counts as a parameter.
        if (constant.ParameterToken >= 0) visit(constant);
    }
    for (const auto& child : node.Children) ForEachParameter(*child, visit);
}

// The non-NULL value of the parameter token at position of the lexer's statement, or nil.
const TZEMVariant* ParameterValue(const TZEMLexer& lexer, std::int32_t token) {
    const TZEMVariant* value = lexer.ParamValue(token);
    // A missing value and a NULL one both become nil, so Fits turns down either with a single
    // test.
    return value == nullptr || value->IsNull() ? nullptr : value;
}

}  // namespace

// The root must not be nil, as it is dereferenced at once; Keep checks this before constructing.
TZEMKeptTree::TZEMKeptTree(std::unique_ptr<TZEMExprNode> root) : root_(std::move(root)) {
    ForEachParameter(*root_, [&](TZEMExprNodeConst& constant) {
        parameterTokens_.push_back(constant.ParameterToken);
        // The type is recorded before the value is cleared, at the same index as its token,
        // because Fits compares the two lists in step.
        parameterTypes_.push_back(constant.Value.DataType());
        // Every copy takes a later run's value here: the kept one would only be copied over.
        if (ParameterValuesUnkeptAllowed) constant.Value.Clear(constant.Value.DataType());
    });
    // True only when the whole tree is one parameter constant, the shape that the cast in
    // CopyReadingInPlace relies on.
    loneParameter_ = root_->Kind == TZEMExprNodeKind::Constant && root_->Children.empty() &&
                     parameterTokens_.size() == 1;
}

std::unique_ptr<TZEMKeptTree> TZEMKeptTree::Keep(const TZEMExprNode& root) {
    std::unique_ptr<TZEMExprNode> copy = root.CopyParsed();
    if (copy == nullptr) return nullptr;
    return std::unique_ptr<TZEMKeptTree>(new TZEMKeptTree(std::move(copy)));
}

bool TZEMKeptTree::Fits(const TZEMLexer& lexer, std::int32_t shift) const {
    for (std::size_t i = 0; i < parameterTokens_.size(); ++i) {
        // The shift moves a kept token position to its place in the lexer's statement: token 5
        // with shift 12 reads the value at 17.
        const TZEMVariant* value = ParameterValue(lexer, parameterTokens_[i] + shift);
        if (value == nullptr || value->DataType() != parameterTypes_[i]) return false;
    }
    return true;
}

// Fits must have returned true for the same lexer and shift, since the values are dereferenced
// here without a nil test.
std::unique_ptr<TZEMExprNode> TZEMKeptTree::Copy(const TZEMLexer& lexer, std::int32_t shift) const {
    std::unique_ptr<TZEMExprNode> copy = root_->CopyParsed();
    ForEachParameter(*copy, [&](TZEMExprNodeConst& constant) {
        constant.Value.Assign(*ParameterValue(lexer, constant.ParameterToken + shift), true);
    });
    return copy;
}

// Takes no shift, so the parameter must stand at the token position it was kept with, and its
// value must not be NULL.
std::unique_ptr<TZEMExprNode> TZEMKeptTree::CopyReadingInPlace(const TZEMLexer& lexer) const {
    const auto& kept = static_cast<const TZEMExprNodeConst&>(*root_);
    auto copy = std::make_unique<TZEMExprNodeConst>();
    copy->ParameterToken = kept.ParameterToken;
    copy->CaseInsensitive = kept.CaseInsensitive;
    copy->Partial = kept.Partial;
    copy->Value.Assign(*ParameterValue(lexer, kept.ParameterToken), false);
    return copy;
}

bool TZEMKeptTree::StandFor(const std::vector<TToken>& tokens,
                            std::vector<std::int32_t> parameters) {
    // Sorting brings duplicates together for adjacent_find: {7, 3, 7} becomes {3, 7, 7} and gives
    // false.
    std::sort(parameters.begin(), parameters.end());
    const auto inStatement = std::count_if(
        tokens.begin(), tokens.end(), [](const TToken& t) { return t.TokenType == tktParameter; });
    const bool floats = std::any_of(tokens.begin(), tokens.end(),
                                    [](const TToken& t) { return t.TokenType == tktFloat; });
    // With no float token present, distinct positions must also match the statement's parameter
    // count: {3, 7} fails against three parameter tokens, while an empty list passes when there
    // are none.
    return !floats &&
           std::adjacent_find(parameters.begin(), parameters.end()) == parameters.end() &&
           static_cast<std::size_t>(inStatement) == parameters.size();
}

}  // namespace orlo::engine
