// The configuration dialog offscreen over a real database: each page's picture (into
// ORLO_SCREENSHOT_DIR when it is set), the bands' computed "To" column, the first failing
// control taking the focus on its own page, OK writing the keys and asking for the
// restart, and a discount deleted before Cancel staying deleted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include "common/display_texts.h"
#include "console/app/fconfig.h"
#include "console/app/fmenuitem.h"
#include "console/app/freceipt.h"
#include "console/data/query_rows.h"
#include "console/data/tariff.h"
#include "engine/components/framework/field.h"
#include "platform/os/code_page.h"
#include "platform/os/user_locale.h"
#include "platform/qt/ansi_text.h"
#include "tests/console/bill_rig.h"

namespace orlo::console {
namespace {

// Fills a fresh database with two discounts, a card type and a price list item, and sets a tariff
// of two bands, all before a test opens the dialog.
class ConfigWindow : public ::testing::Test {
  protected:
    ConfigWindow() {
        platform::SetUserLocale("en_US");
        rig.data.RunSQL("insert into DISCOUNT (DESCRIPTION, DISCOUNT) values ('Students', 10)",
                        false);
        rig.data.RunSQL("insert into DISCOUNT (DESCRIPTION, DISCOUNT) values ('Seniors', 20)",
                        false);
        rig.data.RunSQL(
            "insert into CARDTYPE (DESCRIPTION, AMOUNT, PRICE) values ('Ten hours', 600, 25)",
            false);
        rig.data.RunSQL(
            "insert into PRICELIST (CATEGORY, ITEM, ABBREV, PRICE, VAT, CLIENT) "
            "values ('Drinks', 'Cola', 'C', 1.5, 2, False)",
            false);
        // The price setting is text in lines: the 3 picks the policy whose bands are in sgprice3,
        // and each line from the third on is a start and a price, so 8 at 50 and 18 at 70 make the
        // two bands.
        ParsePriceSetting("3\r\n60\r\n8\\50\r\n18\\70\r\n", rig.config.Price);
    }

