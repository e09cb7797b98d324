// TZEMExpressionGrammar: the backtracking recursive-descent parser of expressions over
// the tokens of a lexer, building the tree of a TZEMExpression. The levels run from the
// weakest binding (1, OR) to the strongest (14); the alternatives of a level are tried in
// order and the first that yields a node wins. Invariants:
// (1) a level entered twice at one token position gives the same answer, so a failure is
//     remembered per (level, position) and a node built there and then given up is kept
//     to be taken again: parse time grows linearly with nesting, the trees are unchanged;
// (2) every node made while parsing is held by a NodePtr, so a node given up is either
//     kept for reuse or freed, and what was kept is freed with the grammar;
// (3) once a level has recognised its introducing keyword, a missing part raises the
//     level's error at the current token's line and column.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/sql/expressions/expr_node.h"

namespace orlo::engine {

class TZEMExpression;
class TZEMLexer;
struct TToken;

class TZEMExpressionGrammar {
  public:
    TZEMExpressionGrammar(TZEMExpression& expression, TZEMLexer& lexer);
    ~TZEMExpressionGrammar();
    TZEMExpressionGrammar(const TZEMExpressionGrammar&) = delete;
    TZEMExpressionGrammar& operator=(const TZEMExpressionGrammar&) = delete;

    // Level 1 from the current token; nil when no condition starts there.
    std::unique_ptr<TZEMExprNode> Condition();
    // Level 7 from the current token; nil when no value expression starts there.
    std::unique_ptr<TZEMExprNode> ValueExpression();
    // A parenthesised query whose result may have any shape; nil when none starts there.
    std::unique_ptr<TZEMExprNode> RowSubquery();

    // Gives a node up: kept for reuse when a memoised level produced it, else freed.
    void Discard(TZEMExprNode* node);

    // Whether the memo takes its entries from the grammar's own block; tests turn it off to
    // compare with an allocation per entry.
    static inline bool MemoInOwnBlockAllowed = true;

    struct Discarder {
        TZEMExpressionGrammar* grammar;
        void operator()(TZEMExprNode* node) const { grammar->Discard(node); }
    };
    using NodePtr = std::unique_ptr<TZEMExprNode, Discarder>;

  private:
    enum Level : std::int32_t {
        kCondition = 1,
        kAndTerm,
        kNotFactor,
        kPredicate,
        kPrimaryCondition,
        kSimpleCondition,
        kValue,
        kOperand,
        kPrimary,
        kConstant,
        kNumericSum,
        kStringExpression,
        kDateTerm,
        kMimeToBin,
    };

    // ---- tokens ----
    void Advance();
    std::int32_t Position() const;
    void Restore(std::int32_t position);
    bool IsWord(std::int32_t word) const;
    bool IsText(const char* text) const;
    bool IsKind(std::uint8_t kind) const;
    bool IsName() const;
    // The comparison operator code of the current token, or 0.
    std::uint8_t ComparisonOperator() const;

    // ---- nodes ----
    NodePtr Hold(TZEMExprNode* node) { return NodePtr(node, Discarder{this}); }
    template <typename Node, typename... Args>
    NodePtr Make(Args&&... args) {
        return Hold(new Node(std::forward<Args>(args)...));
    }
    static std::unique_ptr<TZEMExprNode> Own(NodePtr node) {
        return std::unique_ptr<TZEMExprNode>(node.release());
    }
    static void Adopt(TZEMExprNode& parent, NodePtr child) {
        parent.AddChild(Own(std::move(child)));
    }

    // ---- memo (invariant 1) ----
    template <typename Parse>
    NodePtr Memoised(Level level, Parse parse);
    void Unregister(TZEMExprNode* node);

