// The base behaviour of the expression nodes: operations that only walk the children,
// the combined type of the operands, and the operator and type-name helpers.
#include "engine/sql/expressions/expr_node.h"

#include <algorithm>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/search/scan_search_condition.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/value_comparison.h"
#include "engine/sql/expressions/expr_node_field.h"
#include "engine/sql/expressions/expression.h"
#include "engine/storage/metadata/index_def.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {

TZEMExprNode::TZEMExprNode(TZEMExprNodeKind kind, std::uint8_t op, bool caseInsensitive,
                           bool partial)
    : Kind(kind), Operator(op), CaseInsensitive(caseInsensitive), Partial(partial) {}

TZEMExprNode::~TZEMExprNode() = default;

// The base cannot be copied: a class that does not override this answers null, and every copied
// node above it then gives null too. The aggregate node is such a class, so an arithmetic
// expression over SUM has no parsed copy.
std::unique_ptr<TZEMExprNode> TZEMExprNode::CopyParsed() const {
    return nullptr;
}

std::unique_ptr<TZEMExprNode> TZEMExprNode::CopiedWithChildren(
    std::unique_ptr<TZEMExprNode> copy) const {
    // The operator is not set here. The caller has already built the copy with it, as
    // TZEMExprNodeArithmetic::CopyParsed does.
    copy->Value.Assign(Value, true);
    copy->CaseInsensitive = CaseInsensitive;
    copy->Partial = Partial;
    for (const auto& child : Children) {
        std::unique_ptr<TZEMExprNode> childCopy = child->CopyParsed();
        // Returning here destroys the copy with the children added so far, so the caller gets a
        // complete tree or none.
        if (childCopy == nullptr) return nullptr;
        copy->AddChild(std::move(childCopy));
    }
    return copy;
}

void TZEMExprNode::Prepare() {
    for (auto& child : Children) child->Prepare();
}

void TZEMExprNode::EvaluateRow() {}

TZEMVariant* TZEMExprNode::GetRowValue(std::int32_t) {
    return nullptr;
}

// A node without children answers false, so an aggregate has to report itself by overriding this.
bool TZEMExprNode::HasAggregate() {
    return std::any_of(Children.begin(), Children.end(),
                       [](const auto& child) { return child->HasAggregate(); });
}

bool TZEMExprNode::IsAggregate() {
    return false;
}

// This walk and the one below reach aggregates nested under operators, as in SUM(A) / 2. The
// aggregate node overrides both without calling the base, so the walk ends there.
void TZEMExprNode::ResetAggregate() {
    for (auto& child : Children) child->ResetAggregate();
}

void TZEMExprNode::AccumulateAggregate() {
    for (auto& child : Children) child->AccumulateAggregate();
}

// Unlike the reset and the accumulation, this does not descend. A count given to an operator node
// does not reach an aggregate under it; it has to be given to the aggregate itself.
void TZEMExprNode::FinishAggregate(std::int64_t) {}

void TZEMExprNode::BindToOperators(TZEMAO* operator1, TZEMAO* operator2, TZEMLocalCursor* cursor) {
    for (auto& child : Children) child->BindToOperators(operator1, operator2, cursor);
}

void TZEMExprNode::BindToCursor(TZEMLocalCursor* cursor, TZEMAO* op, TZEMLocalCursor* outerCursor) {
    for (auto& child : Children) child->BindToCursor(cursor, op, outerCursor);
}

void TZEMExprNode::SetRecordBuffer(std::uint8_t* buffer, bool outer) {
    for (auto& child : Children) child->SetRecordBuffer(buffer, outer);
}

// Operand types are folded from left to right: the first two give a common type, which is then
// combined with the third. A single operand keeps its own type.
std::uint8_t TZEMExprNode::GetDataType() {
    std::uint8_t type = aftUnknown;
    if (!Children.empty()) {
        type = Children.front()->GetDataType();
        for (std::size_t i = 1; i < Children.size(); ++i) {
            type = GetResultAdvancedType(type, Children[i]->GetDataType(), false);
        }
    }
    // A node with no children arrives here with aftUnknown, so leaf kinds have to override this
    // function to have a type.
    if (type == aftUnknown) throw EZEMException(30283, "Cannot determine expression type");
    return type;
}

