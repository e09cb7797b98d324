// Review reports as documents: the text report of computers by day line by line (export
// and print), an empty span, CSV and HTML read back by Python's csv and html5lib, a failed
// write that leaves the old file, and the review's figures with their rounding.
#include "console/reports/report_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/os/user_locale.h"
#include "tests/support/command_output.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

using common::Money;

// Takes a double, as the reports need fractions such as 12.625 that a whole number of units cannot
// give.
Money Units(double amount) {
    return Money::FromDouble(amount);
}

// Labels and values belong together by position. The user name is a parameter so that a test can
// put markup characters into it.
ReportHeading Heading(std::string user = "*All*") {
    return {"Orlo Server 1.0",
            {"User name:", "Time from:", "Time to:"},
            {std::move(user), "12/1/2026 00:00:00", "12/31/2026 23:59:59"},
            "windows-1252"};
}

// Computers by day: the display widths of the query's fields plus 1.
ReportSource ComputersDaily(std::vector<std::vector<std::string>> rows) {
    using A = ReportAlignment;
    // Field names, columns and the cells of a row share one order. The widths add up to 11 + 11 +
    // 15 + 16 + 11 + 11 = 75, the length of the dashed lines in the text report.
    return {"Computers - Daily review",
            {"DDATE", "TCOUNT", "SSALES", "STIME", "APRICE", "ATIME"},
            {{"Date", 11, A::kLeft},
             {"Customers", 11, A::kRight},
             {"Sales", 15, A::kRight},
             {"Total time", 16, A::kRight},
             {"Avg. price", 11, A::kRight},
             {"Avg. time", 11, A::kRight}},
            std::move(rows)};
}

// Splits at CR LF only; the check at the end catches a last line without its break, which the loop
// would drop.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
        lines.push_back(text.substr(from, at - from));
    }
    EXPECT_EQ(from, text.size()) << "every line ends with CR LF";
    return lines;
}

// Runs a Python script on a file; its standard output.
std::string Python(const std::string& script, const std::string& file) {
    // The path is quoted because it becomes part of a shell command. A failed script is reported
    // here and yields an empty text, so the caller's comparison fails too instead of throwing.
    const std::optional<std::string> out =
        orlo::test::PythonOutput(script, orlo::test::ShellQuoted(file));
    EXPECT_TRUE(out.has_value()) << "the script failed";
    return out.value_or("");
}

class ReportBuilderTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::SetUserLocale("en_US"); }
    // Returns to the locale of the environment, as the one set in SetUp holds for the whole
    // process.
    void TearDown() override { platform::SetUserLocale(platform::UserLocaleFromEnvironment()); }
    orlo::test::TempFolder folder;
};

TEST_F(ReportBuilderTest, TextReportOfComputersByDay) {
    const ReportSource source =
        ComputersDaily({{"12/1/2026", "3", "$45.00", "03:10", "$15.00", "01:03"},
                        {"12/2/2026", "1", "$5.50", "00:20", "$5.50", "00:20"}});
    ReportFigures figures;
    // Days, customers, sales and seconds, then the averages: 4 / 2 = 2 customers and 50.50 / 2 =
    // 25.25 a day, 50.50 / 4 = 12.625 and 12000 / 4 = 3000 seconds a customer. The last two are
    // shown as $12.63 and 00:50; the 12000 seconds appear in neither closing row.
    figures.daily = {2, 4, Units(50.5), 12000, 2, Units(25.25), Units(12.625), 3000};
    std::string exported, printed;
    ASSERT_TRUE(BuildReport(Heading(), kReportComputersDaily, source, figures, kReportText,
                            kReportExport, "", &exported));
    const std::string dashes(75, '-');
    const std::vector<std::string> expected = {
        "Orlo Server 1.0",
        "",
        "User name: *All*",
        "Time from: 12/1/2026 00:00:00",
        "Time to:   12/31/2026 23:59:59",
        "",
        "Date         Customers          Sales      Total time Avg. price  Avg. time",
        dashes,
        "12/1/2026            3         $45.00           03:10     $15.00      01:03",
        "12/2/2026            1          $5.50           00:20      $5.50      00:20",
        dashes,
        "Total                4         $50.50                                      ",
        "Avg.                 2         $25.25                     $12.63      00:50",
    };
    // Checks the expected table itself: its lines over 40 characters are the table rows, and a
    // miscounted blank in one of them is reported here, before the comparison with the report.
    for (const std::string& line : expected) {
        if (line.size() > 40) {
            EXPECT_EQ(line.size(), 75u) << line;
        }
    }
    EXPECT_EQ(Lines(exported), expected);
    // The export is free of the control bytes 1 and 2, so a plain text file holds nothing but the
    // text.
    EXPECT_EQ(exported.find_first_of("\x01\x02"), std::string::npos);

    ASSERT_TRUE(BuildReport(Heading(), kReportComputersDaily, source, figures, kReportText,
                            kReportPrint, "", &printed));
    std::vector<std::string> marked = expected;
    // The printed form differs from the export by one mark character at the start of some lines:
    // the title at 0, the column labels at 6, and the total and average rows at 11 and 12.
    marked[0].insert(0, 1, ReportDocument::kTitleMark);
    for (const std::size_t header : {6, 11, 12})
        marked[header].insert(0, 1, ReportDocument::kHeaderMark);
    EXPECT_EQ(Lines(printed), marked);
}

