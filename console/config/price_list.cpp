/*
 * Fills, shows and stores the dialog for one price list item. AddPriceListItem and
 * EditPriceListItem set the public fields and both end in Open, which loads the category list and
 * then blocks in the modal view. Ok checks the same fields and writes the row. The two entry
 * methods tell Ok through opening_name whether to insert or update. DeletePriceListItem uses no
 * editor state.
 */
#include "console/config/price_list.h"

#include <exception>

#include "common/display_texts.h"
#include "common/money.h"
#include "common/text_helpers.h"
#include "console/data/config_text.h"
#include "console/data/data_module.h"
#include "console/data/query_read.h"
#include "console/data/server_messages.h"
#include "engine/components/framework/field.h"

namespace orlo::console {

// The index into rates is also the number shown at the front of each text, so the order of the
// array must follow the VAT classes: 0 without tax, 1 for VAT1, 2 for VAT2.
std::vector<std::string> MenuItemEditor::VatItems() const {
    const common::Money rates[] = {common::Money(), settings_.VAT1, settings_.VAT2};
    std::vector<std::string> items;
    for (int i = 0; i < 3; ++i) {
        items.push_back(std::to_string(i) + "  (" + common::PercentText(rates[i]) + ")");
    }
    return items;
}

bool MenuItemEditor::Open() {
    engine::TZEMQuery& query = data_.sql();
    query.Close();
    query.SetSQL(
        "select distinct CATEGORY from PRICELIST where CATEGORY is not null order by CATEGORY");
    // Replaced in full before the dialog shows, so Categories() includes a category that an item
    // stored earlier has introduced.
    categories_ = ReadAndClose(query, [&] {
        std::vector<std::string> names;
        for (query.First(); !query.Eof(); query.Next()) {
            names.emplace_back(ConfigTextValue(query.Fields(0).GetAsString()));
        }
        return names;
    });
    return view_.ShowModal();
}

bool MenuItemEditor::AddPriceListItem(const std::string& newCategory) {
    category = newCategory;
    item.clear();
    abbrev.clear();
    price.clear();
    // Every field is set anew because the editor keeps its values between openings.
    vat = 2;
    opening_name.clear();
    return Open();
}

bool MenuItemEditor::EditPriceListItem(const std::string& itemCategory, const std::string& name,
                                       const std::string& abbreviation, std::int32_t vatClass,
                                       const std::string& priceText) {
    category = itemCategory;
    item = name;
    abbrev = abbreviation;
    price = priceText;
    vat = vatClass;
    // Kept apart from item, which the operator may change: "Tea" renamed to "Green tea" is still
    // updated where ITEM is "Tea".
    opening_name = name;
    return Open();
}

bool MenuItemEditor::Ok() {
    if (common::TrimBlanks(item).empty()) {
        messages_.ErrorBox("Enter item name");
        view_.Focus(MenuItemView::kItemField);
        return false;
    }
    common::Money amount;
    // The amount is compared after rounding to four decimals, so "0.00004" becomes 0 and is
    // refused like a text that is no number.
    if (!ParseConfigMoney(common::TrimBlanks(price), amount) || amount <= common::Money()) {
        messages_.ErrorBox("Price must be greater than 0");
        view_.Focus(MenuItemView::kPriceField);
        return false;
    }
    // No category is NULL, which the category list leaves out.
    const std::string group = common::TrimBlanks(category);
    SqlParams params{{"CATEGORY", group.empty() ? SqlNull() : SqlText(group)},
                     {"ITEM", SqlText(common::TrimBlanks(item))},
                     {"ABBREV", SqlText(common::TrimBlanks(abbrev))},
                     {"PRICE", SqlFloat(amount.ToDouble())},
                     {"VAT", SqlInt(vat)},
                     {"CLIENT", SqlBool(false)}};
    try {
        if (!opening_name.empty()) {
            // Only the update names :KEY. It is the opening name untrimmed, so that it matches the
            // text the row is stored under.
            params.push_back({"KEY", SqlText(opening_name)});
            data_.RunSQL(
                "update PRICELIST set CATEGORY=:CATEGORY, ITEM=:ITEM, ABBREV=:ABBREV, "
                "PRICE=:PRICE, VAT=:VAT, CLIENT=:CLIENT where ITEM=:KEY",
                true, params);
        } else {
            data_.RunSQL(
                "insert into PRICELIST (CATEGORY, ITEM, ABBREV, PRICE, VAT, CLIENT) "
                "values (:CATEGORY, :ITEM, :ABBREV, :PRICE, :VAT, :CLIENT)",
                true, params);
        }
    } catch (const std::exception& error) {
        // The fields stay as typed, so the operator can correct them and press OK again.
        messages_.ErrorBox(error.what());
        return false;
    }
    return true;
}

// Unlike Ok, this catches nothing: an engine error passes on to the caller.
void DeletePriceListItem(Tdata& data, const std::string& name) {
    data.RunSQL("delete from PRICELIST where ITEM=:ITEM", false, {{"ITEM", SqlText(name)}});
}

}  // namespace orlo::console
