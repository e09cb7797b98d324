// The configuration dialog offscreen over a real database: each page's picture (into
// ORLO_SCREENSHOT_DIR when it is set), the bands' computed "To" column, the first failing
// control taking the focus on its own page, OK writing the keys and asking for the
// restart, and a discount deleted before Cancel staying deleted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "console/app/fconfig.h"
#include "console/tariff.h"
#include "platform/os/user_locale.h"
#include "tests/console/bill_rig.h"

namespace orlo::console {
namespace {

class ConfigWindow : public ::testing::Test {
  protected:
    ConfigWindow() {
        platform::SetUserLocale("en_US");
        rig.data.RunSQL("insert into DISCOUNT (DESCRIPTION, DISCOUNT) values ('Students', 10)", false);
        rig.data.RunSQL("insert into DISCOUNT (DESCRIPTION, DISCOUNT) values ('Seniors', 20)", false);
        rig.data.RunSQL(
            "insert into CARDTYPE (DESCRIPTION, AMOUNT, PRICE) values ('Ten hours', 600, 25)", false);
        rig.data.RunSQL(
            "insert into PRICELIST (CATEGORY, ITEM, ABBREV, PRICE, VAT, CLIENT) "
            "values ('Drinks', 'Cola', 'C', 1.5, 2, False)",
            false);
        ParsePriceSetting("3\r\n60\r\n8\\50\r\n18\\70\r\n", rig.config.Price);
    }

    std::unique_ptr<Tfconfig> Open() {
        return std::make_unique<Tfconfig>(rig.data, rig.config, rig.messages,
                                          QStringList{"DejaVu Sans", "DejaVu Sans Mono"},
                                          [this] { ++restarts; });
    }
    QLineEdit* EditOf(Tfconfig& dialog, const char* name) {
        return static_cast<QLineEdit*>(dialog.Control(name));
    }

    int argc = 1;
    char name[16] = "console_config";
    char* argv[1] = {name};
    QApplication application{argc, argv};
    orlo::test::TempFolder folder;
    test::BillRig rig{folder.File("orlosrv.zdb")};
    int restarts = 0;
};

TEST_F(ConfigWindow, EveryPageWithBandsToColumn) {
    auto dialog = Open();
    const auto* bands = static_cast<QTableWidget*>(dialog->Control("sgprice3"));
    ASSERT_EQ(bands->rowCount(), 2);
    EXPECT_EQ(bands->item(0, 1)->text(), "18");
    EXPECT_EQ(bands->item(1, 1)->text(), "8");
    EXPECT_FALSE(bands->item(0, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(dialog->Control("sgprice2")->isEnabled());
    EXPECT_FALSE(dialog->Control("epriceperhour")->isEnabled());
    EXPECT_EQ(static_cast<QTableWidget*>(dialog->Control("dbgdiscount"))->rowCount(), 2);
    EXPECT_EQ(static_cast<QTableWidget*>(dialog->Control("dbgpricelist"))->item(0, 3)->text(), "$1.50");
    dialog->resize(760, 520);
    dialog->show();
    const char* pages[] = {"common", "price_policy", "discounts", "billing", "price_list"};
    for (int page = 0; page < 5; ++page) {
        dialog->pagecontrol()->setCurrentIndex(page);
        QApplication::processEvents();
        const QImage shot = dialog->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        if (const char* shots = std::getenv("ORLO_SCREENSHOT_DIR"))
            shot.save(QString(shots) + "/config_" + pages[page] + ".png");
    }
}

TEST_F(ConfigWindow, FirstFailingControlTakesTheFocusOnItsPage) {
    auto dialog = Open();
    const auto before = rig.Rows("CONFIG");
    static_cast<QCheckBox*>(dialog->Control("cbvat"))->setChecked(true);
    EditOf(*dialog, "evat2")->setText("100.01");
    EditOf(*dialog, "esize")->setText("x");
    dialog->accept();
    EXPECT_EQ(dialog->pagecontrol()->currentIndex(), kConfigBilling);
    EXPECT_EQ(dialog->focusWidget(), dialog->Control("evat2"));
    EditOf(*dialog, "emultiple")->setText("0");
    dialog->accept();
    EXPECT_EQ(dialog->pagecontrol()->currentIndex(), kConfigCommon);
    EXPECT_EQ(dialog->focusWidget(), dialog->Control("emultiple"));
    EXPECT_EQ(rig.messages.errors,
              (std::vector<std::string>{"Error in configuration", "Error in configuration"}));
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(rig.Rows("CONFIG"), before);
    EXPECT_EQ(restarts, 0);
}

TEST_F(ConfigWindow, OkWritesTheKeysAndRestarts) {
    auto dialog = Open();
    EditOf(*dialog, "ecompany")->setText("Net Corner");
    auto* bands = static_cast<QTableWidget*>(dialog->Control("sgprice3"));
    bands->item(1, 0)->setText("20");
    EXPECT_EQ(bands->item(0, 1)->text(), "20");
    dialog->accept();
    EXPECT_TRUE(rig.messages.errors.empty());
    EXPECT_EQ(rig.messages.information, std::vector<std::string>{"Configuration has been saved"});
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(rig.data.ReadConfigText("Company", ""), "Net Corner");
    EXPECT_EQ(rig.data.ReadConfigText("Price", ""), "3\r\n60\r\n8\\50.00\r\n20\\70.00\r\n");
}

TEST_F(ConfigWindow, DiscountDeletedBeforeCancelStaysDeleted) {
    auto dialog = Open();
    auto* discounts = static_cast<QTableWidget*>(dialog->Control("dbgdiscount"));
    const int students = discounts->findItems("Students", Qt::MatchExactly).front()->row();
    discounts->setCurrentCell(students, 0);
    static_cast<QPushButton*>(dialog->Control("dbgdiscount.delete"))->click();
    dialog->reject();
    EXPECT_EQ(discounts->rowCount(), 1);
    ASSERT_EQ(rig.Rows("DISCOUNT").size(), 1u);
    EXPECT_EQ(rig.Rows("DISCOUNT").front().substr(0, 8), "Seniors|");
    EXPECT_EQ(restarts, 0);
}

}  // namespace
}  // namespace orlo::console
