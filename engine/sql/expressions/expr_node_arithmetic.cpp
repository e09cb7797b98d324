// Evaluation of the arithmetic operators through the value arithmetic of TZEMVariant (sums
// and products in FLOAT through a double that rounds as it does), and of the numeric
// functions on floats. Every evaluation rewrites the node's Value, with the result type each
// operation gives.
#include "engine/sql/expressions/expr_node_arithmetic.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/text/reserved_words.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/value_comparison.h"
#include "engine/sql/functions/decimal_rounding.h"
#include "engine/sql/functions/random_generator.h"

namespace orlo::engine {

namespace {

// A whole-number result as INTEGER; one beyond its range (or not a number) is refused as
// a conversion that fails, never wrapped.
void SetIntegerResult(TZEMVariant& value, long double number) {
    if (!(number >= -2147483648.0L && number <= 2147483647.0L)) {
        throw EZEMException::CreateFmt(30051, "Cannot cast from '%s' to '%s'",
                                       std::string(BaseTypeToName(dtFloat)),
                                       std::string(BaseTypeToName(dtInteger)));
    }
    value.Clear(dtInteger);
    value.SetAsInteger(static_cast<std::int32_t>(number));
}

void SetFloatResult(TZEMVariant& value, long double number) {
    value.Clear(dtFloat);
    value.SetAsFloat(static_cast<double>(number));
}

// A number that the value arithmetic reads as a double when the common type is FLOAT:
// not NULL, whole, and of a type that converts to FLOAT without failing.
bool IsFloatOperand(const TZEMVariant& value) {
    const std::uint8_t type = value.DataType();
    return !value.IsNull() && (type == dtFloat || type == dtSingle || IsIntegerBaseType(type)) &&
           value.DataSize() == FixedBaseTypeSize(type);
}

// A FLOAT result written into the value's own block where it has one.
void SetFloatInPlace(TZEMVariant& value, double number) {
    if (value.DataType() != dtFloat) value.Clear(dtFloat);
    value.SetAsFloat(number);
}

double (*FloatFunction(std::uint8_t op))(double) {
    switch (op) {
        case eoAcos:
            return [](double x) { return std::acos(x); };
        case eoAsin:
            return [](double x) { return std::asin(x); };
        case eoAtan:
            return [](double x) { return std::atan(x); };
        case eoCos:
            return [](double x) { return std::cos(x); };
        case eoExp:
            return [](double x) { return std::exp(x); };
        case eoLog:
            return [](double x) { return std::log(x); };
        case eoSin:
            return [](double x) { return std::sin(x); };
        case eoSqrt:
            return [](double x) { return std::sqrt(x); };
        default:
            return nullptr;
    }
}

}  // namespace

std::uint8_t RoundingModeOfReservedWord(std::int32_t word) {
    static const std::int32_t halfEven = FindReservedWord("HALFEVEN");
    const std::int32_t mode = word - halfEven + rmHalfEven;
    return mode >= rmHalfEven && mode <= rmRndUp ? static_cast<std::uint8_t>(mode)
                                                 : std::uint8_t{rmNone};
}

TZEMVariant* TZEMExprNodeArithmetic::GetValue() {
    auto argument = [this](std::int32_t index) -> TZEMVariant& {
        return *Child(index)->GetValue();
    };
    auto number = [&](std::int32_t index) { return argument(index).GetAsFloat(); };
    switch (Operator) {
        case eoSum:
        case eoMultiply:
            return SumOrProduct();
        case eoMinus:
            Value.Assign(argument(0), true);
            Value.Negate();
            return &Value;
        case eoDivide:
            Value.Assign(argument(0), true);
            Value.Divide(argument(1));
            return &Value;
        case eoAbs:
            Value.Assign(argument(0), true);
            if (!Value.IsNull() && Value.GetAsFloat() < 0) Value.Negate();
            return &Value;
        case eoSqr:
            // The argument is evaluated once, so SQR(RAND(n)) and SQR(ROWNUM) are squares.
            Value.Assign(argument(0), true);
            if (!Value.IsNull()) {
                TZEMVariant factor;
                factor.Assign(Value, true);
                Value.Multiply(factor);
            }
            return &Value;
        case eoCeil:
            SetIntegerResult(Value, std::ceil(number(0)));
            return &Value;
        case eoFloor:
            SetIntegerResult(Value, std::floor(number(0)));
            return &Value;
        case eoSign: {
            const double x = number(0);
            SetIntegerResult(Value, x > 0 ? 1 : x < 0 ? -1 : 0);
            return &Value;
        }
        case eoPower: {
            const double x = number(0);
            SetFloatResult(Value, std::pow(x, number(1)));
            return &Value;
        }
        case eoRand: {
            // RAND(n) for n below 1 gives 0.
            const std::int32_t bound = argument(0).GetAsInteger();
            const std::uint64_t drawn =
                bound < 1
                    ? 0
                    : TZEMRandomGenerator::ForThread().Below(static_cast<std::uint64_t>(bound));
            SetIntegerResult(Value, static_cast<long double>(drawn));
            return &Value;
        }
        case eoRound:
            return Round();
        default:
            break;
    }
    if (const auto function = FloatFunction(Operator)) {
        SetFloatResult(Value, function(number(0)));
        return &Value;
    }
    throw EZEMException::CreateFmt(30121, "Unknown operator: '%s'",
                                   std::string(GetOperatorName(Operator)));
}

TZEMVariant* TZEMExprNodeArithmetic::SumOrProduct() {
    const TZEMVariant& first = *Child(0)->GetValue();
    if (!FloatStepsInPlaceAllowed || !IsFloatOperand(first)) {
        Value.Assign(first, true);
        for (std::int32_t i = 1; i < ChildCount(); ++i) ApplyToValue(*Child(i)->GetValue());
        return &Value;
    }
    // The first operand as it was read: reading the others may change the bytes it
    // borrows.
    const std::uint8_t firstType = first.DataType();
    const std::int32_t firstSize = first.DataSize();
    unsigned char firstBytes[sizeof(double)];
    std::memcpy(firstBytes, first.Data(), static_cast<std::size_t>(firstSize));
    // While the common type is FLOAT the result so far is a double: each step converts
    // both sides to double as the value arithmetic does (GetAsFloat), applies the
    // operation in long double and rounds once, without a block per operand.
    std::uint8_t type = firstType;
    double result = first.GetAsFloat();
    const TZEMVariant* operand = nullptr;
    std::int32_t next = 1;
    for (; next < ChildCount(); ++next) {
        operand = Child(next)->GetValue();
        if (!IsFloatOperand(*operand) ||
            GetResultDataType(type, operand->DataType(), false) != dtFloat) {
            break;
        }
        const long double a = result, b = operand->GetAsFloat();
        result = static_cast<double>(Operator == eoSum ? a + b : a * b);
        type = dtFloat;
    }
    if (next == 1) {
        Value.SetData(firstBytes, firstSize, firstType, true);
    } else {
        SetFloatInPlace(Value, result);
    }
    if (next == ChildCount()) return &Value;
    // The operand that leaves FLOAT was read already; the rest go through the value
    // arithmetic.
    ApplyToValue(*operand);
    for (++next; next < ChildCount(); ++next) ApplyToValue(*Child(next)->GetValue());
    return &Value;
}

void TZEMExprNodeArithmetic::ApplyToValue(const TZEMVariant& operand) {
    if (Operator == eoSum) {
        Value.Add(operand);
    } else {
        Value.Multiply(operand);
    }
}

TZEMVariant* TZEMExprNodeArithmetic::Round() {
    const double x = Child(0)->GetValue()->GetAsFloat();
    if (ChildCount() == 1) {
        SetIntegerResult(Value, std::nearbyintl(RoundTo(x, 0, rmHalfEven)));
        return &Value;
    }
    const std::int32_t decimals = Child(1)->GetValue()->GetAsInteger();
    std::uint8_t mode = rmHalfEven;
    if (ChildCount() > 2) {
        const std::int32_t word = Child(2)->GetValue()->GetAsInteger();
        mode = RoundingModeOfReservedWord(word);
        if (mode == rmNone) {
            const std::string name(word >= 0 && word < kReservedWordCount
                                       ? kReservedWords[static_cast<std::size_t>(word)]
                                       : std::string_view("?"));
            throw EZEMException::CreateFmt(30121, "Unknown rounding mode: '%s'", name);
        }
    }
    SetFloatResult(Value, RoundTo(x, decimals, mode));
    return &Value;
}

std::unique_ptr<TZEMExprNode> TZEMExprNodeArithmetic::CopyParsed() const {
    return CopiedWithChildren(std::make_unique<TZEMExprNodeArithmetic>(Operator));
}

std::uint8_t TZEMExprNodeArithmetic::GetDataType() {
    switch (Operator) {
        case eoSum:
        case eoMinus:
        case eoMultiply:
        case eoDivide:
            return TZEMExprNode::GetDataType();
        case eoAbs:
        case eoSqr:
            return Child(0)->GetDataType();
        case eoCeil:
        case eoFloor:
        case eoRand:
        case eoSign:
            return aftInteger;
        case eoRound:
            return ChildCount() == 1 ? aftInteger : aftFloat;
        default:
            return aftFloat;
    }
}

}  // namespace orlo::engine
