/*
 * Turns the price list and typed text into values the bill window can show or check, without
 * touching a widget or a bill. Both number checks read the text through IntegerOf, so they agree
 * on what an integer is and differ only in the lower limit: 1 for adding, 0 for a quantity.
 */
#include "console/bills/bill_panel.h"

#include <charconv>

#include "common/display_texts.h"
#include "common/text_helpers.h"
#include "console/data/data_module.h"
#include "console/data/query_rows.h"
#include "engine/components/framework/field.h"

namespace orlo::console {

std::vector<tbillitem> ReadPriceListItems(Tdata& data) {
    return ReadRows<tbillitem>(
        data.sql2(), "select ITEM, ABBREV, PRICE, VAT from PRICELIST order by ITEM", {},
        [](engine::TZEMQuery& query) {
            return tbillitem{query.FieldByName("ITEM").GetAsString(),
                             query.FieldByName("ABBREV").GetAsString(),
                             common::Money::FromDouble(query.FieldByName("PRICE").GetAsFloat()),
                             query.FieldByName("VAT").GetAsInteger()};
        });
}

std::string ItemListText(const tbillitem& item) {
    return item.item + "  (" + common::MoneyText(item.price) + ")";
}

std::optional<std::size_t> FindItemByAbbreviation(const std::vector<tbillitem>& items,
                                                  std::string_view abbreviation) {
    if (abbreviation.empty()) return std::nullopt;
    // The test comes before the decrement, so the body sees size - 1 down to 0 although the index
    // is unsigned. Of two items with the same abbreviation the later in the list wins.
    for (std::size_t i = items.size(); i-- > 0;) {
        if (items[i].abbreviation == abbreviation) return i;
    }
    return std::nullopt;
}

std::optional<std::int32_t> IntegerOf(std::string_view text) {
    const std::string trimmed = common::TrimBlanks(text);
    const char* first = trimmed.data();
    const char* last = first + trimmed.size();
    // std::from_chars takes a minus sign but no plus, so a leading plus is stepped over.
    if (first != last && *first == '+') ++first;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole text must be used up: "12a" stops before its end and gives none, as does a number
    // that does not fit 32 bits.
    if (first == last || error != std::errc() || end != last) return std::nullopt;
    return value;
}

bool AddEnabled(bool item_selected, std::string_view number_text) {
    const std::optional<std::int32_t> number = IntegerOf(number_text);
    return item_selected && number && *number > 0;
}

EditItemFigures ComputeEditItemFigures(common::Money price, std::string_view amount_text) {
    const std::optional<std::int32_t> amount = IntegerOf(amount_text);
    return {common::MoneyText(price * amount.value_or(0)), amount && *amount >= 0};
}

}  // namespace orlo::console
