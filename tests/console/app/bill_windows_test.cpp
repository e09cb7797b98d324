// The bill windows offscreen over a real database: a computer's bill with its session
// figures, cards and items, the add panel choosing by abbreviation and adding, the payment
// dialog's tip and change, the quantity dialog's OK, the merge list, print setup keeping
// its names on Cancel, and the receipt preview. Each window's picture goes into
// ORLO_SCREENSHOT_DIR when it is set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "console/app/fbill.h"
#include "console/app/fbillsmerge.h"
#include "console/app/fedititem.h"
#include "console/app/fpay.h"
#include "console/app/fprint.h"
#include "console/app/freceipt.h"
#include "console/bills/receipt.h"
#include "console/data/card_number.h"
#include "platform/os/code_page.h"
#include "platform/os/user_locale.h"
#include "tests/console/bill_rig.h"
#include "widgets/dataset_grid/dataset_grid_view.h"

namespace orlo::console {
namespace {

using common::Money;

void Shoot(QWidget& window, const char* name) {
    window.show();
    QApplication::processEvents();
    const QImage shot = window.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    if (const char* shots = std::getenv("ORLO_SCREENSHOT_DIR"))
        shot.save(QString(shots) + "/" + name + ".png");
}

// Fields are found by position in the child tree, so the indexes in these tests follow the order
// in which a window builds its edits. In Tfbill 0 is the abbreviation and 1 the number; in Tfpay 1
// to 4 are the sum paid, the tip, the money given and the change; in Tfedititem 2 is the quantity
// and 3 the total. A line edit built earlier shifts those after it.
QLineEdit* Edit(QWidget& window, int index) {
    return window.findChildren<QLineEdit*>().at(index);
}

// The caption must match exactly, and the first button carrying it wins. Null means no such
// button; the callers use the result directly, so a new caption in a window has to be followed
// here.
QPushButton* Button(QWidget& window, const QString& text) {
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == text) return button;
    }
    return nullptr;
}

// The items grid's texts, row by row, "|" between cells.
std::vector<std::string> GridRows(widgets::DataSetGridView& grid) {
    const QAbstractItemModel& model = *grid.model();
    std::vector<std::string> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column)
            cells << model.data(model.index(row, column)).toString();
        rows.push_back(cells.join('|').toStdString());
    }
    return rows;
}

