// Evaluation of the Boolean operators and the range conditions of IS [NOT] NULL.
#include "engine/sql/expressions/expr_node_boolean.h"

#include <utility>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/search/scan_search_condition.h"
#include "engine/foundation/search/scan_search_condition_array.h"
#include "engine/foundation/text/like_matching.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/value_comparison.h"
#include "engine/sql/expressions/expr_node_comparison.h"
#include "engine/sql/expressions/expr_node_field.h"
#include "engine/sql/expressions/expr_node_subquery.h"
#include "engine/storage/metadata/index_def.h"
#include "engine/storage/metadata/meta_object_def.h"

namespace orlo::engine {
namespace {

// Evaluates the Boolean operators to an integer answer, 1, 0 or kNull, which GetValue turns into
// the node's LOGICAL Value as its last step. GetValue picks the evaluation by Operator, and a
// negated operator runs the same evaluation as its plain form and passes the answer through
// Negated. The index half is separate: CanUseIndex decides whether IS NULL, IS NOT NULL or BETWEEN
// can be searched in an index, and MakeScanCondition then builds the ranges. MakeScanCondition
// does not repeat the checks of column name and type, so CanUseIndex has to accept the index
// first.
constexpr std::int32_t kNull = -1;

// Compare codes of the null-aware (raw) comparison.
constexpr std::uint8_t kEqual = 0;
constexpr std::uint8_t kGreater = 2;

// NULL needs its own test because !(-1) is 0 in C++, which would turn NOT NULL into FALSE.
std::int32_t Negated(std::int32_t value) {
    return value == kNull ? kNull : !value;
}

}  // namespace

std::int32_t TZEMExprNodeBoolean::Logical(std::int32_t child) {
    bool holds = false;
    // When AnsweredAlone settles the child, holds carries the answer and the child's GetValue is
    // not called; such an answer is 1 or 0, not NULL.
    if (TZEMExprNodeComparison::AnsweredAlone(*Child(child), holds)) return holds ? 1 : 0;
    const TZEMVariant* value = Child(child)->GetValue();
    if (value == nullptr || value->IsNull()) return kNull;
    return value->GetAsBoolean() ? 1 : 0;
}

std::int32_t TZEMExprNodeBoolean::EvaluateIn() {
    // Nothing is in an empty list, not even an unknown value.
    if (ChildCount() == 1) return 0;
    const TZEMVariant* tested = Child(0)->GetValue();
    // Tested before the NULL check below, so ContainsValue also receives a NULL tested value and
    // settles the answer for it.
    if (auto* subquery = dynamic_cast<TZEMExprNodeSubquery*>(Child(1))) {
        return subquery->ContainsValue(*tested);
    }
    if (tested->IsNull()) return kNull;
    for (std::int32_t i = 1; i < ChildCount(); ++i) {
        const TZEMVariant* item = Child(i)->GetValue();
        // The arguments are null-aware, letter case ignored and no prefix match, so 'abc' IN
        // ('ABC') gives 1. The first equal item ends the loop and later items are not evaluated.
        if (tested->Compare(*item, true, true, false) == kEqual) return 1;
    }
    return 0;
}

std::int32_t TZEMExprNodeBoolean::EvaluateBetween() {
    const TZEMVariant* value = Child(0)->GetValue();
    const TZEMVariant* low = Child(1)->GetValue();
    const TZEMVariant* high = Child(2)->GetValue();
    // Answered before comparing, so the codes below can only be 0, 1 or 2.
    if (value->IsNull() || low->IsNull() || high->IsNull()) return kNull;
    const std::uint8_t fromLow = value->Compare(*low, true, true, false);
    const std::uint8_t toHigh = value->Compare(*high, true, true, false);
    // The code 1 means less. Both ends belong to the range: 7 BETWEEN 5 AND 7 is greater than low
    // and equal to high, which gives 1. Reversed bounds match nothing: 7 BETWEEN 9 AND 5 is
    // already less than low.
    return (fromLow == kEqual || fromLow == kGreater) && (toHigh == kEqual || toHigh == 1);
}

std::int32_t TZEMExprNodeBoolean::EvaluateLike() {
    const TZEMVariant* value = Child(0)->GetValue();
    const TZEMVariant* pattern = Child(1)->GetValue();
    if (pattern->IsNull()) return kNull;
    // A NULL value is matched as the empty text of the pattern's type.
    const std::uint8_t valueType = value->IsNull() ? pattern->DataType() : value->DataType();
    // One type is chosen for both sides, so that value and pattern are either both read as wide
    // text or both as narrow text.
    const std::uint8_t common = GetResultDataType(valueType, pattern->DataType(), false);
    if (!IsStringBaseType(common)) {
        throw EZEMException::CreateFmt(30120, "Not string argument in function '%s'", "LIKE");
    }
    const bool hasEscape = !EscapeText.empty();
    if (IsWideStringBaseType(common)) {
        const std::u16string text = value->IsNull() ? std::u16string() : value->GetAsWideString();
        const std::u16string wide = pattern->GetAsWideString();
        // Only the first byte of EscapeText counts. It goes through an unsigned type because char
        // may be signed: the byte 0xE9 must become 0x00E9, not 0xFFE9, to match a character of the
        // pattern.
        const char16_t escape = hasEscape ? static_cast<std::uint8_t>(EscapeText[0]) : u'\0';
        return MatchLikePatternWide(text.c_str(), wide.c_str(), hasEscape, escape, CaseInsensitive);
    }
    const std::string text = value->IsNull() ? std::string() : value->GetAsString();
    const std::string narrow = pattern->GetAsString();
    return MatchLikePattern(text.c_str(), narrow.c_str(), hasEscape,
                            hasEscape ? EscapeText[0] : '\0', CaseInsensitive);
}

std::unique_ptr<TZEMExprNode> TZEMExprNodeBoolean::CopyParsed() const {
    switch (Operator) {
        case eoNot:
        case eoAnd:
        case eoOr:
        case eoBetween:
        case eoNotBetween:
        case eoIsNull:
        case eoIsNotNull:
            return CopiedWithChildren(
                std::make_unique<TZEMExprNodeBoolean>(Operator, CaseInsensitive, EscapeText));
        // IN, EXISTS, LIKE and their negations end here. nullptr means that no copy was made,
        // which the caller has to handle.
        default:
            return nullptr;
    }
}

// The returned pointer is to this node's own Value, which the next call overwrites.
TZEMVariant* TZEMExprNodeBoolean::GetValue() {
    std::int32_t result = kNull;
    switch (Operator) {
        case eoNot:
            result = Negated(Logical(0));
            break;
        case eoAnd:
            // Starts from TRUE. A NULL operand is remembered but does not stop the loop, because a
            // later FALSE still decides: NULL AND 0 gives 0, while 1 AND NULL AND 1 gives NULL, as
            // an operand of 1 leaves the result alone.
            result = 1;
            for (std::int32_t i = 0; i < ChildCount() && result != 0; ++i) {
                const std::int32_t operand = Logical(i);
                if (operand != 1) result = operand;
            }
            break;
        case eoOr:
            // The mirror of AND: NULL OR 1 gives 1, while NULL OR 0 gives NULL, since only a later
            // TRUE can override a remembered NULL.
            result = 0;
            for (std::int32_t i = 0; i < ChildCount() && result != 1; ++i) {
                const std::int32_t operand = Logical(i);
                if (operand != 0) result = operand;
            }
            break;
        case eoIn:
        case eoNotIn:
            result = EvaluateIn();
            if (Operator == eoNotIn) result = Negated(result);
            break;
        case eoExists:
            // The cast is unchecked, so the first child of EXISTS must be a subquery node.
            result = static_cast<TZEMExprNodeSubquery&>(*Child(0)).Exists();
            break;
        case eoBetween:
        case eoNotBetween:
            result = EvaluateBetween();
            if (Operator == eoNotBetween) result = Negated(result);
            break;
        case eoLike:
        case eoNotLike:
            result = EvaluateLike();
            if (Operator == eoNotLike) result = Negated(result);
            break;
        case eoIsNull:
        case eoIsNotNull: {
            const TZEMVariant* value = Child(0)->GetValue();
            // Comparing the two truths serves both operators: for a NULL value the left side is
            // true, which equals the right side under IS NULL (1) and differs under IS NOT NULL
            // (0). The answer itself is not NULL.
            result = (value == nullptr || value->IsNull()) == (Operator == eoIsNull);
            break;
        }
        default:
            throw EZEMException::CreateFmt(30116, "Unknown operator: '%s'",
                                           std::string(GetOperatorName(Operator)));
    }
    SetLogicalValue(result == 1, result == kNull);
    return &Value;
}

// Accepts the key column at columnPosition, counted from 0, if this node can narrow a search on
// it. For the IS NULL pair the first key column takes either operator, a later one only IS NULL.
bool TZEMExprNodeBoolean::CanUseIndex(std::int32_t columnPosition, std::uint8_t scanOperator,
                                      std::int32_t sessionId, const TZEMIndexDef& indexDef) {
    if (Operator == eoBetween) return CanBoundRange(columnPosition, sessionId, indexDef);
    if (Operator != eoIsNull && Operator != eoIsNotNull) return false;
    // The empty test comes first because Child(0) needs a child to exist.
    if (Children.empty() || !IsIndexableField(Child(0))) return false;
    if (columnPosition >= indexDef.GetColumnCount()) return false;
    const TZEMExprNodeField* field = IndexedField(Child(0));
    if (!SameMetaName(field->FieldName, indexDef.GetColumn(columnPosition).FieldName)) {
        return false;
    }
    if (columnPosition == 0) {
        // A temporary index serves only the session that owns it; a sessionId of -1 skips that
        // test.
        return !indexDef.Temporary || sessionId == -1 || indexDef.SessionID == sessionId;
    }
    // A later key column can extend the key only by equality. IS NULL is an equality with the NULL
    // key, while IS NOT NULL is an open range.
    return Operator == eoIsNull && scanOperator == scoEqual;
}

// Only the first key column, a plain column that is neither text nor BLOB (their collation
// and length rules stay with the comparison), between two non-NULL constants.
bool TZEMExprNodeBoolean::CanBoundRange(std::int32_t columnPosition, std::int32_t sessionId,
                                        const TZEMIndexDef& indexDef) {
    if (columnPosition != 0 || ChildCount() != 3 || indexDef.GetColumnCount() == 0) return false;
    // IsIndexableField alone would not do: it also accepts a string function over a column, as the
    // comparison node relies on, and the range here is built for the bare column.
    if (Child(0)->Kind != TZEMExprNodeKind::Field || !IsIndexableField(Child(0))) return false;
    for (std::int32_t i = 1; i < 3; ++i) {
        // The bounds are evaluated while the index is being chosen. A NULL bound makes BETWEEN
        // NULL for each row, but as an index key it would stand for the NULL entries.
        if (!IsIndexConstant(Child(i)) || Child(i)->GetValue()->IsNull()) return false;
    }
    const TZEMExprNodeField* field = IndexedField(Child(0));
    // MakeBoundConditions uses the field without testing its Cursor, so a field without one is
    // turned away here.
    if (field->Cursor == nullptr || IsBlobBaseType(field->BaseType) ||
        IsStringBaseType(field->BaseType)) {
        return false;
    }
    if (!SameMetaName(field->FieldName, indexDef.GetColumn(0).FieldName)) return false;
    return !indexDef.Temporary || sessionId == -1 || indexDef.SessionID == sessionId;
}

void TZEMExprNodeBoolean::MakeScanCondition(TZEMScanSearchConditionArray& conditions,
                                            const TZEMIndexDef& indexDef,
                                            TZEMExpression* expression) {
    if (Operator == eoBetween) {
        MakeBoundConditions(conditions, indexDef, expression);
        return;
    }
    TZEMExprNodeField* field = IndexedField(Child(0));
    if (field->Cursor == nullptr) throw EZEMException(20254, "Pointer is nil");
    if (indexDef.GetColumnCount() == 0) throw EZEMException(20255, "Invalid index for search");
    // NULL keys sort first in ascending order, so IS NOT NULL lies after the NULL key.
    const bool descending = indexDef.GetColumn(0).Descending;
    // The scan operators count in index order. Ascending keys NULL, 1, 2 have the wanted rows
    // after NULL, hence scoGreater; descending keys 2, 1, NULL have them before it, hence scoLess.
    const std::uint8_t scanOperator =
        Operator == eoIsNull ? scoEqual : (descending ? scoLess : scoGreater);
    TZEMScanSearchCondition condition;
    InitScanCondition(condition, *field, indexDef, scanOperator);
    FillScanCondition(condition, indexDef, expression);
    conditions.TakeCondition(std::move(condition));
}

void TZEMExprNodeBoolean::FillScanCondition(TZEMScanSearchCondition& condition, const TZEMIndexDef&,
                                            TZEMExpression* expression) {
    TZEMExprNodeField* field = IndexedField(Child(0));
    // IS NULL and IS NOT NULL use the same key, a NULL of the column's own type; only the scan
    // operator chosen in MakeScanCondition tells them apart.
    const TZEMVariant null(field->BaseType);
    AddScanKeyValue(null, *field, condition, expression);
}

// Two bounds of one range: ">= low" and "<= high" in index order. The node stays in the
// filter (the bounds carry no predicate): a search may take one bound alone, paired with
// another condition, and the node then still tests the other.
void TZEMExprNodeBoolean::MakeBoundConditions(TZEMScanSearchConditionArray& conditions,
                                              const TZEMIndexDef& indexDef,
                                              TZEMExpression* expression) {
    TZEMExprNodeField* field = IndexedField(Child(0));
    const bool descending = indexDef.GetColumn(0).Descending;
    // In a descending index the two operators swap. For BETWEEN 3 AND 7 over the keys 9, 7, 5, 3,
    // 1, "at least 3" means at or before 3, and "at most 7" means at or after 7.
    const std::uint8_t lower = descending ? scoLessOrEqual : scoGreaterOrEqual;
    const std::uint8_t upper = descending ? scoGreaterOrEqual : scoLessOrEqual;
    for (std::int32_t i = 1; i < 3; ++i) {
        TZEMScanSearchCondition condition;
        InitScanCondition(condition, *field, indexDef, i == 1 ? lower : upper);
        AddScanKeyValue(*Child(i)->GetValue(), *field, condition, expression);
        // Cleared after the calls that fill the condition, so that nothing they enter in these two
        // lists remains.
        condition.Expressions.clear();
        condition.Predicates.clear();
        conditions.TakeCondition(std::move(condition));
    }
}

}  // namespace orlo::engine
