// DecimalRound: scale, round with tolerance in the current (nearest, ties to even) rounding
// direction of the FPU through nearbyintl, scale back.
#include "engine/sql/functions/decimal_rounding.h"

#include <bit>
#include <cmath>

namespace orlo::engine {

namespace {

// The double whose bits are 0x3CC3C0000001E5ED.
const double kDoubleTolerance = std::bit_cast<double>(std::uint64_t{0x3CC3C0000001E5ED});

long double RoundHalfEven(long double x) {
    return std::nearbyintl(x);
}

}  // namespace

long double DecimalRound(long double value, std::int32_t decimals, std::uint8_t mode,
                         double epsilon) {
    if (!std::isfinite(value) || mode == rmNone) return value;
    // 10^|decimals| by repeated multiplication; past the extended range it stays infinite.
    long double scale = 1;
    const std::int64_t digits = decimals < 0 ? -std::int64_t{decimals} : decimals;
    for (std::int64_t i = 0; i < digits && std::isfinite(scale); ++i) scale *= 10;
    // A unit beyond the extended range: every finite value is a fraction of it.
    if (decimals < 0 && !std::isfinite(scale)) return 0;
    const long double tolerance = std::fabs(value * epsilon);
    const long double x = decimals >= 0 ? value * scale : value / scale;
    const long double e = decimals >= 0 ? tolerance * scale : tolerance / scale;
    // No fraction to round (also an infinite or undefined x of an extreme scale).
    if (!(std::fabs(x) < 0x1p63L) || x == std::truncl(x)) return value;
    const long double ax = std::fabs(x);
    long double r;
    switch (mode) {
        case rmHalfEven: {
            const long double a = RoundHalfEven(x - e);
            r = std::fmod(a, 2.0L) != 0 ? RoundHalfEven(x + e) : a;
            break;
        }
        case rmHalfPos:
            r = RoundHalfEven(x + e);
            break;
        case rmHalfNeg:
            r = RoundHalfEven(x - e);
            break;
        case rmHalfDown:
            r = RoundHalfEven(ax - e);
            break;
        case rmHalfUp:
            r = RoundHalfEven(ax + e);
            break;
        case rmRndNeg:
            r = RoundHalfEven(x + e - 0.5L);
            break;
        case rmRndPos:
            r = RoundHalfEven(x - e + 0.5L);
            break;
        case rmRndDown:
            r = RoundHalfEven(ax + e - 0.5L);
            break;
        case rmRndUp:
            r = RoundHalfEven(ax - e + 0.5L);
            break;
        default:
            r = RoundHalfEven(x);
            break;
    }
    // r == 0 also keeps an infinite scale from making 0 * inf.
    long double result = r == 0 ? 0.0L : decimals >= 0 ? r / scale : r * scale;
    const bool fromMagnitude =
        mode == rmHalfDown || mode == rmHalfUp || mode == rmRndDown || mode == rmRndUp;
    if (fromMagnitude && value < 0) result = -result;
    return result;
}

long double RoundTo(double value, std::int32_t decimals, std::uint8_t mode) {
    return DecimalRound(value, decimals, mode, kDoubleTolerance);
}

}  // namespace orlo::engine