QPushButton* OkButton(QWidget& window) {
    return window.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

// Gives each test its own application and database. Member order carries meaning: QApplication
// keeps hold of argc and argv, so these are declared before it, and the rig comes last so that it
// is destroyed before the folder holding its database file.
class BillWindows : public ::testing::Test {
  protected:
    // Fixes the money format the expected texts rely on, such as "$1.50", whatever the machine's
    // own locale is.
    BillWindows() { platform::SetUserLocale("en_US"); }

    void AddPriceList() {
        const struct {
            const char *item, *abbrev;
            double price;
        } rows[] = {{"Cola", "C", 1.5}, {"Espresso", "E", 2.2}, {"Sandwich", "S", 3.9}};
        for (const auto& row : rows) {
            rig.data.RunSQL(
                "insert into PRICELIST (ITEM, ABBREV, PRICE, VAT, CLIENT) "
                "values (:ITEM, :ABBREV, :PRICE, 2, False)",
                false,
                {{"ITEM", SqlText(row.item)},
                 {"ABBREV", SqlText(row.abbrev)},
                 {"PRICE", SqlFloat(row.price)}});
        }
    }

    int argc = 1;
    char name[16] = "console_bills";
    char* argv[1] = {name};
    QApplication application{argc, argv};
    orlo::test::TempFolder folder;
    test::BillRig rig{folder.File("orlosrv.zdb")};
};

TEST_F(BillWindows, ComputersBillAddsByAbbreviation) {
    AddPriceList();
    rig.AddCard(1234, 120);
    rig.config.PrintedPages = true;
    rig.config.PricePerPageM = Money::FromDouble(0.2);
    test::RecordingConnection& connection = rig.connections.emplace_back();
    tcomputer& computer = rig.sessions.RegisterComputer(connection, "PC7", "");
    rig.sessions.LoginComputer(computer, {.customer_name = "Jane", .card_ids = {1234}}, 0);
    rig.clock.Advance(150 * 60);
    rig.sessions.AddPagesMono(computer, 6);
    rig.sessions.UpdatePrice(computer);
    OpenBill& bill = *rig.bills.FindBillOfComputer(computer);
    // Cola goes into the bill without the window, so the grid has to show a row that was there at
    // opening beside the one added later.
    rig.bills.ChangeItemCount(bill, "Cola", kGoodsItem, 2, Money::FromDouble(1.5), 2);

    Tfbill window({rig.bills, rig.data, rig.config, rig.messages}, bill);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(window.windowTitle(), "Bill \"PC7\"");
    auto* abbrev = Edit(window, 0);
    abbrev->setText("E");
    // setText() does not emit textEdited, which Qt keeps for typing by the user, so the test emits
    // it to set off the lookup. "E" then has to choose Espresso in the combo box.
    emit abbrev->textEdited("E");
    auto* items = window.findChild<QComboBox*>();
    EXPECT_EQ(items->currentText(), "Espresso  ($2.20)");
    Button(window, "Add")->click();
    EXPECT_EQ(rig.Rows("BILLITEM"),
              (std::vector<std::string>{"-1|Cola|0|-|2|1.5|2", "-1|Espresso|0|-|1|2.2|2"}));
    auto* grid = window.findChild<widgets::DataSetGridView*>();
    EXPECT_EQ(GridRows(*grid),
              (std::vector<std::string>{"Cola|2|$1.50|$3.00", "Espresso|1|$2.20|$2.20"}));
    EXPECT_FALSE(Button(window, "Add")->isEnabled()) << "the panel is reset";
    Shoot(window, "fbill");
}

// The add panel, Delete and the quantity dialog on a counter bill, through the window's
// own controls: the grid shows the bill's rows as stored, and the item selected in it
// stays selected while the items change around it.
TEST_F(BillWindows, ItemsGridActsOnTheSelectedItemAndKeepsIt) {
    AddPriceList();
    OpenBill& bill = rig.CounterBill("Bar");
    Tfbill window({rig.bills, rig.data, rig.config, rig.messages}, bill);
    window.show();
    QApplication::processEvents();
    auto* grid = window.findChild<widgets::DataSetGridView*>();
    auto* abbrev = Edit(window, 0);
    // One pass through the add panel: look the item up, give the number, press the named button.
    // The number is set after the lookup, so the lookup cannot replace it.
    const auto add = [&](const char* abbreviation, const char* number, const char* button) {
        abbrev->setText(abbreviation);
        emit abbrev->textEdited(abbreviation);
        Edit(window, 1)->setText(number);
        Button(window, button)->click();
    };
    // selectedRows() gives indexes in the first column, which holds the item name. No selection
    // and several selected rows both read as "(none)", so a match with a name also proves that
    // exactly one row is selected.
    const auto selected = [&] {
        const QModelIndexList rows = grid->selectionModel()->selectedRows();
        return rows.size() == 1 ? grid->model()->data(rows[0]).toString().toStdString()
                                : std::string("(none)");
    };
    // sendEvent() delivers at once and straight to the grid, whatever has the focus. When the key
    // opens a modal dialog, this returns only after that dialog has closed.
    const auto press = [&](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(grid, &event);
    };

    add("C", "2", "Add");
    add("E", "1", "Add");
    add("S", "1", "Add");
    EXPECT_EQ(rig.Rows("BILLITEM"),
              (std::vector<std::string>{"-1|Cola|0|-|2|1.5|2", "-1|Espresso|0|-|1|2.2|2",
                                        "-1|Sandwich|0|-|1|3.9|2"}));
    const QAbstractItemModel& model = *grid->model();
    ASSERT_EQ(model.columnCount(), 4);
    QStringList headers;
    for (int column = 0; column < 4; ++column)
        headers << model.headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"Item", "Nr.", "Price", "Total"}));
    EXPECT_EQ(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt() & Qt::AlignLeft,
              Qt::AlignLeft);
    EXPECT_EQ(model.data(model.index(0, 3), Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
              Qt::AlignRight);
    EXPECT_EQ(GridRows(*grid),
              (std::vector<std::string>{"Cola|2|$1.50|$3.00", "Espresso|1|$2.20|$2.20",
                                        "Sandwich|1|$3.90|$3.90"}));
    // The bill's total is the last label in the child tree: 3.00 + 2.20 + 3.90 = 9.10.
    EXPECT_EQ(window.findChildren<QLabel*>().last()->text(), "$9.10");

    // Choosing a row makes its item the bill's current one, and back.
    grid->selectRow(1);
    EXPECT_EQ(bill.qbill.CurrentItem()->item, "Espresso");
    bill.qbill.SelectItem("Sandwich");
    EXPECT_EQ(selected(), "Sandwich");
    grid->selectRow(1);

    // Taking 3 of the 2 Colas removes the row above; Espresso stays selected.
    add("C", "3", "Subtract");
    EXPECT_EQ(rig.Rows("BILLITEM"),
              (std::vector<std::string>{"-1|Espresso|0|-|1|2.2|2", "-1|Sandwich|0|-|1|3.9|2"}));
    // Espresso has moved from row 1 to row 0. A selection kept by row number would now be on
    // Sandwich.
    EXPECT_EQ(selected(), "Espresso");
    // Cola comes back above Espresso, not at the end, so Espresso moves down to row 1 again; a
    // selection kept by row number would read Cola.
    add("C", "1", "Add");
    EXPECT_EQ(selected(), "Espresso") << "a row added";

    // The quantity dialog changes the selected item.
    QTimer::singleShot(0, [] {
        // This runs inside the dialog's own event loop, which is why the timer is queued before
        // the key is pressed: press() does not return until the dialog is closed. A failed
        // assertion leaves only this lambda.
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        Edit(*dialog, 2)->setText("4");
        OkButton(*dialog)->click();
    });
    press(Qt::Key_Return);
    EXPECT_EQ(rig.Rows("BILLITEM"),
              (std::vector<std::string>{"-1|Cola|0|-|1|1.5|2", "-1|Espresso|0|-|4|2.2|2",
                                        "-1|Sandwich|0|-|1|3.9|2"}));
    EXPECT_EQ(selected(), "Espresso");

    // Delete asks first; "No" keeps the item, "Yes" removes it and the row below it is
    // selected in its place.
    rig.messages.answers = {false, true};
    press(Qt::Key_Delete);
    EXPECT_EQ(rig.Rows("BILLITEM").size(), 3u);
    press(Qt::Key_Delete);
    // The same question twice shows that the refused Delete left Espresso selected, so the second
    // press was about the same item.
    EXPECT_EQ(rig.messages.questions,
              (std::vector<std::string>(
                  2, "Do you want to remove the item \"Espresso\"\r\nfrom the bill \"Bar\"?")));
    EXPECT_EQ(rig.Rows("BILLITEM"),
              (std::vector<std::string>{"-1|Cola|0|-|1|1.5|2", "-1|Sandwich|0|-|1|3.9|2"}));
    EXPECT_EQ(selected(), "Sandwich");
    EXPECT_EQ(GridRows(*grid),
              (std::vector<std::string>{"Cola|1|$1.50|$1.50", "Sandwich|1|$3.90|$3.90"}));
    EXPECT_TRUE(rig.messages.errors.empty());
    Shoot(window, "fbill_counter");
}

