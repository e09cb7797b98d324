// The price list editor (Tfmenuitem) without its window, and the operations that write
// PRICELIST at once. Items are found by name: an edit updates the row of the name the
// item had when the dialog opened, so an item can be renamed. A refusal or an engine
// error (a name already in use) keeps the dialog open and stores nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/console_settings.h"

namespace orlo::console {

class Tdata;
class ServerMessages;

class MenuItemView {
  public:
    virtual ~MenuItemView() = default;
    // Shows the dialog modally over the editor's fields; true when it closed with OK.
    virtual bool ShowModal() = 0;
    enum Field { kItemField, kPriceField };
    virtual void Focus(Field field) = 0;
};

class MenuItemEditor {
  public:
    MenuItemEditor(Tdata& data, const common::ConsoleSettings& settings, ServerMessages& messages,
                   MenuItemView& view)
        : data_(data), settings_(settings), messages_(messages), view_(view) {}

    // The dialog's fields.
    std::string category;
    std::string item;
    std::string abbrev;  // at most 5 characters
    std::string price;
    int vat = 2;
    std::string opening_name;  // empty for a new item

    const std::vector<std::string>& Categories() const { return categories_; }
    // "0  (0%)", "1  (VAT1)", "2  (VAT2)".
    std::vector<std::string> VatItems() const;

    bool AddPriceListItem(const std::string& newCategory);
    bool EditPriceListItem(const std::string& itemCategory, const std::string& name,
                           const std::string& abbreviation, std::int32_t vatClass,
                           const std::string& priceText);
    // OK: checks the fields and stores the item; false keeps the dialog open.
    bool Ok();

  private:
    bool Open();

    Tdata& data_;
    const common::ConsoleSettings& settings_;
    ServerMessages& messages_;
    MenuItemView& view_;
    std::vector<std::string> categories_;
};

void DeletePriceListItem(Tdata& data, const std::string& name);

}  // namespace orlo::console
