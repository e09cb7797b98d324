// The expression grammar, level by level. Each level restores the token position when it
// yields no node, so a caller can go on with its next alternative from the same token.
// The simple conditions (level 6) all begin with an operand: it is read once and the
// token after it chooses the alternative, which is what trying them in order gives.
#include "engine/sql/expressions/expression_grammar.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/text/reserved_words.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/date_time.h"
#include "engine/sql/expressions/expr_node_aggregated.h"
#include "engine/sql/expressions/expr_node_arithmetic.h"
#include "engine/sql/expressions/expr_node_boolean.h"
#include "engine/sql/expressions/expr_node_case.h"
#include "engine/sql/expressions/expr_node_cast.h"
#include "engine/sql/expressions/expr_node_comparison.h"
#include "engine/sql/expressions/expr_node_const.h"
#include "engine/sql/expressions/expr_node_field.h"
#include "engine/sql/expressions/expr_node_subquery.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/functions/expr_node_blob.h"
#include "engine/sql/functions/expr_node_date_function.h"
#include "engine/sql/functions/expr_node_string_function.h"
#include "engine/sql/functions/expr_node_system.h"
#include "engine/sql/parsing/lexer.h"

namespace orlo::engine {
namespace {

// Reserved-word numbers of the words the grammar recognises.
struct Words {
    // The numbers are looked up by spelling at run time, so each word here depends on the
    // reserved-word table for its value. A member that gets a negative number is harmless to the
    // parse: IsWord matches no token against it.
    static std::int32_t Of(const char* word) { return FindReservedWord(word); }
    const std::int32_t Not = Of("NOT"), And = Of("AND"), Or = Of("OR"), Is = Of("IS"),
                       True = Of("TRUE"), False = Of("FALSE"), Unknown = Of("UNKNOWN"),
                       Null = Of("NULL"), Like = Of("LIKE"), Escape = Of("ESCAPE"),
                       Between = Of("BETWEEN"), In = Of("IN"), Exists = Of("EXISTS"),
                       Select = Of("SELECT"), All = Of("ALL"), Any = Of("ANY"), Some = Of("SOME"),
                       Date = Of("DATE"), Time = Of("TIME"), Timestamp = Of("TIMESTAMP"),
                       Count = Of("COUNT"), Avg = Of("AVG"), Max = Of("MAX"), Min = Of("MIN"),
                       Sum = Of("SUM"), Coalesce = Of("COALESCE"), Case = Of("CASE"),
                       Cast = Of("CAST"), Now = Of("NOW"), Sysdate = Of("SYSDATE"),
                       CurrentTimestamp = Of("CURRENT_TIMESTAMP"), CurrentTime = Of("CURRENT_TIME"),
                       CurrentDate = Of("CURRENT_DATE"), ToDate = Of("TODATE"),
                       ToString = Of("TOSTRING"), Extract = Of("EXTRACT"),
                       MimeToBin = Of("MIMETOBIN"), LastAutoinc = Of("LASTAUTOINC"),
                       RowNum = Of("ROWNUM"), Memory = Of("MEMORY"), Pos = Of("POS"),
                       Position = Of("POSITION"), Length = Of("LENGTH"), Upper = Of("UPPER"),
                       Lower = Of("LOWER"), Trim = Of("TRIM"), LTrim = Of("LTRIM"),
                       RTrim = Of("RTRIM"), Substring = Of("SUBSTRING"), From = Of("FROM"),
                       For = Of("FOR"), When = Of("WHEN"), Then = Of("THEN"), Else = Of("ELSE"),
                       End = Of("END"), Year = Of("YEAR"), Month = Of("MONTH"), Day = Of("DAY"),
                       Hour = Of("HOUR"), Minute = Of("MINUTE"), Second = Of("SECOND"),
                       Distinct = Of("DISTINCT"), As = Of("AS");
};

// The table is built on the first call and shared afterwards. A static inside the function delays
// the lookups until a grammar needs them instead of running them during program start-up.
const Words& W() {
    static const Words words;
    return words;
}

// Numeric functions, in the order the grammar tries them.
const std::pair<const char*, std::uint8_t> kNumericFunctions[] = {
    {"ABS", eoAbs},   {"ACOS", eoAcos},   {"ASIN", eoAsin}, {"ATAN", eoAtan},
    {"CEIL", eoCeil}, {"COS", eoCos},     {"EXP", eoExp},   {"FLOOR", eoFloor},
    {"LOG", eoLog},   {"POWER", eoPower}, {"RAND", eoRand}, {"ROUND", eoRound},
    {"SIGN", eoSign}, {"SIN", eoSin},     {"SQR", eoSqr},   {"SQRT", eoSqrt}};

bool IsConstant(const TZEMExprNode* node) {
    return node->Kind == TZEMExprNodeKind::Constant;
}
bool IsField(const TZEMExprNode* node) {
    return node->Kind == TZEMExprNodeKind::Field;
}

// A constant of a text or date-time type.
bool IsTextOrDateConstant(const TZEMExprNode* node, bool withDates) {
    if (!IsConstant(node)) return false;
    const std::uint8_t type = node->Value.DataType();
    return IsStringBaseType(type) || (withDates && IsDateTimeBaseType(type));
}

}  // namespace

TZEMExpressionGrammar::TZEMExpressionGrammar(TZEMExpression& expression, TZEMLexer& lexer)
    : expression_(expression), lexer_(lexer), token_(expression.Token) {}

TZEMExpressionGrammar::~TZEMExpressionGrammar() = default;

// ---- tokens ----

void TZEMExpressionGrammar::Advance() {
    lexer_.GetNextToken(token_);
}

std::int32_t TZEMExpressionGrammar::Position() const {
    return lexer_.GetPosition();
}

// Moves both ways: back to the start of an alternative that failed, and forward to the end of a
// remembered node in Memoised. When the lexer has no token at the position, the text is emptied so
// that no operator test matches, while line and column still give error messages a place.
void TZEMExpressionGrammar::Restore(std::int32_t position) {
    if (lexer_.SetPositionAndGetToken(position, token_)) return;
    // Past the end the token keeps the place of the statement's last token.
    token_.Text.clear();
    const TSQLCommand& command = lexer_.Command(lexer_.CurrentCommand());
    if (!command.Tokens.empty()) {
        token_.LineNum = command.Tokens.back().LineNum;
        token_.ColumnNum = command.Tokens.back().ColumnNum;
    }
}

bool TZEMExpressionGrammar::IsWord(std::int32_t word) const {
    // Negative numbers are refused before the lookup, so a word that is not in the reserved table
    // can never match a token by accident.
    return word >= 0 && IsReservedWord(token_, word);
}

bool TZEMExpressionGrammar::IsText(const char* text) const {
    // The token kind is part of the test: a quoted '+' is a tktQuotedString and must remain a text
    // constant, not become an operator.
    return token_.TokenType == tktString && token_.Text == text;
}

bool TZEMExpressionGrammar::IsKind(std::uint8_t kind) const {
    return token_.TokenType == kind;
}

// Operators and plain names share the kind tktString, so the first character decides. A letter, an
// underscore or a byte from 0x80 up makes a name at once, even for a+b written in backquotes. Any
// other beginning is accepted when no operator character occurs: 1st is a name, <= and || are not.
bool TZEMExpressionGrammar::IsName() const {
    if (token_.TokenType == tktBracketedString) return true;
    if (token_.TokenType != tktString || token_.Text.empty()) return false;
    // std::isalpha is undefined for negative values, which a plain char can hold for bytes from
    // 0x80 up; hence the cast.
    const unsigned char first = static_cast<unsigned char>(token_.Text[0]);
    return std::isalpha(first) || first == '_' || first >= 0x80 ||
           // a name in backquotes keeps any characters
           token_.Text.find_first_of("+-*/=<>|") == std::string::npos;
}

// Returns eoNone when the current token is no comparison sign, and SimpleCondition uses that
// answer to choose its alternative. The token is not consumed here.
std::uint8_t TZEMExpressionGrammar::ComparisonOperator() const {
    if (token_.TokenType != tktString) return eoNone;
    static const std::pair<const char*, std::uint8_t> kOperators[] = {
        {"=", eoEqual}, {"<>", eoNotEqual},       {">", eoGreater},
        {"<", eoLess},  {">=", eoGreaterOrEqual}, {"<=", eoLessOrEqual}};
    for (const auto& [text, code] : kOperators) {
        if (token_.Text == text) return code;
    }
    return eoNone;
}

// ---- errors ----

void TZEMExpressionGrammar::TokenExpected(std::int32_t code, const char* expected) const {
    // The expected text is placed between single quotes by the format. Callers that accept several
    // tokens pass the inner quotes themselves: ",' or 'IN" is printed as Token ',' or 'IN'
    // expected.
    throw EZEMException::CreateFmt(
        code, "Token '%s' expected, but '%s' found at line %d, column %d", std::string(expected),
        token_.Text, token_.LineNum, token_.ColumnNum);
}

// ---- memo ----

void TZEMExpressionGrammar::Unregister(TZEMExprNode* node) {
    // Removes the records of a whole subtree. They are keyed by node address, so a record that
    // outlived its node could be attributed to a later node allocated at the same address.
    produced_.erase(node);
    for (auto& child : node->Children) Unregister(child.get());
}

// Decides what becomes of a node that an alternative gives up. A node that no memoised level has
// produced is deleted with its subtree. One with records is kept under each level and position it
// was the result of, so that the next alternative can take it over instead of parsing the same
// tokens again.
void TZEMExpressionGrammar::Discard(TZEMExprNode* node) {
    if (node == nullptr) return;
    const auto found = produced_.find(node);
    if (found == produced_.end()) {
        Unregister(node);
        delete node;
        return;
    }
    // The children stay inside the kept tree and can't be handed out on their own, so their
    // records go. This also keeps a constant whose text was shortened by BuildComparison or
    // LikeAfter from being offered again as the original literal.
    for (auto& child : node->Children) Unregister(child.get());
    for (const Registration& made : found->second) {
        kept_[Key(made.Level, made.Position)] = {node, made.End};
    }
    // Several entries of kept_ may point to the same node, but this map holds it once, so it has a
    // single owner while no tree contains it.
    keptOwner_[node].reset(node);
}

// Runs parse at most once per level and start token unless its node has gone into a tree that was
// dropped. Parentheses may open a condition, a value or a subquery, and several levels try them in
// turn, so without this memory the work would multiply with each nesting depth. On failure the
// token is back at the start, which lets the parse functions passed in return no node from
// wherever they stopped.
template <typename Parse>
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::Memoised(Level level, Parse parse) {
    ++expression_.ParseSteps;
    const std::int32_t start = Position();
    const std::uint64_t key = Key(level, start);
    // The position needs no change here: nothing has been read since start was taken.
    if (failed_.count(key) != 0) return Hold(nullptr);
    if (const auto kept = kept_.find(key); kept != kept_.end()) {
        // Node and end are copied out before the loop below, because it erases entries of kept_,
        // among them the one that the iterator points to.
        TZEMExprNode* node = kept->second.first;
        const std::int32_t end = kept->second.second;
        // The node is about to belong to the caller, so it must vanish from all its keys, not just
        // the one asked for; otherwise a later lookup would hand out the same node a second time.
        for (const Registration& made : produced_[node])
            kept_.erase(Key(made.Level, made.Position));
        produced_.erase(node);
        // Releases before erasing the entry: erasing it while it still owned the node would
        // destroy the node that is being returned.
        keptOwner_[node].release();
        keptOwner_.erase(node);
        Restore(end);
        // Just the level asked for is recorded again. Outer levels that pass the same node on add
        // their own records when they return.
        produced_[node].push_back({level, start, end});
        return Hold(node);
    }
    NodePtr node = parse();
    if (node == nullptr) {
        failed_.insert(key);
        // Restores for the parse function, whatever token it gave up at. LikeAfter, BetweenAfter
        // and InAfter rely on this through SimpleCondition and leave their tokens consumed when
        // they fail.
        Restore(start);
        return node;
    }
    // One node can collect several records with different ends. In "(a)", with the parenthesis at
    // token 0, the field is the primary from 1 to 2 and, once the closing parenthesis is passed,
    // also the primary from 0 to 3. Keeping the end in each record lets the right token be
    // restored for the level that asks.
    produced_[node.get()].push_back({level, start, Position()});
    return node;
}

// ---- entry points ----

std::unique_ptr<TZEMExprNode> TZEMExpressionGrammar::Condition() {
    return Own(ConditionLevel());
}

std::unique_ptr<TZEMExprNode> TZEMExpressionGrammar::ValueExpression() {
    return Own(Value());
}

std::unique_ptr<TZEMExprNode> TZEMExpressionGrammar::RowSubquery() {
    // A row subquery may return several columns and is not limited to one row, so both
    // restrictions are off.
    return Own(Subquery(false, false, 0));
}

// ---- levels 1 to 6: conditions ----

TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::ConditionLevel() {
    ++expression_.ParseSteps;
    NodePtr tree = AndTerm();
    if (tree == nullptr) return tree;
    while (IsWord(W().Or)) {
        Advance();
        NodePtr term = AndTerm();
        // After OR there is no other way to read the text, so a missing term raises an error
        // instead of yielding no node.
        if (term == nullptr) {
            throw EZEMException::CreateFmt(
                30070, "Boolean expression expected, but '%s' found at line %d, column %d",
                token_.Text, token_.LineNum, token_.ColumnNum);
        }
        NodePtr node = Make<TZEMExprNodeBoolean>(eoOr);
        Adopt(*node, std::move(tree));
        Adopt(*node, std::move(term));
        tree = std::move(node);
    }
    return tree;
}

// AND is gathered flat, unlike OR: a AND b AND c becomes one eoAnd node with three children. The
// AND inside a BETWEEN never arrives here, because BetweenAfter has consumed it along with the
// upper bound.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::AndTerm() {
    ++expression_.ParseSteps;
    NodePtr first = NotFactor();
    if (first == nullptr || !IsWord(W().And)) return first;
    NodePtr node = Make<TZEMExprNodeBoolean>(eoAnd);
    Adopt(*node, std::move(first));
    while (IsWord(W().And)) {
        Advance();
        NodePtr factor = NotFactor();
        if (factor == nullptr) {
            throw EZEMException::CreateFmt(
                30069, "Boolean expression expected, but '%s' found at line %d, column %d",
                token_.Text, token_.LineNum, token_.ColumnNum);
        }
        Adopt(*node, std::move(factor));
    }
    return node;
}