    // ---- levels ----
    NodePtr ConditionLevel();
    NodePtr AndTerm();
    NodePtr NotFactor();
    NodePtr Predicate();
    NodePtr PrimaryCondition();
    NodePtr SimpleCondition();
    NodePtr Value();
    NodePtr Operand();
    NodePtr Primary();
    NodePtr Constant(bool asDateTerm);
    NodePtr LogicalConstant();
    NodePtr NullConstant();
    NodePtr NumericSum();
    NodePtr Product();
    NodePtr UnaryTerm();
    NodePtr NumericPrimary();
    NodePtr StringExpression();
    NodePtr StringOperand();
    NodePtr DateTerm();
    NodePtr FieldReference();

    // ---- the continuations of an operand in a simple condition ----
    NodePtr ComparisonAfter(NodePtr left);
    NodePtr LikeAfter(NodePtr value, bool negated);
    NodePtr BetweenAfter(NodePtr value, bool negated);
    NodePtr InAfter(NodePtr value, bool negated);
    NodePtr BuildComparison(NodePtr left, std::uint8_t op, NodePtr right);

    // ---- functions ----
    [[noreturn]] void TokenExpected(std::int32_t code, const char* expected) const;
    NodePtr Function();
    NodePtr NumericFunction(const char* name, std::uint8_t op);
    NodePtr StringFunction();
    // A required argument of a function; none raises code naming the function.
    NodePtr Argument(NodePtr (TZEMExpressionGrammar::*level)(), std::int32_t code,
                     const char* function);
    [[noreturn]] void ArgumentExpected(std::int32_t code, const char* function) const;
    // The token of that kind is consumed; another raises code naming expected.
    void Expect(std::uint8_t kind, std::int32_t code, const char* expected);
    NodePtr SystemFunction();
    NodePtr Extract();
    NodePtr Coalesce();
    NodePtr Case();
    NodePtr Aggregate();
    NodePtr Cast();
    NodePtr MimeToBin();
    // The quoted format of TODATE or TOSTRING; another token raises code.
    std::string DateFormat(std::int32_t code);
    // Raises code with "<what> expected, but '<token>' found at line, column".
    [[noreturn]] void Missing(std::int32_t code, const char* what) const;
    // Any number of "(", a query and as many ")" after it (each missing one raises
    // missingCode; 0: they are skipped unseen); nil, the position restored, without "(" SELECT.
    NodePtr Subquery(bool mustHaveOneField, bool mustHaveOneRow, std::int32_t missingCode);
    // The subquery node of the query at the current token (SELECT); the grammar goes on
    // after the query.
    NodePtr NewSubquery(bool mustHaveOneField, bool mustHaveOneRow);

    TZEMExpression& expression_;
    TZEMLexer& lexer_;
    TToken& token_;

    struct Registration {
        std::int32_t Level, Position, End;
    };
    // (level, position) packed into one key.
    static std::uint64_t Key(std::int32_t level, std::int32_t position) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(level)) << 32 |
               static_cast<std::uint32_t>(position);
    }
    // The memo's entries live as long as the grammar: taken from a block of its own, which
    // spills to the heap only for long expressions, instead of one allocation per entry.
    std::array<std::byte, 1024> memoBlock_;
    std::pmr::monotonic_buffer_resource memoInBlock_{memoBlock_.data(), memoBlock_.size()};
    std::pmr::memory_resource* memo_ =
        MemoInOwnBlockAllowed ? &memoInBlock_ : std::pmr::new_delete_resource();
    std::pmr::unordered_set<std::uint64_t> failed_{memo_};
    std::pmr::unordered_map<TZEMExprNode*, std::pmr::vector<Registration>> produced_{memo_};
    // Nodes given up, by the (level, position) that made them, with their end position.
    std::pmr::unordered_map<std::uint64_t, std::pair<TZEMExprNode*, std::int32_t>> kept_{memo_};
    std::pmr::unordered_map<TZEMExprNode*, std::unique_ptr<TZEMExprNode>> keptOwner_{memo_};
};

}  // namespace orlo::engine
