// Number, currency and time formats of the user's locale and of the system's
// default locale, as texts in the system code page for the display helpers.
// The user's locale is platform/os/user_locale.h's; the system default is the
// locale configured for the whole machine (/etc/default/locale or
// /etc/locale.conf), else the user's. Tests select the system default by name.
#pragma once

#include <string>

namespace orlo::platform {

struct NumberFormat {
    std::string locale_name;  // "cs_CZ", "en_US"
    std::string decimal_separator;
    std::string thousand_separator;
    std::string time_separator;  // between hours and minutes
    std::string currency_symbol;
    int currency_decimals = 2;
    // Currency texts: "%1" stands for the digits of the amount (no sign),
    // "%2" for the currency symbol; the negative pattern carries the sign.
    std::string positive_currency_pattern;
    std::string negative_currency_pattern;
};

NumberFormat UserNumberFormat();
NumberFormat SystemDefaultNumberFormat();

// Uses the named locale ("cs_CZ") as the system default from now on; an empty
// name returns to the configured one.
void SelectSystemDefaultLocale(const std::string& name);

}  // namespace orlo::platform
