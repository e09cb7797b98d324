// Card types, balances and the sale of a new card over a real console database: the rows
// a sale leaves, a failure in the bill's step leaving neither row, a cancelled new bill
// selling nothing, and the dialog's refusals once a card is sold.
#include "console/cards/card_sale.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "console/cards/card_types.h"
#include "console/data/card_number.h"
#include "console/data/data_computer_rows.h"
#include "console_data_rig.h"
#include "session_fakes.h"

namespace orlo::console {
namespace {

using common::Money;

// Open bills kept by the test; items go into BILLITEM as the bill code writes them.
class TableBills final : public CounterBills {
  public:
    // Uses the same Tdata as the sale, so the item row is written on the connection where the sale
    // can take it back.
    explicit TableBills(Tdata& data) : data_(data) {}

    std::vector<BillChoice> OpenBills() override { return open; }
    std::optional<std::int32_t> NewCounterBill() override {
        // No number means that the user gave up naming the bill, and no bill is added to the list.
        if (cancel_name) return std::nullopt;
        open.push_back({-7, "Counter"});
        return -7;
    }
    void ChangeItemCount(std::int32_t bill, const BillItemChange& change) override {
        data_.RunSQL(
            "insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) "
            "values (:BILLNO, :ITEM, :ITEMTYPE, :NUMBER, :PRICE, :VAT)",
            false,
            {{"BILLNO", SqlInt(bill)},
             {"ITEM", SqlText(change.item)},
             {"ITEMTYPE", SqlInt(change.item_type)},
             {"NUMBER", SqlInt(change.count)},
             {"PRICE", SqlFloat(change.price.ToDouble())},
             {"VAT", SqlInt(change.vat_class)}});
        // Thrown after the insert on purpose: the item row is already written, so only undoing the
        // sale's work can remove it.
        if (fail) throw std::runtime_error("the bill refused the item");
    }

    // The order matters, as the dialog lists these bills after its entry for a new one: PC1 is
    // choice 1 and Table 4 is choice 2.
    std::vector<BillChoice> open{{-3, "PC1"}, {-5, "Table 4"}};
    bool cancel_name = false;
    bool fail = false;

  private:
    Tdata& data_;
};

class CardSaleTest : public ::testing::Test {
  protected:
    CardSaleTest() {
        rig.data->RunSQL(
            "insert into CARDTYPE (DESCRIPTION, AMOUNT, PRICE) values ('Ten hours', 600, 80.5)",
            false);
        rig.data->RunSQL(
            "insert into CARDTYPE (DESCRIPTION, AMOUNT, PRICE) values ('Hour', 60, 10)", false);
        // Loaded only after both inserts, since the sales work from this list and not from the
        // table.
        types.LoadCardTypes();
    }

    CardSale NewSale() { return CardSale({*rig.data, clock, bills, messages, types.list(), 1}); }
    std::vector<std::string> Cards() {
        return rig.Rows("select CID, DESCRIPTION, AMOUNT, BALANCE, HOLDER, NOTE from CARD");
    }
    std::vector<std::string> Items() {
        return rig.Rows("select BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT from BILLITEM");
    }

