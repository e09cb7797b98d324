// The expression object: its entry points into the grammar, the trees it builds itself
// (locate and compare conditions), evaluation, binding, the rewriting of its AND chain
// and the index range scan operations over that chain.
#include "engine/sql/expressions/expression.h"

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/search/scan_search_condition.h"
#include "engine/foundation/search/scan_search_condition_array.h"
#include "engine/foundation/values/data_types.h"
#include "engine/sql/expressions/expr_node_boolean.h"
#include "engine/sql/expressions/expr_node_comparison.h"
#include "engine/sql/expressions/expr_node_const.h"
#include "engine/sql/expressions/expr_node_field.h"
#include "engine/sql/expressions/expression_grammar.h"
#include "engine/sql/operators/ao_join.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/storage/metadata/index_def.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {
namespace {

// Accepts nil, so callers may pass Root.get() after the root has been moved away, as
// ExtractJoinKeys does in its last test.
bool IsAnd(const TZEMExprNode* node) {
    return node != nullptr && node->Kind == TZEMExprNodeKind::Boolean && node->Operator == eoAnd;
}

// The place of the lexer's current token, or of the statement's last one past its end.
void CurrentPlace(const TZEMLexer& lexer, std::int32_t& line, std::int32_t& column) {
    // Line and column stay 0 when the lexer stands on no command or the command has no tokens.
    // Otherwise the position is clamped to the tokens: with 5 tokens, position 5 becomes 4, the
    // last one, and a negative position becomes 0.
    line = column = 0;
    if (lexer.CurrentCommand() < 0 || lexer.CurrentCommand() >= lexer.CommandCount()) return;
    const TSQLCommand& command = lexer.Command(lexer.CurrentCommand());
    if (command.Tokens.empty()) return;
    const std::int32_t position = std::min(lexer.GetPosition(), command.TokenCount() - 1);
    const TToken& token = command.Tokens[static_cast<std::size_t>(std::max(position, 0))];
    line = token.LineNum;
    column = token.ColumnNum;
}

// Nil passes through as nil, because a binding may have no outer cursor; a cursor of any other
// class is refused with error 30202.
TZEMLocalCursor* AsLocalCursor(TZEMCursor* cursor) {
    if (cursor == nullptr) return nullptr;
    auto* local = dynamic_cast<TZEMLocalCursor*>(cursor);
    if (local == nullptr) throw EZEMException(30202, "Value is Null");
    return local;
}

}  // namespace

TZEMExpression::~TZEMExpression() = default;

// ---- parsing ----

void TZEMExpression::Begin(TZEMQuery* query, TZEMLexer* lexer, std::int32_t endCode) {
    Clear();
    Query = query;
    Lexer = lexer;
    ParseSteps = 0;
    // A token to start on ends the setup here. Otherwise the text ran out, and the error carries
    // the caller's endCode, so each entry point reports its own number: 30118 for a condition,
    // 30136 for a value, 30497 for a subquery.
    if (lexer->GetCurrentToken(Token)) return;
    std::int32_t line = 0, column = 0;
    CurrentPlace(*lexer, line, column);
    throw EZEMException::CreateFmt(
        endCode, "Unexpected end of SQL command found at line %d, column %d", line, column);
}

void TZEMExpression::ParseCondition(TZEMQuery* query, TZEMLexer* lexer) {
    Begin(query, lexer, 30118);
    {
        TZEMExpressionGrammar grammar(*this, *lexer);
        Root = grammar.Condition();
    }
    // A nil root means the grammar found no condition; unlike the value and subquery forms, which
    // leave a nil Root to their caller, this is an error here.
    if (Root == nullptr) {
        throw EZEMException::CreateFmt(
            30066, "Boolean expression expected, but '%s' found at line %d, column %d", Token.Text,
            Token.LineNum, Token.ColumnNum);
    }
    // Conjuncts must stand directly under the root, because MoveConditionsToJoin and
    // ExtractJoinKeys look no deeper than the root's own children.
    FlattenConjunctions();
    // Without a cursor the tree is not prepared yet; BindToOperators or BindToCursor does that
    // once the expression is bound.
    if (Cursor != nullptr) Prepare();
}

// Tokens after the expression are left for the caller to judge, as TryParse does. The tree is
// neither flattened nor prepared here.
void TZEMExpression::ParseValueExpression(TZEMQuery* query, TZEMLexer* lexer) {
    Begin(query, lexer, 30136);
    TZEMExpressionGrammar grammar(*this, *lexer);
    Root = grammar.ValueExpression();
}

