// The texts the console's grids show for database values: durations, money, percentages,
// VAT classes, card numbers and bill items. Each shows an empty text for NULL except gettextasitem,
// which names computer time (ITEMTYPE 1 in the same record) whatever the field holds.
#pragma once

#include <string>

#include "common/console_settings.h"

namespace orlo::engine {
class TField;
}

namespace orlo::console {

// SecondsToText of an integer number of seconds.
std::string gettextasminutes(engine::TField& field, const common::ConsoleSettings& settings);
// MoneyText of the value as money (a FLOAT column rounded to ten-thousandths).
std::string gettextasprice(engine::TField& field, const common::ConsoleSettings& settings);
// PercentText of the value.
std::string gettextaspercent(engine::TField& field, const common::ConsoleSettings& settings);
// CardNumberText of the integer CID.
std::string gettextascid(engine::TField& field, const common::ConsoleSettings& settings);
// VatRateText of the integer VAT class.
std::string gettextasvat(engine::TField& field, const common::ConsoleSettings& settings);
// The settings' ComputerItem when the record's ITEMTYPE is 1, else the field's own text.
std::string gettextasitem(engine::TField& field, const common::ConsoleSettings& settings);

using DisplayHandler = std::string (*)(engine::TField& field,
                                       const common::ConsoleSettings& settings);

}  // namespace orlo::console
