// The card sale and a moved session over the real bills: the card's item lands on a new
// counter bill in the sale's transaction; a name the bill holds as another kind of item
// stops the sale with nothing written; a bill that follows its session is renamed.
#include "console/bills/bill_choices.h"

#include <gtest/gtest.h>

#include "bill_rig.h"
#include "console/cards/card_types.h"

namespace orlo::console {
namespace {

class BillChoicesTest : public ::testing::Test {
  protected:
    BillChoicesTest() {
        rig.data.RunSQL("insert into CARDTYPE (DESCRIPTION, AMOUNT, PRICE) values ('Hour', 60, 10)",
                        false);
        types.LoadCardTypes();
    }
    CardSale Sale() {
        return CardSale({rig.data, rig.clock, choices, rig.messages, types.list(), 2});
    }

    orlo::test::TempFolder folder;
    test::BillRig rig{folder.File("orlosrv.zdb")};
    BillChoices choices{rig.bills};
    CardTypes types{rig.data};
};

TEST_F(BillChoicesTest, SellsOntoANewCounterBill) {
    rig.windows.names.push_back("Counter");
    CardSale sale = Sale();
    sale.type = 0;
    EXPECT_FALSE(sale.Ok());
    ASSERT_TRUE(sale.Sold()) << (rig.messages.errors.empty() ? "" : rig.messages.errors[0]);
    ASSERT_EQ(choices.OpenBills().size(), 1u);
    EXPECT_EQ(choices.OpenBills()[0].name, "Counter");
    const std::vector<std::string> items = rig.Rows("BILLITEM");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_NE(items[0].find("|Hour|2|"), std::string::npos) << items[0];
    EXPECT_EQ(rig.Rows("CARD").size(), 1u);
}

TEST_F(BillChoicesTest, AnItemOfAnotherKindStopsTheSale) {
    OpenBill& bill = rig.CounterBill("Counter");
    rig.bills.ChangeItemCount(bill, "Hour", kGoodsItem, 2, common::Money::FromUnits(3), 1);
    CardSale sale = Sale();
    sale.type = 0;
    sale.bill = 1;
    EXPECT_FALSE(sale.Ok());
    EXPECT_FALSE(sale.Sold());
    EXPECT_TRUE(rig.Rows("CARD").empty());
    EXPECT_EQ(rig.Rows("BILLITEM").size(), 1u) << "only the goods item";
    EXPECT_EQ(rig.messages.errors.size(), 2u) << "the bill's refusal, then the sale's";
}

TEST_F(BillChoicesTest, ABillFollowsItsSession) {
    auto [pc1, lines] = rig.SessionOf("PC1", 10);
    rig.connections.emplace_back();
    tcomputer& pc2 = rig.sessions.RegisterComputer(rig.connections.back(), "PC2", "");
    const std::int32_t number = pc1->bill_number;
    ASSERT_NE(number, 0);
    EXPECT_EQ(choices.FollowSession(number, pc2), std::optional<std::string>("PC2"));
    choices.SaveBillName(number, "PC2");
    EXPECT_EQ(rig.bills.FindBillOfComputer(pc2)->name, "PC2");
    bool renamed = false;
    for (const std::string& row : rig.Rows("BILL"))
        renamed = renamed || row.find("|PC2|") != std::string::npos;
    EXPECT_TRUE(renamed);
    EXPECT_EQ(choices.FollowSession(12345, pc2), std::nullopt);
}

}  // namespace
}  // namespace orlo::console
