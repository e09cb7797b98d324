// The bill window's add panel and quantity dialog without their widgets: the price list
// items offered, the item an abbreviation selects, the number checks and the quantity
// dialog's total.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/money.h"

namespace orlo::console {

class Tdata;

// One price list row as the item list carries it.
struct tbillitem {
    std::string item;
    std::string abbreviation;
    common::Money price;
    std::int32_t vat = 0;
};

// "select ITEM, ABBREV, PRICE, VAT from PRICELIST order by ITEM".
std::vector<tbillitem> ReadPriceListItems(Tdata& data);
// The item list's text: the item, two blanks and the price in parentheses.
std::string ItemListText(const tbillitem& item);
// The index of the item whose abbreviation equals the text exactly, searching from the
// last item to the first; none when no item has it (an empty text selects none).
std::optional<std::size_t> FindItemByAbbreviation(const std::vector<tbillitem>& items,
                                                  std::string_view abbreviation);
// The trimmed text as a decimal integer, none when it is no integer.
std::optional<std::int32_t> IntegerOf(std::string_view text);
// "Add" and "Subtract": an item chosen and a number above 0.
bool AddEnabled(bool item_selected, std::string_view number_text);

// The quantity dialog: OK while the amount is an integer of 0 or more; its total is the
// amount (0 when it is none) times the price.
struct EditItemFigures {
    std::string total;
    bool ok_enabled = false;
};
EditItemFigures ComputeEditItemFigures(common::Money price, std::string_view amount_text);

}  // namespace orlo::console