// NOT stands above the comparisons, so NOT a = 1 negates the whole comparison and not the field.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::NotFactor() {
    ++expression_.ParseSteps;
    const std::int32_t start = Position();
    if (!IsWord(W().Not)) return Predicate();
    Advance();
    NodePtr predicate = Predicate();
    if (predicate == nullptr) {
        // Predicate leaves the token just after NOT when it finds nothing; the caller expects the
        // token it started from, which is NOT itself.
        Restore(start);
        return predicate;
    }
    NodePtr node = Make<TZEMExprNodeBoolean>(eoNot);
    Adopt(*node, std::move(predicate));
    return node;
}

// Handles the truth tests that follow a complete condition. "a IS NULL" has already been consumed
// as a simple condition, so an IS that is still waiting here must be followed by TRUE, FALSE or
// UNKNOWN, with an optional NOT before it; anything else raises 30067.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::Predicate() {
    ++expression_.ParseSteps;
    NodePtr primary = PrimaryCondition();
    if (primary == nullptr || !IsWord(W().Is)) return primary;
    Advance();
    const bool negated = IsWord(W().Not);
    if (negated) Advance();
    std::uint8_t wrap = eoNone;
    if (IsWord(W().True)) {
        wrap = negated ? eoNot : eoNone;
    } else if (IsWord(W().False)) {
        wrap = negated ? eoNone : eoNot;
    } else if (IsWord(W().Unknown)) {
        wrap = negated ? eoIsNotNull : eoIsNull;
    } else {
        TokenExpected(30067, "TRUE, FALSE or UNKNOWN");
    }
    Advance();
    if (wrap == eoNone) return primary;
    NodePtr node = Make<TZEMExprNodeBoolean>(wrap);
    Adopt(*node, std::move(primary));
    return node;
}

TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::PrimaryCondition() {
    return Memoised(kPrimaryCondition, [&]() -> NodePtr {
        const std::int32_t start = Position();
        // The simple condition goes first because a parenthesis may belong to its operand, as in
        // (a) = 1. For (a = 1 OR b = 2) that attempt fails at the first "=", and the parenthesis
        // is then read as one around a condition.
        if (NodePtr simple = SimpleCondition()) return simple;
        if (IsKind(tktLeftParenthesis)) {
            Advance();
            NodePtr inner = ConditionLevel();
            if (inner != nullptr && IsKind(tktRightParenthesis)) {
                Advance();
                return inner;
            }
            // Giving the node up before the next attempt makes it available to Memoised again;
            // while it is still held here, the following alternatives could not reuse it.
            inner.reset();
            Restore(start);
            if (NodePtr simple = SimpleCondition()) return simple;
        }
        // A value without any operator can be a condition too, for example a logical field on its
        // own. It comes last, so that an operand followed by an operator is not cut short.
        return Operand();
    });
}

// Reads the left operand once and lets the next token pick the condition. A helper that takes the
// operand over also takes the decision: when it yields nothing, this level yields nothing. A
// successful condition leaves the token after its last part.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::SimpleCondition() {
    return Memoised(kSimpleCondition, [&]() -> NodePtr {
        const std::int32_t start = Position();
        if (NodePtr logical = LogicalConstant()) return logical;
        if (NodePtr operand = Operand()) {
            const std::int32_t afterOperand = Position();
            if (ComparisonOperator() != eoNone) return ComparisonAfter(std::move(operand));
            // A NOT at this place belongs to the LIKE, BETWEEN or IN that follows, as in a NOT IN
            // (1, 2). When none of them follows, the level fails and the NOT is put back.
            const bool negated = IsWord(W().Not);
            if (negated) Advance();
            if (IsWord(W().Like)) return LikeAfter(std::move(operand), negated);
            if (IsWord(W().Between)) return BetweenAfter(std::move(operand), negated);
            if (IsWord(W().In)) return InAfter(std::move(operand), negated);
            // Just IS NULL and IS NOT NULL are accepted. For "a IS TRUE" this level fails,
            // PrimaryCondition returns the bare operand, and Predicate reads the IS again from its
            // start.
            if (!negated && IsWord(W().Is)) {
                Advance();
                const bool isNot = IsWord(W().Not);
                if (isNot) Advance();
                if (IsWord(W().Null)) {
                    Advance();
                    NodePtr node = Make<TZEMExprNodeBoolean>(isNot ? eoIsNotNull : eoIsNull);
                    Adopt(*node, std::move(operand));
                    return node;
                }
            }
            Restore(afterOperand);
            // The dropped operand is remembered, so when PrimaryCondition falls back to a bare
            // operand at the same token it gets this node back without another parse.
            operand.reset();
            Restore(start);
            return Hold(nullptr);
        }
        if (IsWord(W().Exists)) {
            Advance();
            // EXISTS asks whether rows come back, so the number of columns and rows is left open.
            // The code passed makes a missing closing parenthesis raise 30492.
            NodePtr subquery = Subquery(false, false, 30492);
            if (subquery == nullptr) return Hold(nullptr);
            NodePtr node = Make<TZEMExprNodeBoolean>(eoExists);
            Adopt(*node, std::move(subquery));
            return node;
        }
        return Hold(nullptr);
    });
}

// Called with the token on the comparison sign and the left operand already read. If no right side
// follows, the left operand is given up with the function's other locals.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::ComparisonAfter(NodePtr left) {
    const std::int32_t start = Position();
    const std::uint8_t op = ComparisonOperator();
    Advance();
    if (IsWord(W().All) || IsWord(W().Any) || IsWord(W().Some)) {
        // ANY and SOME are the same quantifier here; ALL is the other one. Their subquery must
        // have one column, but may return many rows, as the comparison is made against the set.
        const std::uint8_t quantifier = IsWord(W().All) ? cqAll : cqAny;
        Advance();
        NodePtr subquery = Subquery(true, false, 0);
        if (subquery == nullptr) {
            Restore(start);
            return Hold(nullptr);
        }
        NodePtr node = Make<TZEMExprNodeComparison>(op, expression_.CaseInsensitive,
                                                    expression_.PartialCompare,
                                                    expression_.NullAwareCompare, quantifier);
        Adopt(*node, std::move(left));
        Adopt(*node, std::move(subquery));
        return node;
    }
    NodePtr right = Operand();
    if (right == nullptr) {
        Restore(start);
        return Hold(nullptr);
    }
    return BuildComparison(std::move(left), op, std::move(right));
}

// Turns two operands into a comparison, or into IS [NOT] NULL, and works out the flags from the
// constants among them. The constants are changed in place, which is possible because both
// operands belong to this call.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::BuildComparison(NodePtr left, std::uint8_t op,
                                                                      NodePtr right) {
    bool partial = false;
    if (expression_.PartialCompare) {
        // With PartialCompare on, a trailing "*" asks for a prefix match: 'Lon*' becomes 'Lon' and
        // sets partial. The star must be removed, or it would be compared as a character. Either
        // side may hold the constant; a NULL is skipped because it has no text to look at.
        for (TZEMExprNode* side : {left.get(), right.get()}) {
            if (!IsTextOrDateConstant(side, false) || side->Value.IsNull()) continue;
            std::string text = side->Value.GetAsString();
            if (text.empty() || text.back() != '*') continue;
            text.pop_back();
            side->Value.SetAsString(text);
            partial = true;
        }
    }
    // A typed NULL (a NULL parameter of a text or date type) against a field: IS [NOT] NULL.
    if (op == eoEqual || op == eoNotEqual) {
        // The pairs hold pointers to the owning pointers, not to the nodes, so the field can be
        // moved out of whichever side holds it. A NULL written as a literal has type integer (see
        // NullConstant) and is not turned into a test here: a = NULL remains a comparison.
        for (auto [field, other] : {std::pair{&left, &right}, std::pair{&right, &left}}) {
            TZEMExprNode* constant = other->get();
            if (IsField(field->get()) && IsTextOrDateConstant(constant, true) &&
                constant->Value.IsNull()) {
                NodePtr node = Make<TZEMExprNodeBoolean>(op == eoEqual ? eoIsNull : eoIsNotNull);
                Adopt(*node, std::move(*field));
                return node;
            }
        }
    }
    // NULL sorts lowest instead of making the comparison false for a field against a text,
    // date or NULL constant, and for a text constant against anything but a constant.
    bool nullAware = true;
    // Each pair of sides is tested both ways round, so 'M' > Name gets the same flag as Name <
    // 'M'. That flag is false; Age < 5 and a comparison of two fields keep true. Two non-NULL
    // constants, such as 'a' = 'b', also keep true, while a text constant against a NULL constant
    // gets false.
    for (auto [a, b] : {std::pair{left.get(), right.get()}, std::pair{right.get(), left.get()}}) {
        if (IsField(a) && IsConstant(b) && (IsTextOrDateConstant(b, true) || b->Value.IsNull())) {
            nullAware = false;
        }
        if (IsTextOrDateConstant(a, false) && !(IsConstant(b) && !b->Value.IsNull())) {
            nullAware = false;
        }
    }
    NodePtr node =
        Make<TZEMExprNodeComparison>(op, expression_.CaseInsensitive, partial, nullAware);
    Adopt(*node, std::move(left));
    Adopt(*node, std::move(right));
    return node;
}