std::int32_t TZEMExprNode::GetDataSize() {
    // Testing the operator first keeps GetDataType, which can raise, from being called for
    // operators that have no size of their own.
    if (Operator != eoSum && Operator != eoConcat && Operator != eoCast) return 0;
    if (!IsStringBaseType(AdvancedTypeToBaseType(GetDataType()))) return 0;
    std::int32_t size = 0;
    // String operands of sizes 10 and 20 give 30, room for both when they are joined.
    for (auto& child : Children) size += child->GetDataSize();
    return size;
}

std::int32_t TZEMExprNode::GetPrecision() {
    return 0;
}

// A node without children matches, since all_of over nothing is true. A node that depends on a
// column therefore has to override this to be able to refuse.
bool TZEMExprNode::AllChildrenMatch(TZEMAO* operator1, TZEMAO* operator2, bool lookupFlag,
                                    TZEMLocalCursor* cursor) {
    return std::all_of(Children.begin(), Children.end(), [&](const auto& child) {
        return child->AllChildrenMatch(operator1, operator2, lookupFlag, cursor);
    });
}

// The base takes no part in index ranges: it answers false, and the two functions below add
// nothing. A node kind that answers true here needs its own versions of them.
bool TZEMExprNode::CanUseIndex(std::int32_t, std::uint8_t, std::int32_t, const TZEMIndexDef&) {
    return false;
}

void TZEMExprNode::MakeScanCondition(TZEMScanSearchConditionArray&, const TZEMIndexDef&,
                                     TZEMExpression*) {}

void TZEMExprNode::FillScanCondition(TZEMScanSearchCondition&, const TZEMIndexDef&,
                                     TZEMExpression*) {}

bool TZEMExprNode::IsJoinCondition(TZEMAO*, TZEMAO*) {
    return false;
}

void TZEMExprNode::ResolveSelectItems(const std::vector<TZEMSelectListItem*>& items) {
    for (auto& child : Children) child->ResolveSelectItems(items);
}

bool TZEMExprNode::UsesOnlyTable(const std::string& names) {
    return std::all_of(Children.begin(), Children.end(),
                       [&](const auto& child) { return child->UsesOnlyTable(names); });
}

void TZEMExprNode::AddChild(std::unique_ptr<TZEMExprNode> child) {
    Children.push_back(std::move(child));
}

// The child is found by address, not by content. Children after it move down one place, so indexes
// used with Child() before the call may name another node afterwards.
std::unique_ptr<TZEMExprNode> TZEMExprNode::DetachChild(const TZEMExprNode* child) {
    const auto it = std::find_if(Children.begin(), Children.end(),
                                 [child](const auto& own) { return own.get() == child; });
    if (it == Children.end()) return nullptr;
    std::unique_ptr<TZEMExprNode> taken = std::move(*it);
    // The move leaves a null pointer in the slot. It must be erased, because the walks over
    // Children dereference each entry without a test.
    Children.erase(it);
    return taken;
}

// When isNull is set, result is ignored.
void TZEMExprNode::SetLogicalValue(bool result, bool isNull) {
    if (Value.DataType() != dtLogical) Value.Clear(dtLogical);
    if (isNull) {
        Value.SetNull();
    } else {
        Value.SetAsBoolean(result);
    }
}

bool TZEMExprNode::IsIndexableField(const TZEMExprNode* node) {
    // Only one function is unwrapped: UPPER(A) is accepted, but in UPPER(LOWER(A)) the inner node
    // is still a string function and fails the field test below.
    if ((node->Operator == eoUpper || node->Operator == eoLower) &&
        node->Kind == TZEMExprNodeKind::StringFunction && !node->Children.empty()) {
        node = node->Children.front().get();
    }
    if (node->Kind != TZEMExprNodeKind::Field) return false;
    // A column the cursor's projection hides still has its physical number.
    const auto* field = static_cast<const TZEMExprNodeField*>(node);
    // A field not yet bound to a cursor passes. Once bound it needs a physical number, because
    // AddScanKeyValue writes the key column by that number.
    return !field->IsOuter && !(field->Cursor != nullptr && field->PhysicalNo < 0);
}

