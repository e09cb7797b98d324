// Evaluation of comparisons and the range conditions they give.
#include "engine/sql/expressions/expr_node_comparison.h"

#include <cstring>
#include <memory>
#include <utility>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/search/scan_search_condition.h"
#include "engine/foundation/search/scan_search_condition_array.h"
#include "engine/foundation/text/collation.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/value_comparison.h"
#include "engine/sql/expressions/expr_node_field.h"
#include "engine/sql/expressions/expr_node_subquery.h"
#include "engine/storage/metadata/index_def.h"
#include "engine/storage/metadata/meta_object_def.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {
namespace {

// The scan operator in index order of "field op key".
std::uint8_t ScanOperator(std::uint8_t op, bool descending) {
    // A descending index holds its larger keys first, so the direction flips: "field > 5" over the
    // keys 9, 7, 5, 3 selects what lies before 5, which is scoLess. Equality is the same in both
    // directions. eoNotEqual would also come out as scoEqual, so it must not get this far;
    // CanUseIndex refuses it.
    switch (op) {
        case eoGreater:
            return descending ? scoLess : scoGreater;
        case eoLess:
            return descending ? scoGreater : scoLess;
        case eoGreaterOrEqual:
            return descending ? scoLessOrEqual : scoGreaterOrEqual;
        case eoLessOrEqual:
            return descending ? scoGreaterOrEqual : scoLessOrEqual;
        default:
            return scoEqual;
    }
}

// Tells whether a text key already has the letter case that the function produces. UPPER(name) =
// 'Bob' can match no row, so only a key such as 'BOB' may be turned into an index search.
bool IsCasedAs(const TZEMVariant& value, std::uint8_t caseOperator) {
    if (value.IsNull() || !value.IsString()) return false;
    const std::u16string text = value.GetAsWideString();
    // Any operator other than eoUpper is treated as lower case.
    const std::u16string cased =
        caseOperator == eoUpper ? UpperCaseWide(text) : LowerCaseWide(text);
    return text == cased;
}

}  // namespace

// Compare codes: 0 equal, 1 less, 2 greater; raw only: 3 left NULL, 4 right NULL, 5 both.
bool ComparisonHolds(std::uint8_t op, std::uint8_t code, bool nullAware) {
    switch (op) {
        case eoEqual:
            return code == 0;
        case eoNotEqual:
            // Null-aware, the codes 3 to 5 report a NULL operand and satisfy none of the
            // operators, so <> has to name 1 and 2. Otherwise the code is one of 0 to 2 and
            // anything but equal will do.
            return nullAware ? code == 1 || code == 2 : code != 0;
        case eoGreater:
            return code == 2;
        case eoLess:
            return code == 1;
        case eoGreaterOrEqual:
            return code == 0 || code == 2;
        case eoLessOrEqual:
            return code == 0 || code == 1;
        default:
            throw EZEMException::CreateFmt(30117, "Unknown operator: '%s'",
                                           std::string(GetOperatorName(op)));
    }
}

// Converts a constant once, in place, so that comparing it with a column costs less per record.
// prepared_ is set only by the text conversion, and CopyParsed then refuses, because the constant
// no longer holds its parsed value. The number conversion can run again without harm: the types
// are equal by then.
void TZEMExprNodeComparison::Prepare() {
    if (prepared_) return;
    TZEMExprNodeField* field = nullptr;
    TZEMExprNode* constant = nullptr;
    for (auto& child : Children) {
        if (child->Kind == TZEMExprNodeKind::Field)
            field = static_cast<TZEMExprNodeField*>(child.get());
        if (child->Kind == TZEMExprNodeKind::Constant) constant = child.get();
    }
    // A column whose type is not yet known leaves prepared_ false, so a later call tries again.
    if (field == nullptr || constant == nullptr || field->AdvancedType == aftUnknown) return;
    // A number compared with a wider numeric column is compared in the column's type
    // anyway; converted once here, it is not converted for every record.
    const std::uint8_t valueType = constant->Value.DataType();
    if (IsNumericBaseType(field->BaseType) && IsNumericBaseType(valueType) &&
        !constant->Value.IsNull() && valueType != field->BaseType &&
        GetResultDataType(field->BaseType, valueType, true) == field->BaseType) {
        constant->Value.ConvertTo(field->BaseType);
    }
    const std::uint8_t fieldType = field->AdvancedType;
    const std::uint8_t constantType = constant->GetDataType();
    if ((fieldType == aftChar || fieldType == aftString || fieldType == aftGuid) &&
        (constantType == aftWideChar || constantType == aftWideString)) {
        // The column holds narrow text, so a wide constant is narrowed here once instead of the
        // two types being reconciled for each record.
        constant->Value.ConvertTo(dtString);
        prepared_ = true;
    }
}