    // Must stay ahead of bills and types, which are built from its data; members are made in the
    // order they are declared.
    test::ConsoleDataRig rig;
    test::FakeClock clock;
    test::ScriptedMessages messages;
    TableBills bills{*rig.data};
    CardTypes types{*rig.data};
};

TEST_F(CardSaleTest, ListsTypesByDescriptionAndOpenBills) {
    // Ten hours was inserted first, so finding the price of Hour at index 0 proves the sorting by
    // description.
    ASSERT_EQ(types.list().size(), 2u);
    EXPECT_EQ(types.list()[0].price, Money::FromUnits(10));
    CardSale sale = NewSale();
    EXPECT_EQ(sale.TypeItems(),
              (std::vector<std::string>{"60 min. - Hour", "600 min. - Ten hours"}));
    EXPECT_EQ(sale.BillItems(), (std::vector<std::string>{"*Create new bill*", "PC1", "Table 4"}));
    EXPECT_EQ(sale.CardNumberShown(), "**********");
    EXPECT_FALSE(sale.OkEnabled()) << "no card type chosen yet";
    EXPECT_TRUE(CardTypesDefined(types.list(), messages));
    EXPECT_FALSE(CardTypesDefined({}, messages));
    EXPECT_EQ(
        messages.errors,
        (std::vector<std::string>{"First you must define some prepaid card in Configuration"}));
}

TEST_F(CardSaleTest, SellsOneCardOntoTheChosenBill) {
    CardSale sale = NewSale();
    // Type 1 is Ten hours. Bill 2 is Table 4, whose number -5 appears in the item row.
    sale.type = 1;
    sale.bill = 2;
    sale.holder = "Ann";
    sale.note = "paid cash";
    // False keeps the dialog open so that the new card's number can be read; until then it shows
    // only stars.
    EXPECT_FALSE(sale.Ok()) << "the sale keeps the dialog open";
    EXPECT_EQ(sale.CardNumberShown(), CardNumberText(1));
    EXPECT_EQ(Cards(), (std::vector<std::string>{"1|Ten hours|600|600|Ann|paid cash"}));
    // A card is stored as item type 2, one piece, at the price of its type.
    EXPECT_EQ(Items(), (std::vector<std::string>{"-5|Ten hours|2|1|80.5|1"}));
    EXPECT_FALSE(sale.CanCancel());
    EXPECT_TRUE(sale.Ok()) << "the second OK closes";
    EXPECT_EQ(Cards().size(), 1u) << "and sells nothing more";
    EXPECT_TRUE(messages.errors.empty());
    DataComputerRows rows(*rig.data);
    EXPECT_EQ(CardBalance(rows, 1), 600);
    EXPECT_EQ(CardBalance(rows, 2), 0) << "no such card";
}

TEST_F(CardSaleTest, AFailedBillItemLeavesNeitherRow) {
    bills.fail = true;
    CardSale sale = NewSale();
    // No bill is chosen, so the sale falls on the entry for a new bill and makes the third open
    // one.
    sale.type = 0;
    EXPECT_FALSE(sale.Ok());
    // The card row was to be written with the item row, so the bill's exception takes both back
    // and reaches the user as a message.
    EXPECT_TRUE(Cards().empty());
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(messages.errors, (std::vector<std::string>{"the bill refused the item"}));
    EXPECT_EQ(sale.CardNumberShown(), "**********");
    EXPECT_TRUE(sale.CanCancel()) << "nothing was sold";
    EXPECT_EQ(bills.open.size(), 3u) << "the new counter bill was made before the sale";

    bills.fail = false;
    // The bill made by the failed try is now the third in the list, so it is chosen here and no
    // second one is made.
    sale.bill = 3;
    EXPECT_FALSE(sale.Ok()) << "a second try sells";
    // The new card gets CID 1 again, which shows that the first try left no gap.
    EXPECT_EQ(rig.Rows("select CID, AMOUNT, BALANCE from CARD"),
              (std::vector<std::string>{"1|60|60"}))
        << "the failed sale gave its CID back";
    EXPECT_EQ(Items(), (std::vector<std::string>{"-7|Hour|2|1|10|1"}));
}

TEST_F(CardSaleTest, ACancelledNewBillSellsNothing) {
    bills.cancel_name = true;
    CardSale sale = NewSale();
    sale.type = 0;
    EXPECT_FALSE(sale.Ok());
    EXPECT_TRUE(Cards().empty());
    // Giving up the name is the user's choice and not an error, so no message appears and the
    // dialog can still be cancelled.
    EXPECT_TRUE(messages.errors.empty());
    EXPECT_TRUE(sale.CanCancel());
}

}  // namespace
}  // namespace orlo::console