// A computer's bill lists the session's cards by their card numbers; its Change runs the
// session seam on the bill's computer while the session runs and is disabled once it ends.
TEST_F(BillWindows, SessionPanelListsCardNumbersAndChangesTheSession) {
    platform::SetSystemCodePage("windows-1252");
    rig.AddCard(1, 60);
    test::RecordingConnection& connection = rig.connections.emplace_back();
    const std::string name = "Caf\xE9 2";  // "Café 2"
    tcomputer& computer = rig.sessions.RegisterComputer(connection, name, "");
    rig.sessions.LoginComputer(computer, {.customer_name = "Jane", .card_ids = {1}}, 0);
    // 75 minutes against a card of 60: the card is used up and no further, hence "used: 60" below.
    rig.clock.Advance(75 * 60);
    rig.sessions.UpdatePrice(computer);
    OpenBill& bill = *rig.bills.FindBillOfComputer(computer);

    std::vector<std::string> changed;
    // The last member is what the Change button calls. Here it notes the computer's name, so one
    // click must leave one entry; the name is compared in its stored bytes, not as Unicode.
    Tfbill window({rig.bills, rig.data, rig.config, rig.messages,
                   [&](tcomputer& c) { changed.push_back(c.name); }},
                  bill);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Bill \"Caf\u00E9 2\""));
    auto* cards = window.findChild<QListWidget*>();
    ASSERT_EQ(cards->count(), 1);
    EXPECT_EQ(cards->item(0)->text().toStdString(),
              CardNumberText(1) + " (Balance: 60 / used: 60)");
    QPushButton* change = Button(window, "Change");
    ASSERT_TRUE(change->isEnabled());
    change->click();
    EXPECT_EQ(changed, (std::vector<std::string>{name}));
    Shoot(window, "fbill_session");

    rig.sessions.LogoutComputer(computer, false);
    // The session ended outside the window, so the test asks for a refresh. The button found
    // earlier is checked again, so Refresh() has to keep its buttons and not build new ones.
    window.Refresh();
    EXPECT_FALSE(change->isEnabled()) << "no session runs";
    EXPECT_FALSE(Button(window, "Logout")->isEnabled());
}

