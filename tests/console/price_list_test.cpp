// The price list editor over a real database: new items in new categories listed the next
// time, an edit found by its opening name, a rename onto a used name refused with the
// dialog open, the refusals of OK, deletion by name, and the VAT list.
#include "console/config/price_list.h"

#include <gtest/gtest.h>

#include <functional>

#include "console/data/console_config.h"
#include "console_data_rig.h"
#include "server_fakes.h"

namespace orlo::console {
namespace {

// Stands in for the operator at the dialog: a test puts its actions into operate, whose result
// becomes that of ShowModal, and reads from focused which fields were given the focus. operate
// must be set before the dialog opens, since calling an empty std::function throws.
class ScriptedItemView final : public MenuItemView {
  public:
    bool ShowModal() override { return operate(); }
    void Focus(Field field) override { focused.push_back(field); }
    std::function<bool()> operate;
    std::vector<Field> focused;
};

class PriceListTest : public ::testing::Test {
  protected:
    PriceListTest() {
        settings.VAT1 = common::Money::FromUnits(5);
        // One unit is 10000 ticks, so this is 19.5, the rate shown as "2  (19.5%)" further down.
        settings.VAT2 = common::Money::FromTicks(195000);
    }
    std::vector<std::string> Items() {
        return rig.Rows(
            "select CATEGORY, ITEM, ABBREV, PRICE, VAT, CLIENT from PRICELIST order by ITEM");
    }
    // OK pressed with the fields the script sets; the dialog closes when OK accepts.
    void OnShow(std::function<void()> fill) {
        // fill is copied into the closure, but what it captured by reference lives in the test
        // body, so the dialog must be opened from there.
        view.operate = [this, fill] {
            fill();
            return editor.Ok();
        };
    }

    test::ConsoleDataRig rig;
    common::ConsoleSettings settings;
    test::ScriptedMessages messages;
    ScriptedItemView view;
    // Stays the last member: members are initialised in the order declared, and this one is built
    // from those above it.
    MenuItemEditor editor{*rig.data, settings, messages, view};
};

TEST_F(PriceListTest, AddEditRenameAndDelete) {
    std::vector<std::string> categories;
    // The categories are read while the dialog is open, which gives the list the operator would
    // see at that moment.
    OnShow([&] {
        categories = editor.Categories();
        editor.item = "  Cola ";
        editor.abbrev = "CO";
        editor.price = " 1.5 ";
        editor.category = " Drinks ";
    });
    EXPECT_TRUE(editor.AddPriceListItem(""));
    EXPECT_TRUE(categories.empty());
    EXPECT_EQ(editor.vat, 2) << "VAT class 2 preselected";
    OnShow([&] {
        categories = editor.Categories();
        editor.item = "Tea";
        editor.price = "2";
        editor.vat = 1;
    });
    EXPECT_TRUE(editor.AddPriceListItem(""));
    EXPECT_EQ(categories, std::vector<std::string>{"Drinks"}) << "the new category is listed";
    // The blanks around name, price and category are gone. Tea has no category and no abbreviation
    // although the script left both alone, so "Drinks" and "CO" did not linger from the first
    // dialog.
    EXPECT_EQ(Items(), (std::vector<std::string>{"Drinks|Cola|CO|1.5|2|False",
                                                 "<null>|Tea|<null>|2|1|False"}));

    OnShow([&] { editor.item = "Green tea"; });
    EXPECT_TRUE(editor.EditPriceListItem("", "Tea", "", 1, "2"));
    EXPECT_EQ(Items()[1], "<null>|Green tea|<null>|2|1|False");

    int tries = 0;
    // Written out instead of using OnShow because the result of Ok is checked inside. Returning
    // false ends the dialog as a cancel, so EditPriceListItem reports false too.
    view.operate = [&] {
        editor.item = "Cola";
        const bool closed = editor.Ok();
        EXPECT_FALSE(closed) << "a used name";
        ++tries;
        return closed;
    };
    EXPECT_FALSE(editor.EditPriceListItem("", "Green tea", "", 1, "2"));
    EXPECT_EQ(tries, 1);
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_EQ(Items().size(), 2u);
    EXPECT_EQ(Items()[1], "<null>|Green tea|<null>|2|1|False") << "nothing stored";

    DeletePriceListItem(*rig.data, "Cola");
    EXPECT_EQ(Items(), std::vector<std::string>{"<null>|Green tea|<null>|2|1|False"});
}

// Calls Ok directly, with no dialog open. The blank name is paired with a valid price, so only the
// name can be at fault; text that is no number is refused like a price of 0.
TEST_F(PriceListTest, RefusalsOfOk) {
    const struct {
        const char* item;
        const char* price;
        const char* error;
        MenuItemView::Field field;
    } cases[] = {
        {"  ", "1", "Enter item name", MenuItemView::kItemField},
        {"Cola", "0", "Price must be greater than 0", MenuItemView::kPriceField},
        {"Cola", "-1", "Price must be greater than 0", MenuItemView::kPriceField},
        {"Cola", "abc", "Price must be greater than 0", MenuItemView::kPriceField},
        {"Cola", "", "Price must be greater than 0", MenuItemView::kPriceField},
    };
    for (const auto& c : cases) {
        // Cleared for each case because the comparison below expects exactly one error.
        messages.errors.clear();
        editor.item = c.item;
        editor.price = c.price;
        EXPECT_FALSE(editor.Ok()) << c.item << " " << c.price;
        EXPECT_EQ(messages.errors, std::vector<std::string>{c.error});
        EXPECT_EQ(view.focused.back(), c.field);
    }
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(editor.VatItems(), (std::vector<std::string>{"0  (0%)", "1  (5%)", "2  (19.5%)"}));
}

}  // namespace
}  // namespace orlo::console
