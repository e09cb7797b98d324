// Moving and switching sessions over the session rig and a real database for the bill
// names: what each client is sent, in order; the session fields, pages and names that
// travel; the new BILLNAMEs; a failed second name update rolling both back; and the
// cases that change nothing.
#include "console/sessions/session_move.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "console_data_rig.h"
#include "engine/components/database.h"
#include "server_fakes.h"
#include "session_rig.h"

namespace orlo::console {
namespace {

// Keeps the open bill windows in a map but writes bill names to the real BILL table, so a test can
// see whether a transaction kept or undid them.
class TableBillWindows final : public SessionBills {
  public:
    explicit TableBillWindows(Tdata& data) : data_(data) {}
    // A bill without an open window gives nullopt and is not added to the map. Otherwise the
    // window passes to the given computer, whose name is returned.
    std::optional<std::string> FollowSession(std::int32_t bill, tcomputer& computer) override {
        if (owners.count(bill) == 0) return std::nullopt;
        owners[bill] = computer.name;
        return computer.name;
    }
    // The update runs before the throw, so a failing call has already changed the row and a
    // rollback is needed to restore it.
    void SaveBillName(std::int32_t bill, const std::string& name) override {
        data_.RunSQL("update BILL set BILLNAME=:BILLNAME where BILLNO=:BILLNO", false,
                     {{"BILLNAME", SqlText(name)}, {"BILLNO", SqlInt(bill)}});
        if (++saves == fail_save) throw std::runtime_error("bill update failed");
    }
    std::map<std::int32_t, std::string> owners;  // open bill windows
    int saves = 0;
    // The number of the save that throws, counted from 1. Saves are counted before the comparison,
    // so 0 matches none.
    int fail_save = 0;

  private:
    Tdata& data_;
};

class AnsweringDialog final : public ChoiceDialogView {
  public:
    // Without a script the dialog is accepted with whatever was preselected.
    bool ShowModal() override {
        ++shown;
        return operate ? operate() : true;
    }
    std::function<bool()> operate;
    int shown = 0;
};

class SessionMoveTest : public ::testing::Test {
  protected:
    // A running session on the computer, its bill window and BILL row.
    void Start(tcomputer& computer, const std::string& customer, std::int32_t pages) {
        // The login comes first because it gives the computer its bill number, which the window
        // and the BILL row below both need.
        rig.sessions.LoginComputer(computer, {.customer_name = customer}, 0);
        computer.pages_mono = pages;
        // The negative of the mono pages, so a mix-up of the two fields would show in the checks.
        computer.correction_color = -pages;
        windows.owners[computer.bill_number] = computer.name;
        // The rig's bill desk hands out numbers but writes no rows, so the row is inserted here.
        data.data->RunSQL(
            "insert into BILL (BILLNO, BILLNAME) values (:BILLNO, :BILLNAME)", false,
            {{"BILLNO", SqlInt(computer.bill_number)}, {"BILLNAME", SqlText(computer.name)}});
    }
    // Rows read as "number|name" in ascending order, so bill -2 comes before bill -1.
    std::vector<std::string> BillNames() {
        return data.Rows("select BILLNO, BILLNAME from BILL order by BILLNO");
    }
    SessionMoveParts Parts() {
        return {*data.data, rig.sessions, rig.sender, rig.view, windows, messages};
    }

