// The session dialog without its window: the limit refusals by kind, the card cases, the
// greyed "Logout" terms, the customer's name, the preselection and an empty list, over
// the session rig and scripted boxes; the discounts read from a real database.
#include "console/commands/session_dialog.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "console/data/card_number.h"
#include "console_data_rig.h"
#include "main_command_fakes.h"
#include "server_fakes.h"
#include "session_rig.h"

namespace orlo::console {
namespace {

using common::Money;

// The window: the test's script plays the operator while it is "shown".
class ScriptedView final : public SessionDialogView {
  public:
    // The scripted answer stands for the way the window closes: true for accepted, false for
    // cancelled. With no script set, the window counts as cancelled.
    bool ShowModal() override {
        ++shown;
        return operate ? operate() : false;
    }
    // Typed texts are used up in order, one for each box. An exhausted queue means the operator
    // cancelled, which differs from confirming an empty text: that would be an empty string, not
    // nullopt.
    std::optional<std::string> InputBox(const std::string& caption,
                                        const std::string& prompt) override {
        EXPECT_EQ(caption, "Add prepaid card");
        EXPECT_EQ(prompt, "Enter card number:");
        if (typed.empty()) return std::nullopt;
        std::string text = typed.front();
        typed.pop_front();
        return text;
    }
    // Fields are kept in the order of the calls, so back() is the field focused last.
    void Focus(Field field) override { focused.push_back(field); }

    // Runs inside ShowModal and usually captures test locals by reference, so a test that shows
    // the dialog again sets a new script first.
    std::function<bool()> operate;
    std::deque<std::string> typed;
    std::vector<Field> focused;
    int shown = 0;
};

class SessionDialogTest : public ::testing::Test {
  protected:
    // Calling this again destroys the previous dialog and builds a new one in the same place, so a
    // reference from an earlier call must not be used afterwards. Tests change view and ports
    // after this call and the dialog sees it.
    SessionDialog& Dialog(bool registered = false) {
        dialog.emplace(
            SessionDialog::Parts{rig.sessions, rig.rows, messages, ports, view, registered},
            std::vector<common::tdiscount>{{"Pupils", Money::FromUnits(10)},
                                           {"Staff", Money::FromUnits(50)}});
        return *dialog;
    }