// Called with the token on LIKE. The pattern may be any operand; a pattern that is a suitable text
// constant turns into a comparison instead of a LIKE node.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::LikeAfter(NodePtr value, bool negated) {
    Advance();
    NodePtr pattern = Operand();
    if (pattern == nullptr) return Hold(nullptr);
    std::string escape;
    if (IsWord(W().Escape)) {
        Advance();
        // The escape character may come from a parameter. Otherwise the text of the current token
        // is taken, whatever its kind, and the length test below is what rejects an unsuitable
        // one.
        if (IsKind(tktParameter) && token_.ParamValue != nullptr) {
            escape = token_.ParamValue->GetAsString();
        } else {
            escape = token_.Text;
        }
        // The size is counted in bytes, so an empty text and a character stored in several bytes
        // are both refused.
        if (escape.size() != 1) {
            throw EZEMException::CreateFmt(20294,
                                           "Invalid escape character length (should be a single "
                                           "character) at line %d, column %d",
                                           token_.LineNum, token_.ColumnNum);
        }
        // With ESCAPE present the prefix shortcut of the next branch is not considered: the escape
        // character could make the final "%" an ordinary character.
        Advance();
    } else if (IsTextOrDateConstant(pattern.get(), false) && !pattern->Value.IsNull()) {
        // "abc%" is a prefix comparison with "abc": only when "%" comes last and the prefix
        // holds no "_", which would match any character.
        std::string text = pattern->Value.GetAsString();
        // Comparing the first "%" with the last position also rules out a second one: in "a%b%" it
        // is found at 1 and not at 3, so the pattern remains a LIKE. The minimum of two characters
        // keeps a lone "%" from becoming a comparison with an empty prefix.
        if (text.size() >= 2 && text.find('%') == text.size() - 1 &&
            text.find('_') == std::string::npos) {
            text.pop_back();
            pattern->Value.SetAsString(text);
            // NOT LIKE 'abc%' becomes "not equal" with the same partial flag, so the negation lies
            // in the operator and needs no NOT node around it.
            NodePtr node = Make<TZEMExprNodeComparison>(negated ? eoNotEqual : eoEqual,
                                                        expression_.CaseInsensitive, true, false);
            Adopt(*node, std::move(value));
            Adopt(*node, std::move(pattern));
            return node;
        }
    }
    NodePtr node = Make<TZEMExprNodeBoolean>(negated ? eoNotLike : eoLike,
                                             expression_.CaseInsensitive, escape);
    Adopt(*node, std::move(value));
    Adopt(*node, std::move(pattern));
    return node;
}

// The AND between the bounds is consumed here. In a BETWEEN 1 AND 5 AND b = 2 the first AND
// separates the bounds, and the second is left for AndTerm, since an operand stops before it. The
// children are, in order, value, lower bound and upper bound.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::BetweenAfter(NodePtr value, bool negated) {
    Advance();
    NodePtr low = Operand();
    if (low == nullptr || !IsWord(W().And)) return Hold(nullptr);
    Advance();
    NodePtr high = Operand();
    if (high == nullptr) return Hold(nullptr);
    NodePtr node = Make<TZEMExprNodeBoolean>(negated ? eoNotBetween : eoBetween);
    Adopt(*node, std::move(value));
    Adopt(*node, std::move(low));
    Adopt(*node, std::move(high));
    return node;
}

// The first child is the value searched for; the others are the list items, or a single subquery.
// An empty list leaves the value as the only child.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::InAfter(NodePtr value, bool negated) {
    Advance();
    if (!IsKind(tktLeftParenthesis)) return Hold(nullptr);
    Advance();
    NodePtr node = Make<TZEMExprNodeBoolean>(negated ? eoNotIn : eoIn);
    Adopt(*node, std::move(value));
    if (IsWord(W().Select)) {
        // IN has consumed the opening parenthesis itself, so the subquery node is made directly;
        // Subquery would look for a parenthesis of its own in front of SELECT.
        Adopt(*node, NewSubquery(true, false));
        if (IsKind(tktRightParenthesis)) Advance();
        return node;
    }
    while (!IsKind(tktRightParenthesis)) {
        NodePtr item = Value();
        // This exit also ends the loop when the closing parenthesis is missing, since no item can
        // be read at the end of the text.
        if (item == nullptr) return Hold(nullptr);
        Adopt(*node, std::move(item));
        if (IsKind(tktComma)) Advance();
    }
    Advance();
    return node;
}

// ---- levels 7 to 9: values ----

TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::Value() {
    return Memoised(kValue, [&]() -> NodePtr {
        const std::int32_t start = Position();
        if (NodePtr sum = NumericSum()) {
            // A name is accepted by the numeric levels whatever its type, so in Name || 'x' the
            // sum stops after Name. The "||" shows that a text was meant, and the same tokens are
            // read again as a string expression.
            if (!IsText("||")) return sum;
            sum.reset();
            Restore(start);
        }
        // Date arithmetic: date term +/- value, or string - date term.
        NodePtr date = DateTerm();
        const std::int32_t afterDate = Position();
        if (date != nullptr && (IsText("-") || IsText("+"))) {
            // The sign is kept in a node around the value, so both directions are sums: NOW - 1
            // becomes SUM(NOW, MINUS(1)), and NOW + 1 becomes SUM(NOW, SUM(1)).
            const std::uint8_t wrap = IsText("-") ? eoMinus : eoSum;
            Advance();
            if (NodePtr value = Value()) {
                NodePtr inner = Make<TZEMExprNodeArithmetic>(wrap);
                Adopt(*inner, std::move(value));
                NodePtr sum = Make<TZEMExprNodeArithmetic>(eoSum);
                Adopt(*sum, std::move(date));
                Adopt(*sum, std::move(inner));
                return sum;
            }
            Restore(afterDate);
        }
        Restore(start);
        NodePtr text = StringExpression();
        if (text != nullptr && IsText("-")) {
            const std::int32_t afterText = Position();
            Advance();
            if (NodePtr dateTerm = DateTerm()) {
                // The same shape as for dates: the subtracted date goes under a unary minus and
                // the result is a sum, so no separate subtraction node is needed.
                NodePtr minus = Make<TZEMExprNodeArithmetic>(eoMinus);
                Adopt(*minus, std::move(dateTerm));
                NodePtr sum = Make<TZEMExprNodeArithmetic>(eoSum);
                Adopt(*sum, std::move(text));
                Adopt(*sum, std::move(minus));
                return sum;
            }
            Restore(afterText);
        }
        if (date != nullptr) {
            text.reset();
            Restore(afterDate);
            return date;
        }
        if (text != nullptr) return text;
        Restore(start);
        if (NodePtr logical = LogicalConstant()) return logical;
        if (NodePtr null = NullConstant()) return null;
        if (IsWord(W().MimeToBin)) return MimeToBin();
        return Hold(nullptr);
    });
}

// Adds to Value the two forms that can stand as a whole side of a condition: a subquery limited to
// one column and one row, and NULL. The subquery must be tried first, because Primary would also
// accept it, but without the limit to one row.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::Operand() {
    return Memoised(kOperand, [&]() -> NodePtr {
        if (NodePtr subquery = Subquery(true, true, 0)) return subquery;
        if (NodePtr null = NullConstant()) return null;
        return Value();
    });
}

// Accepts any depth of parentheses around SELECT: for ((SELECT ...)) opened is 2, and two tokens
// are passed after the query. If something other than SELECT follows the parentheses, they are all
// put back, as they may surround a plain value or condition. A missingCode of 0 means that the
// caller asks for no error about ")".
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::Subquery(bool mustHaveOneField,
                                                               bool mustHaveOneRow,
                                                               std::int32_t missingCode) {
    const std::int32_t start = Position();
    std::int32_t opened = 0;
    while (IsKind(tktLeftParenthesis)) {
        ++opened;
        Advance();
    }
    if (opened == 0 || !IsWord(W().Select)) {
        Restore(start);
        return Hold(nullptr);
    }
    NodePtr node = NewSubquery(mustHaveOneField, mustHaveOneRow);
    for (; opened > 0; --opened) {
        if (missingCode != 0 && !IsKind(tktRightParenthesis)) {
            throw EZEMException::CreateFmt(missingCode, "Missing symbol ')' at line %d, column %d",
                                           token_.LineNum, token_.ColumnNum);
        }
        Advance();
    }
    return node;
}

