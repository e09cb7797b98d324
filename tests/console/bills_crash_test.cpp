// A console child that logs in, sells, merges, edits and pays bills on a real database
// file is killed (SIGKILL) at random moments. The file it leaves holds every bill either
// open or wholly paid: a paid bill has its one payment of exactly its items' sum, its
// session row when it paid a session, its cards' minutes taken once; a computer's saved
// bill number names its open bill, and a computer saved as free has no open bill with
// items. A restarted console restores the computers and opens a window for every open bill.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "bill_rig.h"
#include "console/sessions/computer_state.h"
#include "platform/os/user_locale.h"
#include "tests/support/forked_child.h"

namespace orlo::console {
namespace {

using common::Money;

// SetUpRoom names the computers PC1 to PC3, and RandomStep takes the last digit of the name as the
// card to log in with. Keep this a single digit: a PC10 would ask for card 0, which the fixture
// never makes.
constexpr int kComputers = 3;
// Every card starts with this balance once, before the first run. CheckTables relies on it: what
// is left on a card plus all its history rows must add up to this number after any run.
constexpr std::int32_t kCardMinutes = 600;

// One random step of a day at the counter; the goods come from a short list.
void RandomStep(test::BillRig& rig, std::mt19937& random) {
    // The list is short so that the same item often lands on a bill twice, and merged bills often
    // share items.
    static const char* const kGoods[] = {"Cola", "Espresso", "Sandwich", "Water"};
    // A draw from 0 to n - 1. n must not be zero, so each step on a bill first checks that one is
    // open.
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const auto& open = rig.bills.OpenBills();
    tcomputer& computer = rig.sessions.computers()[pick(kComputers)];
    // Seven equal chances: changing an item count takes two of them, and 6 falls to the default
    // step.
    switch (pick(7)) {
        case 0:
            if (IsFree(computer))
                rig.sessions.LoginComputer(computer, {.card_ids = {computer.name.back() - '0'}}, 0);
            break;
        case 1:
        case 2:
            if (!open.empty()) {
                OpenBill& bill = *open[pick(open.size())];
                // The price runs from 0.5 to 4.5 and the change from -1 to 3, so some steps take
                // an item away and some change nothing.
                rig.bills.ChangeItemCount(bill, kGoods[pick(4)], kGoodsItem, 2,
                                          Money::FromDouble(0.5 * (1 + pick(9))),
                                          static_cast<std::int32_t>(pick(5)) - 1);
            }
            break;
        case 3:
            if (open.size() < 6) rig.CounterBill("Counter " + std::to_string(random() % 1000));
            break;
        case 4:
            if (open.size() >= 2)
                rig.bills.MergeBills(*open[pick(open.size())], *open[pick(open.size())]);
            break;
        case 5:
            if (!open.empty()) {
                OpenBill& bill = *open[pick(open.size())];
                // A computer's bill may still belong to a running session, so the session is ended
                // before the bill is paid.
                if (bill.computer != nullptr) rig.bills.LogoutComputer(*bill.computer);
                rig.bills.PayAndClose(bill, false);
            }
            break;
        default:
            if (!open.empty() && !open.front()->items.empty()) {
                OpenBill& bill = *open.front();
                // The quantity is set through the bill's number, from 0 to 3. The reload then
                // brings the bill's own list of items into line.
                rig.bills.SetItemQuantity(bill.number, bill.items.front().item,
                                          static_cast<std::int32_t>(pick(4)));
                rig.bills.ReloadItems(bill);
            }
    }
    rig.clock.Advance(60 + static_cast<double>(pick(600)));
}

void SetUpRoom(test::BillRig& rig) {
    for (int i = 1; i <= kComputers; ++i) {
        test::RecordingConnection& connection = rig.connections.emplace_back();
        rig.sessions.RegisterComputer(connection, "PC" + std::to_string(i), "");
    }
}

class BillsCrash : public ::testing::Test {
  protected:
    BillsCrash() {
        platform::SetUserLocale("en_US");
        // This rig closes at the end of the constructor, so no console is open on the file when
        // the first child is forked.
        test::BillRig rig(file);
        for (int cid = 1; cid <= kComputers; ++cid) rig.AddCard(cid, kCardMinutes);
    }

