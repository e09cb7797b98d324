/*
 * Does money arithmetic in 128-bit integers and narrows the result to 64 bits at the end. Sums and
 * products of two 64-bit counts fit the wide type, so a result out of range reaches the check in
 * FromWide instead of wrapping. Divisions, products of two amounts and decimal rounding share one
 * rounding routine.
 */
#include "common/money.h"

#include <cfenv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace orlo::common {
namespace {

using Wide = __int128;

Money FromWide(Wide ticks) {
    if (ticks > std::numeric_limits<std::int64_t>::max() ||
        ticks < std::numeric_limits<std::int64_t>::min()) {
        throw std::overflow_error("money amount out of range");
    }
    return Money::FromTicks(static_cast<std::int64_t>(ticks));
}

// numerator / denominator rounded to an integer; denominator > 0.
Wide DivideRounded(Wide numerator, Wide denominator, RoundingMode mode) {
    Wide quotient = numerator / denominator;
    Wide remainder = numerator % denominator;
    if (remainder == 0) return quotient;
    const Wide twice = 2 * (remainder < 0 ? -remainder : remainder);
    // Taken from the numerator, since a quotient of 0 carries no sign.
    const Wide step = numerator < 0 ? -1 : 1;
    // Division cuts toward zero, so a half shows as twice the remainder equal to the denominator.
    // Under half-even 5/2 stays 2 and 7/2 goes from 3 to 4; away from zero 5/2 gives 3.
    if (twice > denominator ||
        (twice == denominator && (mode == RoundingMode::kHalfAwayFromZero || quotient % 2 != 0))) {
        quotient += step;
    }
    return quotient;
}

Wide Divide(Wide numerator, Wide denominator) {
    if (denominator == 0) throw std::domain_error("money division by zero");
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    return DivideRounded(numerator, denominator, RoundingMode::kHalfEven);
}

}  // namespace

Money Money::FromUnits(std::int64_t units) {
    return FromWide(Wide(units) * kScale);
}

Money Money::FromDouble(double amount) {
    const long double scaled = static_cast<long double>(amount) * kScale;
    // 2^63 is exact in long double; one below it keeps the rounded value in range.
    constexpr long double kLimit = 9223372036854775808.0L;
    // A negated range test, so that NaN, which fails both comparisons, throws too.
    if (!(scaled >= -kLimit && scaled < kLimit - 1)) {
        throw std::overflow_error("money amount out of range");
    }
    // llrintl follows the current rounding mode, so it is set to nearest with ties to even and
    // then restored for the caller.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long long ticks = std::llrintl(scaled);
    std::fesetround(saved);
    return FromTicks(ticks);
}

double Money::ToDouble() const {
    return static_cast<double>(static_cast<long double>(ticks_) / kScale);
}

Money Money::Rounded(int decimals, RoundingMode mode) const {
    if (decimals < 0 || decimals > 4) throw std::invalid_argument("money decimals out of range");
    Wide unit = 1;
    for (int i = decimals; i < 4; ++i) unit *= 10;
    // 1.225 is 12250 ticks; for two decimals the unit is 100, and 122.5 becomes 122 (1.22)
    // half-even or 123 (1.23) away from zero.
    return FromWide(DivideRounded(ticks_, unit, mode) * unit);
}

Money Money::operator-() const {
    return FromWide(-Wide(ticks_));
}

Money& Money::operator+=(Money other) {
    return *this = FromWide(Wide(ticks_) + other.ticks_);
}

Money& Money::operator-=(Money other) {
    return *this = FromWide(Wide(ticks_) - other.ticks_);
}

Money operator*(Money a, std::int64_t factor) {
    return FromWide(Wide(a.ticks_) * factor);
}

Money operator*(Money a, Money b) {
    // The raw product carries the scale twice: 1.5 * 2.5 is 15000 * 25000 / 10000 = 37500 ticks,
    // or 3.75.
    return FromWide(
        DivideRounded(Wide(a.ticks_) * b.ticks_, Money::kScale, RoundingMode::kHalfEven));
}

Money operator/(Money a, std::int64_t divisor) {
    return FromWide(Divide(a.ticks_, divisor));
}

Money operator/(Money a, Money b) {
    // Scaled up first because the two scales cancel: 1 / 3 is 100000000 / 30000, rounded to 3333
    // ticks.
    return FromWide(Divide(Wide(a.ticks_) * Money::kScale, b.ticks_));
}

}  // namespace orlo::common
