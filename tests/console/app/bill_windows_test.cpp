// The bill windows offscreen over a real database: a computer's bill with its session
// figures, cards and items, the add panel choosing by abbreviation and adding, the payment
// dialog's tip and change, the quantity dialog's OK, the merge list, print setup keeping
// its names on Cancel, and the receipt preview. Each window's picture goes into
// ORLO_SCREENSHOT_DIR when it is set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "console/app/fbill.h"
#include "console/app/fbillsmerge.h"
#include "console/app/fedititem.h"
#include "console/app/fpay.h"
#include "console/app/fprint.h"
#include "console/app/freceipt.h"
#include "console/receipt.h"
#include "platform/os/user_locale.h"
#include "tests/console/bill_rig.h"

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

QLineEdit* Edit(QWidget& window, int index) {
    return window.findChildren<QLineEdit*>().at(index);
}

QPushButton* Button(QWidget& window, const QString& text) {
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == text) return button;
    }
    return nullptr;
}

QPushButton* OkButton(QWidget& window) {
    return window.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

class BillWindows : public ::testing::Test {
  protected:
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
    rig.bills.ChangeItemCount(bill, "Cola", kGoodsItem, 2, Money::FromDouble(1.5), 2);

    Tfbill window({rig.bills, rig.data, rig.config, rig.messages}, bill);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(window.windowTitle(), "Bill \"PC7\"");
    auto* abbrev = Edit(window, 0);
    abbrev->setText("E");
    emit abbrev->textEdited("E");
    auto* items = window.findChild<QComboBox*>();
    EXPECT_EQ(items->currentText(), "Espresso  ($2.20)");
    Button(window, "Add")->click();
    EXPECT_EQ(rig.Rows("BILLITEM"),
              (std::vector<std::string>{"-1|Cola|0|-|2|1.5|2", "-1|Espresso|0|-|1|2.2|2"}));
    auto* grid = window.findChild<QTableWidget*>();
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(1, 3)->text(), "$2.20");
    EXPECT_FALSE(Button(window, "Add")->isEnabled()) << "the panel is reset";
    Shoot(window, "fbill");
}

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
    const std::string text = PreviewReceiptText(rig.config, 123, "operator", 46000.5, "1.0");
    preview.SetReceipt(text);
    Button(preview, "Test print")->click();
    EXPECT_EQ(test_prints, 1);
    Shoot(preview, "freceipt");
}

}  // namespace
}  // namespace orlo::console