// Compares a column with a constant directly in the record buffer, without calling GetValue on
// either. A false return means "not handled": code is then not set and Holds takes the general
// way. Only numbers, dates, times and logicals qualify, because their slots can be compared as
// they stand.
bool TZEMExprNodeComparison::CompareColumnSlot(std::uint8_t& code) const {
    if (!ColumnSlotsInPlaceAllowed || ChildCount() != 2) return false;
    // If the first child is no field, the second is assumed to be the column; the kind test below
    // confirms or rejects that.
    const bool columnFirst = Child(0)->Kind == TZEMExprNodeKind::Field;
    const TZEMExprNode* const column = Child(columnFirst ? 0 : 1);
    const TZEMExprNode* const constant = Child(columnFirst ? 1 : 0);
    if (column->Kind != TZEMExprNodeKind::Field || constant->Kind != TZEMExprNodeKind::Constant) {
        return false;
    }
    const auto& field = static_cast<const TZEMExprNodeField&>(*column);
    const std::uint8_t type = field.BaseType;
    // Without a record buffer there is no slot to read.
    if (field.Buffer == nullptr ||
        !(IsNumericBaseType(type) || IsDateTimeBaseType(type) || type == dtLogical)) {
        return false;
    }
    // What the column's value holds: its slot whole, null by the null bit or an empty slot.
    const void* slot = field.Buffer + field.Offset;
    const bool slotNull =
        TZEMLocalCursor::IsFieldNull(field.Buffer, field.PhysicalNo) || field.SlotSize < 1;
    const TZEMVariant& value = constant->Value;
    if (!slotNull && !value.IsNull() && value.DataType() == type) {
        // Two numbers of one type compare as the value comparison compares them, unconverted.
        code = columnFirst ? CompareFixedSize(slot, value.Data(), type)
                           : CompareFixedSize(value.Data(), slot, type);
        return true;
    }
    // As TZEMVariant::Compare takes the operands in order: only a text on the right gives a
    // prefix length, and the column is no text.
    const std::int32_t partial = Partial && columnFirst ? value.GetStringLength() : -1;
    code = columnFirst
               ? CompareValuesInUserLocale(slot, value.Data(), type, value.DataType(), slotNull,
                                           value.IsNull(), partial, CaseInsensitive, field.SlotSize,
                                           value.DataSize())
               : CompareValuesInUserLocale(value.Data(), slot, value.DataType(), type,
                                           value.IsNull(), slotNull, partial, CaseInsensitive,
                                           value.DataSize(), field.SlotSize);
    // Null-aware callers need the raw codes 3 to 5 so that ComparisonHolds can reject NULLs;
    // otherwise they are folded into an ordinary ranking.
    if (!NullAware) code = NullsFirstCode(code);
    return true;
}

