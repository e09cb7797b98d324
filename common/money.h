// Money: a signed 64-bit count of ten-thousandths of the currency unit. Every
// price, payment, discount, VAT rate and exchange rate is held and computed in
// it; arithmetic is exact, and where a result has more decimals than four it
// is rounded to the nearest ten-thousandth, halves to even. Results beyond the
// 64-bit range throw std::overflow_error; division by zero std::domain_error.
#pragma once

#include <compare>
#include <cstdint>

namespace orlo::common {

enum class RoundingMode {
    kHalfEven,          // halves to the even neighbour (sums, averages, products)
    kHalfAwayFromZero,  // halves away from zero (display)
};

class Money {
  public:
    static constexpr std::int64_t kScale = 10000;

    constexpr Money() = default;
    static constexpr Money FromTicks(std::int64_t ticks) { return Money(ticks); }
    static Money FromUnits(std::int64_t units);
    // The nearest ten-thousandth of a floating-point amount (database columns
    // are FLOAT), halves to even; computed in extended precision like the
    // platform's conversion. NaN and values out of range throw.
    static Money FromDouble(double amount);

    constexpr std::int64_t ticks() const { return ticks_; }
    double ToDouble() const;

    // The amount rounded to `decimals` (0 to 4) decimal places.
    Money Rounded(int decimals, RoundingMode mode) const;

    Money operator-() const;
    Money& operator+=(Money other);
    Money& operator-=(Money other);
    friend Money operator+(Money a, Money b) { return a += b; }
    friend Money operator-(Money a, Money b) { return a -= b; }
    friend Money operator*(Money a, std::int64_t factor);
    friend Money operator*(std::int64_t factor, Money a) { return a * factor; }
    friend Money operator*(Money a, Money b);
    friend Money operator/(Money a, std::int64_t divisor);
    friend Money operator/(Money a, Money b);
    friend constexpr auto operator<=>(Money a, Money b) = default;

  private:
    constexpr explicit Money(std::int64_t ticks) : ticks_(ticks) {}
    std::int64_t ticks_ = 0;
};

}  // namespace orlo::common