    test::SessionRig rig;
    test::ScriptedMessages messages;
    test::RowPorts ports;
    ScriptedView view;
    // Declared last so that it is destroyed first, before the rig, messages, ports and view it
    // works with.
    std::optional<SessionDialog> dialog;
};

TEST_F(SessionDialogTest, AnEmptyListReturnsFalseWithoutShowing) {
    SessionDialogResult result;
    result.customer_name = "old";
    EXPECT_FALSE(Dialog().ShowSessionDialog({}, "Login", true, result));
    EXPECT_EQ(view.shown, 0);
    EXPECT_EQ(result.customer_name, "") << "the name output is emptied first";
}

// One dialog serves all rows, and each row gives a limit kind, the typed text, whether closing is
// allowed and the value expected in the result. Time limits are whole minutes held as Money units.
// A comma works as the decimal sign: "2,5" gives 25000 ticks, at 10000 ticks to the unit.
// 99999999999 does not fit in 32 bits and must be refused, not wrapped. Without a time or money
// limit the text is ignored, so "abc" passes.
TEST_F(SessionDialogTest, LimitsByKind) {
    rig.Connect("PC1");
    SessionDialog& d = Dialog();
    const struct {
        std::uint8_t kind;
        const char* text;
        bool accepted;
        Money value;
    } cases[] = {
        {kTimeLimit, "0", false, {}},
        {kTimeLimit, "-5", false, {}},
        {kTimeLimit, "abc", false, {}},
        {kTimeLimit, "", false, {}},
        {kTimeLimit, "99999999999", false, {}},
        {kTimeLimit, "45", true, Money::FromUnits(45)},
        {kMoneyLimit, "0", false, {}},
        {kMoneyLimit, "-5", false, {}},
        {kMoneyLimit, "abc", false, {}},
        {kMoneyLimit, "45", true, Money::FromUnits(45)},
        {kMoneyLimit, "2,5", true, Money::FromTicks(25000)},
        {kNoLimit, "abc", true, {}},
        {kCardLimit, "abc", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " '" + c.text + "'");
        // The fakes outlive a row, so what the previous row recorded has to go before the exact
        // comparisons below.
        messages.errors.clear();
        view.focused.clear();
        bool closed = false;
        view.operate = [&] {
            d.limit_kind = c.kind;
            // Both fields get the same text, so the outcome depends on the kind alone and not on
            // which field was filled.
            d.limit_minutes = d.limit_money = c.text;
            closed = d.CanClose();
            return closed;
        };
        SessionDialogResult result;
        EXPECT_EQ(d.ShowSessionDialog({"PC1"}, "Login", true, result), c.accepted);
        EXPECT_EQ(closed, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(messages.errors, std::vector<std::string>{"Limit must be greater than 0"});
            // The refused rows are time or money limits, so whatever is not time must have sent
            // the operator to the price field.
            EXPECT_EQ(view.focused.back(), c.kind == kTimeLimit ? SessionDialogView::kTimeField
                                                                : SessionDialogView::kPriceField);
            continue;
        }
        EXPECT_EQ(result.limit_kind, c.kind);
        EXPECT_EQ(result.limit_value, c.value);
        EXPECT_EQ(result.computer, rig.sessions.FindComputer("PC1"));
    }
}

// Eight numbers are typed in turn and the card list is noted after each. Six are refused with a
// message; card 1 is added, and its repetition with blanks around it changes nothing and gives no
// message.
TEST_F(SessionDialogTest, CardCases) {
    const std::vector<std::int32_t> ids = rig.AddCards({60, 0, 30, 45});  // CIDs 1 to 4
    auto [pc1, lines1] = rig.Connect("PC1");
    auto [pc2, lines2] = rig.Connect("PC2");
    // Card 3 is in use on the computer being changed and card 4 on another one, so both wordings
    // of the "already assigned" message are reached.
    rig.Login(*pc1, kCardLimit, {}, {3});
    rig.Login(*pc2, kCardLimit, {}, {4});
    ports.row = 1;
    SessionDialog& d = Dialog();
    // The order matters: the expected messages follow it, and listed[5] and listed[6] are the
    // lists after the two entries of card 1.
    view.typed = {"00000017",
                  CardNumberText(2),
                  CardNumberText(9),
                  CardNumberText(4),
                  CardNumberText(3),
                  CardNumberText(1),
                  " " + CardNumberText(1) + " ",
                  "123456789012345678901234567891"};
    std::vector<std::vector<std::int32_t>> listed;
    view.operate = [&] {
        // The count must equal the number of typed texts. Then the AddCard after the loop finds
        // the queue empty and gets the cancelled box.
        for (int i = 0; i < 8; ++i) {
            d.AddCard();
            std::vector<std::int32_t> now;
            for (const auto& item : d.cards) now.push_back(item.cid);
            listed.push_back(now);
        }
        d.AddCard();  // cancelled
        // Index 0 is card 3, which came from the session. Removing it leaves card 1, and the
        // second removal must not take that one too, as result.cards shows.
        d.card = 0;
        d.RemoveCard();
        d.RemoveCard();  // nothing selected
        return true;
    };
    SessionDialogResult result;
    ASSERT_TRUE(d.ShowSessionDialog({"PC1", "PC2"}, "Change", true, result));
    EXPECT_EQ(messages.errors,
              (std::vector<std::string>{
                  "Invalid card number", "Invalid card number", "Invalid card number",
                  "Card number " + CardNumberText(4) + " is already assigned to computer PC2",
                  "Card number " + CardNumberText(3) + " is already assigned to computer PC1",
                  "Invalid card number"}))
        << "bad digit, balance 0, no such card, another session's, this session's, 30 digits";
    EXPECT_EQ(listed[5], (std::vector<std::int32_t>{3, 1})) << "the session's card, then the new";
    EXPECT_EQ(listed[6], (std::vector<std::int32_t>{3, 1})) << "listed once";
    EXPECT_EQ(d.cards.front().text, CardNumberText(1) + " (Balance: 60)");
    EXPECT_EQ(result.cards, std::vector<std::int32_t>{1});
    // The script does not touch limit_kind; PC1 was logged in with a card limit.
    EXPECT_EQ(result.limit_kind, kCardLimit);
}

TEST_F(SessionDialogTest, LogoutGreysTheTermsButTheSessionsOwnKind) {
    auto [pc1, lines] = rig.Connect("PC1");
    // 125000 ticks are 12.5 units, the text expected in the money field below.
    rig.sessions.LoginComputer(*pc1,
                               {.customer_name = "Ann",
                                .discount = {"Staff", Money::FromUnits(50)},
                                .limit_kind = kMoneyLimit,
                                .limit_value = Money::FromTicks(125000)},
                               0);
    ports.row = 1;
    SessionDialog& d = Dialog();
    LimitEnabling seen;
    view.operate = [&] {
        // Read while the window is open, after the dialog has loaded the session's terms.
        seen = d.Enabling();
        // Blanks at both ends are dropped and the run between the words shrinks to one, so the
        // result is "Ann Lee".
        d.customer_name = "  Ann   Lee ";
        return d.CanClose();
    };
    SessionDialogResult result;
    ASSERT_TRUE(d.ShowSessionDialog({"PC1"}, "Logout", false, result));
    EXPECT_FALSE(d.TermsEnabled());
    // The session has a money limit, so that choice and its value stay enabled while the other
    // kinds are greyed.
    EXPECT_EQ(seen, (LimitEnabling{.none = false,
                                   .time = false,
                                   .price = true,
                                   .time_value = false,
                                   .price_value = true}));
    // Index 0 is the "*None*" entry, so Pupils is 1 and Staff is 2.
    EXPECT_EQ(d.discount, 2) << "the session's discount by rate and description";
    EXPECT_EQ(d.limit_money, "12.5");
    EXPECT_EQ(result.customer_name, "Ann Lee");
    EXPECT_EQ(result.discount.description, "Staff");
    EXPECT_EQ(std::count(view.focused.begin(), view.focused.end(), SessionDialogView::kPriceField),
              0)
        << "a greyed field takes no focus";
}

// PC1 runs with a 30 minute limit and PC2 is free. The script goes from PC2 to PC1 and back, so
// the terms are loaded from a session and then have to be cleared again.
TEST_F(SessionDialogTest, AFreeComputerFallsBackButKeepsTheName) {
    tcomputer* pc1 = rig.Connect("PC1").first;
    rig.Connect("PC2");
    rig.sessions.LoginComputer(
        *pc1,
        {.customer_name = "Ann", .limit_kind = kTimeLimit, .limit_value = Money::FromUnits(30)}, 0);
    SessionDialog& d = Dialog();
    // Grid rows count from 1 here while d.computer counts from 0, so row 2 is PC2 at index 1.
    ports.row = 2;
    view.operate = [&] {
        EXPECT_EQ(d.computer, 1) << "the grid's computer preselected";
        d.computer = 0;
        // Setting the index alone loads nothing; the script makes the call that a change of
        // selection would make.
        d.ComputerChange();
        EXPECT_EQ(d.limit_minutes, "30");
        EXPECT_EQ(d.customer_name, "Ann");
        d.computer = 1;
        d.ComputerChange();
        return false;
    };
    SessionDialogResult result;
    // The script cancels, yet the dialog's fields can still be read afterwards, which the checks
    // below rely on.
    EXPECT_FALSE(d.ShowSessionDialog({"PC1", "PC2"}, "Login", true, result));
    EXPECT_EQ(d.discount, 0);
    EXPECT_EQ(d.limit_kind, kNoLimit);
    EXPECT_EQ(d.limit_minutes, "");
    EXPECT_EQ(d.customer_name, "Ann") << "the name field keeps its text";

    // Row 5 lies beyond the two listed computers. The same dialog is shown again, so the selection
    // must be made anew on each showing.
    ports.row = 5;
    view.operate = [&] { return false; };
    d.ShowSessionDialog({"PC1", "PC2"}, "Login", true, result);
    EXPECT_EQ(d.computer, 0) << "a row without computer selects the first";
}

// With registered customers a name of blanks and tabs counts as empty. The script tries that first
// and then a real name, so a single showing covers the refusal and the acceptance.
TEST_F(SessionDialogTest, RegisteredCustomersNeedAName) {
    rig.Connect("PC1");
    SessionDialog& d = Dialog(true);
    int refusals = 0;
    view.operate = [&] {
        d.customer_name = " \t ";
        // Counts refusals, so the 1 checked below means that the blank name was turned down.
        refusals += d.CanClose() ? 0 : 1;
        d.customer_name = " Bob ";
        return d.CanClose();
    };
    SessionDialogResult result;
    ASSERT_TRUE(d.ShowSessionDialog({"PC1"}, "Login", true, result));
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(messages.errors, std::vector<std::string>{"Enter a name of the customer"});
    EXPECT_EQ(view.focused.back(), SessionDialogView::kNameField);
    EXPECT_EQ(result.customer_name, "Bob");
    // The rate comes before the description, and the discounts keep the order in which the fixture
    // passed them.
    EXPECT_EQ(d.DiscountItems(),
              (std::vector<std::string>{"*None*", "10% - Pupils", "50% - Staff"}));
}

// Staff is inserted before Pupils, so finding Pupils first shows that the order comes from the
// description and not from insertion. The rate 12.5 must keep its fraction: 125000 ticks.
TEST(SessionDialogDiscountsTest, ReadByDescription) {
    test::ConsoleDataRig rig;
    rig.data->RunSQL("insert into DISCOUNT (DESCRIPTION, DISCOUNT) values ('Staff', 50)", false);
    rig.data->RunSQL("insert into DISCOUNT (DESCRIPTION, DISCOUNT) values ('Pupils', 12.5)", false);
    const std::vector<common::tdiscount> discounts = LoadDiscounts(*rig.data);
    ASSERT_EQ(discounts.size(), 2u);
    EXPECT_EQ(discounts[0].description, "Pupils");
    EXPECT_EQ(discounts[0].rate, Money::FromTicks(125000));
}

}  // namespace
}  // namespace orlo::console
