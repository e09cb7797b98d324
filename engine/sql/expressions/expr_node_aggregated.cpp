// Aggregates. SUM keeps its running value in the type GetDataType gives (LARGEINT for
// integers), so that sums of INTEGER columns do not wrap at 32 bits. DISTINCT compares as
// the value comparison does (case-sensitive), the equality of SELECT DISTINCT.
#include "engine/sql/expressions/expr_node_aggregated.h"

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/value_comparison.h"
#include "engine/sql/operators/ao.h"

namespace orlo::engine {

namespace {

// Adds value to a running FLOAT or LARGEINT sum in place, as TZEMVariant::Add does when
// the sum's type is the common type (a FLOAT sum adds in long double and rounds once; a
// LARGEINT sum wraps), without its general conversions; false for any other pair.
bool AddToSum(TZEMVariant& total, const TZEMVariant& value) {
    const std::uint8_t type = total.DataType();
    // When adding the value would change the total's type, nothing is touched and the caller falls
    // back on the general Add.
    if (GetResultDataType(type, value.DataType(), false) != type) return false;
    if (type == dtFloat) {
        const long double sum = static_cast<long double>(total.GetAsFloat()) +
                                static_cast<long double>(value.GetAsFloat());
        total.SetAsFloat(static_cast<double>(sum));
        return true;
    }
    if (type == dtLargeInt && IsIntegerBaseType(value.DataType())) {
        // The addition is done unsigned because signed overflow is undefined in C++. The largest
        // value plus 1 becomes the smallest.
        total.SetAsLargeInt(
            static_cast<std::int64_t>(static_cast<std::uint64_t>(total.GetAsLargeInt()) +
                                      static_cast<std::uint64_t>(value.GetAsLargeInt())));
        return true;
    }
    return false;
}

}  // namespace

// The set takes two values as equal when neither is less than the other.
bool TZEMExprNodeAggregated::ValueLess::operator()(const std::unique_ptr<TZEMVariant>& a,
                                                   const std::unique_ptr<TZEMVariant>& b) const {
    return a->Compare(*b, false, false, false) == cmpLess;
}

// Asking also records the value, so call this once per row. For 5, 7, 5 it answers false, false,
// true.
bool TZEMExprNodeAggregated::SeenBefore(const TZEMVariant& value) {
    if (!Distinct) return false;
    auto copy = std::make_unique<TZEMVariant>();
    // The set needs its own copy, since the argument node rewrites its value on the next
    // evaluation.
    copy->Assign(value, true);
    return !seen_.insert(std::move(copy)).second;
}

void TZEMExprNodeAggregated::ResetAggregate() {
    Count = 0;
    seen_.clear();
    // The type set here is read back when the first value of the group arrives, so the reset has
    // to come before the first row.
    Value.Clear(AdvancedTypeToBaseType(GetDataType()));
    Sum.Clear(dtFloat);
}

void TZEMExprNodeAggregated::AccumulateAggregate() {
    // COUNT(*) has no argument, so it must return before Child(0) is read.
    if (Operator == eoAggCountAll) {
        ++Count;
        return;
    }
    const TZEMVariant* value = Child(0)->GetValue();
    if (value->IsNull()) return;
    switch (Operator) {
        case eoAggSum:
        case eoAggAvg: {
            const bool sum = Operator == eoAggSum;
            // This test comes before the DISTINCT lookup, so a value that is not numeric raises
            // instead of being remembered.
            if (!value->IsNumeric()) {
                throw EZEMException::CreateFmt(sum ? 30132 : 30133,
                                               "Not numeric argument in numeric operator '%s'",
                                               std::string(sum ? "SUM" : "AVG"));
            }
            if (SeenBefore(*value)) return;
            // SUM builds up in Value, which is its result. AVG needs a separate total because
            // GetValue overwrites Value with the quotient.
            TZEMVariant& total = sum ? Value : Sum;
            if (total.IsNull()) {
                // Assign brings in the value's own type, so the total's type is saved and
                // restored. A first INTEGER 5 in a SUM becomes LARGEINT 5, and later additions
                // stay in 64 bits.
                const std::uint8_t type = total.DataType();
                total.Assign(*value, true);
                total.ConvertTo(type);
            } else if (!AddToSum(total, *value)) {
                total.Add(*value);
            }
            ++Count;
            return;
        }
        case eoAggMin:
        case eoAggMax: {
            const std::uint8_t wanted = Operator == eoAggMin ? cmpLess : cmpGreater;
            // The comparison is strict, so a tie keeps the earlier value. MIN over 7, 3, 5 takes
            // 7, then 3, and keeps it. DISTINCT is not consulted, as repeats cannot change the
            // result.
            if (Value.IsNull() || value->Compare(Value, false, true, false) == wanted)
                Value.Assign(*value, true);
            return;
        }
        case eoAggCount:
            if (!SeenBefore(*value)) ++Count;
            return;
        default:
            throw EZEMException::CreateFmt(30134, "Unknown operator: '%s'",
                                           std::string(GetOperatorName(Operator)));
    }
}

TZEMVariant* TZEMExprNodeAggregated::GetValue() {
    switch (Operator) {
        case eoAggCount:
        case eoAggCountAll:
            Value.Clear(dtInteger);
            Value.SetAsInteger(static_cast<std::int32_t>(Count));
            break;
        case eoAggAvg:
            Value.Clear(dtFloat);
            // Sum is only read, so the call can be repeated. Values 1, 2 and NULL give 3 / 2 =
            // 1.5; with no values counted the division is skipped.
            if (Count > 0) Value.SetAsFloat(Sum.GetAsFloat() / static_cast<double>(Count));
            break;
        // SUM, MIN and MAX already hold their result in Value.
        default:
            break;
    }
    return &Value;
}

std::uint8_t TZEMExprNodeAggregated::GetDataType() {
    switch (Operator) {
        case eoAggSum: {
            // A text argument also answers LARGEINT here; it is refused only when a row is
            // accumulated.
            const std::uint8_t type = Child(0)->GetDataType();
            return type == aftSingle || type == aftFloat || type == aftExtended ||
                           type == aftCurrency
                       ? type
                       : std::uint8_t{aftLargeInt};
        }
        case eoAggAvg:
            return aftFloat;
        case eoAggMin:
        case eoAggMax:
            return Child(0)->GetDataType();
        default:
            return aftInteger;
    }
}

bool TZEMExprNodeAggregated::AllChildrenMatch(TZEMAO* operator1, TZEMAO* operator2, bool,
                                              TZEMLocalCursor* cursor) {
    // COUNT(*) has no children, so it matches any grouping operator.
    if (operator1 == nullptr || !operator1->IsGrouping) return false;
    return TZEMExprNode::AllChildrenMatch(operator1, operator2, false, cursor);
}

std::int32_t TZEMExprNodeAggregated::GetDataSize() {
    // MIN and MAX return one of the argument's values and so need its size. For the other
    // aggregates the base gives 0, as their codes are not among those it sizes.
    if (Operator == eoAggMin || Operator == eoAggMax) return Child(0)->GetDataSize();
    return TZEMExprNode::GetDataSize();
}

}  // namespace orlo::engine