// Expects the token on SELECT, which both callers have checked. The node gets the lexer and moves
// it while it reads its query.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::NewSubquery(bool mustHaveOneField,
                                                                  bool mustHaveOneRow) {
    NodePtr node =
        Make<TZEMExprNodeSubquery>(mustHaveOneField, &lexer_, expression_.Query, mustHaveOneRow);
    // The node read the query's tokens itself: the grammar goes on after them.
    Restore(Position());
    return node;
}

// The order matters. Fields refuse a name followed by "(", which leaves such text to the later
// alternatives, and the subquery precedes the plain parenthesis because both begin with the same
// token.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::Primary() {
    return Memoised(kPrimary, [&]() -> NodePtr {
        const std::int32_t start = Position();
        if (NodePtr constant = Constant(false)) return constant;
        if (NodePtr field = FieldReference()) return field;
        if (NodePtr aggregate = Aggregate()) return aggregate;
        if (NodePtr subquery = Subquery(true, false, 0)) return subquery;
        if (IsWord(W().Coalesce)) return Coalesce();
        if (IsWord(W().Case)) return Case();
        if (IsKind(tktLeftParenthesis)) {
            Advance();
            NodePtr inner = Value();
            // In (a = 1) the inner value is a, and the next token is not ")". The parenthesis is
            // then put back, so that PrimaryCondition can read it as one around a condition.
            if (inner != nullptr && IsKind(tktRightParenthesis)) {
                Advance();
                return inner;
            }
            inner.reset();
            Restore(start);
        }
        if (IsWord(W().Cast)) return Cast();
        return Hold(nullptr);
    });
}

// Reads field or table.field; without a dot the table name stays empty. Whether such a field
// exists is not checked here.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::FieldReference() {
    if (!IsName()) return Hold(nullptr);
    const std::int32_t start = Position();
    std::string first = token_.Text;
    Advance();
    // A name with an opening parenthesis after it is a call and not a field, so the name is put
    // back.
    if (IsKind(tktLeftParenthesis)) {
        Restore(start);
        return Hold(nullptr);
    }
    std::string table;
    if (IsKind(tktDot)) {
        Advance();
        if (IsKind(tktNone)) {
            Restore(start);
            return Hold(nullptr);
        }
        table = std::move(first);
        // Behind a dot the token is taken as the field name whatever its kind, which allows a
        // reserved word there: in t.Count the field is Count.
        first = token_.Text;
        Advance();
    }
    return Make<TZEMExprNodeField>(expression_.Cursor, std::move(table), std::move(first));
}

// ---- level 10: constants ----

TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::Constant(bool asDateTerm) {
    ++expression_.ParseSteps;
    NodePtr node = Make<TZEMExprNodeConst>();
    TZEMVariant& value = node->Value;
    if (IsKind(tktInt)) {
        std::int64_t number = 0;
        const char* begin = token_.Text.data();
        const char* end = begin + token_.Text.size();
        if (std::from_chars(begin, end, number).ec == std::errc()) {
            // Both limits are exclusive: 2147483646 is stored as dtInteger, but 2147483647 already
            // becomes dtLargeInt.
            if (number > -2147483647 && number < 2147483647) {
                value.Clear(dtInteger);
                value.SetAsInteger(static_cast<std::int32_t>(number));
            } else {
                value.Clear(dtLargeInt);
                value.SetAsLargeInt(number);
            }
        } else {
            // Beyond 64 bits the literal is read as a floating-point number.
            value.Clear(dtFloat);
            value.SetAsFloat(std::strtod(token_.Text.c_str(), nullptr));
        }
    } else if (IsKind(tktFloat)) {
        errno = 0;
        char* stop = nullptr;
        const double number = std::strtod(token_.Text.c_str(), &stop);
        // strtod leaves stop at the beginning when it could read no number at all; the constant is
        // then given up instead of being taken as 0.
        if (stop == token_.Text.c_str()) return Hold(nullptr);
        value.Clear(dtFloat);
        value.SetAsFloat(number);
    } else if (IsKind(tktQuotedString)) {
        value.Clear(dtString);
        value.SetAsString(token_.Text);
    } else if (IsKind(tktParameter) && token_.ParamValue != nullptr &&
               !token_.ParamValue->IsNull()) {
        const TZEMVariant& param = *token_.ParamValue;
        // Parameters of other types are refused and left for the levels that know them. A NULL
        // parameter does not enter this branch; NullConstant takes it.
        const bool taken = param.IsNumeric() || param.IsString() || param.IsBlob() ||
                           (asDateTerm && param.IsDateTime());
        if (!taken) return Hold(nullptr);
        value.Assign(param, true);
        // Must be read before the Advance at the end, so that it holds the position of the
        // parameter token and not of the one after it.
        static_cast<TZEMExprNodeConst&>(*node).ParameterToken = Position();
    } else if (!asDateTerm && (IsWord(W().Date) || IsWord(W().Time) || IsWord(W().Timestamp))) {
        const bool isDate = IsWord(W().Date), isTime = IsWord(W().Time);
        // The word alone commits the parse: without a quoted text after it, 20283, 20285 or 20287
        // is raised. A quoted text that can't be read gives the number one higher.
        const std::int32_t missing = isDate ? 20283 : isTime ? 20285 : 20287;
        const std::int32_t wrong = isDate ? 20284 : isTime ? 20286 : 20288;
        const char* layout = isTime ? "HH:MM:SS" : "YYYY-MM-DD";
        Advance();
        if (!IsKind(tktQuotedString)) {
            throw EZEMException::CreateFmt(
                missing,
                isTime ? "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d"
                       : "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line %d, "
                         "column %d",
                token_.Text, token_.LineNum, token_.ColumnNum);
        }
        bool parsed = false;
        // The parsers can report a bad text by returning false or by throwing
        // std::invalid_argument; both end in the same error. The token is still the quoted text at
        // that moment, so the message shows what was written.
        try {
            if (isDate) {
                std::int32_t date = 0;
                parsed = ParseSqlDateStored(token_.Text, date);
                value.Clear(dtDate);
                if (parsed) value.SetAsStoredDate(date);
            } else if (isTime) {
                std::int32_t time = 0;
                parsed = ParseSqlTimeStored(token_.Text, time);
                value.Clear(dtTime);
                if (parsed) value.SetAsStoredTime(time);
            } else {
                TZEMStoredDateTime stamp{};
                parsed = ParseSqlDateTimeStored(token_.Text, stamp);
                value.Clear(dtDateTime);
                if (parsed) value.SetAsStoredDateTime(stamp);
            }
        } catch (const std::invalid_argument&) {
            parsed = false;
        }
        if (!parsed) TokenExpected(wrong, layout);
    } else {
        return Hold(nullptr);
    }
    Advance();
    return node;
}

// TRUE, FALSE, or a parameter whose type is dtLogical. The parameter is copied into the constant
// and its token position recorded before the token is passed.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::LogicalConstant() {
    const bool isTrue = IsWord(W().True);
    const bool param = IsKind(tktParameter) && token_.ParamValue != nullptr &&
                       token_.ParamValue->DataType() == dtLogical;
    if (!isTrue && !IsWord(W().False) && !param) return Hold(nullptr);
    NodePtr node = Make<TZEMExprNodeConst>();
    if (param) {
        node->Value.Assign(*token_.ParamValue, true);
        static_cast<TZEMExprNodeConst&>(*node).ParameterToken = Position();
    } else {
        node->Value.Clear(dtLogical);
        node->Value.SetAsBoolean(isTrue);
    }
    Advance();
    return node;
}

TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::NullConstant() {
    const bool param =
        IsKind(tktParameter) && token_.ParamValue != nullptr && token_.ParamValue->IsNull();
    if (!param && !IsWord(W().Null)) return Hold(nullptr);
    NodePtr node = Make<TZEMExprNodeConst>();
    const std::uint8_t type = param ? token_.ParamValue->DataType() : std::uint8_t{dtUnknown};
    // A NULL parameter keeps its type, and BuildComparison depends on this to recognise a typed
    // NULL against a field. The word NULL and a parameter of unknown type are given type integer.
    node->Value.Clear(type == dtUnknown ? std::uint8_t{dtInteger} : type);
    Advance();
    return node;
}

// ---- level 11: numeric sums ----

TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::NumericSum() {
    ++expression_.ParseSteps;
    const std::int32_t start = Position();
    NodePtr first = Product();
    if (first == nullptr || !(IsText("+") || IsText("-"))) return first;
    NodePtr sum = Make<TZEMExprNodeArithmetic>(eoSum);
    Adopt(*sum, std::move(first));
    // The sign belongs to the next product's unary level.
    while (IsText("+") || IsText("-")) {
        NodePtr next = Product();
        // One unsuitable term gives up the whole sum and returns to its start. Stopping after the
        // terms read so far would hide Name + 'x' from the string alternative in Value.
        if (next == nullptr) {
            sum.reset();
            Restore(start);
            return Hold(nullptr);
        }
        Adopt(*sum, std::move(next));
    }
    return sum;
}

// Groups from the left, so a / b * c is (a / b) * c; with the other grouping the result would
// differ.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::Product() {
    ++expression_.ParseSteps;
    const std::int32_t start = Position();
    NodePtr left = UnaryTerm();
    while (left != nullptr && (IsText("*") || IsText("/"))) {
        const std::uint8_t op = IsText("*") ? eoMultiply : eoDivide;
        Advance();
        NodePtr right = UnaryTerm();
        if (right == nullptr) {
            left.reset();
            Restore(start);
            return Hold(nullptr);
        }
        NodePtr node = Make<TZEMExprNodeArithmetic>(op);
        Adopt(*node, std::move(left));
        Adopt(*node, std::move(right));
        left = std::move(node);
    }
    return left;
}

// Accepts one leading sign. A plus leaves no trace in the tree, and a minus wraps the primary. As
// the sign is applied before "*" and "/", -a * b is read as (-a) * b.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::UnaryTerm() {
    ++expression_.ParseSteps;
    const std::int32_t start = Position();
    const bool minus = IsText("-");
    if (minus || IsText("+")) Advance();
    NodePtr primary = NumericPrimary();
    if (primary == nullptr) {
        Restore(start);
        return primary;
    }
    if (!minus) return primary;
    NodePtr node = Make<TZEMExprNodeArithmetic>(eoMinus);
    Adopt(*node, std::move(primary));
    return node;
}

TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::NumericPrimary() {
    ++expression_.ParseSteps;
    const std::int32_t start = Position();
    // The check sees constants only. The type of a field or subquery isn't examined here, so these
    // pass as numeric; a text constant is refused, which sends 'a' + 'b' on to the string
    // expression.
    if (NodePtr primary = Primary()) {
        // Texts and dates go on to the string and date alternatives of the value level.
        if (!IsConstant(primary.get()) || primary->Value.IsNumeric()) return primary;
        primary.reset();
        Restore(start);
        return Hold(nullptr);
    }
    return Function();
}

// ROWNUM stands without parentheses. LASTAUTOINC takes a table and a field, with the word MEMORY
// allowed after the table name. Once its word is read, an unsuitable token raises an error rather
// than trying another alternative.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::SystemFunction() {
    if (IsWord(W().RowNum)) {
        Advance();
        return Make<TZEMExprNodeSystem>(eoRowNum, expression_.InMemory, "", "",
                                        expression_.DatabaseName, expression_.SessionName);
    }
    if (!IsWord(W().LastAutoinc)) return Hold(nullptr);
    Advance();
    if (!IsKind(tktLeftParenthesis)) TokenExpected(30086, "(");
    Advance();
    std::string table = token_.Text;
    Advance();
    // The expression's own setting applies unless MEMORY is written; the word can turn the flag on
    // but not off.
    bool inMemory = expression_.InMemory;
    if (IsWord(W().Memory)) {
        inMemory = true;
        Advance();
    }
    if (!IsKind(tktComma)) TokenExpected(30334, ",");
    Advance();
    std::string field = token_.Text;
    Advance();
    if (!IsKind(tktRightParenthesis)) TokenExpected(30089, ")");
    Advance();
    return Make<TZEMExprNodeSystem>(eoLastAutoinc, inMemory, std::move(table), std::move(field),
                                    expression_.DatabaseName, expression_.SessionName);
}

void TZEMExpressionGrammar::ArgumentExpected(std::int32_t code, const char* function) const {
    throw EZEMException::CreateFmt(code,
                                   "Argument expected for function '%s' at line %d, column %d",
                                   std::string(function), token_.LineNum, token_.ColumnNum);
}

void TZEMExpressionGrammar::Expect(std::uint8_t kind, std::int32_t code, const char* expected) {
    if (!IsKind(kind)) TokenExpected(code, expected);
    Advance();
}

// Calls the given grammar level and turns "no node" into an error, so callers can adopt the result
// without testing it. This fits functions whose name and parenthesis have been read, where no
// other alternative remains.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::Argument(
    NodePtr (TZEMExpressionGrammar::*level)(), std::int32_t code, const char* function) {
    NodePtr argument = (this->*level)();
    if (argument == nullptr) ArgumentExpected(code, function);
    return argument;
}

// Looks for functions that may take part in numeric expressions. When no word matches, nothing has
// been consumed. The two forms POS('b', Name) and POS('b' IN Name) give the same node, with the
// text searched for as the first child.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::Function() {
    if (IsWord(W().Pos) || IsWord(W().Position)) {
        Advance();
        Expect(tktLeftParenthesis, 30078, "(");
        NodePtr node = Make<TZEMExprNodeStringFunction>(eoPos);
        Adopt(*node, Argument(&TZEMExpressionGrammar::StringExpression, 30079, "POS"));
        if (!IsKind(tktComma) && !IsWord(W().In)) TokenExpected(30080, ",' or 'IN");
        Advance();
        Adopt(*node, Argument(&TZEMExpressionGrammar::StringExpression, 30081, "POS"));
        Expect(tktRightParenthesis, 30082, ")");
        return node;
    }
    if (IsWord(W().Extract)) return Extract();
    if (IsWord(W().Length)) {
        Advance();
        Expect(tktLeftParenthesis, 30083, "(");
        NodePtr node = Make<TZEMExprNodeStringFunction>(eoLength);
        Adopt(*node, Argument(&TZEMExpressionGrammar::StringExpression, 30085, "LENGTH"));
        Expect(tktRightParenthesis, 30084, ")");
        return node;
    }
    if (NodePtr system = SystemFunction()) return system;
    for (const auto& [name, op] : kNumericFunctions) {
        if (IsWord(FindReservedWord(name))) return NumericFunction(name, op);
    }
    return Hold(nullptr);
}

