/*
 * Formats times, amounts, rates, page counts and bill numbers for display. Amounts are split into
 * whole units and fraction by integer arithmetic on their ticks, so no floating-point error
 * enters. Separators and currency patterns come from the platform's number formats, which are read
 * anew on each call, so nothing is cached here.
 */
#include "common/display_texts.h"

#include <algorithm>

#include "common/billable_minutes.h"
#include "platform/qt/locale_format.h"
#include "platform/qt/resource_module.h"

namespace orlo::common {
namespace {

std::string Text(const char* source) {
    return platform::ResourceText(platform::kCommonTextContext, source);
}

// Decimal digits of a magnitude, a separator between each group of three.
std::string GroupedDigits(std::uint64_t value, const std::string& separator) {
    std::string digits = std::to_string(value);
    // Works from the right, so positions still to be visited do not shift: 1234567 becomes
    // 1234,567 and then 1,234,567.
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, separator);
    return digits;
}

std::uint64_t Magnitude(std::int64_t value) {
    // Negating in unsigned arithmetic keeps the lowest 64-bit value defined; negating it as signed
    // would overflow.
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// Replaces the placeholders %1 (amount) and %2 (symbol) of a currency pattern.
std::string FillPattern(const std::string& pattern, const std::string& amount,
                        const std::string& symbol) {
    std::string text;
    // One pass over the pattern, so a "%1" inside the inserted symbol is not replaced in turn. Any
    // other percent sign is copied as it is.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() &&
            (pattern[i + 1] == '1' || pattern[i + 1] == '2')) {
            text += pattern[i + 1] == '1' ? amount : symbol;
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

std::string CurrencyText(Money amount, const platform::NumberFormat& format,
                         const std::string& symbol) {
    const int decimals = std::clamp(format.currency_decimals, 0, 4);
    // Rounding comes before the split so that a carry reaches the whole units: 1.999 at two
    // decimals becomes 2.00. The sign is also taken from the rounded value, so -0.004 shows as a
    // plain zero.
    const Money rounded = amount.Rounded(decimals, RoundingMode::kHalfAwayFromZero);
    const std::uint64_t ticks = Magnitude(rounded.ticks());
    std::string digits = GroupedDigits(ticks / Money::kScale, format.thousand_separator);
    if (decimals > 0) {
        // Adding kScale puts a 1 in front that preserves the fraction's leading zeros, and substr
        // drops it again. With a scale of 10000, a remainder of 500 becomes 10500, then 05 at two
        // decimals.
        const std::string fraction = std::to_string(Money::kScale + ticks % Money::kScale);
        digits += format.decimal_separator + fraction.substr(1, decimals);
    }
    return FillPattern(
        rounded.ticks() < 0 ? format.negative_currency_pattern : format.positive_currency_pattern,
        digits, symbol);
}

}  // namespace

std::string TwoDigitText(std::int32_t value) {
    std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
}

std::string MinutesToText(std::int32_t minutes) {
    // Hours do not wrap at a day: 75 minutes give 01 and 15, 1500 give 25 and 00.
    return TwoDigitText(minutes / 60) + platform::UserNumberFormat().time_separator +
           TwoDigitText(minutes % 60);
}

std::string SecondsToText(std::int32_t seconds) {
    // Drops a started minute, unlike ElapsedText, which bills it: 119 seconds show as one minute
    // here and as two there.
    return MinutesToText(seconds / 60);
}

std::string ElapsedText(DateTime from, DateTime to) {
    return MinutesToText(BillableMinutes(from, to));
}

std::string MoneyText(Money amount) {
    const platform::NumberFormat format = platform::UserNumberFormat();
    return CurrencyText(amount, format, format.currency_symbol);
}

std::string SecondCurrencyText(const std::string& currency_code, Money amount) {
    // Takes the system's default format rather than the user's, with the currency code in place of
    // the symbol.
    return CurrencyText(amount, platform::SystemDefaultNumberFormat(), currency_code);
}

std::string CurrencyValueText(Money value) {
    const std::uint64_t ticks = Magnitude(value.ticks());
    std::string text = value.ticks() < 0 ? "-" : "";
    text += std::to_string(ticks / Money::kScale);
    if (ticks % Money::kScale != 0) {
        std::string fraction = std::to_string(Money::kScale + ticks % Money::kScale).substr(1);
        // The remainder is not zero here, so a digit other than 0 is always found and only
        // trailing zeros go: 5000 becomes 5.
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += platform::UserNumberFormat().decimal_separator + fraction;
    }
    return text;
}

std::string PercentText(Money value) {
    return CurrencyValueText(value) + "%";
}

std::string PercentTextOrEmpty(Money value) {
    return value == Money() ? std::string() : PercentText(value);
}

std::string DiscountText(const tdiscount& discount) {
    return PercentTextOrEmpty(discount.rate) + " - " + discount.description;
}

std::string VatRateText(std::int32_t vat_class, const ConsoleSettings& settings) {
    switch (vat_class) {
        case 0:
            return PercentText(Money());
        case 1:
            return PercentText(settings.VAT1);
        case 2:
            return PercentText(settings.VAT2);
        default:
            return {};
    }
}

std::string PagesText(std::int32_t count, std::int32_t correction) {
    if (correction == 0) return std::to_string(count);
    // Shows the corrected count with the counted one in brackets: 10 pages corrected by -3 give "7
    // (10)". The sum is made in 64 bits so that it cannot overflow.
    return std::to_string(std::int64_t{count} + correction) + " (" + std::to_string(count) + ")";
}

std::string BillNameText(std::int32_t number, bool cancelled) {
    std::string text = std::to_string(number);
    // Pads to ten digits, as many as the largest 32-bit number has: 42 becomes 0000000042.
    if (text.size() < 10) text.insert(0, 10 - text.size(), '0');
    return cancelled ? text + " " + Text("Cancelled") : text;
}

std::string LimitMessageText(const ConsoleSettings& settings) {
    return settings.LimitMessage.empty() ? Text("5 minutes left to the end of the limit.")
                                         : settings.LimitMessage;
}

}  // namespace orlo::common
