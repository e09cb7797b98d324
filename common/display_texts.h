// How the console writes money, durations, percentages, discounts, page
// counts, bill names and VAT rates. Money uses the user's currency format; a
// second currency uses the system default locale's format with its own code
// as the symbol. Texts are in the system code page.
#pragma once

#include <cstdint>
#include <string>

#include "common/console_settings.h"
#include "common/date_time.h"
#include "common/money.h"

namespace orlo::common {

// Shown where a computer has no known IP address.
inline constexpr char kUnknownAddressText[] = "?.?.?.?";

// At least two digits: 5 gives 05, 123 gives 123.
std::string TwoDigitText(std::int32_t value);
// Hours, the locale's time separator, minutes: 65 gives 01:05.
std::string MinutesToText(std::int32_t minutes);
// MinutesToText of the whole minutes.
std::string SecondsToText(std::int32_t seconds);
// MinutesToText of the billable minutes between the moments.
std::string ElapsedText(DateTime from, DateTime to);

// The amount in the user's currency format, rounded (halves away from zero) to
// the currency's decimals.
std::string MoneyText(Money amount);
// The same in the system default locale's format, `currency_code` ("EUR") in
// place of its symbol. The caller converts the amount.
std::string SecondCurrencyText(const std::string& currency_code, Money amount);
// The value with as few decimals as it needs (up to four), the user's decimal
// separator and no thousand separators: 5.5 gives 5.5 (how CONFIG stores money).
std::string CurrencyValueText(Money value);
// CurrencyValueText then "%": 5.5 gives 5.5%.
std::string PercentText(Money value);
// PercentText, or the empty text for 0.
std::string PercentTextOrEmpty(Money value);
// "<rate> - <description>", the rate as PercentTextOrEmpty.
std::string DiscountText(const tdiscount& discount);
// 0%, VAT1 or VAT2 for classes 0, 1, 2; empty for any other class.
std::string VatRateText(std::int32_t vat_class, const ConsoleSettings& settings);

// "count", or "count+correction (count)" when there is a correction.
std::string PagesText(std::int32_t count, std::int32_t correction);
// The number padded with "0" to ten characters, then the resource text
// "Cancelled" after a blank when cancelled.
std::string BillNameText(std::int32_t number, bool cancelled);
// The setting LimitMessage, or the resource default when it is empty.
std::string LimitMessageText(const ConsoleSettings& settings);

}  // namespace orlo::common
