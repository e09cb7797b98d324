// Receipts in en_US: golden texts with and without VAT, the VAT of a class to the
// nearest 0.10, names and amounts longer than their columns, the second currency, the
// padding helpers, the preview's sample items and a paid bill read back from its tables.
#include "console/bills/receipt.h"

#include <gtest/gtest.h>

#include "bill_rig.h"
#include "common/display_texts.h"
#include "platform/os/user_locale.h"
#include "platform/qt/date_time_text.h"
#include "platform/qt/locale_format.h"

namespace orlo::console {
namespace {

using common::Money;
using Lines = std::vector<std::string>;

// Cuts at CR LF alone, so a lone CR or LF stays inside its line and shows up in the comparison. An
// empty line between two breaks is kept as an empty string.
Lines SplitLines(const std::string& text) {
    Lines lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    // After the last break `start` stands just past it. Text without a closing CR LF would leave
    // it short of the end, and that tail would be missing from `lines`.
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
}

class ReceiptTest : public ::testing::Test {
  protected:
    // The locale is set before anything is formatted, as the expected texts hold "$", the comma
    // between thousands and the point before decimals. VAT and the second currency are left as
    // ReceiptValues has them; a test that needs them switches them on.
    ReceiptTest() {
        platform::SetUserLocale("en_US");
        platform::SelectSystemDefaultLocale("en_US");
        common::ConsoleSettings& texts = values.texts;
        texts.ReceiptHeader = "Cafe Orlo\r\nMain Street 1";
        texts.ReceiptVAT = "VAT";
        texts.ReceiptQuantity = "Qty";
        texts.ReceiptPriceUnit = "Price";
        texts.ReceiptPriceTotal = "Total";
        texts.ReceiptAmountDue = "Amount due";
        texts.ReceiptVATBase = "Base";
        texts.ReceiptVATRate = "VAT";
        texts.ReceiptPaid = "Paid";
        texts.ReceiptCash = "Cash";
        texts.ReceiptFooter = "Thank you";
        values.user = "operator";
        values.time = 46000.5;
        // An item's VAT class picks the rate: class 1 is this 7%, class 2 the 19% below, and class
        // 0 is printed as 0%.
        values.vat1 = Money::FromUnits(7);
        values.vat2 = Money::FromUnits(19);
        values.short_version = "1.0";
    }
    // The default locale belongs to the process, so it is set again here for tests that run later
    // in the same program.
    ~ReceiptTest() override { platform::SelectSystemDefaultLocale(""); }

    // The receipt's lines; the date and time lines checked and replaced by markers.
    Lines Receipt(const std::vector<ReceiptItem>& items, const std::vector<ReceiptPayment>& paid) {
        // The bill number 1 is what gives "#0000000001" below, padded with zeros to ten digits.
        // Two header lines and a blank one put the number at index 3 and the user at index 4.
        Lines lines = SplitLines(ReceiptText(1, values, items, paid));
        EXPECT_GE(lines.size(), 5u);
        // EXPECT_GE records a failure but goes on, so this return keeps the indexes 3 and 4 within
        // the vector.
        if (lines.size() < 5) return lines;
        const std::string date = platform::ShortDateText(values.time);
        const std::string time = platform::LongTimeText(values.time);
        // Left part 24 and right part 16 make the receipt's 40 columns. The date comes from the
        // same platform function as the expectation, so its format is not fixed here.
        EXPECT_EQ(lines[3], PadRight("#0000000001", 24) + PadLeft(date, 16));
        EXPECT_EQ(lines[4], PadRight("operator", 24) + PadLeft(time, 16));
        lines[3] = lines[4] = "<date and time>";
        return lines;
    }

