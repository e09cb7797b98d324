// The review's report queries run by the engine over a small hand-made month: sessions
// and bills inside and outside the span, at its very start, for two operators, an open
// bill, a paid bill without items; each report's cells as the review shows them.
#include "console/reports/report_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "common/display_texts.h"
#include "console/data/data_module.h"
#include "console/data/sql_value.h"
#include "console/reports/report_run.h"
#include "engine/components/engine_startup.h"
#include "engine/components/query.h"
#include "engine/sql/sql_registration.h"
#include "platform/os/user_locale.h"
#include "platform/qt/date_time_text.h"
#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

// Dates are day counts with the time of day as the fraction, so kDay0 + 0.6 is 14:24 on the first
// day. The fixture's rows and the expected texts are all placed relative to this number.
constexpr double kDay0 = 46000;  // the span's first day
// The end is exclusive: the span covers two whole days, and a row stamped exactly kSpanEnd must
// not show up in a report.
constexpr double kSpanEnd = kDay0 + 2;

// Builds a fresh database for each test, with rows chosen so that a wrong bound, user filter or
// join changes an expected cell. The tests share nothing but the user locale, which the destructor
// puts back.
class ReportQueriesTest : public ::testing::Test {
  protected:
    ReportQueriesTest() {
        // The expected cells hold texts such as "$90.00" and "12/12/25"-style dates, which depend
        // on the locale, so it is fixed before anything is formatted.
        platform::SetUserLocale("en_US");
        engine::EngineStartup();
        engine::RegisterSqlExpressionParser();
        data = std::make_unique<Tdata>(folder.File("orlosrv.zdb"), folder.File("orlobak.zdb"),
                                       "secret");
        data->CreateIfMissing();
        struct Session {
            int tid;
            const char* user;
            const char* customer;
            double logout;
            int seconds;
            double price;
        };
        // Sessions 1 to 3 lie in the span, 4 and 5 just outside it. In the span anna has 30 +
        // 10.50 and bob 60, which is where the totals of 90.00 for the first day and 100.50
        // overall come from.
        const Session sessions[] = {
            {1, "anna", "Zed", kDay0, 1800, 30},  // at the span's first moment
            {2, "bob", "Amy", kDay0 + 0.6, 3600, 60}, {3, "anna", "Amy", kDay0 + 1.25, 600, 10.5},
            {4, "anna", "Bo", kSpanEnd, 60, 1},  // at the exclusive end
            {5, "bob", "Bo", kDay0 - 0.001, 60, 1},
        };
        for (const Session& s : sessions) {
            // LOGIN is set about 14 minutes before LOGOUT whatever DURATION says. Session 1
            // therefore starts before the span and still has to be counted, which shows that the
            // reports select by LOGOUT and take the time used from DURATION.
            data->RunSQL(
                "insert into TRANSACTION (TID, USERNAME, COMPUTER, LOGIN, LOGOUT, DURATION, PRICE, "
                "CUSTOMERNAME) values (:TID, :USERNAME, 'PC1', :LOGIN, :LOGOUT, :DURATION, :PRICE, "
                ":CUSTOMERNAME)",
                false,
                {{"TID", SqlInt(s.tid)},
                 {"USERNAME", SqlText(s.user)},
                 {"LOGIN", SqlDateTime(s.logout - 0.01)},
                 {"LOGOUT", SqlDateTime(s.logout)},
                 {"DURATION", SqlInt(s.seconds)},
                 {"PRICE", SqlFloat(s.price)},
                 {"CUSTOMERNAME", SqlText(s.customer)}});
        }
        struct Bill {
            int number;
            const char* user;
            double paid;
        };
        // Bill 3 is paid but gets no items below, -4 is open, as its negative number says, and 5
        // is paid at the exclusive end. Only bills 1 and 2 can add money to a report of the span.
        const Bill bills[] = {{1, "anna", kDay0 + 0.5},
                              {2, "bob", kDay0 + 0.7},
                              {3, "anna", kDay0 + 1.1},
                              {-4, "anna", kDay0 + 0.2},
                              {5, "bob", kSpanEnd}};
        for (const Bill& b : bills) {
            data->RunSQL(
                "insert into BILL (BILLNO, BILLNAME, USERNAME, PTIME) values (:BILLNO, :BILLNAME, "
                ":USERNAME, :PTIME)",
                false,
                {{"BILLNO", SqlInt(b.number)},
                 {"BILLNAME", SqlText("B" + std::to_string(b.number))},
                 {"USERNAME", SqlText(b.user)},
                 {"PTIME", SqlDateTime(b.paid)}});
        }
        struct Item {
            int bill;
            const char* item;
            int type;
            int number;
            double price;
        };
        // An item's total is NUMBER times PRICE: bill 1 comes to 30 + 2 * 1.50 = 33.00 and bill 2
        // to 1.50 + 60 = 61.50. The nine Colas of open bill -4 would add 13.50 to the sales if
        // that bill slipped in.
        const Item items[] = {{1, "Time", 1, 1, 30},   {1, "Cola", 2, 2, 1.5},
                              {2, "Cola", 2, 1, 1.5},  {2, "Time", 1, 1, 60},
                              {-4, "Cola", 2, 9, 1.5}, {5, "Cola", 2, 1, 1.5}};
        for (const Item& i : items) {
            data->RunSQL(
                "insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) values "
                "(:BILLNO, :ITEM, :ITEMTYPE, :NUMBER, :PRICE, 2)",
                false,
                {{"BILLNO", SqlInt(i.bill)},
                 {"ITEM", SqlText(i.item)},
                 {"ITEMTYPE", SqlInt(i.type)},
                 {"NUMBER", SqlInt(i.number)},
                 {"PRICE", SqlFloat(i.price)}});
        }
        // The overview shows this text for the items of type 1 in place of their own name "Time".
        settings.ComputerItem = "Computer time";
    }
    // The locale outlives the fixture, so it is set back for whatever test runs next in the same
    // process.
    ~ReportQueriesTest() override {
        platform::SetUserLocale(platform::UserLocaleFromEnvironment());
    }

