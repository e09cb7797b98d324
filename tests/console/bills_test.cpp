// Open bills over a real database: items added and taken away, names refused, items of
// another kind refused, merging, paying (the tables as worked out by hand, the client
// told only after the commit, a failure at every statement leaving every table as it was)
// and cancelling.
#include "console/bills/bills.h"

#include <gtest/gtest.h>

#include "bill_rig.h"
#include "engine/components/framework/field.h"
#include "platform/os/user_locale.h"

namespace orlo::console {
namespace {

using common::Money;
using Rows = std::vector<std::string>;

// Each test gets its own folder and database. The rig sits behind a pointer so that a test can
// close the console and open another on the same file.
class BillsTest : public ::testing::Test {
  protected:
    BillsTest() { platform::SetUserLocale("en_US"); }
    orlo::test::TempFolder folder;
    std::unique_ptr<test::BillRig> first =
        std::make_unique<test::BillRig>(folder.File("orlosrv.zdb"));
    // Refers into the rig that first owns, so it must not be used after first.reset().
    test::BillRig& rig = *first;
};

TEST_F(BillsTest, AddTwoThenSubtractThreeRemovesTheItem) {
    OpenBill& bill = rig.CounterBill("Counter");
    // Open bills are numbered downwards from -1; a positive number is given when a bill is paid.
    EXPECT_EQ(bill.number, -1);
    EXPECT_EQ(rig.Rows("BILL"), Rows{"-1|Counter|-|-|-|-|-|-|-"});
    // The fourth argument ends up in the row's last column, the VAT class, and the last argument
    // is the change in count, not the new count.
    rig.bills.ChangeItemCount(bill, "Cola", kGoodsItem, 2, Money::FromDouble(1.5), 2);
    EXPECT_EQ(rig.Rows("BILLITEM"), Rows{"-1|Cola|0|-|2|1.5|2"});
    EXPECT_EQ(bill.items_total, Money::FromUnits(3));
    // A later price does not change the stored one.
    rig.bills.ChangeItemCount(bill, "Cola", kGoodsItem, 2, Money::FromUnits(9), 1);
    EXPECT_EQ(rig.Rows("BILLITEM"), Rows{"-1|Cola|0|-|3|1.5|2"});
    // Three less four would be -1. A count that falls below zero removes the row, and no negative
    // count is stored.
    rig.bills.ChangeItemCount(bill, "Cola", kGoodsItem, 2, Money::FromDouble(1.5), -4);
    EXPECT_TRUE(rig.Rows("BILLITEM").empty());
    EXPECT_EQ(bill.items_total, Money());
    rig.bills.ChangeItemCount(bill, "Chips", kGoodsItem, 2, Money::FromUnits(1), -1);
    EXPECT_TRUE(rig.Rows("BILLITEM").empty()) << "taking away what the bill lacks does nothing";
    EXPECT_TRUE(rig.messages.errors.empty());
}

// A session's new price and a bill's new item repaint that bill's row of the main
// window's bill grid alone; only bills coming or going repaint the grids.
TEST_F(BillsTest, AChangedBillRepaintsItsRowAlone) {
    test::RecordingConnection& connection = rig.connections.emplace_back();
    tcomputer& computer = rig.sessions.RegisterComputer(connection, "PC1", "");
    rig.sessions.LoginComputer(computer, {}, 0);
    OpenBill& counter = rig.CounterBill("Bar");
    // Login and the new counter bill may repaint the grids themselves, so the count is taken after
    // them and only later changes are measured.
    const int grids = rig.windows.grid_repaints;
    rig.windows.row_repaints.clear();
    // An hour of session time gives UpdatePrice a new price to show.
    rig.clock.Advance(60 * 60);
    rig.sessions.UpdatePrice(computer);
    rig.bills.ChangeItemCount(counter, "Cola", kGoodsItem, 2, Money::FromDouble(1.5), 2);
    EXPECT_EQ(rig.windows.row_repaints, (Rows{"PC1", "Bar"}));
    EXPECT_EQ(rig.windows.grid_repaints, grids);
    rig.bills.PayAndClose(counter, false);
    EXPECT_GT(rig.windows.grid_repaints, grids) << "a paid bill leaves the grid";
}

// The items query a bill window's grid shows: its current item survives reloads while it
// exists, else its row's place is kept; TOTAL is NUMBER x PRICE in money.
TEST_F(BillsTest, TheItemsQueryKeepsItsCurrentItemAcrossReloads) {
    OpenBill& bill = rig.CounterBill("Counter");
    // Three at 0.335 make 1.005, a total that would show any rounding to two decimals.
    for (const char* item : {"Cola", "Espresso", "Sandwich"})
        rig.bills.ChangeItemCount(bill, item, kGoodsItem, 2, Money::FromDouble(0.335), 3);
    // With no current item this gives an empty name, so a lost selection shows up as a failed
    // comparison.
    const auto current = [&] { return bill.qbill.CurrentItem().value_or(BillItemRow{}).item; };
    ASSERT_TRUE(bill.qbill.SelectItem("Espresso"));
    EXPECT_DOUBLE_EQ(bill.qbill.query().FieldByName("TOTAL").GetAsFloat(), 1.005);
    rig.bills.ChangeItemCount(bill, "Cola", kGoodsItem, 2, Money::FromDouble(0.335), -3);
    EXPECT_EQ(current(), "Espresso") << "a row above removed";
    // The zero price is ignored because the row already has one: the count goes from 3 to 4 and
    // the total is 4 x 0.335 = 1.34.
    rig.bills.ChangeItemCount(bill, "Espresso", kGoodsItem, 2, Money(), 1);
    EXPECT_EQ(current(), "Espresso");
    EXPECT_EQ(bill.qbill.query().FieldByName("TOTAL").GetAsFloat(), 1.34);
    // DeleteItem works on the file by bill number, so the open bill's query follows only at the
    // reload.
    rig.bills.DeleteItem(bill.number, "Espresso");
    rig.bills.ReloadItems(bill);
    EXPECT_EQ(current(), "Sandwich") << "the row that took its place";
    rig.bills.DeleteItem(bill.number, "Sandwich");
    // With the last row gone there is no place left to keep, so the query has no current item.
    rig.bills.ReloadItems(bill);
    EXPECT_FALSE(bill.qbill.CurrentItem());
    EXPECT_FALSE(bill.qbill.SelectItem("Sandwich"));
}

TEST_F(BillsTest, CounterBillNamesAreAskedAgainUntilNew) {
    // PC1 has an open bill and PC9 has none. Both names are refused, but by different checks with
    // different messages.
    rig.SessionOf("PC1", 5);
    rig.sessions.RegisterComputer(rig.connections.emplace_back(), "PC9", "");  // no bill
    rig.CounterBill("Bar");
    const struct {
        const char* what;
        // One answer is used up each time a name is asked for; nullopt stands for a cancelled
        // question.
        std::deque<std::optional<std::string>> answers;
        const char* created;  // nullptr: no bill
        std::vector<std::string> errors;
    } cases[] = {
        {"cancelled", {std::nullopt}, nullptr, {}},
        {"blank", {"   "}, nullptr, {}},
        {"an open bill's name, then a new one",
         {"Bar", " Terrace "},
         "Terrace",
         {"Bill \"Bar\" already exists"}},
        {"over 20 characters: cut as the file keeps it",
         {"Terrace and garden bar 2"},
         "Terrace and garden b",
         {}},
        {"a computer's bill, then cancelled",
         {"PC1", std::nullopt},
         nullptr,
         {"Bill \"PC1\" already exists"}},
        {"a computer's name, then cancelled",
         {"PC9", std::nullopt},
         nullptr,
         {"\"PC9\" is name of computer"}},
    };
    // The cases share one rig, so bills made by earlier cases stay open and their names stay
    // taken.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rig.messages.errors.clear();
        rig.windows.names = c.answers;
        const OpenBill* bill = rig.bills.NewBill(nullptr);
        ASSERT_EQ(bill != nullptr, c.created != nullptr);
        if (bill != nullptr) {
            EXPECT_EQ(bill->name, c.created);
        }
        EXPECT_EQ(rig.messages.errors, c.errors);
        // An answer left over would mean that a name was accepted, or the asking given up, too
        // early.
        EXPECT_TRUE(rig.windows.names.empty());
    }
    EXPECT_EQ(rig.bills.OpenBills().size(), 4u);  // PC1, Bar, Terrace, Terrace and garden b
}

TEST_F(BillsTest, AnItemOfAnotherKindUnderTheSameNameIsRefused) {
    OpenBill& bill = rig.CounterBill("Counter");
    rig.bills.ChangeItemCount(bill, "Card 60", kGoodsItem, 2, Money::FromUnits(2), 1);
    // The dump is taken with the goods item already on the bill, so it proves that the refusal
    // also leaves that row's count and price alone.
    const auto before = rig.Dump();
    rig.bills.ChangeItemCount(bill, "Card 60", kCardItem, 0, Money::FromUnits(50), 1);
    EXPECT_EQ(rig.messages.errors,
              std::vector<std::string>{"\"Card 60\" is on the bill as another kind of item"});
    EXPECT_EQ(rig.Dump(), before);

    OpenBill& other = rig.CounterBill("Other");
    rig.bills.ChangeItemCount(other, "Card 60", kCardItem, 0, Money::FromUnits(50), 1);
    // Here the clash is an exception, where adding the item directly gave a message. The merge has
    // to undo whatever it did, as both rows below show.
    EXPECT_THROW(rig.bills.MergeBills(bill, other), std::runtime_error);
    EXPECT_EQ(rig.bills.OpenBills().size(), 2u) << "the failed merge keeps both bills";
    EXPECT_EQ(rig.Rows("BILLITEM"), (Rows{"-1|Card 60|0|-|1|2|2", "-2|Card 60|2|-|1|50|0"}));
}

TEST_F(BillsTest, MergeMovesACounterBillIntoAComputersBill) {
    auto [computer, connection] = rig.SessionOf("PC1", 5);
    OpenBill& counter = rig.CounterBill("Bar");
    rig.bills.ChangeItemCount(counter, "Cola", kGoodsItem, 2, Money::FromDouble(1.5), 2);
    rig.bills.ChangeItemCount(counter, "Chips", kGoodsItem, 1, Money::FromUnits(2), 1);
    OpenBill& own = *rig.bills.FindBillOfComputer(*computer);
    rig.bills.ChangeItemCount(own, "Cola", kGoodsItem, 2, Money::FromDouble(1.5), 1);
    // Each bill offers the other, whichever of the two the merge is started from.
    EXPECT_EQ(rig.bills.MergeCandidates(own), std::vector<OpenBill*>{&counter});
    EXPECT_EQ(rig.bills.MergeCandidates(counter), std::vector<OpenBill*>{&own});

    rig.bills.MergeBills(counter, own);  // started from the counter bill: the roles swap
    // The computer's bill survives with its own number -1, so the number the computer holds stays
    // valid.
    EXPECT_EQ(rig.Rows("BILL"), Rows{"-1|PC1|-|-|-|-|-|-|-"});
    // Cola adds up to 2 + 1 = 3, and Chips moves over as a new row. The total is 3 x 1.5 + 2 =
    // 6.5.
    EXPECT_EQ(rig.Rows("BILLITEM"), (Rows{"-1|Chips|0|-|1|2|1", "-1|Cola|0|-|3|1.5|2"}));
    EXPECT_EQ(rig.windows.released, Rows{"Bar"});
    ASSERT_EQ(rig.bills.OpenBills().size(), 1u);
    EXPECT_EQ(own.items_total, Money::FromDouble(6.5));
    EXPECT_EQ(computer->bill_number, -1);

    // Two computers' bills never merge; a bill never merges with itself.
    auto [second, unused] = rig.SessionOf("PC2", 5);
    // Both refused merges are measured against this one dump, so neither may write anything.
    const auto before = rig.Dump();
    rig.bills.MergeBills(own, *rig.bills.FindBillOfComputer(*second));
    rig.bills.MergeBills(own, own);
    EXPECT_EQ(rig.Dump(), before);
}

TEST_F(BillsTest, PayingACounterBillThenCancellingItTwice) {
    rig.clock.wall = 46000.75;
    OpenBill& bill = rig.CounterBill("Bar");
    rig.bills.ChangeItemCount(bill, "Cola", kGoodsItem, 2, Money::FromDouble(1.5), 2);
    rig.bills.PayAndClose(bill, true);
    // Payment replaces the open number -1 with 1, and the name Bar with that number padded to ten
    // digits.
    EXPECT_EQ(rig.Rows("BILL"), Rows{"1|0000000001|operator|46000.75|False|7|19|-|-"});
    EXPECT_EQ(rig.Rows("BILLITEM"), Rows{"1|Cola|0|-|2|1.5|2"});
    EXPECT_EQ(rig.Rows("BILLPAYMENT"), Rows{"1|1|Cash|3"});
    // The true passed to PayAndClose asks for a receipt, which is printed under the new number and
    // not under -1.
    EXPECT_EQ(rig.printer.printed, std::vector<std::int32_t>{1});
    EXPECT_TRUE(rig.bills.OpenBills().empty());

    // A later time for the cancelling shows that BILL keeps the time of payment while CANCELLED
    // gets its own.
    rig.clock.wall = 46001.25;
    EXPECT_FALSE(rig.bills.IsCancelled(1));
    rig.bills.CancelBill(1);
    EXPECT_TRUE(rig.bills.IsCancelled(1));
    // Taken after the first cancelling, so that the repeated one and the unknown number can be
    // shown to change nothing.
    const auto cancelled = rig.Dump();
    EXPECT_EQ(rig.Rows("BILL"), Rows{"1|0000000001 Cancelled|operator|46000.75|False|7|19|-|-"});
    EXPECT_EQ(rig.Rows("CANCELLED"), Rows{"1|0000000001|operator|46001.25"});
    // Items and payments move to the CANCELLED tables with unchanged values. Only the BILL row
    // stays, with its name marked.
    EXPECT_TRUE(rig.Rows("BILLITEM").empty());
    EXPECT_EQ(rig.Rows("CANCELLEDITEM"), Rows{"1|Cola|0|-|2|1.5|2"});
    EXPECT_TRUE(rig.Rows("BILLPAYMENT").empty());
    EXPECT_EQ(rig.Rows("CANCELLEDPAYMENT"), Rows{"1|1|Cash|3"});
    rig.bills.CancelBill(1);
    rig.bills.CancelBill(77);  // no such bill
    EXPECT_EQ(rig.Dump(), cancelled);
}

TEST_F(BillsTest, AnEmptyCounterBillIsDeletedWithoutReceipt) {
    OpenBill& bill = rig.CounterBill("Bar");
    // A receipt is asked for, but with nothing on the bill there is nothing to pay: the row goes
    // and the printer stays idle.
    rig.bills.PayAndClose(bill, true);
    EXPECT_TRUE(rig.Rows("BILL").empty());
    EXPECT_TRUE(rig.Rows("BILLPAYMENT").empty());
    EXPECT_TRUE(rig.printer.printed.empty());
    EXPECT_EQ(rig.windows.released, Rows{"Bar"});
}

TEST_F(BillsTest, PayingASessionWithACardFreesTheComputer) {
    rig.AddCard(5, 60);
    rig.config.ComputerItem = "Computer";
    rig.config.PrintItemMono = "";  // the counter's caption stands in
    // The card's 60 minutes cover the whole session of 45, so the time costs nothing. The total is
    // 1.5 for the Cola plus 4 pages at 0.5, which is 3.5.
    auto [computer, connection] = rig.SessionOf("PC1", 45, {5});
    rig.config.PrintedPages = true;
    rig.config.PricePerPageM = Money::FromDouble(0.5);
    rig.sessions.AddPagesMono(*computer, 4);
    OpenBill& bill = *rig.bills.FindBillOfComputer(*computer);
    rig.bills.ChangeItemCount(bill, "Cola", kGoodsItem, 2, Money::FromDouble(1.5), 1);
    EXPECT_EQ(rig.bills.BillTotal(bill), Money::FromDouble(3.5)) << "time free by card, 4 pages";
    // Drops what the client was sent so far, so that only the commands of the payment are compared
    // below.
    connection->Take();

    rig.bills.PayAndClose(bill, false);
    // Only Cola was stored while the bill was open. The payment itself adds the rows for time
    // (type 1) and pages (type 3).
    EXPECT_EQ(rig.Rows("BILLITEM"), (Rows{"1|Cola|0|-|1|1.5|2", "1|Computer (00:45, PC1)|1|-|1|0|2",
                                          "1|Print (BW)|3|-|4|0.5|2"}));
    EXPECT_EQ(rig.Rows("BILLPAYMENT"), Rows{"1|1|Cash|3.5"});
    // The balance falls from 60 to 15, and the history row keeps the bill, the balance before and
    // the 45 minutes taken.
    EXPECT_EQ(rig.Rows("CARD"), Rows{"5|46000|card|60|15|-|-"});
    EXPECT_EQ(rig.Rows("CARDHISTORY"), Rows{"5|1|60|45"});
    const Rows transactions = rig.Rows("TRANSACTION");
    ASSERT_EQ(transactions.size(), 1u);
    EXPECT_NE(transactions[0].find("|PC1|"), std::string::npos);
    // 45 minutes are stored as 2700 seconds at price 0, and the 1 at the end is the paid bill's
    // number.
    EXPECT_NE(transactions[0].find("|2700|0|-|-|1|"), std::string::npos) << transactions[0];
    EXPECT_EQ(connection->TakeCommands(), (Rows{"PAY", "ONPAY"}));
    EXPECT_EQ(computer->bill_number, 0);
    EXPECT_TRUE(computer->cards.empty());
    EXPECT_TRUE(IsFree(*computer));
    // The saved row has to be freed along with the computer in memory, or a restart would look for
    // a bill that is no longer open.
    const auto saved = ParseComputerState(rig.rows.ReadComputerRows().front().second);
    EXPECT_EQ(saved.bill_number, 0);
    EXPECT_TRUE(saved.card_ids.empty());
}

TEST_F(BillsTest, AFailureAtAnyStatementOfAPaymentChangesNothing) {
    rig.AddCard(5, 30);
    // With a computer name of 15 characters the suffix " (00:50, PC-with-15-char)" takes 25, and
    // the caption is cut from 30 to 15, which makes 40 in all.
    rig.config.ComputerItem = std::string(30, 'C');  // the time item is cut to fit
    rig.config.PrintedPages = true;
    rig.config.PricePerPageM = rig.config.PricePerPageC = Money::FromUnits(1);
    rig.config.PrintItemMono = rig.config.PrintItemColor = "";
    // The card covers 30 of the 50 minutes. The other 20 are charged at 1 each, hence the price of
    // 20 in the time item below.
    auto [computer, connection] = rig.SessionOf("PC-with-15-char", 50, {5});
    rig.sessions.AddPagesMono(*computer, 2);
    rig.sessions.AddPagesColor(*computer, 3);
    OpenBill& bill = *rig.bills.FindBillOfComputer(*computer);
    rig.bills.ChangeItemCount(bill, "Cola", kGoodsItem, 2, Money::FromDouble(1.5), 1);
    connection->Take();
    const std::int32_t open_number = computer->bill_number;
    const auto before = rig.Dump();
    int failing = 1;
    // Each round lets one more write through before failing. The loop ends with the first payment
    // that makes fewer writes than the failing number and so succeeds.
    for (;; ++failing) {
        SCOPED_TRACE("failing write " + std::to_string(failing));
        int writes = 0;
        // The hook runs before a write and counts them, so round 3 lets two writes through and
        // fails the third.
        rig.bills.before_write = [&] {
            if (++writes == failing) throw std::runtime_error("injected");
        };
        try {
            rig.bills.PayAndClose(bill, false);
            break;
        } catch (const std::runtime_error&) {
        }
        // The tables, the silent client and the computer's state in memory must all be as before;
        // the next round also starts from them.
        EXPECT_EQ(rig.Dump(), before);
        EXPECT_TRUE(connection->Take().empty());
        EXPECT_EQ(computer->bill_number, open_number);
        EXPECT_EQ(computer->cards.size(), 1u);
        ASSERT_EQ(rig.bills.OpenBills().size(), 1u);
    }
    // Leaving the loop at 12 means that 11 writes had each failed once, so this sets a lower limit
    // on the writes of a payment.
    EXPECT_GE(failing, 12) << "every statement was tried";
    EXPECT_EQ(rig.Rows("BILLITEM"),
              (Rows{"1|CCCCCCCCCCCCCCC (00:50, PC-with-15-char)|1|-|1|20|2", "1|Cola|0|-|1|1.5|2",
                    "1|Print (BW)|3|-|2|1|2", "1|Print (Color)|3|-|3|1|2"}));
    EXPECT_EQ(connection->TakeCommands(), (Rows{"PAY", "ONPAY"}));
}

TEST_F(BillsTest, ItemsOfAPaymentNeverShareAName) {
    rig.config.ComputerItem = "PC";
    rig.config.PrintedPages = true;
    rig.config.PricePerPageM = rig.config.PricePerPageC = Money::FromUnits(1);
    // Both page items get the same caption, and the goods item below already bears it, so three
    // items compete for one name.
    rig.config.PrintItemMono = rig.config.PrintItemColor = "Print";
    auto [computer, connection] = rig.SessionOf("PC1", 1);
    rig.sessions.AddPagesMono(*computer, 1);
    rig.sessions.AddPagesColor(*computer, 2);
    OpenBill& bill = *rig.bills.FindBillOfComputer(*computer);
    rig.bills.ChangeItemCount(bill, "Print", kGoodsItem, 0, Money::FromUnits(3), 1);
    rig.bills.PayAndClose(bill, false);
    // The goods item keeps the plain name and the page items get the next free numbers. The number
    // in brackets is not the page count: "Print (3)" stands for 2 pages.
    EXPECT_EQ(rig.Rows("BILLITEM"), (Rows{"1|PC (00:01, PC1)|1|-|1|1|2", "1|Print (2)|3|-|1|1|2",
                                          "1|Print (3)|3|-|2|1|2", "1|Print|0|-|1|3|0"}));
}

TEST_F(BillsTest, RestoreGivesEachOpenBillItsComputer) {
    tcomputer* running = rig.SessionOf("PC1", 5).first;
    rig.SessionOf("PC2", 5);
    OpenBill& counter = rig.CounterBill("Bar");
    rig.bills.ChangeItemCount(counter, "Cola", kGoodsItem, 2, Money::FromDouble(1.5), 1);
    // PC1's session runs again while PC2's stays ended, and this difference decides below which of
    // them gets a new bill.
    rig.sessions.UndoLogout(*running);
    // The bills of both computers vanish from the file (as after an old crash).
    rig.data.RunSQL("delete from BILL where BILLNAME<>'Bar'", false);

    // From here on rig, running and counter point into a destroyed console, so only restarted may
    // be used.
    first.reset();  // one data module at a time
    test::BillRig restarted(folder.File("orlosrv.zdb"));
    restarted.sessions.LoadComputers();
    restarted.bills.RestoreOpenBills();
    const auto& open = restarted.bills.OpenBills();
    // Bar comes back from the file and PC1 gets a new bill. PC2 gets none, as its bill is gone and
    // its session is over.
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0]->name, "Bar");
    EXPECT_EQ(open[0]->computer, nullptr);
    EXPECT_EQ(open[0]->items_total, Money::FromDouble(1.5));
    EXPECT_EQ(open[1]->name, "PC1") << "a running session gets a new bill";
    EXPECT_EQ(restarted.sessions.FindComputer("PC1")->bill_number, open[1]->number);
    EXPECT_EQ(restarted.sessions.FindComputer("PC2")->bill_number, 0);
    // The second saved row is PC2's. Its bill number is cleared in the file too, so that the next
    // restart does not meet the lost bill again.
    EXPECT_EQ(ParseComputerState(restarted.rows.ReadComputerRows()[1].second).bill_number, 0);
}

}  // namespace
}  // namespace orlo::console
