// The console's dialogs offscreen: each one built over its logic with a small fixture,
// a few checks of what it shows, and a picture of it in ORLO_SCREENSHOT_DIR (when set)
// for a person to look at: the session dialog in its three uses, the card list and the
// new card before and after a sale, move and switch, the price list item, the password
// prompt and change, the message, the about box, the database and the price test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <cstdlib>

#include "common/display_texts.h"
#include "console/app/fabout.h"
#include "console/app/fcardnew.h"
#include "console/app/fcards.h"
#include "console/app/fcomputer.h"
#include "console/app/fdatabase.h"
#include "console/app/fmenuitem.h"
#include "console/app/fmessagesend.h"
#include "console/app/fmove.h"
#include "console/app/fpassword.h"
#include "console/app/fpasswordchange.h"
#include "console/app/fpricetest.h"
#include "console/cards/card_types.h"
#include "console/data/card_number.h"
#include "console/data/data_computer_rows.h"
#include "platform/os/user_locale.h"
#include "platform/qt/date_time_text.h"
#include "tests/console/console_data_rig.h"
#include "tests/console/main_command_fakes.h"
#include "tests/console/server_fakes.h"
#include "tests/console/session_rig.h"

namespace orlo::console {
namespace {

// Puts each dialog over hand-filled logic or fixture data, then reads the result back from its Qt
// child widgets. The DialogsTest constructor prepares three computers before a test body runs, and
// errors the dialogs raise collect in the shared scripted messages. Where a test changes a
// dialog's logic after building it, ShowFields has to follow, or the widgets would not show the
// new values. Widgets are looked up by object name or by type and position, so reordering a
// dialog's children can break a test here without any change in behaviour.
void Shoot(QWidget& window, const char* name) {
    window.show();
    QApplication::processEvents();
    if (const char* shots = std::getenv("ORLO_SCREENSHOT_DIR")) {
        window.grab().save(QString(shots) + "/" + name + ".png");
    }
}

// Offers one open bill, named PC2, and drops item changes, so a card can be sold without any real
// bill behind it.
class OneBill final : public CounterBills {
  public:
    std::vector<BillChoice> OpenBills() override { return {{-1, "PC2"}}; }
    std::optional<std::int32_t> NewCounterBill() override { return std::nullopt; }
    void ChangeItemCount(std::int32_t, const BillItemChange&) override {}
};

class NoWindows final : public SessionBills {
  public:
    // The braces make an empty optional here, not an optional holding an empty string.
    std::optional<std::string> FollowSession(std::int32_t, tcomputer&) override { return {}; }
    void SaveBillName(std::int32_t, const std::string&) override {}
};

class DialogsTest : public ::testing::Test {
  protected:
    // Members are built before this body runs, so the application and the rig are ready. PC3
    // connects but gets no session, which leaves it as the computer to log in or move to.
    DialogsTest() {
        platform::SetUserLocale("en_US");
        auto [pc1, l1] = rig.Connect("PC1");
        auto [pc2, l2] = rig.Connect("PC2");
        rig.Connect("PC3");
        // PC2's login below names this card. Its last number, 45, is the balance the session
        // dialog's card list shows later.
        rig.rows.cards[7] = {"Hour", 60, 45};
        // PC2 gets a name, a discount, a time limit and a card, so that a dialog over its session
        // has something to show in each of those places; PC1 logs in with no terms at all.
        rig.sessions.LoginComputer(*pc2,
                                   {.customer_name = "Ann Lee",
                                    .discount = {"Staff", common::Money::FromUnits(50)},
                                    .limit_kind = kTimeLimit,
                                    .limit_value = common::Money::FromUnits(45),
                                    .card_ids = {7}},
                                   0);
        rig.sessions.LoginComputer(*pc1, {}, 0);
    }

    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these three
    // have to be declared before it and outlive it.
    int argc = 1;
    char name[8] = "orlosrv";
    char* argv[1] = {name};
    // No widget can be made before this exists. Dialogs are locals of the test bodies, so they are
    // gone before it is destroyed.
    QApplication application{argc, argv};
    test::SessionRig rig;
    test::ConsoleDataRig data;
    test::ScriptedMessages messages;
    test::RowPorts ports{1};
};

TEST_F(DialogsTest, SessionDialogInItsThreeUses) {
    const struct {
        const char* caption;
        bool terms;
        std::vector<std::string> computers;
        const char* shot;
    } uses[] = {
        {"Login", true, {"PC3"}, "fcomputer_login"},
        {"Logout", false, {"PC1", "PC2"}, "fcomputer_logout"},
        {"Change", true, {"PC1", "PC2"}, "fcomputer_change"},
    };
    ports.row = 2;
    // Each window lives for one pass, so no use sees fields left over from the one before; the rig
    // and its sessions are shared by all three.
    for (const auto& use : uses) {
        Tfcomputer window(rig.sessions, rig.rows, messages, ports, true,
                          {{"Staff", common::Money::FromUnits(50)}});
        // Prepare has to succeed before ShowFields, which puts the prepared values into the
        // widgets; the assertion stops the test rather than picture a dialog with nothing
        // prepared.
        ASSERT_TRUE(window.logic().Prepare(use.computers, use.caption, use.terms));
        window.ShowFields();
        Shoot(window, use.shot);
        EXPECT_EQ(window.windowTitle().toStdString(), use.caption);
    }
}

TEST_F(DialogsTest, SessionDialogGreysTheLogoutTerms) {
    // With row 2 the dialog opens on PC2: the checks below find the time limit and card 7 from its
    // login in the fixture.
    ports.row = 2;
    Tfcomputer window(rig.sessions, rig.rows, messages, ports, false, {});
    ASSERT_TRUE(window.logic().Prepare({"PC1", "PC2"}, "Logout", false));
    window.ShowFields();
    const auto radios = window.findChildren<QRadioButton*>();
    // Asserted, not just expected, because the next lines index into the list.
    ASSERT_EQ(radios.size(), 4);
    EXPECT_FALSE(radios[0]->isEnabled());
    EXPECT_TRUE(radios[1]->isChecked()) << "the session's time limit";
    auto* cards = window.findChild<QListWidget*>();
    ASSERT_EQ(cards->count(), 1);
    EXPECT_EQ(cards->item(0)->text().toStdString(), CardNumberText(7) + " (Balance: 45)");
}

TEST_F(DialogsTest, CardWindows) {
    data.data->RunSQL("insert into CARDTYPE (DESCRIPTION, AMOUNT, PRICE) values ('Hour', 60, 10)",
                      false);
    // The type has to be in the table before LoadCardTypes reads it, and the list has to be loaded
    // before the sale windows offer it.
    CardTypes types(*data.data);
    types.LoadCardTypes();
    test::FakeClock clock;
    OneBill bills;
    const CardSale::Parts sale{*data.data, clock, bills, messages, types.list(), 2};
    Tfcardnew fresh(sale);
    Shoot(fresh, "fcardnew");
    EXPECT_FALSE(fresh.findChild<QPushButton*>("bok")->isEnabled()) << "no card type chosen";
    Tfcardnew sold(sale);
    // Setting an index sends the combo's change signal as a user's choice would. Both choices come
    // before the click because a disabled button ignores click(), and Sold() would then stay
    // false.
    sold.findChildren<QComboBox*>()[0]->setCurrentIndex(0);
    sold.findChildren<QComboBox*>()[1]->setCurrentIndex(1);
    sold.findChild<QPushButton*>("bok")->click();
    EXPECT_TRUE(sold.logic().Sold());
    EXPECT_EQ(sold.findChildren<QLineEdit*>()[0]->text().toStdString(), CardNumberText(1));
    Shoot(sold, "fcardnew_sold");
    // Shoot has already shown this window, so the check below tells a refused cancel from a window
    // that was never visible.
    sold.reject();
    EXPECT_TRUE(sold.isVisible()) << "cannot be cancelled after a sale";

    Tfcards list(*data.data, types.list(), messages, [&] { return sale; });
    // The model is held by reference across the later sale, so the second count sees the change
    // without the test asking the list to reload.
    const QAbstractItemModel& grid = *list.findChild<QTableView*>()->model();
    const auto row = [&](int r) {
        QStringList cells;
        for (int column = 0; column < grid.columnCount(); ++column)
            cells << grid.data(grid.index(r, column)).toString();
        return cells;
    };
    // One row only: the window that was built but never sold has left no card behind.
    ASSERT_EQ(grid.rowCount(), 1);
    ASSERT_EQ(grid.columnCount(), 6);
    EXPECT_EQ(grid.headerData(0, Qt::Horizontal).toString(), "Card number");
    EXPECT_EQ(grid.headerData(5, Qt::Horizontal).toString(), "Note");
    EXPECT_EQ(row(0)[0].toStdString(), CardNumberText(1));
    // CREATED as the locale writes a date and time.
    EXPECT_EQ(row(0)[1].toStdString(),
              platform::ShortDateText(clock.wall) + " " + platform::LongTimeText(clock.wall));
    // The check above uses the same formatting functions as its expectation; this one pins the
    // date as literal text, so an error common to both sides would still show.
    EXPECT_TRUE(row(0)[1].startsWith("12/9/25 ")) << row(0)[1].toStdString();
    // Columns 2 and 3 both read 60, the AMOUNT inserted above, not the PRICE of 10.
    EXPECT_EQ(row(0).mid(2, 2), (QStringList{"60", "60"}));

    // A card sold while the list is open shows at once, first.
    Tfcardnew another(sale);
    another.findChildren<QComboBox*>()[0]->setCurrentIndex(0);
    another.findChildren<QComboBox*>()[1]->setCurrentIndex(1);
    // This text comes back in column 4, the one before the column headed Note.
    another.findChildren<QLineEdit*>()[1]->setText("Jane");
    another.findChild<QPushButton*>("bok")->click();
    ASSERT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(row(0)[0].toStdString(), CardNumberText(2));
    EXPECT_EQ(row(0)[4], "Jane");
    Shoot(list, "fcards");
}

TEST_F(DialogsTest, MoveAndSwitch) {
    test::CountingView view;
    NoWindows windows;
    const SessionMoveParts parts{*data.data, rig.sessions, rig.sender, view, windows, messages};
    Tfmove move(parts);
    move.logic().from = {"PC1", "PC2"};
    move.logic().to = {"PC3"};
    // Indexes count from 0, so 1 picks PC2 out of the two computers.
    move.logic().from_index = 1;
    move.ShowFields();
    Shoot(move, "fmove");
    Tfswitch change(parts);
    change.logic().computers = {"PC1", "PC2"};
    change.logic().second = 1;
    change.ShowFields();
    Shoot(change, "fswitch");
    // The second choice moves from 1 (PC2) to 0 (PC1), the computer the untouched first choice
    // already names, so OK is refused.
    change.findChildren<QComboBox*>()[1]->setCurrentIndex(0);
    change.findChild<QPushButton*>("bok")->click();
    // Comparing the whole list also shows that the move dialog above raised no error.
    EXPECT_EQ(messages.errors, std::vector<std::string>{"Computers must be different"});
}

TEST_F(DialogsTest, PriceListItem) {
    common::ConsoleSettings settings;
    settings.VAT1 = common::Money::FromUnits(5);
    settings.VAT2 = common::Money::FromUnits(19);
    Tfmenuitem item(*data.data, settings, messages);
    item.logic().category = "Drinks";
    item.logic().item = "Cola";
    item.logic().price = "1.5";
    item.ShowFields();
    Shoot(item, "fmenuitem");
    // No VAT rate is set on the logic above, so the second rate is the item's own starting choice;
    // its 19 comes from VAT2.
    EXPECT_EQ(item.findChildren<QComboBox*>()[1]->currentText().toStdString(), "2  (19%)");
}

TEST_F(DialogsTest, OperatorDialogs) {
    Tfpassword prompt("", messages);
    Shoot(prompt, "fpassword");
    prompt.findChild<QLineEdit*>()->setText("x");
    prompt.findChild<QPushButton*>("bok")->click();
    EXPECT_EQ(messages.errors, std::vector<std::string>{"Invalid password"});
    EXPECT_TRUE(prompt.findChild<QLineEdit*>()->text().isEmpty()) << "the field is cleared";

    Tfpasswordchange change(rig.config, *data.data, rig.sessions, rig.sender, messages);
    Shoot(change, "fpasswordchange");

    // Set before the window is built, which takes its starting text from the configuration.
    rig.config.Message = "The cafe closes at 22:00.";
    Tfmessagesend message(rig.config, rig.sessions, messages, "DESK");
    Shoot(message, "fmessagesend");
    // All three connected computers are listed, PC3 too, though it has no session.
    EXPECT_EQ(message.findChild<QListWidget*>()->count(), 3);
    // The keyboard's way to Send: Tab from the text reaches the list, whose Return is
    // the dialog's default button; the text keeps no tab.
    message.show();
    // Qt reports a focus widget only in an active window, and the activation arrives through the
    // event loop. Without these two steps the focus checks would test nothing.
    message.activateWindow();
    QApplication::processEvents();
    auto* text = message.findChild<QPlainTextEdit*>();
    ASSERT_EQ(QApplication::focusWidget(), text);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(text, &tab);
    EXPECT_EQ(QApplication::focusWidget(), message.findChild<QListWidget*>());
    EXPECT_EQ(text->toPlainText().toStdString(), "The cafe closes at 22:00.");
    EXPECT_TRUE(message.findChild<QPushButton*>("bok")->isDefault());

    Tfabout about("0.1.0.0");
    Shoot(about, "fabout");
    EXPECT_EQ(about.findChild<QLabel*>("lversion")->text().toStdString(), "Version 0.1.0.0");

    Tfdatabase database(
        *data.data, messages, [] { return true; }, [] {});
    Shoot(database, "fdatabase");
    database.findChild<QPushButton*>("bbdeleteall")->click();
    // The last error is read because the list still holds the one from the password prompt.
    EXPECT_EQ(messages.errors.back(), "All bills must be closed and paid before deleting data");

    Tfpricetest price(rig.config, messages);
    for (QLineEdit* field : price.findChildren<QLineEdit*>()) {
        // findChildren goes down through every level; the parent test leaves alone line edits
        // nested inside other widgets, such as the one in a spin box. Read-only fields hold
        // results and are not typed into.
        if (!field->isReadOnly() && field->parentWidget() == &price) field->setText("90");
    }
    price.Calculate();
    Shoot(price, "fpricetest");
    bool shown = false;
    for (QLineEdit* field : price.findChildren<QLineEdit*>()) {
        if (field->isReadOnly())
            shown = field->text().toStdString() == common::MoneyText(common::Money::FromUnits(90));
    }
    // 90 minutes are one and a half hours, and 1.5 times 60 is 90, so the amount happens to equal
    // the minutes typed in.
    EXPECT_TRUE(shown) << "90 minutes at 60 an hour";
}

}  // namespace
}  // namespace orlo::console