// The window opens with the abbreviation focused, and Shift+Tab from there is Pay,
// whatever the session panel shows: the keyboard's way to pay a bill.
TEST_F(BillWindows, ShiftTabFromTheAbbreviationIsPay) {
    test::RecordingConnection& connection = rig.connections.emplace_back();
    tcomputer& computer = rig.sessions.RegisterComputer(connection, "PC1", "");
    rig.sessions.LoginComputer(computer, {}, 0);
    rig.clock.Advance(30 * 60);
    OpenBill& session = *rig.bills.FindBillOfComputer(computer);
    // The order matters: the last two cases share one bill, and logging out ends the session the
    // second one needs. The bill itself outlives the logout.
    const struct {
        const char* what;
        OpenBill& bill;
        bool logout;
    } cases[] = {{"counter bill", rig.CounterBill("Bar"), false},
                 {"computer's bill, session running", session, false},
                 {"computer's bill, logged out", session, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rig.config.Undo = true;  // every session button that can be enabled is
        if (c.logout) rig.sessions.LogoutComputer(computer, false);
        Tfbill window({rig.bills, rig.data, rig.config, rig.messages, [](tcomputer&) {}}, c.bill);
        window.show();
        // QApplication::focusWidget() is null unless a window of the application is active, so the
        // window is activated and the events run before the focus is looked at.
        window.activateWindow();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), Edit(window, 0)) << "opens at the abbreviation";
        // Qt reports Shift+Tab as Key_Backtab. It moves to the previous enabled control in the tab
        // chain, which is a ring, so a control placed between Pay and the abbreviation would get
        // the focus instead.
        QKeyEvent back(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
        QApplication::sendEvent(Edit(window, 0), &back);
        EXPECT_EQ(QApplication::focusWidget(), Button(window, "Pay"));
    }
}

// Tip and change are differences: with 100 to pay, 120 paid leaves a tip of 20, and 150 handed
// over gives 30 back. Setting a text is enough to recalculate; no key events are needed.
TEST_F(BillWindows, PayDialogShowsTipAndChange) {
    Tfpay dialog(Money::FromUnits(100), true);
    Edit(dialog, 1)->setText("120.00");
    Edit(dialog, 3)->setText("150.00");
    EXPECT_EQ(Edit(dialog, 2)->text(), "20");
    EXPECT_EQ(Edit(dialog, 4)->text(), "30");
    EXPECT_TRUE(Button(dialog, "Pay")->isEnabled());
    Shoot(dialog, "fpay");
    Edit(dialog, 1)->setText("90");
    EXPECT_EQ(Edit(dialog, 2)->text(), "???");
    EXPECT_FALSE(Button(dialog, "Pay")->isEnabled());
}

// The quantity dialog shows number times price, 2 x $2.20 = $4.40; -1 locks OK, while 0 is read
// back as an amount. The merge list starts with nothing chosen, and OK stays locked until
// something is.
TEST_F(BillWindows, QuantityAndMergeDialogs) {
    Tfedititem edit("Espresso", 2, Money::FromDouble(2.2));
    EXPECT_EQ(Edit(edit, 3)->text(), "$4.40");
    Edit(edit, 2)->setText("-1");
    EXPECT_FALSE(OkButton(edit)->isEnabled());
    Edit(edit, 2)->setText("0");
    EXPECT_EQ(edit.Amount(), 0);
    Edit(edit, 2)->setText("3");
    Shoot(edit, "fedititem");

    Tfbillsmerge merge({"Bar", "Terrace"});
    EXPECT_FALSE(OkButton(merge)->isEnabled());
    merge.findChild<QComboBox*>()->setCurrentIndex(1);
    EXPECT_EQ(merge.Selected(), 1);
    EXPECT_TRUE(OkButton(merge)->isEnabled());
    Shoot(merge, "fbillsmerge");
}

// Cancel and OK are called on the same dialog one after the other: rejecting leaves its lists as
// chosen, so accepting afterwards still writes "Receipts".
TEST_F(BillWindows, PrintSetupAndReceiptPreview) {
    rig.config.Printer1 = "Office";
    rig.config.Printer2 = "gone";
    Tfprint setup(rig.config, {"Office", "Receipts"});
    const auto lists = setup.findChildren<QComboBox*>();
    ASSERT_EQ(lists.size(), 2);
    EXPECT_EQ(lists[0]->currentText(), "Office");
    EXPECT_EQ(lists[1]->currentIndex(), -1) << "a name not installed selects nothing";
    lists[1]->setCurrentIndex(1);
    Shoot(setup, "fprint");
    setup.reject();
    EXPECT_EQ(rig.config.Printer2, "gone");
    setup.accept();
    EXPECT_EQ(rig.config.Printer2, "Receipts");

    int test_prints = 0;
    Tfreceipt preview([&] { ++test_prints; }, {});
    rig.config.ReceiptHeader = "Cafe Orlo\r\nMain Street 1";
    rig.config.VAT = true;
    // Built after the header and VAT are set, since the text is made from the configuration as it
    // is at the call.
    const std::string text = PreviewReceiptText(rig.config, 123, "operator", 46000.5, "1.0");
    preview.SetReceipt(text);
    Button(preview, "Test print")->click();
    EXPECT_EQ(test_prints, 1);
    Shoot(preview, "freceipt");
}

}  // namespace
}  // namespace orlo::console
