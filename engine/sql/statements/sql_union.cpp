// TZEMSQLUnion: the grammar of query expressions (expression, term, primary), the ORDER BY
// of the whole statement and the tree of set operations over the query specifications.
#include "engine/sql/statements/sql_union.h"

#include <utility>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/operators/ao_union.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/sql/statements/sql_select.h"

namespace orlo::engine {
namespace {

// Reserved words as numbers, so the grammar compares a token with a number instead of looking the
// text up at each test.
struct Words {
    static std::int32_t Of(const char* word) { return FindReservedWord(word); }
    const std::int32_t Select = Of("SELECT"), Union = Of("UNION"), Except = Of("EXCEPT"),
                       Minus = Of("MINUS"), Intersect = Of("INTERSECT"), All = Of("ALL"),
                       Corresponding = Of("CORRESPONDING"), By = Of("BY"), Order = Of("ORDER");
};

// Filled on the first call rather than at program start, and once only even when several threads
// arrive together.
const Words& W() {
    static const Words words;
    return words;
}

}  // namespace

// Constructor and destructor are defined here because the header only declares TZEMSQLSelect, and
// deleting through its unique_ptr needs the complete type.
TZEMQueryExprNode::TZEMQueryExprNode() = default;
TZEMQueryExprNode::~TZEMQueryExprNode() = default;

// Changes the node in place, so the reference a parser holds stays the top of its tree. For A
// UNION B EXCEPT C, the node first holds A, then UNION(A, B), then EXCEPT(UNION(A, B), C).
void TZEMQueryExprNode::AddOperator(std::uint8_t kind, bool all, bool corresponding,
                                    std::unique_ptr<std::vector<std::string>> correspondingFields,
                                    std::unique_ptr<TZEMQueryExprNode> right) {
    // The swaps leave this node with the defaults of the new one, Select null among them, so only
    // a leaf owns a query specification.
    auto left = std::make_unique<TZEMQueryExprNode>();
    std::swap(left->Kind, Kind);
    std::swap(left->Left, Left);
    std::swap(left->Right, Right);
    std::swap(left->All, All);
    std::swap(left->Corresponding, Corresponding);
    std::swap(left->CorrespondingFields, CorrespondingFields);
    std::swap(left->Select, Select);
    Kind = kind;
    All = all;
    Corresponding = corresponding;
    CorrespondingFields = std::move(correspondingFields);
    Left = std::move(left);
    Right = std::move(right);
}

TZEMSQLUnion::TZEMSQLUnion(TZEMLexer* lexer, TZEMQuery* query)
    : TZEMSQLCursorCommand(lexer, query) {}

// Root belongs to the base class and would otherwise be destroyed after RootNode, whose query
// specifications the tree was built from.
TZEMSQLUnion::~TZEMSQLUnion() {
    // The tables of the tree close before the database components of the references go.
    Root.reset();
}

void TZEMSQLUnion::Parse() {
    GetCurrentToken();
    RootNode = ParseExpression();
    if (IsWord(W().Order)) ParseOrderBy();
    if (RootNode->Kind != qekSelect) {
        // The last query specification takes an ORDER BY written after it as its own. In SELECT a
        // FROM t UNION SELECT a FROM u ORDER BY a, the sort therefore sits in the right select and
        // is moved up here to order the combined rows.
        if (SortSpecifications.empty() && RootNode->Right->Kind == qekSelect) {
            std::swap(SortSpecifications, RootNode->Right->Select->SortSpecifications);
        }
        RootNode->ForEachSelect([](TZEMSQLSelect& select) {
            if (select.IntoTable.empty()) return;
            throw EZEMException(20272,
                                "UNION subselect cannot contain INTO caluse. Use SELECT * INTO "
                                "table FROM (select ... union select ...) instead");
        });
        return;
    }
    // A lone select hands its INTO target and flags up to this statement; its sort specifications
    // stay with it.
    TZEMSQLSelect& select = *RootNode->Select;
    IntoTable = select.IntoTable;
    IntoDatabase = select.IntoDatabase;
    IntoImmediate = select.IntoImmediate;
    Flags = select.Flags;
}

// Operands are whole terms: A UNION B INTERSECT C EXCEPT D gives EXCEPT(UNION(A, INTERSECT(B, C)),
// D). The first token that is no set operator ends the loop and stays current for the caller, such
// as a closing parenthesis or ORDER.
std::unique_ptr<TZEMQueryExprNode> TZEMSQLUnion::ParseExpression() {
    std::unique_ptr<TZEMQueryExprNode> node = ParseTerm();
    for (;;) {
        std::uint8_t kind = 0;
        if (IsWord(W().Union)) {
            kind = qekUnion;
        } else if (IsWord(W().Except) || IsWord(W().Minus)) {
            kind = qekExcept;
        } else {
            return node;
        }
        ParseOperand(*node, kind, false);
    }
}

std::unique_ptr<TZEMQueryExprNode> TZEMSQLUnion::ParseTerm() {
    std::unique_ptr<TZEMQueryExprNode> node = ParsePrimary();
    while (IsWord(W().Intersect)) ParseOperand(*node, qekIntersect, true);
    return node;
}

// Entered on the operator word itself. The names stay null unless BY is written, which is how
// BuildNode tells CORRESPONDING alone from CORRESPONDING BY.
void TZEMSQLUnion::ParseOperand(TZEMQueryExprNode& node, std::uint8_t kind, bool term) {
    Advance();
    const bool all = IsWord(W().All);
    if (all) Advance();
    const bool corresponding = IsWord(W().Corresponding);
    std::unique_ptr<std::vector<std::string>> fields;
    if (corresponding) {
        Advance();
        if (IsWord(W().By)) {
            Advance();
            if (Token.TokenType != tktLeftParenthesis) {
                RaiseTokenExpected(30193, "(", Token);
            }
            Advance();
            fields = std::make_unique<std::vector<std::string>>();
            ParseFieldNameList(*fields);
            GetCurrentToken();
            if (Token.TokenType == tktRightParenthesis) NextToken();
        }
    }
    // The right operand is one level tighter than the caller's, which makes equal operators group
    // to the left. It is parsed before node changes, so a syntax error in it leaves node as it
    // was.
    std::unique_ptr<TZEMQueryExprNode> right = term ? ParsePrimary() : ParseTerm();
    node.AddOperator(kind, all, corresponding, std::move(fields), std::move(right));
}

// Parentheses start again at the loosest level and leave no node of their own: (A UNION B)
// INTERSECT C becomes INTERSECT(UNION(A, B), C).
std::unique_ptr<TZEMQueryExprNode> TZEMSQLUnion::ParsePrimary() {
    if (Token.TokenType == tktLeftParenthesis) {
        Advance();
        std::unique_ptr<TZEMQueryExprNode> node = ParseExpression();
        if (Token.TokenType == tktRightParenthesis) NextToken();
        return node;
    }
    if (!IsWord(W().Select)) {
        RaiseTokenExpected(30194, "SELECT", Token);
    }
    auto node = std::make_unique<TZEMQueryExprNode>();
    node->Select = std::make_unique<TZEMSQLSelect>(Lexer, Query);
    node->Select->Parse();
    // The select moved the shared lexer on by itself, so Token is loaded again before the callers
    // test it for a set operator.
    GetCurrentToken();
    return node;
}

bool TZEMSQLUnion::AllConditionsApplied() {
    // The visit cannot stop early, but after the first false the remaining selects are no longer
    // asked.
    bool applied = true;
    RootNode->ForEachSelect(
        [&](TZEMSQLSelect& select) { applied = applied && select.AllConditionsApplied(); });
    return applied;
}

// The caller's requestLive reaches a select only when it is the whole query; operands of a set
// operator are built with true. If the right side throws, the left tree is freed by its
// unique_ptr.
std::unique_ptr<TZEMAO> TZEMSQLUnion::BuildNode(TZEMQueryExprNode& node, TZEMQuery* query,
                                                bool requestLive, const TZEMOuterRow& outer,
                                                bool allowUnapplied) {
    if (node.Kind == qekSelect) {
        return node.Select->BuildOperatorTree(query, requestLive, outer, allowUnapplied);
    }
    std::unique_ptr<TZEMAO> left = BuildNode(*node.Left, query, true, outer, allowUnapplied);
    std::unique_ptr<TZEMAO> right = BuildNode(*node.Right, query, true, outer, allowUnapplied);
    // Lives only until this call returns, so the operator may use the pointer to it during its
    // construction alone.
    TZEMFields fields;
    if (node.CorrespondingFields != nullptr) {
        for (const std::string& name : *node.CorrespondingFields) {
            TZEMSelectListItem item;
            item.FieldName = name;
            fields.Add(std::move(item));
        }
    }
    const std::uint8_t unionKind = node.Kind == qekUnion       ? TZEMAOUnion::ukUnion
                                   : node.Kind == qekIntersect ? TZEMAOUnion::ukIntersect
                                                               : TZEMAOUnion::ukExcept;
    // The duplicate flag is the reverse of ALL: UNION passes true, UNION ALL passes false.
    return std::make_unique<TZEMAOUnion>(std::move(left), std::move(right), unionKind, nullptr,
                                         outer.Cursor, node.Corresponding, !node.All,
                                         node.CorrespondingFields != nullptr ? &fields : nullptr);
}

std::unique_ptr<TZEMAO> TZEMSQLUnion::BuildOperatorTree(TZEMQuery* query, bool requestLive,
                                                        const TZEMOuterRow& outer,
                                                        bool allowUnapplied) {
    std::unique_ptr<TZEMAO> root = BuildNode(*RootNode, query, requestLive, outer, allowUnapplied);
    // Applied to the finished root, so the order covers the result of all set operations and not
    // one operand.
    ApplyOrderBy(*root);
    return root;
}

}  // namespace orlo::engine