void TZEMExpression::ParseSubquery(TZEMQuery* query, TZEMLexer* lexer) {
    Begin(query, lexer, 30497);
    TZEMExpressionGrammar grammar(*this, *lexer);
    Root = grammar.RowSubquery();
}

void TZEMExpression::ParseFilter(TZEMLocalCursor* cursor, const std::string& text,
                                 bool partialCompare, bool caseInsensitive) {
    // Must be set before the parse, since ParseCondition looks at Cursor to decide whether to
    // prepare the tree.
    Cursor = cursor;
    PartialCompare = partialCompare;
    CaseInsensitive = caseInsensitive;
    TZEMLexer lexer(text, nullptr);
    if (lexer.CommandCount() == 0) throw EZEMException(30119, "Blank SQL command");
    lexer.NextCommand();
    // The lexer is a local of this call, so the member pointing at it must not outlive it. Being
    // declared after the lexer, the guard runs before the lexer is destroyed, also when the parse
    // throws.
    struct Forget {
        TZEMExpression& expression;
        ~Forget() { expression.Lexer = nullptr; }
    } forget{*this};
    ParseCondition(nullptr, &lexer);
    // The filter is the whole text: a token left after the condition is refused.
    if (Token.TokenType != tktNone || lexer.CommandCount() > 1) {
        Clear();
        throw EZEMException::CreateFmt(
            30066, "Boolean expression expected, but '%s' found at line %d, column %d", Token.Text,
            Token.LineNum, Token.ColumnNum);
    }
    Prepare();
}

