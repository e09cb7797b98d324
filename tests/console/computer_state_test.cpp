#include "console/sessions/computer_state.h"

#include <gtest/gtest.h>

#include "platform/os/user_locale.h"

namespace orlo::console {
namespace {

using common::Money;

Money Ticks(std::int64_t ticks) {
    return Money::FromTicks(ticks);
}

class SavedState : public ::testing::Test {
  protected:
    void TearDown() override { platform::SetUserLocale(platform::UserLocaleFromEnvironment()); }

    static tcomputer Sample() {
        tcomputer computer;
        computer.name = "PC7";
        computer.login = 46001.4375;  // 10:30
        computer.logout = 46001.5;
        computer.limit_kind = kMoneyLimit;
        computer.limit_value = Ticks(125000);  // 12.5
        computer.LastT = 46001.49;
        computer.LastP = Ticks(123456);  // 12.3456
        computer.discount = {"Students", Ticks(75000)};
        computer.mac_address = "00-1A-2B-3C-4D-5E";
        computer.pages_mono = 3;
        computer.pages_color = 2;
        computer.correction_mono = -1;
        computer.correction_color = 0;
        computer.customer_name = "Jan Novák";
        computer.bill_number = -12;
        computer.cards = {tcard{.CID = 17, .balance = 30}, tcard{.CID = 4, .balance = 5}};
        return computer;
    }
};

// The stored form: 16 lines in a fixed order, "." under an English locale.
TEST_F(SavedState, WritesTheSixteenLinesInOrder) {
    platform::SetUserLocale("en_US");
    EXPECT_EQ(ComputerStateText(Sample()),
              "Login=46001.4375\r\nLogout=46001.5\r\nLimitT=2\r\nLimitV=12.5\r\n"
              "LastT=46001.49\r\nLastP=12.3456\r\nDiscountD=Students\r\nDiscountR=7.5\r\n"
              "MACAddress=00-1A-2B-3C-4D-5E\r\nPrnPagesMono=3\r\nPrnPagesColor=2\r\n"
              "CorrectionMono=-1\r\nCorrectionColor=0\r\nCustomerName=Jan Novák\r\n"
              "BillNo=-12\r\nCards=17\\4\\\r\n");
}

// Saved under a "," locale, restored under a "." one and the other way: the
// values are the same (they read as 0 before, and the session was lost).
TEST_F(SavedState, RoundTripsAcrossDecimalSeparators) {
    const struct {
        const char* save_locale;
        const char* load_locale;
        const char* separator;  // the saving locale's
    } kCases[] = {{"cs_CZ", "en_US", ","},
                  {"en_US", "cs_CZ", "."},
                  {"cs_CZ", "cs_CZ", ","},
                  {"de_DE", "en_US", ","}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.save_locale) + " -> " + c.load_locale);
        const tcomputer saved = Sample();
        platform::SetUserLocale(c.save_locale);
        const std::string text = ComputerStateText(saved);
        EXPECT_NE(text.find(std::string("LimitV=12") + c.separator + "5\r\n"), std::string::npos)
            << text;
        platform::SetUserLocale(c.load_locale);
        const SavedComputerState state = ParseComputerState(text);
        EXPECT_DOUBLE_EQ(state.login, saved.login);
        EXPECT_DOUBLE_EQ(state.logout, saved.logout);
        EXPECT_DOUBLE_EQ(state.LastT, saved.LastT);
        EXPECT_EQ(state.limit_kind, saved.limit_kind);
        EXPECT_EQ(state.limit_value, saved.limit_value);
        EXPECT_EQ(state.LastP, saved.LastP);
        EXPECT_EQ(state.discount.description, saved.discount.description);
        EXPECT_EQ(state.discount.rate, saved.discount.rate);
        EXPECT_EQ(state.mac_address, saved.mac_address);
        EXPECT_EQ(state.pages_mono, 3);
        EXPECT_EQ(state.pages_color, 2);
        EXPECT_EQ(state.correction_mono, -1);
        EXPECT_EQ(state.customer_name, saved.customer_name);
        EXPECT_EQ(state.bill_number, -12);
        EXPECT_EQ(state.card_ids, (std::vector<std::int32_t>{17, 4}));
    }
}

// A login time keeps 15 significant digits: well within a millisecond.
TEST_F(SavedState, KeepsTimesToTheMillisecond) {
    platform::SetUserLocale("en_US");
    tcomputer computer;
    for (double login : {46001.123456789012, 36526.000011574, 50000.999988426}) {
        computer.login = login;
        const double restored = ParseComputerState(ComputerStateText(computer)).login;
        EXPECT_NEAR(restored, login, 0.001 / common::kSecondsPerDay) << login;
    }
}

// Texts written by hand or damaged: each key reads on its own, an unreadable
// value is 0 or empty, other keys and lines without "=" are ignored.
TEST(ComputerStateParse, ReadsWhatItCanAndZeroesTheRest) {
    const struct {
        const char* what;
        const char* text;
        double login;
        std::int64_t limit_ticks;
        int kind;
        int bill;
        std::vector<std::int32_t> cards;
        const char* customer;
    } kCases[] = {
        {"empty text", "", 0, 0, 0, 0, {}, ""},
        {"comma and point alike",
         "Login=46000,25\r\nLimitV=1.5\r\n",
         46000.25,
         15000,
         0,
         0,
         {},
         ""},
        {"blanks around keys and numbers, LF only",
         " LimitT =  3 \nBillNo= -4\n",
         0,
         0,
         3,
         -4,
         {},
         ""},
        {"unreadable numbers",
         "Login=noon\r\nLimitV=1.2.3\r\nLimitT=x\r\nBillNo=9999999999\r\n",
         0,
         0,
         0,
         0,
         {},
         ""},
        {"a kind beyond a byte", "LimitT=256\r\n", 0, 0, 0, 0, {}, ""},
        {"card ids: zero, negative, text and gaps skipped",
         "Cards=5\\0\\x\\-3\\\\7\\12",
         0,
         0,
         0,
         0,
         {5, 7, 12},
         ""},
        {"value keeps its blanks and a second =",
         "CustomerName= A = B \r\n",
         0,
         0,
         0,
         0,
         {},
         " A = B "},
        {"unknown key and a line without =",
         "Colour=red\r\nrubbish\r\nLogin=1E-5\r\n",
         0.00001,
         0,
         0,
         0,
         {},
         ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const SavedComputerState state = ParseComputerState(c.text);
        EXPECT_DOUBLE_EQ(state.login, c.login);
        EXPECT_EQ(state.limit_value.ticks(), c.limit_ticks);
        EXPECT_EQ(state.limit_kind, c.kind);
        EXPECT_EQ(state.bill_number, c.bill);
        EXPECT_EQ(state.card_ids, c.cards);
        EXPECT_EQ(state.customer_name, c.customer);
    }
}

TEST(ComputerStateTexts, GeneralFloatForms) {
    EXPECT_EQ(GeneralFloatText(0, "."), "0");
    EXPECT_EQ(GeneralFloatText(46000.5, ","), "46000,5");
    EXPECT_EQ(GeneralFloatText(0.000015, "."), "1.5E-5");
    EXPECT_EQ(GeneralFloatText(1e20, "."), "1E20");
    EXPECT_EQ(GeneralFloatText(1.0 / 3, "."), "0.333333333333333");
}

}  // namespace
}  // namespace orlo::console