// POWER takes two arguments, ROUND one to three, and the remaining functions exactly one. The
// arguments are numeric sums, so a text constant in their place raises the error for a missing
// argument.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::NumericFunction(const char* name,
                                                                      std::uint8_t op) {
    Advance();
    NodePtr node = Make<TZEMExprNodeArithmetic>(op);
    const auto sum = &TZEMExpressionGrammar::NumericSum;
    if (op == eoPower) {
        Expect(tktLeftParenthesis, 20264, "(");
        Adopt(*node, Argument(sum, 20265, name));
        if (!IsKind(tktComma)) {
            throw EZEMException::CreateFmt(
                20267, "comma (\",\") expected but not found at line %d, column %d", token_.LineNum,
                token_.ColumnNum);
        }
        Advance();
        Adopt(*node, Argument(sum, 20268, name));
        Expect(tktRightParenthesis, 20266, ")");
        return node;
    }
    if (op == eoRound) {
        Expect(tktLeftParenthesis, 30502, "(");
        Adopt(*node, Argument(sum, 30503, name));
        if (IsKind(tktComma)) {
            Advance();
            Adopt(*node, Argument(sum, 30504, name));
            if (IsKind(tktComma)) {
                Advance();
                if (!IsKind(tktReservedWord)) ArgumentExpected(30505, name);
                NodePtr mode = Make<TZEMExprNodeConst>();
                mode->Value.Clear(dtInteger);
                // The optional third argument of ROUND is a word, not a value. Its reserved-word
                // number is stored as an integer constant and becomes the third child.
                mode->Value.SetAsInteger(token_.ReservedWord);
                Adopt(*node, std::move(mode));
                Advance();
            }
        }
        Expect(tktRightParenthesis, 30506, ")");
        return node;
    }
    Expect(tktLeftParenthesis, 20261, "(");
    Adopt(*node, Argument(sum, 20262, name));
    Expect(tktRightParenthesis, 20263, ")");
    return node;
}

TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::StringFunction() {
    // Built on the first call because the word numbers are known only at run time.
    static const std::pair<std::int32_t, std::uint8_t> kCaseAndTrim[] = {{W().Upper, eoUpper},
                                                                         {W().Lower, eoLower},
                                                                         {W().Trim, eoTrim},
                                                                         {W().LTrim, eoLTrim},
                                                                         {W().RTrim, eoRTrim}};
    for (const auto& [word, op] : kCaseAndTrim) {
        if (!IsWord(word)) continue;
        // Copied before the token moves on: the error below names the function as it was written.
        const std::string name = token_.Text;
        Advance();
        Expect(tktLeftParenthesis, 30090, "(");
        NodePtr argument = StringExpression();
        // The parenthesis is checked before the argument. UPPER() therefore reports the missing
        // argument with 30092, while an argument that can't be read leaves another token here and
        // gives 30091.
        if (!IsKind(tktRightParenthesis)) TokenExpected(30091, ")");
        if (argument == nullptr) {
            throw EZEMException::CreateFmt(
                30092,
                "String argument expected for function '%s', but '%s' found at line %d, "
                "column %d",
                name, token_.Text, token_.LineNum, token_.ColumnNum);
        }
        Advance();
        NodePtr node = Make<TZEMExprNodeStringFunction>(op);
        Adopt(*node, std::move(argument));
        return node;
    }
    if (IsWord(W().Substring)) {
        Advance();
        Expect(tktLeftParenthesis, 30098, "(");
        NodePtr node = Make<TZEMExprNodeStringFunction>(eoSubstring);
        Adopt(*node, Argument(&TZEMExpressionGrammar::StringExpression, 30099, "SUBSTRING"));
        if (!IsKind(tktComma) && !IsWord(W().From)) TokenExpected(30100, ",' or 'from");
        Advance();
        Adopt(*node, Argument(&TZEMExpressionGrammar::NumericSum, 30101, "SUBSTRING"));
        // The length is optional, so the node has two or three children. The comma and the words
        // FROM and FOR are interchangeable: SUBSTRING(s, 2, 3) and SUBSTRING(s FROM 2 FOR 3) give
        // the same tree.
        if (IsKind(tktComma) || IsWord(W().For)) {
            Advance();
            if (NodePtr length = NumericSum()) Adopt(*node, std::move(length));
            Expect(tktRightParenthesis, 30104, ")");
            return node;
        }
        Expect(tktRightParenthesis, 30103, ")' or ',' or 'FOR");
        return node;
    }
    if (IsWord(W().ToString)) {
        Advance();
        Expect(tktLeftParenthesis, 30093, "(");
        NodePtr argument = Argument(&TZEMExpressionGrammar::Value, 30094, "TOSTRING");
        if (!IsKind(tktComma) && !IsWord(W().From)) TokenExpected(30095, ",' or 'FROM");
        Advance();
        const std::string format = DateFormat(30096);
        Expect(tktRightParenthesis, 30097, ")");
        // The format is handed to the node when it is made and is not a child; the converted value
        // is the only one.
        NodePtr node = Make<TZEMExprNodeDateFunction>(eoToString, std::string_view(format));
        Adopt(*node, std::move(argument));
        return node;
    }
    return Hold(nullptr);
}

// ---- levels 12 and 13: texts and dates ----

TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::StringExpression() {
    ++expression_.ParseSteps;
    const std::int32_t start = Position();
    NodePtr first = StringOperand();
    if (first == nullptr || !(IsText("||") || IsText("+"))) return first;
    NodePtr node = Make<TZEMExprNodeStringFunction>(eoConcat);
    Adopt(*node, std::move(first));
    while (IsText("||") || IsText("+")) {
        Advance();
        NodePtr next = StringOperand();
        if (next == nullptr) {
            node.reset();
            Restore(start);
            return Hold(nullptr);
        }
        Adopt(*node, std::move(next));
    }
    return node;
}

// No type is checked: a field, a number or a date term may stand here too, which is what lets
// EXTRACT and the concatenation accept them.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::StringOperand() {
    if (NodePtr primary = Primary()) return primary;
    if (NodePtr function = StringFunction()) return function;
    return DateTerm();
}

// NOW, SYSDATE and CURRENT_TIMESTAMP are three spellings of one operation. TODATE reads its text
// argument and a quoted format and raises errors once its word is seen. The last case is a
// date-time parameter, which Constant refuses when Primary asks for it.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::DateTerm() {
    ++expression_.ParseSteps;
    std::uint8_t op = eoNone;
    if (IsWord(W().Now) || IsWord(W().Sysdate) || IsWord(W().CurrentTimestamp)) {
        op = eoNow;
    } else if (IsWord(W().CurrentTime)) {
        op = eoCurrentTime;
    } else if (IsWord(W().CurrentDate)) {
        op = eoCurrentDate;
    } else if (IsWord(W().ToDate)) {
        Advance();
        Expect(tktLeftParenthesis, 30105, "(");
        NodePtr argument = Argument(&TZEMExpressionGrammar::StringExpression, 30107, "ToDate");
        Expect(tktComma, 30108, ",");
        const std::string format = DateFormat(30109);
        Expect(tktRightParenthesis, 30106, ")");
        NodePtr node = Make<TZEMExprNodeDateFunction>(eoToDate, std::string_view(format));
        Adopt(*node, std::move(argument));
        return node;
    }
    if (op != eoNone) {
        Advance();
        return Make<TZEMExprNodeDateFunction>(op);
    }
    if (IsKind(tktParameter) && token_.ParamValue != nullptr && !token_.ParamValue->IsNull() &&
        token_.ParamValue->IsDateTime()) {
        return Constant(true);
    }
    return Hold(nullptr);
}

// ---- CASE, COALESCE, EXTRACT and date formats ----

void TZEMExpressionGrammar::Missing(std::int32_t code, const char* what) const {
    // The text in what becomes part of the format string itself, so it must not contain a percent
    // sign.
    throw EZEMException::CreateFmt(
        code, std::string(what) + " expected, but '%s' found at line %d, column %d", token_.Text,
        token_.LineNum, token_.ColumnNum);
}

// The format must be a quoted literal; a field or a parameter in its place raises the caller's
// code.
std::string TZEMExpressionGrammar::DateFormat(std::int32_t code) {
    if (!IsKind(tktQuotedString)) Missing(code, "Const DateFormat string");
    std::string format = token_.Text;
    Advance();
    return format;
}

TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::Extract() {
    Advance();
    Expect(tktLeftParenthesis, 20277, "(");
    const char* parts = "YEAR or MONTH or DAY or HOUR or MINUTE or SECOND";
    if (!IsKind(tktReservedWord)) TokenExpected(20278, parts);
    // The position in this list is the number handed to the date node: MONTH gives 1 and SECOND
    // gives 5. Changing the order would change which part is extracted.
    const std::int32_t words[] = {W().Year, W().Month, W().Day, W().Hour, W().Minute, W().Second};
    std::uint8_t part = 0;
    while (part < 6 && !IsWord(words[part])) ++part;
    // A reserved word that names no part gives 20279, while a token that is no reserved word at
    // all has been refused with 20278 above.
    if (part == 6) TokenExpected(20279, parts);
    Advance();
    if (!IsWord(W().From)) TokenExpected(20280, "FROM");
    Advance();
    NodePtr argument =
        Argument(&TZEMExpressionGrammar::StringOperand, 20281, "EXTRACT (... FROM ...)");
    Expect(tktRightParenthesis, 20282, ")");
    NodePtr node = Make<TZEMExprNodeDateFunction>(eoExtract, part);
    Adopt(*node, std::move(argument));
    return node;
}

TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::Coalesce() {
    Advance();
    Expect(tktLeftParenthesis, 20275, "(");
    auto node = std::make_unique<TZEMExprNodeCase>();
    do {
        // The loop comes back with the token on a comma, which is passed here. In the first round
        // the node has no children yet and the token is already on the first item.
        if (node->ChildCount() > 0) Advance();
        NodePtr item = Operand();
        if (item == nullptr) {
            throw EZEMException::CreateFmt(20276,
                                           "COALESCE arguments are missing at line %d, column %d",
                                           token_.LineNum, token_.ColumnNum);
        }
        node->AddCoalesceItem(Own(std::move(item)));
    } while (IsKind(tktComma));
    Expect(tktRightParenthesis, 20275, ")");
    // The node was built through its own type for AddCoalesceItem; ownership now passes to the
    // kind of pointer that the grammar levels return.
    return Hold(node.release());
}

TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::Case() {
    Advance();
    auto node = std::make_unique<TZEMExprNodeCase>();
    // WHEN directly after CASE marks the searched form, whose WHEN parts are conditions. The
    // simple form reads an input expression first and takes operands after WHEN, to be matched
    // with that input.
    const bool searched = IsWord(W().When);
    // Codes of the simple CASE, then of the searched one.
    const struct {
        std::int32_t When, Condition, Then, Result, Else, End;
    } codes = searched ? decltype(codes){30473, 30474, 30475, 30476, 30477, 30478}
                       : decltype(codes){30468, 30469, 30470, 30469, 30471, 30472};
    if (!searched) {
        NodePtr input = Value();
        if (input == nullptr) Missing(30467, "Input expression for CASE function");
        node->SetInput(Own(std::move(input)));
    }
    // Checked once before the loop, so a CASE without any WHEN raises an error instead of
    // producing a node with no branches.
    if (!IsWord(W().When)) TokenExpected(codes.When, "WHEN");
    while (IsWord(W().When)) {
        Advance();
        NodePtr when = searched ? ConditionLevel() : Operand();
        if (when == nullptr)
            Missing(codes.Condition, searched ? "Search Condition for CASE function"
                                              : "When Expression for CASE function");
        if (!IsWord(W().Then)) TokenExpected(codes.Then, "THEN");
        Advance();
        NodePtr then = Operand();
        if (then == nullptr) Missing(codes.Result, "When Expression for CASE function");
        node->AddWhen(Own(std::move(when)), Own(std::move(then)));
    }
    // ELSE may be left out; the node then simply gets no else part.
    if (IsWord(W().Else)) {
        Advance();
        NodePtr otherwise = Operand();
        if (otherwise == nullptr) Missing(codes.Else, "'Else Result Expression' for CASE function");
        node->SetElse(Own(std::move(otherwise)));
    }
    if (!IsWord(W().End)) TokenExpected(codes.End, "END");
    Advance();
    return Hold(node.release());
}

// ---- aggregates, CAST and MIMETOBIN ----

TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::Aggregate() {
    static const std::pair<const char*, std::uint8_t> kAggregates[] = {{"COUNT", eoAggCount},
                                                                       {"AVG", eoAggAvg},
                                                                       {"MAX", eoAggMax},
                                                                       {"MIN", eoAggMin},
                                                                       {"SUM", eoAggSum}};
    const auto* aggregate =
        std::find_if(std::begin(kAggregates), std::end(kAggregates),
                     [&](const auto& entry) { return IsWord(FindReservedWord(entry.first)); });
    // Nothing has been consumed at this point, so Primary can go on with its next alternative.
    if (aggregate == std::end(kAggregates)) return Hold(nullptr);
    const auto [name, op] = *aggregate;
    Advance();
    if (op == eoAggCount && IsKind(tktLeftParenthesis)) {
        // COUNT(*) has to look past the parenthesis to be recognised. If no "*" follows, the token
        // returns to the parenthesis and the common path for all aggregates reads it again. The
        // node made for COUNT(*) has no argument.
        const std::int32_t open = Position();
        Advance();
        if (IsText("*")) {
            Advance();
            Expect(tktRightParenthesis, 30073, ")");
            return Make<TZEMExprNodeAggregated>(eoAggCountAll, false);
        }
        Restore(open);
    }
    // DISTINCT before the parenthesis, or inside it as standard SQL writes it.
    bool distinct = IsWord(W().Distinct);
    if (distinct) Advance();
    Expect(tktLeftParenthesis, 30074, "(");
    if (!distinct && IsWord(W().Distinct)) {
        distinct = true;
        Advance();
    }
    NodePtr argument = Argument(&TZEMExpressionGrammar::Value, 30102, name);
    Expect(tktRightParenthesis, 30075, ")");
    NodePtr node = Make<TZEMExprNodeAggregated>(op, distinct);
    Adopt(*node, std::move(argument));
    return node;
}

// Accepts CAST(a AS type) and CAST(a, type), with an optional length in parentheses after the
// type, as in a type followed by (20). The length is itself a numeric sum and is handed to the
// node separately from the value.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::Cast() {
    Advance();
    Expect(tktLeftParenthesis, 30076, "(");
    NodePtr value = Argument(&TZEMExpressionGrammar::Operand, 30076, "CAST");
    if (IsKind(tktComma) || IsWord(W().As)) Advance();
    const std::uint8_t type = SqlTypeNameToAdvancedType(token_.Text);
    // The type is checked before the node is made, so a cast node is never built for a type that
    // can't be converted to.
    if (!IsConvertibleAdvancedType(type)) {
        throw EZEMException::CreateFmt(30077,
                                       "Cannot convert an expression to specified type: '%s'",
                                       std::string(AdvancedTypeToName(type)));
    }
    Advance();
    auto node = std::make_unique<TZEMExprNodeCast>(type);
    node->AddChild(Own(std::move(value)));
    if (IsKind(tktLeftParenthesis)) {
        Advance();
        NodePtr length = Argument(&TZEMExpressionGrammar::NumericSum, 30465, "CAST");
        Expect(tktRightParenthesis, 30465, ")");
        node->SetLength(Own(std::move(length)));
    }
    Expect(tktRightParenthesis, 30076, ")");
    return Hold(node.release());
}

// The argument has to be a quoted literal. It is wrapped in a text constant that becomes the only
// child of the blob node; nothing is decoded during the parse here.
TZEMExpressionGrammar::NodePtr TZEMExpressionGrammar::MimeToBin() {
    Advance();
    Expect(tktLeftParenthesis, 30479, "(");
    if (!IsKind(tktQuotedString)) {
        throw EZEMException::CreateFmt(
            30480,
            "String argument expected for function '%s', but '%s' found at line %d, column %d",
            std::string("MimeToBin()"), token_.Text, token_.LineNum, token_.ColumnNum);
    }
    NodePtr text = Make<TZEMExprNodeConst>();
    text->Value.Clear(dtString);
    text->Value.SetAsString(token_.Text);
    Advance();
    Expect(tktRightParenthesis, 30481, ")");
    NodePtr node = Make<TZEMExprNodeBlob>();
    Adopt(*node, std::move(text));
    return node;
}

}  // namespace orlo::engine