    // The restart callback only counts, so that a test can tell whether the dialog asked for one.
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
    // Each band ends where the next begins, and the last one wraps round to the first: 8 to 18,
    // then 18 to 8. The column is computed, so its cells cannot be edited.
    EXPECT_EQ(bands->item(0, 1)->text(), "18");
    EXPECT_EQ(bands->item(1, 1)->text(), "8");
    EXPECT_FALSE(bands->item(0, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(dialog->Control("sgprice2")->isEnabled());
    EXPECT_FALSE(dialog->Control("epriceperhour")->isEnabled());
    EXPECT_EQ(static_cast<QTableWidget*>(dialog->Control("dbgdiscount"))->rowCount(), 2);
    EXPECT_EQ(static_cast<QTableWidget*>(dialog->Control("dbgpricelist"))->item(0, 3)->text(),
              "$1.50");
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

// Controls are checked in a fixed order and the first failure ends the attempt. evat2 at 100.01,
// just over 100, comes before esize; once emultiple is 0 as well it comes before both, and the
// dialog turns back to its page.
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
    // One message for each refused OK, not for each wrong field: the second attempt had three.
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
    // Prices are written back with two decimals, so the 50 read from the setting returns as 50.00;
    // the first two lines are unchanged.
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
    // The eight characters take in the bar between columns, so the whole description is compared
    // and the rest of the row is left out.
    EXPECT_EQ(rig.Rows("DISCOUNT").front().substr(0, 8), "Seniors|");
    EXPECT_EQ(restarts, 0);
}

void Key(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// Types the text into the cell's editor and confirms it with Enter.
void Type(QTableWidget* table, int row, int column, const QString& text) {
    table->setCurrentCell(row, column);
    table->editItem(table->item(row, column));
    QLineEdit* editor = nullptr;
    // A closed editor stays a child of the viewport until it is deleted, so only the visible one
    // counts. That also means the dialog must be shown with the table's page in front before
    // Type() is used.
    for (QLineEdit* each : table->viewport()->findChildren<QLineEdit*>())
        if (each->isVisible()) editor = each;
    ASSERT_NE(editor, nullptr) << "no editor at " << row << "," << column;
    editor->setText(text);
    Key(editor, Qt::Key_Return);  // the delegate commits and closes the editor queued
    QApplication::processEvents();
    // processEvents() leaves deferred deletions waiting when no event loop runs, so the closed
    // editor is deleted here, before the next Type() searches the viewport.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One field of the table's row of that description; none when the row is missing.
std::optional<double> Stored(Tdata& data, const std::string& table, const std::string& description,
                             const char* field) {
    // The table name is joined into the statement, as a parameter cannot stand for it; the
    // description is bound. Whole numbers are read as doubles too. An empty result compares
    // unequal to any number, so a missing row fails a value check.
    const auto values = ReadRows<double>(
        data.sql2(), "select * from " + table + " where DESCRIPTION=:D",
        {{"D", SqlText(description)}},
        [field](engine::TZEMQuery& query) { return query.FieldByName(field).GetAsFloat(); });
    return values.empty() ? std::nullopt : std::optional(values.front());
}

// Under a decimal comma the amounts are typed and shown in the locale's form and stored
// as numbers; each row reaches its table once complete, and stays after Cancel.
TEST_F(ConfigWindow, LiveGridsWriteEachCompleteRowAtOnceUnderADecimalComma) {
    platform::SetUserLocale("de_DE");
    // The default QLocale belongs to the whole process, so the old one is kept and put back at the
    // end for the tests that follow. The new one is set before the dialog is built, since a widget
    // takes its locale at creation.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto dialog = Open();
    dialog->show();
    dialog->pagecontrol()->setCurrentIndex(kConfigDiscounts);
    auto* discounts = static_cast<QTableWidget*>(dialog->Control("dbgdiscount"));
    auto* cards = static_cast<QTableWidget*>(dialog->Control("dbgcardtype"));
    EXPECT_EQ(cards->item(0, 2)->text(),
              platform::FromAnsi(common::MoneyText(common::Money::FromUnits(25))));
    const int students = discounts->findItems("Students", Qt::MatchExactly).front()->row();
    Type(discounts, students, 1, "7,5");
    // A comma read as a thousands mark would have stored 75. 7.5 and 3.25 are exact in binary, so
    // they can be compared with equality.
    EXPECT_EQ(Stored(rig.data, "DISCOUNT", "Students", "DISCOUNT"), 7.5);
    EXPECT_EQ(discounts->item(students, 1)->text(),
              platform::FromAnsi(common::PercentText(common::Money::FromDouble(7.5))));

    // Add makes a new row in the grid alone; the table gets it once description, amount and price
    // are all there. The price comes last here, first refused as "abc", then taken as "3,25".
    static_cast<QPushButton*>(dialog->Control("dbgcardtype.add"))->click();
    ASSERT_EQ(cards->rowCount(), 2);
    Type(cards, 1, 0, "Day");
    Type(cards, 1, 1, "60");
    EXPECT_EQ(rig.Rows("CARDTYPE").size(), 1u) << "a row without its price is not written";
    Type(cards, 1, 2, "abc");
    EXPECT_EQ(rig.messages.errors, std::vector<std::string>{"'abc' is not a valid value"});
    Type(cards, 1, 2, "3,25");
    EXPECT_EQ(Stored(rig.data, "CARDTYPE", "Day", "PRICE"), 3.25);
    EXPECT_EQ(Stored(rig.data, "CARDTYPE", "Day", "AMOUNT"), 60);
    EXPECT_EQ(cards->item(1, 2)->text(),
              platform::FromAnsi(common::MoneyText(common::Money::FromDouble(3.25))));
    Type(cards, 1, 0, "Evening");
    // Renaming has to change the stored row and not add a second: "Day" is gone and "Evening" has
    // its price.
    EXPECT_EQ(Stored(rig.data, "CARDTYPE", "Day", "PRICE"), std::nullopt);
    EXPECT_EQ(Stored(rig.data, "CARDTYPE", "Evening", "PRICE"), 3.25);
    Type(cards, 1, 0, "Ten hours");  // refused by the table's key: an error, the row as it was
    EXPECT_EQ(rig.messages.errors.size(), 2u);
    EXPECT_EQ(cards->item(1, 0)->text(), "Evening");
    dialog->reject();
    EXPECT_EQ(rig.Rows("CARDTYPE").size(), 2u);
    EXPECT_EQ(restarts, 0);
    QLocale::setDefault(saved);
}

TEST_F(ConfigWindow, TariffGridEnterMovesOnAndAddsARow) {
    auto dialog = Open();
    dialog->show();
    dialog->pagecontrol()->setCurrentIndex(kConfigPricePolicy);
    auto* bands = static_cast<QTableWidget*>(dialog->Control("sgprice3"));
    bands->setFocus();
    bands->setCurrentCell(0, 0);
    // Each step is a key, then the cell and row count expected after it. Column 1 is computed and
    // is passed over, so moves go between 0 and 2. Enter in the price goes to the next row's
    // start, and in the last row it makes a new one: the count goes from 2 to 3.
    const struct {
        int key;
        int row, column, rows;
    } steps[] = {{Qt::Key_Return, 0, 2, 2}, {Qt::Key_Return, 1, 0, 2}, {Qt::Key_Right, 1, 2, 2},
                 {Qt::Key_Left, 1, 0, 2},   {Qt::Key_Return, 1, 2, 2}, {Qt::Key_Return, 2, 0, 3}};
    for (const auto& step : steps) {
        Key(bands, step.key);
        EXPECT_EQ(bands->currentRow(), step.row) << step.key;
        EXPECT_EQ(bands->currentColumn(), step.column) << step.key;
        EXPECT_EQ(bands->rowCount(), step.rows) << step.key;
    }
    Type(bands, 2, 0, "20");  // Enter in the editor moves on to the price
    EXPECT_EQ(bands->currentColumn(), 2);
    // The new band starting at 20 follows the one starting at 18: that one now ends at 20, and the
    // new one wraps to 8.
    EXPECT_EQ(bands->item(1, 1)->text(), "20");
    EXPECT_EQ(bands->item(2, 1)->text(), "8");
}

TEST_F(ConfigWindow, PriceListEditOpensTheEditorAndDeleteAsks) {
    auto dialog = Open();
    auto* list = static_cast<QTableWidget*>(dialog->Control("dbgpricelist"));
    list->setCurrentCell(0, 0);
    std::string item, price;
    // Queued before the click, because click() returns only when the editor has closed. The values
    // are copied out while the editor exists, and it is rejected so that the item stays as it was
    // for the delete below.
    QTimer::singleShot(0, [&] {
        auto* editor = dynamic_cast<Tfmenuitem*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        item = editor->logic().item;
        price = editor->logic().price;
        editor->reject();
    });
    static_cast<QPushButton*>(dialog->Control("dbgpricelist.edit"))->click();
    EXPECT_EQ(item, "Cola");
    EXPECT_EQ(price, "1.50");
    // Answers are used in order, one to a question: No, then Yes. The second question about Cola
    // shows that No left it in place and still current.
    rig.messages.answers = {false, true};
    for (int answer = 0; answer < 2; ++answer)
        static_cast<QPushButton*>(dialog->Control("dbgpricelist.delete"))->click();
    EXPECT_EQ(rig.messages.questions,
              std::vector<std::string>(2, "Do you want to delete item\r\nCola ?"));
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_TRUE(rig.Rows("PRICELIST").empty());
}

TEST_F(ConfigWindow, PreviewShowsTheUnsavedValues) {
    auto dialog = Open();
    // The function returns the same value at each call, so the receipt shown by the button and the
    // one PreviewText() makes later can be equal.
    dialog->SetPreview({"anna", [] { return 46000.5; }, "1.0", nullptr, {}});
    static_cast<QPlainTextEdit*>(dialog->Control("mbheader"))->setPlainText("Cafe Nova");
    static_cast<QCheckBox*>(dialog->Control("cbdualcurrency"))->setChecked(true);
    EditOf(*dialog, "edccurrency")->setText("XYZ");
    EditOf(*dialog, "edcrate")->setText("2");
    const auto config = rig.Rows("CONFIG");
    std::string shown;
    QTimer::singleShot(0, [&] {
        auto* window = dynamic_cast<Tfreceipt*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        shown = window->Receipt();
        if (const char* shots = std::getenv("ORLO_SCREENSHOT_DIR"))
            window->grab().save(QString(shots) + "/config_preview.png");
        window->accept();
    });
    static_cast<QPushButton*>(dialog->Control("bbpreview"))->click();
    std::string expected = dialog->PreviewText();
    std::erase(expected, '\r');  // the window shows lines, not line ends
    EXPECT_EQ(shown, expected);
    // Equality alone would also hold for two texts that both lacked the changed values, so these
    // are looked for one by one.
    EXPECT_NE(shown.find("Cafe Nova"), std::string::npos) << shown;
    EXPECT_NE(shown.find("XYZ"), std::string::npos) << shown;
    EXPECT_NE(shown.find("anna"), std::string::npos) << shown;
    EXPECT_EQ(rig.Rows("CONFIG"), config) << "nothing is saved";
}

// The receipt memos: a stored CR LF header shows as two lines and is stored back
// unchanged; a footer typed on two lines (LF) is stored with CR LF, and both print as two
// centred lines.
TEST_F(ConfigWindow, ReceiptMemosStoreTheirLinesWithCrLf) {
    // Set before the dialog opens: stored texts are bytes in this code page while the memo holds
    // Unicode, and the test checks the way in and the way back.
    platform::SetSystemCodePage("windows-1252");
    const std::string header = "Kav\xE1rna U L\xEDpy\r\nN\xE1m. 1";  // "Kavárna U Lípy", "Nám. 1"
    rig.config.ReceiptHeader = header;
    auto dialog = Open();
    auto* mbheader = static_cast<QPlainTextEdit*>(dialog->Control("mbheader"));
    EXPECT_EQ(mbheader->document()->blockCount(), 2);
    EXPECT_EQ(mbheader->toPlainText(), QString::fromUtf8("Kav\u00E1rna U L\u00EDpy\nN\u00E1m. 1"));
    static_cast<QPlainTextEdit*>(dialog->Control("mbfooter"))
        ->setPlainText(QString::fromUtf8("Caf\u00E9 Nova\nMain Street 1"));
    const std::string preview = dialog->PreviewText();
    // The blanks are half of what a 40-character line leaves, rounded down: the first header line
    // has 14 characters and gets (40 - 14) / 2 = 13, the second has 6 and gets 17, and the 9 of
    // the first footer line give 15. Each accented letter counts as one, as it is one byte here.
    const auto centred = [](int blanks, const std::string& line) {
        return std::string(blanks, ' ') + line + "\r\n";
    };
    EXPECT_EQ(preview.find(centred(13, "Kav\xE1rna U L\xEDpy") + centred(17, "N\xE1m. 1")), 0u)
        << preview;
    // The leading line end ties the blanks to the start of a line, so extra blanks in front would
    // fail the search.
    EXPECT_NE(preview.find("\r\n" + centred(15, "Caf\xE9 Nova") + centred(13, "Main Street 1")),
              std::string::npos)
        << preview;
    dialog->accept();
    EXPECT_TRUE(rig.messages.errors.empty());
    EXPECT_EQ(rig.data.ReadConfigText("ReceiptHeader", ""), header);
    EXPECT_EQ(rig.data.ReadConfigText("ReceiptFooter", ""), "Caf\xE9 Nova\r\nMain Street 1");
}

}  // namespace
}  // namespace orlo::console