// Tries the cheapest way first: the column slot, then a quantified subquery, then the values of
// both children. The slot test has to come before any GetValue call, or it would save nothing.
bool TZEMExprNodeComparison::Holds() {
    std::uint8_t code = 0;
    if (Quantifier == cqNone && CompareColumnSlot(code)) {
        return ComparisonHolds(Operator, code, NullAware);
    }
    const TZEMVariant* left = Child(0)->GetValue();
    if (Quantifier != cqNone) {
        // The cast is unchecked, so the right child of a quantified comparison must be a subquery
        // node. That node runs the comparison itself, and the right child's GetValue is not
        // called.
        auto& subquery = static_cast<TZEMExprNodeSubquery&>(*Child(1));
        return subquery.CompareQuantified(Operator, Quantifier, *left);
    }
    const TZEMVariant* right = Child(1)->GetValue();
    // Two constants give the same code for each record, so the last answer is reused while nothing
    // it depends on has changed.
    if (ConstantAnswersKeptAllowed && Child(0)->Kind == TZEMExprNodeKind::Constant &&
        Child(1)->Kind == TZEMExprNodeKind::Constant) {
        code = ConstantsCode(*left, *right);
    } else {
        code = left->Compare(*right, NullAware, CaseInsensitive, Partial);
    }
    return ComparisonHolds(Operator, code, NullAware);
}

TZEMVariant* TZEMExprNodeComparison::GetValue() {
    SetLogicalValue(Holds());
    return &Value;
}

namespace {

// Compares type, NULL state, size and bytes, which is stricter than SQL equality: 'a' and 'A'
// differ here, as they must when deciding whether a kept answer still applies. Two NULLs of one
// type are the same, and memcmp is skipped for size 0, where there may be no data to point at.
bool SameValue(const TZEMVariant& a, const TZEMVariant& b) {
    if (a.DataType() != b.DataType() || a.IsNull() != b.IsNull()) return false;
    if (a.IsNull()) return true;
    return a.DataSize() == b.DataSize() &&
           (a.DataSize() == 0 ||
            std::memcmp(a.Data(), b.Data(), static_cast<std::size_t>(a.DataSize())) == 0);
}

}  // namespace

// Returns the compare code of two constants, computing it only when a value, one of the three
// flags or the user's collation differs from the last call. Whatever else comes to influence
// Compare must be added to this test and to KeptAnswer.
std::uint8_t TZEMExprNodeComparison::ConstantsCode(const TZEMVariant& left,
                                                   const TZEMVariant& right) {
    // The collation is recognised by its address, not by its content.
    const Collation* collation = &Collation::UserDefault();
    if (kept_ != nullptr && kept_->UserCollation == collation && kept_->NullAware == NullAware &&
        kept_->CaseInsensitive == CaseInsensitive && kept_->Partial == Partial &&
        SameValue(kept_->Left, left) && SameValue(kept_->Right, right)) {
        return kept_->Code;
    }
    // A comparison that raises keeps nothing: the next one raises as well.
    kept_.reset();
    const std::uint8_t code = left.Compare(right, NullAware, CaseInsensitive, Partial);
    auto kept = std::make_unique<KeptAnswer>();
    // These must be copies. Borrowed values would follow a later change of the constants,
    // SameValue would then compare each constant with itself, and the old code would be returned.
    kept->Left.Assign(left, true);
    kept->Right.Assign(right, true);
    kept->NullAware = NullAware;
    kept->CaseInsensitive = CaseInsensitive;
    kept->Partial = Partial;
    kept->UserCollation = collation;
    kept->Code = code;
    kept_ = std::move(kept);
    return code;
}

// Finds the child to be searched in the index, the right one first. ConstantSide uses the same
// order, so a child that passes both tests can be returned by both functions; the callers check
// for that by comparing the two pointers.
TZEMExprNode* TZEMExprNodeComparison::FieldSide() const {
    if (Quantifier != cqNone || ChildCount() != 2) return nullptr;
    if (IsIndexableField(Child(1))) return Child(1);
    return IsIndexableField(Child(0)) ? Child(0) : nullptr;
}