    // The report's cells, visible fields only, the date column left out where `skip` says.
    std::vector<std::vector<std::string>> Cells(const ReportQuery& definition,
                                                const std::string& user, SqlParams params = {},
                                                std::size_t skip = 0) {
        // The data module's own query is reused for each call, so it is closed before its SQL is
        // replaced and again once the rows are read.
        engine::TZEMQuery& query = data->sql2();
        query.Close();
        query.SetSQL(std::string(definition.sql));
        // Without parameters the query gets the fixture's span and the user; a caller with its own
        // parameters, as for the items of one bill, replaces the whole set, and `user` is then
        // ignored.
        if (params.empty()) {
            params = {{"DATEFROM", SqlDateTime(kDay0)},
                      {"DATETO", SqlDateTime(kSpanEnd)},
                      {"USERNAME", SqlText(ReportUserParameter(user))}};
        }
        BindParams(query, params);
        query.Open();
        ReportSource source = ReadReportSource(query, definition, settings);
        query.Close();
        // Each row must have at least `skip` cells, or the erase would run past its end.
        for (auto& row : source.rows) row.erase(row.begin(), row.begin() + skip);
        return source.rows;
    }

    using Rows = std::vector<std::vector<std::string>>;
    // Members are destroyed in reverse order, so the data module goes before the folder that holds
    // its database files.
    orlo::test::TempFolder folder;
    std::unique_ptr<Tdata> data;
    common::ConsoleSettings settings;
};

TEST_F(ReportQueriesTest, ComputersByDayAndOneByOne) {
    const ReportQuery& daily = ReportQueryOf(kReportComputersDaily);
    // The first day has sessions 1 and 2: 30 + 60 = 90.00 and 1800 + 3600 s = 01:30, hence 45.00
    // and 00:45 a customer. The second day has session 3 alone, so its averages equal its sums.
    EXPECT_EQ(Cells(daily, "*All*", {}, 1), (Rows{{"2", "$90.00", "01:30", "$45.00", "00:45"},
                                                  {"1", "$10.50", "00:10", "$10.50", "00:10"}}));
    EXPECT_EQ(Cells(daily, "bob", {}, 1), (Rows{{"1", "$60.00", "01:00", "$60.00", "01:00"}}));
    // A user without sessions gives no row at all, not a row of zeros.
    EXPECT_TRUE(Cells(daily, "nobody").empty());

    const Rows detailed = Cells(ReportQueryOf(kReportComputersDetailed), "anna");
    // An assertion rather than an expectation, because the lines below index both rows.
    ASSERT_EQ(detailed.size(), 2u);
    EXPECT_EQ(detailed[0][0], "anna");
    EXPECT_EQ(detailed[0][3], platform::ShortDateText(kDay0) + " " + platform::LongTimeText(kDay0));
    EXPECT_EQ(detailed[0][4], "00:30");
    EXPECT_EQ(detailed[1][5], "$10.50");
    EXPECT_EQ(detailed[0].size(), 8u) << "TID hidden";

    const Rows customers = Cells(ReportQueryOf(kReportRegisteredCustomers), "*All*");
    // Ordered by customer name, not by session number: Zed has the first session but comes last.
    // Bo's two sessions are both outside the span.
    ASSERT_EQ(customers.size(), 3u);
    EXPECT_EQ(customers[0][0], "Amy");
    EXPECT_EQ(customers[1][0], "Amy");
    EXPECT_EQ(customers[2][0], "Zed");
}