// The kind is tested before the cast, so IsOuter is read only from a real field node.
bool TZEMExprNode::IsIndexConstant(const TZEMExprNode* node) {
    return node->Kind == TZEMExprNodeKind::Constant ||
           (node->Kind == TZEMExprNodeKind::Field &&
            static_cast<const TZEMExprNodeField*>(node)->IsOuter);
}

// The node must already have passed IsIndexableField. Nothing is tested here: the first child of
// any string function is taken, and whatever results is cast to a field.
TZEMExprNodeField* TZEMExprNode::IndexedField(TZEMExprNode* node) {
    if (node->Kind == TZEMExprNodeKind::StringFunction) node = node->Children.front().get();
    return static_cast<TZEMExprNodeField*>(node);
}

// InitScanCondition must have run first, as it supplies the key buffer, and the field must be
// bound, as its cursor does the writing. Each call adds one key column, so the value, the count
// and the predicate stay in step.
void TZEMExprNode::AddScanKeyValue(const TZEMVariant& value, const TZEMExprNodeField& field,
                                   TZEMScanSearchCondition& condition, TZEMExpression* expression) {
    field.Cursor->SetFieldValue(value, field.PhysicalNo, true, condition.KeyBuffer);
    ++condition.ColumnCount;
    condition.AddPredicate(expression, this);
}

// The buffer and its size come from the same cursor, so they describe one record layout.
// ColumnCount is left alone here; AddScanKeyValue raises it for each column.
void TZEMExprNode::InitScanCondition(TZEMScanSearchCondition& condition,
                                     const TZEMExprNodeField& field, const TZEMIndexDef& indexDef,
                                     std::uint8_t scanOperator) {
    condition.KeyBuffer = field.Cursor->AllocRecordBuffer();
    condition.KeyBufferSize = field.Cursor->RecordBufferSize;
    condition.IndexID = indexDef.ObjectID;
    condition.FromPredicate = true;
    condition.Operator = scanOperator;
}

// The views point at string literals, so they stay valid after the call. Not every operator has a
// text: eoAbs, for one, reads "unknown" in a message.
std::string_view GetOperatorName(std::uint8_t code) {
    switch (code) {
        case eoEqual:
            return "=";
        case eoNotEqual:
            return "<>";
        case eoGreater:
            return ">";
        case eoLess:
            return "<";
        case eoGreaterOrEqual:
            return ">=";
        case eoLessOrEqual:
            return "<=";
        case eoNot:
            return "NOT";
        case eoAnd:
            return "AND";
        case eoOr:
            return "OR";
        case eoLike:
            return "LIKE";
        case eoNotLike:
            return "NOT LIKE";
        case eoIsNull:
            return "IS NULL";
        case eoIsNotNull:
            return "IS NOT NULL";
        case eoSum:
            return "+";
        case eoMinus:
            return "-";
        case eoMultiply:
            return "*";
        case eoDivide:
            return "/";
        case eoConcat:
            return "||";
        case eoUpper:
            return "UPPER";
        case eoLower:
            return "LOWER";
        case eoTrim:
            return "TRIM";
        case eoLTrim:
            return "LTRIM";
        case eoRTrim:
            return "RTRIM";
        case eoAggSum:
            return "SUM";
        case eoAggAvg:
            return "AVG";
        case eoAggMin:
            return "MIN";
        case eoAggMax:
            return "MAX";
        case eoAggCount:
            return "COUNT";
        case eoAggCountAll:
            return "COUNT(*)";
        default:
            return "unknown";
    }
}

std::string UpperTrimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // Text that is empty or all blanks must leave here, because substr throws when it starts at
    // npos.
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    // For " now " first is 1 and last is 3, so the length is 3 and the result becomes "NOW".
    std::string upper(text.substr(first, last - first + 1));
    for (char& c : upper) {
        // The explicit range does not depend on the locale and leaves bytes outside a to z, such
        // as those of UTF-8 letters, unchanged.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// Only outer blanks and letter case are evened out. Blanks inside a name must agree with the table
// row exactly.
std::uint8_t SqlTypeNameToAdvancedType(std::string_view name) {
    const std::string upper = UpperTrimmed(name);
    for (const TSQLFieldType& row : SQLFieldTypes) {
        if (row.Name == upper) return row.AdvancedType;
    }
    return aftUnknown;
}

}  // namespace orlo::engine
