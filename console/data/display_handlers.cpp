/*
 * Turns database field values into the text shown in grid cells. The handlers share one signature
 * so that they fit the DisplayHandler pointer, which is why several leave the settings argument
 * unnamed. They check for NULL before reading a number, so that an absent value is not shown as
 * zero.
 */
#include "console/data/display_handlers.h"

#include "common/display_texts.h"
#include "console/data/card_number.h"
#include "engine/components/framework/data_set.h"
#include "engine/components/framework/field.h"

namespace orlo::console {

using engine::TField;

std::string gettextasminutes(TField& field, const common::ConsoleSettings&) {
    return field.IsNull() ? std::string() : common::SecondsToText(field.GetAsInteger());
}

std::string gettextasprice(TField& field, const common::ConsoleSettings&) {
    return field.IsNull() ? std::string()
                          : common::MoneyText(common::Money::FromDouble(field.GetAsFloat()));
}

std::string gettextaspercent(TField& field, const common::ConsoleSettings&) {
    // Money serves here as a fixed-point carrier for the percentage.
    return field.IsNull() ? std::string()
                          : common::PercentText(common::Money::FromDouble(field.GetAsFloat()));
}

std::string gettextascid(TField& field, const common::ConsoleSettings&) {
    return field.IsNull() ? std::string() : CardNumberText(field.GetAsInteger());
}

std::string gettextasvat(TField& field, const common::ConsoleSettings& settings) {
    return field.IsNull() ? std::string() : common::VatRateText(field.GetAsInteger(), settings);
}

std::string gettextasitem(TField& field, const common::ConsoleSettings& settings) {
    // The choice depends on a sibling field of the same record, so the query behind the grid has
    // to select ITEMTYPE as well. A NULL type falls through to the field's own text.
    TField& type = field.DataSet()->FieldByName("ITEMTYPE");
    if (!type.IsNull() && type.GetAsInteger() == 1) return settings.ComputerItem;
    return field.IsNull() ? std::string() : field.GetAsString();
}

}  // namespace orlo::console