TEST_F(ReportQueriesTest, SalesByDayBillsItemsAndOverview) {
    // Both counted bills were paid on the first day: 33.00 + 61.50 = 94.50, and half of it is the
    // average. Bill 3 is the second day's only bill, so that day has no row.
    EXPECT_EQ(Cells(ReportQueryOf(kReportSalesDaily), "*All*", {}, 1),
              (Rows{{"2", "$94.50", "$47.25"}}))
        << "open bills and bills without items stay out";
    const Rows bills = Cells(ReportQueryOf(kReportSalesDetailed), "*All*");
    ASSERT_EQ(bills.size(), 3u);
    EXPECT_EQ(bills[0][0], "B1");
    EXPECT_EQ(bills[0][3], "$33.00");
    EXPECT_EQ(bills[2][0], "B3");
    EXPECT_EQ(bills[2][3], "") << "a bill without items has no total";
    // Cola adds up across bills 1 and 2: 2 + 1 pieces, 4.50.
    EXPECT_EQ(Cells(ReportQueryOf(kReportOverview), "*All*"),
              (Rows{{"Computer time", "2", "$90.00"}, {"Cola", "3", "$4.50"}}));
    EXPECT_EQ(Cells(ReportQueryOf(kReportOverview), "anna"),
              (Rows{{"Computer time", "1", "$30.00"}, {"Cola", "2", "$3.00"}}));
    const std::string vat = common::VatRateText(2, settings);
    Rows items = Cells(BillItemsQuery(), "", {{"BILLNO", SqlInt(1)}});
    std::sort(items.begin(), items.end());  // the items query has no order
    EXPECT_EQ(items,
              (Rows{{"Cola", "$1.50", "2", "$3.00", vat}, {"Time", "$30.00", "1", "$30.00", vat}}));
}

TEST_F(ReportQueriesTest, ReportsRunAfreshWithTheReviewsTotals) {
    // ExportReport gets no rows from the test, just the report number, span and settings, so it
    // has to read the database itself.
    const ReportHeading heading{
        "Orlo Server 1.0", {"User name:", "Time from:", "Time to:"}, {"*All*", "a", "b"}, ""};
    const ReportSpan span{"*All*", kDay0, kSpanEnd};
    std::string text;
    ASSERT_TRUE(ExportReport(heading, kReportComputersDaily, span, settings, kReportText,
                             kReportExport, "", &text));
    // Three customers on two days: 100.50 in all, 1 a day (truncated), 50.25 a day,
    // 33.50 a customer, (1800 + 3600 + 600) / 3 = 2000 s = 33 whole minutes.
    EXPECT_NE(text.find("\r\nTotal                3        $100.50"), std::string::npos) << text;
    EXPECT_NE(
        text.find(
            "\r\nAvg.                 1         $50.25                     $33.50      00:33"),
        std::string::npos)
        << text;
    // bob's other bill is paid at kSpanEnd, so B2 is the only row and the total repeats its
    // amount.
    ASSERT_TRUE(ExportReport(heading, kReportSalesDetailed, {"bob", kDay0, kSpanEnd}, settings,
                             kReportCsv, kReportExport, "", &text));
    // The comparison runs to the end of the text, so nothing may follow the total line. If B2 is
    // missing, find returns npos and substr throws, which also fails the test.
    EXPECT_EQ(text.substr(text.find("\r\nB2;bob;")),
              "\r\nB2;bob;" + platform::ShortDateText(kDay0 + 0.7) + " " +
                  platform::LongTimeText(kDay0 + 0.7) + ";$61.50;\r\nTotal;;;$61.50;\r\n");
    // An unknown report number makes the export return false, while ReportQueryOf throws
    // std::out_of_range for the same number.
    EXPECT_FALSE(ExportReport(heading, 6, span, settings, kReportText, kReportExport, "", &text));
}

TEST(ReportQueries, UserTextAllMeansEveryOperator) {
    EXPECT_EQ(ReportUserParameter("*All*"), "*");
    EXPECT_EQ(ReportUserParameter("anna"), "anna");
    EXPECT_THROW(ReportQueryOf(6), std::out_of_range);
}

}  // namespace
}  // namespace orlo::console