// Without rows the two dashed lines follow each other: the 13 lines of the report with two days
// become 11. The closing rows are still printed, with zeros.
TEST_F(ReportBuilderTest, EmptySpanHasLabelsDashesAndZeroTotals) {
    std::string text;
    ASSERT_TRUE(BuildReport(Heading(), kReportComputersDaily, ComputersDaily({}), {}, kReportText,
                            kReportExport, "", &text));
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[7], std::string(75, '-'));
    EXPECT_EQ(lines[8], std::string(75, '-'));
    // The first 37 characters cover date, customers and sales, 11 + 11 + 15; the 22 of the next
    // line end after the customers.
    EXPECT_EQ(lines[9].substr(0, 37), "Total                0          $0.00");
    EXPECT_EQ(lines[10].substr(0, 22), "Avg.                 0");
}

TEST_F(ReportBuilderTest, CsvCellsReadBackByPython) {
    // Each cell tests one hazard of the format: the separator, quotes, a CR LF, a lone CR, a lone
    // LF and an empty cell.
    const std::vector<std::vector<std::string>> rows = {
        {"plain", "a;b", "say \"hi\"", "two\r\nlines"},
        {"", "x", "lone\rreturn", "lone\nfeed"},
    };
    ReportSource source{"Sales - Detailed review",
                        {"BILLNAME", "USERNAME", "PTIME", "PRICE"},
                        {{"Bill no.", 21}, {"User name", 17}, {"Time", 20}, {"Total", 15}},
                        rows};
    const std::string file = folder.File("out/report.csv");
    std::string text;
    ASSERT_TRUE(BuildReport(Heading(), kReportSalesDetailed, source, {}, kReportCsv, kReportExport,
                            file, &text));
    // Cells without special characters stand unquoted and without padding, and each row ends in a
    // separator. The 38 characters are 30 of labels, the CR LF and "plain;".
    EXPECT_EQ(text.substr(0, 38), "Bill no.;User name;Time;Total;\r\nplain;");
    EXPECT_EQ(orlo::test::ReadFileBytes(file), text);
    // newline='' stops Python from translating line ends, so the CR and LF inside cells reach the
    // csv reader as they were written. JSON then shows them as visible escapes on a single line.
    const std::string read = Python(
        "import csv, json, sys\n"
        "with open(sys.argv[1], newline='', encoding='cp1252') as f:\n"
        "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n",
        file);
    // Each row ends in ";", which Python reads as one more empty cell.
    const std::string expected = R"([["Bill no.", "User name", "Time", "Total", ""], )"
                                 R"(["plain", "a;b", "say \"hi\"", "two\r\nlines", ""], )"
                                 R"(["", "x", "lone\rreturn", "lone\nfeed", ""], )"
                                 R"(["Total", "", "", "$0.00", ""]])"
                                 "\n";
    // The last row is the report's own total. It is $0.00 because the figures passed in are empty,
    // whatever the price cells hold.
    EXPECT_EQ(read, expected);
}

TEST_F(ReportBuilderTest, HtmlTextsReadBackAsText) {
    ReportSource source{"Overview",
                        {"ITEM", "AMOUNT", "PRICE"},
                        {{"Item", 41},
                         {"Amount", 11, ReportAlignment::kRight},
                         {"Price", 15, ReportAlignment::kCenter}},
                        {{"<b>&x", "2", "\"q\""}}};
    const std::string file = folder.File("report.htm");
    std::string text;
    // The user name has an additional quote because it lands in the value attribute of an input,
    // where a bare quote would end the attribute.
    ASSERT_TRUE(BuildReport(Heading("<b>&x\""), kReportOverview, source, {}, kReportHtml,
                            kReportExport, file, &text));
    // Looks for the raw text in the whole page, which covers both the heading's field and the
    // table cell.
    EXPECT_EQ(text.find("<b>&x"), std::string::npos) << "data never becomes markup";
    EXPECT_NE(text.find("colspan=\"3\">Overview</th>"), std::string::npos);
    EXPECT_NE(text.find("align=\"right\">2</td><td style=\"border: 1px solid black\" "
                        "align=\"center\">&quot;q&quot;</td>"),
              std::string::npos);
    // GTEST_SKIP leaves the test at once: the text checks above have already run, while the parse
    // and the one-column case below are left out.
    if (!orlo::test::PythonHasModule("html5lib"))
        GTEST_SKIP() << "python3-html5lib is not installed";
    // Without namespaces html5lib gives plain tag names such as "td", which the script compares
    // with. Input values are gathered separately because they are attributes and not part of a
    // cell's text.
    const std::string read = Python(
        "import html5lib, json, sys\n"
        "with open(sys.argv[1], 'rb') as f:\n"
        "    page = html5lib.parse(f, namespaceHTMLElements=False)\n"
        "inputs = [i.get('value') for i in page.iter('input')]\n"
        "cells = [''.join(c.itertext()) for c in page.iter() if c.tag in ('td', 'th')]\n"
        "print(json.dumps([inputs, cells]))\n",
        file);
    // The empty cell after each heading label is the one that holds the input, whose value is in
    // the first list. The three sums at the end are zero as no figures were given.
    EXPECT_EQ(read, R"([["<b>&x\"", "12/1/2026 00:00:00", "12/31/2026 23:59:59"], )"
                    R"(["User name:", "", "Time from:", "", "Time to:", "", "Overview", "Item", )"
                    R"("Amount", "Price", "<b>&x", "2", "\"q\"", "Total sales:", "", "$0.00", )"
                    R"("Computers:", "", "$0.00", "Other goods:", "", "$0.00"]])"
                    "\n");

    // Fields, columns and rows shrink together, since a row's cells are matched to the columns by
    // position.
    source.fields.resize(1);
    source.columns.resize(1);
    source.rows = {{"one"}};
    ASSERT_TRUE(
        BuildReport(Heading(), kReportOverview, source, {}, kReportHtml, kReportExport, "", &text));
    EXPECT_NE(text.find("<th style=\"border: 1px solid black\">Overview</th>"), std::string::npos)
        << "one column: no colspan";
}