TZEMExprNode* TZEMExprNodeComparison::ConstantSide() const {
    if (Quantifier != cqNone || ChildCount() != 2) return nullptr;
    if (IsIndexConstant(Child(1))) return Child(1);
    return IsIndexConstant(Child(0)) ? Child(0) : nullptr;
}

std::uint8_t TZEMExprNodeComparison::FieldOnLeftOperator() const {
    // Rewrites the comparison as if the field stood on the left: "5 < col" becomes "col > 5",
    // which keeps its meaning.
    return ConstantSide() == Child(0) ? MirrorComparison(Operator) : Operator;
}

// Decides whether this comparison can narrow a search on the key column at columnPosition. It is
// more than a test: for a string function over a column it also sets CaseInsensitive, which
// affects later comparisons by this node.
bool TZEMExprNodeComparison::CanUseIndex(std::int32_t columnPosition, std::uint8_t scanOperator,
                                         std::int32_t sessionId, const TZEMIndexDef& indexDef) {
    TZEMExprNode* fieldSide = FieldSide();
    TZEMExprNode* constant = ConstantSide();
    if (fieldSide == nullptr || constant == nullptr || fieldSide == constant) return false;
    if (columnPosition >= indexDef.GetColumnCount()) return false;
    const TZEMExprNodeField* field = IndexedField(fieldSide);
    const TZEMVariant& key = *constant->GetValue();
    // Null-aware, a NULL key selects nothing, while its index key would find the NULLs.
    if (NullAware && key.IsNull()) return false;
    // A number the column's type cannot hold (a fraction or a wider integer for an integer
    // column) would be cut to fit the index key: 2.5 would find 2. Each record is tested.
    const std::uint8_t keyType = key.DataType();
    if (!key.IsNull() && IsNumericBaseType(field->BaseType) && IsNumericBaseType(keyType) &&
        keyType != field->BaseType &&
        GetResultDataType(field->BaseType, keyType, true) != field->BaseType) {
        return false;
    }
    if (fieldSide->Kind == TZEMExprNodeKind::StringFunction) {
        // UPPER(col) = 'BOB' is searched as col = 'BOB' with letter case ignored. The parsed
        // setting is restored first, so that a key refused on the next line does not keep the
        // change from an earlier call.
        CaseInsensitive = parsedCaseInsensitive_;
        if (!IsCasedAs(key, fieldSide->Operator)) return false;
        CaseInsensitive = true;
    }
    const TZEMIndexColumn& column = indexDef.GetColumn(columnPosition);
    if (!SameMetaName(field->FieldName, column.FieldName)) return false;
    // A temporary index serves only the session that owns it, unless sessionId is -1.
    if (columnPosition == 0 && indexDef.Temporary && sessionId != -1 &&
        indexDef.SessionID != sessionId) {
        return false;
    }
    if (IsBlobBaseType(field->BaseType)) return false;
    // The index column must treat letter case as the comparison does, or its order would not fit
    // the comparison. The key must also be shorter than the column: with Size 20, a key of size 19
    // is taken and one of 20 is refused.
    if (IsStringBaseType(field->BaseType) &&
        (column.CaseInsensitive != CaseInsensitive || constant->GetDataSize() >= field->Size)) {
        return false;
    }
    // "<>" selects two separate stretches of the index, which one range cannot express. The last
    // two tests rely on eoEqual to eoLessOrEqual being consecutive operator codes.
    if (Partial || Operator == eoNotEqual || Operator < eoEqual || Operator > eoLessOrEqual) {
        return false;
    }
    // A later key column can be used only while the key is built from equalities; a range on it
    // would not be one stretch of the index.
    return columnPosition == 0 || (scanOperator == scoEqual && Operator == eoEqual);
}