    test::SessionRig rig;
    test::ConsoleDataRig data;
    test::ScriptedMessages messages;
    // Declared after data because it holds a reference to that database.
    TableBillWindows windows{*data.data};
    AnsweringDialog dialog;
};

// PC1 has the one session, with PC2 and PC3 free. The grid stands on PC3, so the move goes there
// and PC2 must notice nothing.
TEST_F(SessionMoveTest, MoveCarriesTheSessionItsPagesAndName) {
    auto [pc1, lines1] = rig.Connect("PC1");
    auto [pc2, lines2] = rig.Connect("PC2");
    auto [pc3, lines3] = rig.Connect("PC3");
    Start(*pc1, "Ann", 3);
    const common::DateTime login = pc1->login;
    // Ten minutes pass before the move, so a login time set anew on PC3 would differ from the one
    // noted above.
    rig.clock.Advance(600);
    rig.sessions.UpdatePrice(*pc1);
    const common::Money price = pc1->price;
    // Drops what the login and price update sent, leaving the lines of the move itself.
    lines1->Take();
    SessionMove move(Parts(), dialog);
    const int saves = rig.rows.saves;
    move.Run("PC3");
    EXPECT_EQ(move.from, std::vector<std::string>{"PC1"});
    EXPECT_EQ(move.to, (std::vector<std::string>{"PC2", "PC3"}));
    EXPECT_EQ(move.to_index, 1) << "the grid's free computer is the target";

    EXPECT_TRUE(IsRunning(*pc3));
    EXPECT_EQ(pc3->login, login) << "no jump in elapsed time";
    EXPECT_EQ(pc3->price, price);
    EXPECT_EQ(pc3->bill_number, -1);
    EXPECT_EQ(pc3->customer_name, "Ann");
    EXPECT_EQ(pc3->pages_mono, 3);
    EXPECT_EQ(pc3->correction_color, -3);
    EXPECT_TRUE(IsFree(*pc1));
    EXPECT_EQ(pc1->pages_mono, 0);
    EXPECT_EQ(pc1->correction_color, 0);
    EXPECT_EQ(pc1->customer_name, "");
    EXPECT_TRUE(pc1->cards.empty());
    // The new computer receives its time, price and limit before LOGIN, while the old one is
    // logged out and its payment closed. The order is part of the check.
    EXPECT_EQ(lines3->TakeCommands(),
              (std::vector<std::string>{"TIME", "PRICE", "LIMIT", "LOGIN", "ONLOGIN"}));
    EXPECT_EQ(lines1->TakeCommands(),
              (std::vector<std::string>{"LOGOUT", "PAY", "ONLOGOUT", "ONPAY"}));
    EXPECT_TRUE(lines2->Take().empty());
    EXPECT_EQ(windows.owners[-1], "PC3");
    EXPECT_EQ(BillNames(), std::vector<std::string>{"-1|PC3"});
    EXPECT_EQ(rig.rows.saves - saves, 2) << "both states";
}

// The first two runs must end before the dialog opens: one finds no session to move, the other no
// free computer to move it to.
TEST_F(SessionMoveTest, MoveNeedsAFreeAndARunningComputer) {
    auto [pc1, lines1] = rig.Connect("PC1");
    SessionMove move(Parts(), dialog);
    move.Run("PC1");
    EXPECT_EQ(dialog.shown, 0) << "no computer in use";
    Start(*pc1, "Ann", 0);
    move.Run("PC1");
    EXPECT_EQ(dialog.shown, 0) << "no free computer";

    auto [pc2, lines2] = rig.Connect("PC2");
    // PC2 was free when the lists were built and loses its client before the dialog is accepted,
    // so the move has to check the target again after the dialog closes.
    dialog.operate = [&] {
        pc2->connection = nullptr;  // went offline while the dialog was open
        return true;
    };
    move.Run("PC1");
    EXPECT_EQ(dialog.shown, 1);
    EXPECT_TRUE(IsRunning(*pc1)) << "a target no longer free changes nothing";
    EXPECT_EQ(BillNames(), std::vector<std::string>{"-1|PC1"});
}

TEST_F(SessionMoveTest, SwitchExchangesSessionsAndBillNames) {
    auto [pc1, lines1] = rig.Connect("PC1");
    auto [pc2, lines2] = rig.Connect("PC2");
    Start(*pc1, "Ann", 3);
    // Sets the two login times a minute apart; equal times would not show whether they were
    // exchanged.
    rig.clock.Advance(60);
    Start(*pc2, "Bob", 5);
    const common::DateTime login1 = pc1->login, login2 = pc2->login;
    lines1->Take();
    lines2->Take();
    SessionSwitch change(Parts(), dialog);
    // Choosing the same computer twice is refused with a message. The grid stands on PC2, so first
    // is index 1 and setting second to 0 picks PC1.
    dialog.operate = [&] {
        change.second = change.first;
        EXPECT_FALSE(change.CanClose());
        change.second = 0;
        return change.CanClose();
    };
    change.Run("PC2");
    EXPECT_EQ(messages.errors, std::vector<std::string>{"Computers must be different"});
    EXPECT_EQ(pc1->login, login2);
    EXPECT_EQ(pc2->login, login1);
    EXPECT_EQ(pc1->bill_number, -2);
    EXPECT_EQ(pc1->customer_name, "Bob");
    EXPECT_EQ(pc2->pages_mono, 3);
    EXPECT_EQ(BillNames(), (std::vector<std::string>{"-2|PC1", "-1|PC2"}));
    // Both computers stay in use, so neither gets LOGIN or LOGOUT, just the new values and the
    // three events, in the same order on both.
    const std::vector<std::string> each{"TIME", "PRICE", "LIMIT", "ONLOGOUT", "ONPAY", "ONLOGIN"};
    EXPECT_EQ(lines1->TakeCommands(), each);
    EXPECT_EQ(lines2->TakeCommands(), each);
}

TEST_F(SessionMoveTest, AFailedSecondNameUpdateRollsBothBack) {
    auto [pc1, lines1] = rig.Connect("PC1");
    auto [pc2, lines2] = rig.Connect("PC2");
    Start(*pc1, "Ann", 3);
    Start(*pc2, "Bob", 5);
    lines1->Take();
    // The first name is saved normally; the second is written and then throws, inside the open
    // transaction.
    windows.fail_save = 2;
    SessionSwitch change(Parts(), dialog);
    const int saves = rig.rows.saves;
    EXPECT_THROW(change.Run("PC1"), std::runtime_error);
    // Both rows hold their old names again, the first one included, although its own update had
    // succeeded.
    EXPECT_EQ(BillNames(), (std::vector<std::string>{"-2|PC2", "-1|PC1"}));
    EXPECT_FALSE(data.data->database().InTransaction());
    // The rollback covers the database names alone. The sessions in memory remain exchanged, so
    // PC1 now belongs to Bob.
    EXPECT_EQ(pc1->customer_name, "Bob") << "the exchanged fields stay";
    EXPECT_GE(rig.rows.saves - saves, 2) << "both states saved";
    EXPECT_EQ(rig.rows.computers.count("PC1"), 1u);
    EXPECT_TRUE(lines1->Take().empty()) << "nothing told after the failure";

    SessionSwitch alone(Parts(), dialog);
    // Leaves one running session, too few for a switch, so Run must return without opening the
    // dialog.
    rig.sessions.LogoutComputer(*pc2, false);
    // The failed switch above did open the dialog, so the counter starts again from zero.
    dialog.shown = 0;
    alone.Run("PC1");
    EXPECT_EQ(dialog.shown, 0) << "fewer than two sessions";
}

}  // namespace
}  // namespace orlo::console