TEST_F(ReportBuilderTest, FailedWriteLeavesTheOldFile) {
    const std::string file = folder.File("report.txt");
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the report is built.
    std::ofstream(file) << "old report";
    std::filesystem::create_directory(file + ".new");  // the replacement cannot be written
    // A known text, so that a failed call which cleared or filled the output would be noticed.
    std::string text = "untouched";
    EXPECT_FALSE(BuildReport(Heading(), kReportComputersDaily, ComputersDaily({}), {}, kReportText,
                             kReportExport, file, &text));
    EXPECT_EQ(orlo::test::ReadFileBytes(file), "old report");
    EXPECT_EQ(text, "untouched") << "nothing handed out after a failure";
}

// The averages of customers and sales are per day, those of price and seconds per customer. With
// no customers all four are 0, even the sales per day. A row holds customers, sales and seconds;
// the expected figures list the sums first and then the averages.
TEST(ReviewFigures, SumsAndRoundedAverages) {
    struct Case {
        const char* shows;
        std::vector<DailyReviewRow> rows;
        DailyReviewFigures expected;
    };
    // Traced for the third case: 5 customers in 3 days give 1 and 61 seconds / 5 give 12, both cut
    // off, while 5 ticks / 3 = 1.67 round to 2. In the last two, 14 / 4 = 3.5 goes to 4 and 10 / 4
    // = 2.5 to 2, the even neighbour each time.
    const Case cases[] = {
        {"no rows: all 0", {}, {}},
        {"no customers: averages 0 though sales exist",
         {{0, Units(5), 60}},
         {1, 0, Units(5), 60, 0, Money(), Money(), 0}},
        {"counts and seconds truncate, money halves to even",
         {{2, Money::FromTicks(1), 61}, {1, Money::FromTicks(0), 0}, {2, Money::FromTicks(4), 0}},
         {3, 5, Money::FromTicks(5), 61, 1, Money::FromTicks(2), Money::FromTicks(1), 12}},
        {"a half rounds up to even",
         {{4, Money::FromTicks(14), 7}},
         {1, 4, Money::FromTicks(14), 7, 4, Money::FromTicks(14), Money::FromTicks(4), 1}},
        {"a half rounds down to even",
         {{4, Money::FromTicks(10), 0}},
         {1, 4, Money::FromTicks(10), 0, 4, Money::FromTicks(10), Money::FromTicks(2), 0}},
    };
    for (const Case& c : cases) {
        // Names the case in each failure message, as the checks below look the same for every
        // case.
        SCOPED_TRACE(c.shows);
        const DailyReviewFigures f = SumDailyReview(c.rows);
        EXPECT_EQ(f.days, c.expected.days);
        EXPECT_EQ(f.customers, c.expected.customers);
        EXPECT_EQ(f.sales, c.expected.sales);
        EXPECT_EQ(f.seconds, c.expected.seconds);
        EXPECT_EQ(f.averageCustomers, c.expected.averageCustomers);
        EXPECT_EQ(f.averageSales, c.expected.averageSales);
        EXPECT_EQ(f.averagePrice, c.expected.averagePrice);
        EXPECT_EQ(f.averageSeconds, c.expected.averageSeconds);
    }
    // Rows of kind 1 count as computers, 10 + 0.25 = 10.25, though they are not adjacent; kinds 2
    // and 3 both go to goods, 2.5 + 1 = 3.5.
    const OverviewRow overview[] = {
        {1, Units(10)}, {2, Units(2.5)}, {3, Units(1)}, {1, Units(0.25)}};
    const OverviewFigures split = SumOverview(overview);
    EXPECT_EQ(split.computers, Units(10.25));
    EXPECT_EQ(split.goods, Units(3.5));
}

}  // namespace
}  // namespace orlo::console