void TZEMExprNodeComparison::MakeScanCondition(TZEMScanSearchConditionArray& conditions,
                                               const TZEMIndexDef& indexDef,
                                               TZEMExpression* expression) {
    TZEMExprNode* fieldSide = FieldSide();
    if (fieldSide == nullptr || ConstantSide() == nullptr) {
        throw EZEMException(20055, "Pointer is nil");
    }
    TZEMExprNodeField* field = IndexedField(fieldSide);
    if (field->Cursor == nullptr) throw EZEMException(20054, "Pointer is nil");
    if (indexDef.GetColumnCount() == 0) throw EZEMException(20057, "Invalid index for search");
    // Two turns are made in order, first for the side of the field, then for the index direction:
    // "5 < col" becomes "col > 5", which in a descending index is scoLess.
    const std::uint8_t op = FieldOnLeftOperator();
    TZEMScanSearchCondition condition;
    InitScanCondition(condition, *field, indexDef,
                      ScanOperator(op, indexDef.GetColumn(0).Descending));
    condition.PartialKey = Partial;
    FillScanCondition(condition, indexDef, expression);
    // "< key" and "<= key" reach down to the NULL keys, which sort lowest. A null-aware
    // comparison rejects those rows, so it stays in the filter to test each of them.
    if (NullAware && (op == eoLess || op == eoLessOrEqual)) {
        condition.Expressions.clear();
        condition.Predicates.clear();
    }
    conditions.TakeCondition(std::move(condition));
}

void TZEMExprNodeComparison::FillScanCondition(TZEMScanSearchCondition& condition,
                                               const TZEMIndexDef&, TZEMExpression* expression) {
    TZEMExprNodeField* field = IndexedField(FieldSide());
    // Adds only the key value; the scan operator and the partial flag are set by
    // MakeScanCondition.
    AddScanKeyValue(*ConstantSide()->GetValue(), *field, condition, expression);
}

const TZEMExprNodeField* TZEMExprNodeComparison::LookupColumn() const {
    // Accepts only a plain equality of whole values that respects letter case. Since CanUseIndex
    // may set CaseInsensitive, the answer can depend on whether it ran before.
    if (Operator != eoEqual || Partial || CaseInsensitive) return nullptr;
    const TZEMExprNode* field = FieldSide();
    const TZEMExprNode* key = ConstantSide();
    // Both sides must be bare columns, and the key must be a different child that IsIndexConstant
    // accepts. The column returned is the one to look up, not the one that supplies the key.
    if (field == nullptr || key == nullptr || field == key ||
        field->Kind != TZEMExprNodeKind::Field || key->Kind != TZEMExprNodeKind::Field) {
        return nullptr;
    }
    return static_cast<const TZEMExprNodeField*>(field);
}

std::unique_ptr<TZEMExprNode> TZEMExprNodeComparison::CopyParsed() const {
    if (Partial || prepared_) return nullptr;
    // Passes the parsed letter-case setting, not the current one, which CanUseIndex may have
    // changed for the index it was asked about.
    return CopiedWithChildren(std::make_unique<TZEMExprNodeComparison>(
        Operator, parsedCaseInsensitive_, Partial, NullAware, Quantifier));
}

// Holds for an equality of two columns that come one from each operand of the join. "a.x = b.y"
// qualifies; "a.x = a.y" does not, because both sides resolve to the same operand.
bool TZEMExprNodeComparison::IsJoinCondition(TZEMAO* operator1, TZEMAO* operator2) {
    if (Operator != eoEqual || Quantifier != cqNone || ChildCount() != 2) return false;
    for (const auto& child : Children) {
        // Both children must be fields before the casts below, and a field marked IsOuter rules
        // the comparison out.
        if (child->Kind != TZEMExprNodeKind::Field ||
            static_cast<const TZEMExprNodeField*>(child.get())->IsOuter) {
            return false;
        }
    }
    TZEMAO* const left =
        static_cast<TZEMExprNodeField&>(*Child(0)).JoinSide(operator1, operator2, 10404);
    TZEMAO* const right =
        static_cast<TZEMExprNodeField&>(*Child(1)).JoinSide(operator1, operator2, 10405);
    return left != nullptr && right != nullptr && left != right;
}

}  // namespace orlo::engine