// Names and key values are paired by position, each pair giving a comparison with the column as
// first child and the constant as second. All pairs must hold for a record to match.
void TZEMExpression::BuildLocateCondition(TZEMLocalCursor* cursor, const std::string& fieldNames,
                                          const std::vector<TZEMVariant*>& keyValues,
                                          bool caseInsensitive, bool partialKey) {
    Clear();
    Cursor = cursor;
    NullAwareCompare = false;
    std::vector<std::string> names;
    // "A;B" gives A from positions 0 to 1, then B from position 2 to the end, where substr cuts
    // the oversized length. The loop pushes before it tests for the end, so names is never empty:
    // an empty text gives one empty name, and "A;" gives two names, which a single key value then
    // fails to match in count.
    for (std::size_t start = 0;;) {
        const std::size_t end = fieldNames.find(';', start);
        names.push_back(UpperTrimmed(std::string_view(fieldNames).substr(start, end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (names.size() != keyValues.size()) {
        throw EZEMException::CreateFmt(
            30112, "Count of FieldNames (%d) not equal counts of KeyValues (%d)",
            static_cast<std::int32_t>(names.size()), static_cast<std::int32_t>(keyValues.size()));
    }
    std::vector<std::unique_ptr<TZEMExprNode>> comparisons;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto field = std::make_unique<TZEMExprNodeField>(cursor, "", names[i]);
        auto constant = std::make_unique<TZEMExprNodeConst>();
        // A nil entry leaves the constant as it was constructed. A NULL key skips the day
        // conversion and is assigned as it is, and so is a key that is not numeric, even for a
        // date column.
        const TZEMVariant* key = keyValues[i];
        if (key != nullptr && !key->IsNull() && key->IsNumeric() &&
            IsDateTimeBaseType(field->BaseType)) {
            // A number given for a date or time column counts days.
            constant->Value.Clear(dtDateTime);
            // The fraction is kept as part of a day, so 2.5 stands for two and a half days.
            constant->Value.SetAsDateTime(key->GetAsFloat());
        } else if (key != nullptr) {
            constant->Value.Assign(*key, true);
        }
        auto comparison =
            std::make_unique<TZEMExprNodeComparison>(eoEqual, caseInsensitive, partialKey, false);
        comparison->AddChild(std::move(field));
        comparison->AddChild(std::move(constant));
        comparisons.push_back(std::move(comparison));
    }
    // One name makes the comparison itself the root; two or more go under one AND node, already in
    // the flat form that FlattenConjunctions produces.
    if (comparisons.size() == 1) {
        Root = std::move(comparisons.front());
    } else {
        Root = std::make_unique<TZEMExprNodeBoolean>(eoAnd);
        for (auto& comparison : comparisons) Root->AddChild(std::move(comparison));
    }
    Prepare();
}

// Builds the same column-then-constant tree as a locate on one name, but with the caller's
// operator and with case-insensitive and partial matching off. A number given for a date column is
// not converted to days here, and the name is passed on without UpperTrimmed.
void TZEMExpression::BuildComparison(TZEMLocalCursor* cursor, const std::string& fieldName,
                                     std::uint8_t comparisonOperator, const TZEMVariant& value) {
    Clear();
    Cursor = cursor;
    NullAwareCompare = false;
    auto field = std::make_unique<TZEMExprNodeField>(cursor, "", fieldName);
    auto constant = std::make_unique<TZEMExprNodeConst>();
    constant->Value.Assign(value, true);
    Root = std::make_unique<TZEMExprNodeComparison>(comparisonOperator, false, false, false);
    Root->AddChild(std::move(field));
    Root->AddChild(std::move(constant));
    Prepare();
}

// Any std::exception from the lexer or the parser counts as "not an expression". Root is meant to
// be used only after true: when the text has tokens left over, the answer is false although a tree
// was built.
bool TZEMExpression::TryParse(const std::string& text) {
    try {
        TZEMLexer lexer(text, nullptr);
        if (lexer.CommandCount() == 0) return false;
        lexer.NextCommand();
        // As in ParseFilter, Lexer is reset before the local lexer goes, on the return paths and
        // when the parse throws.
        struct Forget {
            TZEMExpression& expression;
            ~Forget() { expression.Lexer = nullptr; }
        } forget{*this};
        ParseValueExpression(nullptr, &lexer);
        // The whole text must be the expression: no token may be left after it.
        return Root != nullptr && lexer.CommandCount() == 1 && Token.TokenType == tktNone;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- evaluation ----

TZEMVariant* TZEMExpression::GetValue(bool allowNull) {
    // With allowNull off, a NULL result is overwritten with logical false in the very variant the
    // root returned, so the caller sees a condition that does not hold. An empty expression gives
    // nil, which callers must test for.
    if (Root == nullptr) return nullptr;
    TZEMVariant* value = Root->GetValue();
    if (!allowNull && value->IsNull()) {
        value->Clear(dtLogical);
        value->SetAsBoolean(false);
    }
    return value;
}

bool TZEMExpression::GetBooleanValue() {
    // An empty expression has no truth value and is an error here, unlike in GetValue. A root that
    // AnsweredAlone cannot answer goes through GetValue(false), where NULL becomes false: a row
    // whose condition is NULL is not accepted.
    if (Root == nullptr) throw EZEMException(30110, "Value is Null");
    // A comparison never yields NULL: its answer is the condition's.
    bool holds = false;
    if (TZEMExprNodeComparison::AnsweredAlone(*Root, holds)) return holds;
    return GetValue(false)->GetAsBoolean();
}

void TZEMExpression::EvaluateRow() {
    if (Root != nullptr) Root->EvaluateRow();
}

TZEMVariant* TZEMExpression::GetRowValue(std::int32_t index) {
    return Root != nullptr ? Root->GetRowValue(index) : nullptr;
}

// An empty expression has no aggregate; likewise the reset, accumulate and finish calls below do
// nothing without a root.
bool TZEMExpression::HasAggregate() {
    return Root != nullptr && Root->HasAggregate();
}

bool TZEMExpression::IsAggregate() {
    return Root != nullptr && Root->IsAggregate();
}

void TZEMExpression::ResetAggregate() {
    if (Root != nullptr) Root->ResetAggregate();
}

void TZEMExpression::AccumulateAggregate() {
    if (Root != nullptr) Root->AccumulateAggregate();
}

void TZEMExpression::FinishAggregate(std::int64_t count) {
    if (Root != nullptr) Root->FinishAggregate(count);
}

// Type 0 is the answer of an empty expression, as 0 is for size and precision below, so these
// three can be asked before anything is parsed.
std::uint8_t TZEMExpression::GetDataType() {
    return Root != nullptr ? Root->GetDataType() : 0;
}

std::int32_t TZEMExpression::GetDataSize() {
    return Root != nullptr ? Root->GetDataSize() : 0;
}

std::int32_t TZEMExpression::GetPrecision() {
    return Root != nullptr ? Root->GetPrecision() : 0;
}

void TZEMExpression::ResolveSelectItems(const std::vector<TZEMSelectListItem*>& items) {
    if (Root != nullptr) Root->ResolveSelectItems(items);
}

// An empty expression reads no column at all, so it counts as using only the named table.
bool TZEMExpression::UsesOnlyTable(const std::string& names) {
    return Root == nullptr || Root->UsesOnlyTable(names);
}

// ---- binding ----

void TZEMExpression::Prepare() {
    if (Root != nullptr) Root->Prepare();
}

// Prepare has to follow the binding, or it would work on the operators of the previous one. An
// empty expression ignores the call.
void TZEMExpression::BindToOperators(TZEMAO* operator1, TZEMAO* operator2,
                                     TZEMLocalCursor* outerCursor) {
    if (Root == nullptr) return;
    Root->BindToOperators(operator1, operator2, outerCursor);
    Prepare();
}

void TZEMExpression::BindToCursor(TZEMLocalCursor* cursor, TZEMAO* op,
                                  TZEMLocalCursor* outerCursor) {
    if (Root == nullptr) return;
    Root->BindToCursor(cursor, op, outerCursor);
    Prepare();
}

// The second argument is ignored and no operator is bound. Both cursors are converted before the
// root is looked at, so a cursor of the wrong class throws even for an empty expression.
void TZEMExpression::BindToCursor(TZEMCursor* cursor, std::uint8_t, TZEMCursor* outerCursor) {
    BindToCursor(AsLocalCursor(cursor), nullptr, AsLocalCursor(outerCursor));
}

void TZEMExpression::SetRecordBuffer(std::uint8_t* buffer, bool outer) {
    // Switches the record the tree reads without preparing it again, unlike the binding calls
    // above.
    if (Root != nullptr) Root->SetRecordBuffer(buffer, outer);
}

// ---- inspection and rewriting ----

bool TZEMExpression::IsEmpty() const {
    // A Boolean root without children counts as empty too: RemoveScanConditionNodes can leave such
    // an AND behind after taking out its last conjunct.
    return Root == nullptr || (Root->Kind == TZEMExprNodeKind::Boolean && Root->Children.empty());
}

bool TZEMExpression::IsFieldReference() const {
    return Root != nullptr && Root->Kind == TZEMExprNodeKind::Field;
}

void TZEMExpression::GetFieldReference(std::string& tableName, std::string& fieldName) const {
    // The test also guards the cast below, which is valid only for a Field node.
    if (!IsFieldReference()) throw EZEMException(30198, "Node is not a field");
    const auto& field = static_cast<const TZEMExprNodeField&>(*Root);
    tableName = field.TableName;
    fieldName = field.FieldName;
}

// Looks at the root and its direct children only: A = 1 has a field operand, while in (A + 1) = 2
// the column is a grandchild and is not found.
bool TZEMExpression::HasFieldOperand() const {
    if (Root == nullptr) return false;
    if (IsFieldReference()) return true;
    for (const auto& child : Root->Children) {
        if (child->Kind == TZEMExprNodeKind::Field) return true;
    }
    return false;
}

void TZEMExpression::FlattenConjunctions() {
    if (!IsAnd(Root.get())) return;
    auto& children = Root->Children;
    // The index stays put after a nested AND is removed, because the next child has moved into its
    // place. [a, AND(b, c), d] becomes [a, d], then [a, d, b, c]. Appended nodes are reached later
    // in the same loop, so deeper ANDs are opened as well; the order of the conjuncts is not kept.
    for (std::size_t i = 0; i < children.size();) {
        if (!IsAnd(children[i].get())) {
            ++i;
            continue;
        }
        // The nested node is moved out before the erase, which would otherwise destroy it together
        // with the children still to be taken.
        std::unique_ptr<TZEMExprNode> nested = std::move(children[i]);
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        for (auto& grandchild : nested->Children) children.push_back(std::move(grandchild));
    }
}

// Takes the other expression's tree and leaves it without a root; only the tree moves, not its
// cursor or compare settings.
void TZEMExpression::MergeWithAnd(TZEMExpression& other) {
    if (other.Root == nullptr) return;
    if (Root == nullptr) {
        Root = std::move(other.Root);
        return;
    }
    // A root that is no AND is wrapped first, since adding a child to an OR or a comparison would
    // change its meaning. Merging a OR b with AND(c, d) gives AND(a OR b, c, d) after flattening.
    if (!IsAnd(Root.get())) {
        auto conjunction = std::make_unique<TZEMExprNodeBoolean>(eoAnd);
        conjunction->AddChild(std::move(Root));
        Root = std::move(conjunction);
    }
    Root->AddChild(std::move(other.Root));
    FlattenConjunctions();
}

// Takes ownership of the raw node, typically one released by RemoveScanConditionNodes. An existing
// root must be an AND for the node to act as a further conjunct; without a root the node becomes
// the root.
void TZEMExpression::AddToRoot(TZEMExprNode* node) {
    if (Root != nullptr) {
        Root->AddChild(std::unique_ptr<TZEMExprNode>(node));
    } else {
        Root.reset(node);
    }
}

// Hands ownership to the caller. Taking the root itself leaves the expression without one.
std::unique_ptr<TZEMExprNode> TZEMExpression::TakeNode(TZEMExprNode* node) {
    if (Root == nullptr) return nullptr;
    if (Root.get() == node) return std::move(Root);
    return Root->DetachChild(node);
}

bool TZEMExpression::MoveConditionsToJoin(TZEMAO* join, TZEMAO* operator2, bool lookupFlag,
                                          bool descend, TZEMLocalCursor* cursor) {
    // An INNER join keeps what its own columns can evaluate; any other operator first
    // offers the conjuncts to its inputs, but an outer join only to the input whose rows it
    // keeps: a filter below the side it fills with NULLs would let the filled rows through
    // (A LEFT JOIN B ... WHERE B.X IS NULL).
    const TZEMAOJoin* joinOperator = JoinOf(*join);
    // An operator that is no join is treated as a cross join, so its conditions may go down into
    // both inputs.
    const std::uint8_t kind =
        joinOperator != nullptr ? joinOperator->JoinKind : static_cast<std::uint8_t>(jkCross);
    bool movedAny = false;
    if (descend && kind != jkInner) {
        // A left join passes conditions to its left input only, a right join to its right only, a
        // full join to neither, and everything else reaching this point to both.
        const bool intoLeft = kind != jkRight && kind != jkFull;
        const bool intoRight = kind != jkLeft && kind != jkFull;
        for (TZEMAO* input :
             {intoLeft ? join->Left.get() : nullptr, intoRight ? join->Right.get() : nullptr}) {
            if (input != nullptr) {
                movedAny |= MoveConditionsToJoin(input, operator2, lookupFlag, descend, cursor);
            }
        }
    }
    // The inputs had first choice and may have taken the whole tree; what they left is now tested
    // against this operator.
    if (Root == nullptr) return movedAny;
    std::unique_ptr<TZEMExprNode> moved;
    if (!IsAnd(Root.get())) {
        // Without an AND at the top the condition moves whole or stays whole; an OR is never
        // split.
        if (Root->AllChildrenMatch(join, operator2, lookupFlag, cursor)) moved = std::move(Root);
    } else {
        // Matches are gathered before any is detached, because detaching changes the child list
        // being walked. From AND(a, b, c) with a and c matching, AND(a, c) moves and AND(b) stays.
        std::vector<TZEMExprNode*> matching;
        for (const auto& child : Root->Children) {
            if (child->AllChildrenMatch(join, operator2, lookupFlag, cursor)) {
                matching.push_back(child.get());
            }
        }
        if (matching.size() == 1) {
            moved = Root->DetachChild(matching.front());
        } else if (matching.size() > 1) {
            moved = std::make_unique<TZEMExprNodeBoolean>(eoAnd);
            for (TZEMExprNode* node : matching) moved->AddChild(Root->DetachChild(node));
        }
        // An AND with nothing left is dropped, so that the calls for other operators see a nil
        // Root and stop early.
        if (Root->Children.empty()) Root.reset();
    }
    if (moved == nullptr) return movedAny;
    join->AddCondition(std::make_unique<TZEMExpression>(std::move(moved)));
    return true;
}

// Appends one entry to each list per join condition, so the same position in keys1 and keys2 names
// the two columns to be compared. Returns how many were found.
std::int32_t TZEMExpression::ExtractJoinKeys(
    TZEMAO* operator1, TZEMAO* operator2, std::vector<std::pair<std::string, std::string>>& keys1,
    std::vector<std::pair<std::string, std::string>>& keys2) {
    if (Root == nullptr) return 0;
    std::vector<TZEMExprNode*> joins;
    if (IsAnd(Root.get())) {
        for (const auto& child : Root->Children) {
            if (child->IsJoinCondition(operator1, operator2)) joins.push_back(child.get());
        }
    } else if (Root->IsJoinCondition(operator1, operator2)) {
        joins.push_back(Root.get());
    }
    for (TZEMExprNode* join : joins) {
        // The condition leaves the expression for good and is destroyed at the end of this pass,
        // after its names were copied; the join has to enforce the equality through the keys. The
        // casts rely on IsJoinCondition accepting only comparisons of two columns, and the first
        // child always goes to keys1.
        std::unique_ptr<TZEMExprNode> taken = TakeNode(join);
        const auto& left = static_cast<const TZEMExprNodeField&>(*taken->Child(0));
        const auto& right = static_cast<const TZEMExprNodeField&>(*taken->Child(1));
        keys1.emplace_back(left.TableName, left.FieldName);
        keys2.emplace_back(right.TableName, right.FieldName);
    }
    if (IsAnd(Root.get()) && Root->Children.empty()) Root.reset();
    return static_cast<std::int32_t>(joins.size());
}

// ---- index range scans ----

template <typename Visit>
bool TZEMExpression::VisitScanCandidates(Visit visit) {
    // Walks depth first through AND nodes only, and stops as soon as visit returns true. Nothing
    // below an OR is offered: for A = 1 OR B = 2, a range on A alone would miss records that match
    // through B.
    auto walk = [&](auto& self, TZEMExprNode* node) -> bool {
        if (node->Kind == TZEMExprNodeKind::Comparison ||
            (node->Kind == TZEMExprNodeKind::Boolean &&
             (node->Operator == eoIsNull || node->Operator == eoIsNotNull ||
              node->Operator == eoBetween))) {
            return visit(node);
        }
        if (!IsAnd(node)) return false;
        for (std::int32_t i = 0; i < node->ChildCount(); ++i) {
            if (self(self, node->Child(i))) return true;
        }
        return false;
    };
    return Root != nullptr && walk(walk, Root.get());
}

void TZEMExpression::CollectScanConditions(TZEMIndexDefs* indexDefs,
                                           TZEMScanSearchConditionArray* conditions,
                                           std::int32_t sessionId) {
    // The visitor always returns false, so every candidate is tried against every index that is
    // not partial. Column 0 with scoNone asks whether the candidate can start a range on the
    // index's leading column; ExtendScanCondition adds the later ones.
    VisitScanCandidates([&](TZEMExprNode* node) {
        for (std::int32_t i = 0; i < indexDefs->GetCount(); ++i) {
            const TZEMIndexDef& indexDef = *indexDefs->GetIndexDef(i);
            // A partial index lacks the records its cursor's filter turned down.
            if (indexDef.Partial) continue;
            if (node->CanUseIndex(0, scoNone, sessionId, indexDef)) {
                node->MakeScanCondition(*conditions, indexDef, this);
            }
        }
        return false;
    });
}

bool TZEMExpression::ExtendScanCondition(TZEMScanSearchCondition* condition,
                                         TZEMIndexDef* indexDef) {
    return VisitScanCandidates([&](TZEMExprNode* node) {
        // ColumnCount doubles as the zero-based number of the next column: with one column
        // covered, column 1 is asked for. The count is compared first, so CanUseIndex is never
        // asked about a column past the end of the index. At most one candidate is added per call.
        if (condition->ColumnCount >= indexDef->GetColumnCount() ||
            !node->CanUseIndex(condition->ColumnCount, condition->Operator, -1, *indexDef)) {
            return false;
        }
        node->FillScanCondition(*condition, *indexDef, this);
        return true;
    });
}

void TZEMExpression::RemoveScanConditionNodes(TZEMScanSearchConditionArray* conditions,
                                              std::int32_t index1, std::int32_t index2) {
    for (std::int32_t index : {index1, index2}) {
        // An index outside the array, such as -1, is skipped, so a caller with one condition can
        // pass it for the other.
        if (index < 0 || index >= conditions->Count()) continue;
        const TZEMScanSearchCondition& condition = *(*conditions)[index];
        for (std::size_t p = 0; p < condition.Predicates.size(); ++p) {
            // A condition may combine predicates from several expressions, and each expression
            // gives up only its own. An AND root stays even when emptied, so AddToRoot can later
            // hang the nodes under it again.
            if (condition.Expressions[p] != this) continue;
            // Owned by nobody until AddToRoot puts it back.
            static_cast<void>(TakeNode(condition.Predicates[p]).release());
        }
    }
}

}  // namespace orlo::engine