    // Checks what a killed console left; returns the number of paid bills.
    std::size_t CheckTables() {
        // A fresh rig on the same file plays the restarted console.
        test::BillRig rig(file);
        // Cuts out one field of a row, counted from 0: field 2 of "1|1|Cash|3" is "Cash". For the
        // last field find gives npos and substr takes the rest. An index beyond the last field
        // would wrap round to the start of the row.
        const auto number = [](const std::string& row, int field) {
            std::size_t at = 0;
            for (int i = 0; i < field; ++i) at = row.find('|', at) + 1;
            return row.substr(at, row.find('|', at) - at);
        };
        std::map<std::string, Money> item_sums;
        std::map<std::string, bool> has_time;
        std::set<std::string> bills;
        std::map<std::string, std::string> open_by_name;
        for (const std::string& row : rig.Rows("BILL")) {
            bills.insert(number(row, 0));
            // Open bills have negative numbers and paid ones positive. An open bill of a computer
            // bears the computer's name, which is how the saved states are matched below.
            if (std::stoi(number(row, 0)) < 0) open_by_name[number(row, 1)] = number(row, 0);
        }
        for (const std::string& row : rig.Rows("BILLITEM")) {
            const std::string bill = number(row, 0);
            EXPECT_TRUE(bills.count(bill)) << "an item without its bill: " << row;
            // The sum is built in Money from count and price, so it can be compared exactly with
            // the payment: 2 at 1.5 gives 3.
            item_sums[bill] +=
                Money::FromDouble(std::stod(number(row, 5))) * std::stoi(number(row, 4));
            // Item type 1 is the computer time that a payment adds, so it marks a bill that paid a
            // session.
            if (number(row, 2) == "1") has_time[bill] = true;
        }
        std::map<std::string, int> payments, sessions;
        for (const std::string& row : rig.Rows("BILLPAYMENT")) {
            const std::string bill = number(row, 0);
            ++payments[bill];
            EXPECT_EQ(Money::FromDouble(std::stod(number(row, 3))), item_sums[bill]) << row;
        }
        for (const std::string& row : rig.Rows("TRANSACTION")) ++sessions[number(row, 9)];
        std::size_t paid = 0;
        for (const std::string& bill : bills) {
            if (std::stoi(bill) < 0) continue;
            ++paid;
            // A bill missing from the map reads as 0, so a paid bill without a payment fails here
            // as well as one paid twice.
            EXPECT_EQ(payments[bill], 1) << "bill " << bill;
            EXPECT_EQ(sessions[bill], has_time[bill] ? 1 : 0) << "bill " << bill;
        }
        std::map<std::string, std::int64_t> used;
        for (const std::string& row : rig.Rows("CARDHISTORY"))
            used[number(row, 0)] += std::stoi(number(row, 3));
        // With 45 minutes used from a card of 60, 15 remain and the sum is 60 again. A payment cut
        // between the two tables would break it.
        for (const std::string& row : rig.Rows("CARD"))
            EXPECT_EQ(std::stoi(number(row, 4)) + used[number(row, 0)], kCardMinutes) << row;
        for (const auto& [name, state] : rig.rows.ReadComputerRows()) {
            const std::int32_t bill = ParseComputerState(state).bill_number;
            const auto open = open_by_name.find(name);
            if (bill != 0) {
                EXPECT_TRUE(open != open_by_name.end() && open->second == std::to_string(bill))
                    << name << " names bill " << bill << ", which is not open";
            } else if (open != open_by_name.end()) {
                // An open bill without items is allowed here. item_sums has an entry for each bill
                // with item rows, so count tells the two apart.
                EXPECT_EQ(item_sums.count(open->second), 0u)
                    << name << " is free with an unpaid bill";
            }
        }
        // Restoring comes after the table checks because it may itself write: it can open new
        // bills and clear saved bill numbers. Computers are loaded first, so that the bills can
        // find theirs.
        rig.sessions.LoadComputers();
        rig.bills.RestoreOpenBills();
        for (std::size_t i = 0; i < rig.sessions.computers().size(); ++i) {
            const tcomputer& computer = rig.sessions.computers()[i];
            EXPECT_EQ(computer.bill_number != 0, rig.bills.HasBillWindow(computer))
                << computer.name;
        }
        return paid;
    }

    orlo::test::TempFolder folder;
    std::string file = folder.File("orlosrv.zdb");
};

TEST_F(BillsCrash, KilledConsoleLeavesEveryBillOpenOrWhollyPaid) {
    std::size_t paid = 0;
    for (const unsigned seed : {21u, 22u, 23u, 24u, 25u, 26u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 dice(seed);
        // The child is killed after 10 to 69 reported steps, well short of its 200.
        const int kill_after = 10 + static_cast<int>(dice() % 60);
        // The child opens its own rig after the fork, so no open database is shared between the
        // two processes.
        orlo::test::ForkedChild child([&](const orlo::test::ChildChannel& channel) {
            test::BillRig rig(file);
            rig.clock.wall += seed;
            rig.sessions.LoadComputers();
            rig.bills.RestoreOpenBills();
            SetUpRoom(rig);
            std::mt19937 random(seed * 7919);
            for (int step = 0; step < 200; ++step) {
                RandomStep(rig, random);
                channel.Send('s');
            }
            return 0;
        });
        for (int step = 0; step < kill_after; ++step) ASSERT_EQ(child.Receive(), 's');
        // A wait of up to 3 ms lets the kill fall inside a later step, not just after a report.
        std::this_thread::sleep_for(std::chrono::microseconds(dice() % 3000));
        child.Kill();
        // The child must be gone before CheckTables opens the file.
        child.Wait();
        // Assigned, not added: all runs share one file, so the last count already includes the
        // earlier payments.
        paid = CheckTables();
    }
    EXPECT_GT(paid, 0u) << "some payments were made";
}

}  // namespace
}  // namespace orlo::console