    ReceiptValues values;
};

// Prices include the VAT: 2 * 59.50 = 119.00 in class 2 splits into 19.00 VAT and 100.00 base, and
// 3.00 in class 0 is base alone. The 7% row is printed with zeros although no item uses it. The
// amount due is 119.00 + 3.00 = 122.00.
TEST_F(ReceiptTest, WithVat) {
    values.vat = true;
    const Lines expected = {
        "               Cafe Orlo",
        "             Main Street 1",
        "",
        "<date and time>",
        "<date and time>",
        "",
        "VAT  Qty              Price        Total",
        "----------------------------------------",
        "Espresso",
        "19%  2               $59.50      $119.00",
        "Newspaper",
        "0%   1                $3.00        $3.00",
        "",
        "Amount due                       $122.00",
        "----------------------------------------",
        "                        VAT         Base",
        "VAT 19%              $19.00      $100.00",
        "VAT 7%                $0.00        $0.00",
        "VAT 0%                             $3.00",
        "----------------------------------------",
        "Paid",
        "Cash                             $122.00",
        "",
        "               Thank you",
        "",
        "      Computed by Orlo Server 1.0",
        "            orlo.example.org",
        "",
    };
    EXPECT_EQ(Receipt({{"Espresso", 2, Money::FromDouble(59.5), 2},
                       {"Newspaper", 1, Money::FromUnits(3), 0}},
                      {{"Cash", Money::FromUnits(122)}}),
              expected);
}

TEST_F(ReceiptTest, VatOfAClassToTheNearestTenth) {
    values.vat = true;
    const struct {
        Money sum;
        const char* line;
    } cases[] = {
        {Money::FromUnits(119), "VAT 19%              $19.00      $100.00"},
        {Money::FromUnits(10), "VAT 19%               $1.60        $8.40"},     // 1.596
        {Money::FromDouble(0.35), "VAT 19%               $0.10        $0.25"},  // 0.0559
    };
    for (const auto& c : cases) {
        // A count of 1 makes the unit price the whole sum of the class.
        const Lines lines = Receipt({{"Item", 1, c.sum, 2}}, {});
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.line;
    }
}

// Without VAT the rate column and the VAT table are gone, though the items still carry classes 1
// and 2. The second currency adds a line below each item's amounts and below the amount due.
TEST_F(ReceiptTest, WithoutVatLongTextsAndSecondCurrency) {
    values.dual_currency = true;
    values.dc_currency = "EUR";
    values.dc_rate = Money::FromUnits(25);
    values.dc_rounding = 2;
    // Longer than the 40 columns: the name has a line to itself and is expected whole, neither cut
    // nor wrapped.
    const std::string long_name(50, 'N');
    const Lines lines = Receipt(
        {{long_name, 2, Money::FromUnits(1234567890), 1}, {"Tea", 3, Money::FromUnits(1), 2}},
        {{"Cash", Money::FromUnits(1)}});
    // Stops here if the receipt is short, as the code below reads indexes up to 18.
    ASSERT_GE(lines.size(), 20u);
    const std::string tenth = common::SecondCurrencyText("EUR", Money::FromDouble(0.1));
    // The line total is three times the unit price as shown, 3 * 0.1 = 0.3. Both texts come from
    // SecondCurrencyText, so this test fixes their place and value but not their format.
    const std::string three_tenths = common::SecondCurrencyText("EUR", Money::FromDouble(0.3));
    const Lines expected_items = {
        "Qty                   Price        Total",
        "----------------------------------------",
        long_name,
        "2             $1,234,567,890.00$2,469,135,780.00",
        lines[10],  // the long item in the second currency, checked below
        "Tea",
        "3                     $1.00        $3.00",
        std::string(14, ' ') + PadLeft(tenth, 13) + PadLeft(three_tenths, 13),
        "",
        "Amount due                 $2,469,135,783.00",
        lines[16],
        "----------------------------------------",
        "Paid",
    };
    // Thirteen lines from index 6, where the column labels stand. Amounts wider than their 13
    // columns are kept whole and push the line past 40, even with no blank between them.
    EXPECT_EQ(Lines(lines.begin() + 6, lines.begin() + 6 + expected_items.size()), expected_items);
    EXPECT_EQ(lines[10].substr(0, 14), std::string(14, ' '));
    // The amount due has one column of 13 at the right, which leaves 40 - 13 = 27 blanks; an item
    // line has two such columns and so 14 blanks.
    EXPECT_EQ(lines[16].substr(0, 27), std::string(27, ' '));
}

// Padding never cuts a text that is too long, but a width of 0 or less gives an empty one.
// Centring puts half of the free columns in front, rounded down: 9 characters leave 31, thus 15
// blanks, and 41 characters get none. An accented letter is one byte here and counts as one
// column.
TEST_F(ReceiptTest, PaddingAndCentring) {
    const struct {
        std::string got, expected;
    } cases[] = {
        {PadRight("ab", 4), "ab  "},
        {PadRight("abcde", 4), "abcde"},
        {PadRight("ab", 0), ""},
        {PadLeft("ab", 4), "  ab"},
        {PadLeft("abcde", 4), "abcde"},
        {PadLeft("ab", -1), ""},
        {CenterLines("ab"), std::string(19, ' ') + "ab\r\n"},
        {CenterLines("a\r\n" + std::string(41, 'x')),
         std::string(19, ' ') + "a\r\n" + std::string(41, 'x') + "\r\n"},
        {CenterLines(""), std::string(20, ' ') + "\r\n"},
        // A line typed with LF alone, or ended by a lone CR, is a line of its own too.
        {CenterLines("Caf\xE9 Nova\nMain Street 1"),
         std::string(15, ' ') + "Caf\xE9 Nova\r\n" + std::string(13, ' ') + "Main Street 1\r\n"},
        {CenterLines("a\rb\r\n\nc"), std::string(19, ' ') + "a\r\n" + std::string(19, ' ') +
                                         "b\r\n" + std::string(20, ' ') + "\r\n" +
                                         std::string(19, ' ') + "c\r\n"},
        {StoredReceiptLines("Kav\xE1rna\nU L\xEDpy\r\n\rend\n"),
         "Kav\xE1rna\r\nU L\xEDpy\r\n\r\nend\r\n"},
        {TypedReceiptLines("Kav\xE1rna\r\nU L\xEDpy\r\n"), "Kav\xE1rna\nU L\xEDpy\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST_F(ReceiptTest, PreviewShowsSampleItemsAndOnePayment) {
    ConsoleConfig fields = DefaultConsoleConfig();
    // Copies the ConsoleSettings part alone, so the other fields keep their defaults. It stands
    // before the assignments below, which it could otherwise overwrite.
    static_cast<common::ConsoleSettings&>(fields) = values.texts;
    fields.ComputerItem = "Internet";
    fields.PrintItemMono = "Print";
    fields.PrintedPages = true;
    fields.PricePerPageM = Money::FromDouble(0.2);
    const Lines lines = SplitLines(PreviewReceiptText(fields, 123, "operator", 46000.5, "1.0"));
    // Compares whole lines, so the columns must match exactly, but a line may stand anywhere on
    // the receipt.
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("Espresso"));
    EXPECT_TRUE(has("Internet"));
    EXPECT_TRUE(has("Print"));
    EXPECT_TRUE(has("10                    $1.00       $10.00"));
    EXPECT_TRUE(has("Cash                             $100.00"));
    EXPECT_EQ(lines[3].substr(0, 11), "#0000000123");
}

// A bill paid through the bill desk and read from its tables must give the same text, byte for
// byte, as the same values passed in directly. Settings and rates are therefore copied from the
// fixture.
TEST_F(ReceiptTest, APaidBillReadBack) {
    orlo::test::TempFolder folder;
    test::BillRig rig(folder.File("orlosrv.zdb"));
    static_cast<common::ConsoleSettings&>(rig.config) = values.texts;
    rig.config.VAT = true;
    rig.config.VAT1 = values.vat1;
    rig.config.VAT2 = values.vat2;
    // The bill is paid at the fixture's time; otherwise the date and time lines would differ, as
    // this test compares them unmasked.
    rig.clock.wall = values.time;
    OpenBill& bill = rig.CounterBill("Bar");
    // Here the VAT class comes before the price and the count last, whereas a ReceiptItem has the
    // count second and the class last.
    rig.bills.ChangeItemCount(bill, "Espresso", kGoodsItem, 2, Money::FromDouble(59.5), 2);
    rig.bills.ChangeItemCount(bill, "Newspaper", kGoodsItem, 0, Money::FromUnits(3), 1);
    rig.bills.PayAndClose(bill, false);
    values.vat = true;
    EXPECT_EQ(ReceiptText(rig.data, rig.config, 1, "1.0", 0),
              ReceiptText(1, values,
                          {{"Espresso", 2, Money::FromDouble(59.5), 2},
                           {"Newspaper", 1, Money::FromUnits(3), 0}},
                          {{"Cash", Money::FromUnits(122)}}));
}

}  // namespace
}  // namespace orlo::console
