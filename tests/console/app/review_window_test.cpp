// The review window offscreen over a week of sessions and bills: every page's picture
// (into ORLO_SCREENSHOT_DIR when it is set), the tables with their totals rows, the chart
// bars day by day with the weekend bars selected (fuchsia) and the average line, a table
// page exported as CSV and as an Excel sheet, and a chart page as a bitmap (PIL sees the
// fuchsia bar) and as both metafiles (kept in ORLO_SCREENSHOT_DIR too).
#include <gtest/gtest.h>

#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "common/display_texts.h"
#include "console/app/freview.h"
#include "console/app/print.h"
#include "console/reports/report_builder.h"
#include "console/reports/report_run.h"
#include "console/reports/review_pages.h"
#include "platform/os/code_page.h"
#include "platform/os/user_locale.h"
#include "tests/console/bill_rig.h"
#include "tests/support/command_output.h"
#include "tests/support/file_bytes.h"

namespace orlo::console {
namespace {

// Times here are day counts: the whole part is the date and the fraction the time of day, so
// kTuesday + 0.5 is Tuesday noon and kTuesday + 4.5 is Saturday noon.
constexpr double kTuesday = 46000;  // 2025-12-09; Saturday and Sunday are days 4 and 5

// The members are built in the order they stand and destroyed in reverse, and the tests lean on
// that: the application exists before a window is made, and the database rig goes before the
// folder that holds its file. Each window is a local of its test, so it is gone before the rig,
// the application and the two answers its callbacks read.
class ReviewWindow : public ::testing::Test {
  protected:
    ReviewWindow() {
        // The locale decides the texts that the tests compare, such as "$90.00". The constructor's
        // body runs once the members are built, so the rig can be filled right below.
        platform::SetUserLocale("en_US");
        // Sales on Tuesday, Wednesday and Saturday; none on the other days.
        const struct {
            // The bill number serves as the session's TID too. The prices add up to 90 over three
            // days with sales, which gives the totals and the average line their expected values.
            int bill;
            double day;
            double price;
        } bills[] = {{1, kTuesday + 0.5, 30}, {2, kTuesday + 1.5, 10}, {3, kTuesday + 4.5, 50}};
        for (const auto& b : bills) {
            rig.data.RunSQL(
                "insert into BILL (BILLNO, BILLNAME, USERNAME, PTIME) values (:BILLNO, 'B', "
                "'anna', :PTIME)",
                false, {{"BILLNO", SqlInt(b.bill)}, {"PTIME", SqlDateTime(b.day)}});
            // One item with NUMBER 1 for each bill, so the item's price is the bill's whole
            // amount.
            rig.data.RunSQL(
                "insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) "
                "values (:BILLNO, 'Time', 1, 1, :PRICE, 2)",
                false, {{"BILLNO", SqlInt(b.bill)}, {"PRICE", SqlFloat(b.price)}});
            // The session ends at the bill's time. LOGIN lies 0.02 days before it, which is 28.8
            // minutes, while DURATION says 1800 seconds; the average of 00:30 expected further
            // down agrees with DURATION and not with the two times.
            rig.data.RunSQL(
                "insert into TRANSACTION (TID, USERNAME, COMPUTER, LOGIN, LOGOUT, DURATION, PRICE, "
                "CUSTOMERNAME) values (:TID, 'anna', 'PC1', :LOGIN, :LOGOUT, 1800, :PRICE, 'Amy')",
                false,
                {{"TID", SqlInt(b.bill)},
                 {"LOGIN", SqlDateTime(b.day - 0.02)},
                 {"LOGOUT", SqlDateTime(b.day)},
                 {"PRICE", SqlFloat(b.price)}});
        }
    }
    // The locale is set for the whole process, so it is put back for the tests that run after this
    // one.
    ~ReviewWindow() override { platform::SetUserLocale(platform::UserLocaleFromEnvironment()); }

    // The window as a showing prepares it, over the week from Tuesday on.
    std::unique_ptr<Tfreview> Open(std::int32_t page = kPageCompDaily,
                                   Printing* printing = nullptr) {
        auto review = std::make_unique<Tfreview>(Setup(page, printing), rig.messages);
        // Prepare sets a span of its own, from today's midnight until now, so the week must be set
        // after it. The refresh then runs the reports over the new span.
        review->Prepare();
        review->SetSpan(kTuesday, kTuesday + 7);
        review->RefreshReview();
        return review;
    }
    ReviewSetup Setup(std::int32_t page = kPageCompDaily, Printing* printing = nullptr) {
        ReviewSetup setup;
        setup.printing = printing;
        // Says yes at once, so that printing goes on without a person at a dialog.
        setup.confirmPrinter = [](QPrinter&) { return true; };
        setup.settings = rig.config;
        setup.title = "Orlo Server";
        setup.page = page;
        setup.currentUser = "anna";
        // The comma raises the count first and then returns the answer. Both are read through this
        // at the time of the call, so a test can change passwordTyped while its window is open.
        setup.askPassword = [this] { return ++passwordsAsked, passwordTyped; };
        setup.now = [this] { return now; };
        // The window gets pointers into the rig, which therefore has to outlive it.
        setup.data = &rig.data;
        setup.bills = &rig.bills;
        return setup;
    }

    int passwordsAsked = 0;
    bool passwordTyped = true;
    // Noon on the Tuesday after the week of sales: today's midnight is kTuesday + 7, and none of
    // the three bills falls on today.
    common::DateTime now = kTuesday + 7.5;
    // QApplication takes argc by reference and goes on using argv, so these three must be declared
    // before it and live as long as it does.
    int argc = 1;
    char name[16] = "console_review";
    char* argv[1] = {name};
    QApplication application{argc, argv};
    orlo::test::TempFolder folder;
    test::BillRig rig{folder.File("orlosrv.zdb")};
};

TEST_F(ReviewWindow, EveryPageTablesAndCharts) {
    auto review = Open();
    EXPECT_TRUE(rig.messages.errors.empty());
    ASSERT_EQ(review->pagecontrol()->count(), 7);
    const QTableWidget* daily = review->Table(kPageSalesDaily);
    // Three rows for the three days with sales, plus the totals rows. Their number is asked of the
    // report code itself, with empty figures, so the test need not change when a totals row is
    // added.
    EXPECT_EQ(
        daily->rowCount(),
        3 + static_cast<int>(ReportTotalsRows(kReportSalesDaily, std::vector<std::string>{"DDATE"},
                                              ReportFigures{})
                                 .size()));
    EXPECT_TRUE(review->FiguresText(kPageSalesDaily)
                    .startsWith("Total customers: 3      Total sales: $90.00"))
        << review->FiguresText(kPageSalesDaily).toStdString();
    EXPECT_TRUE(review->FiguresText(kPageSalesDetailed).startsWith("Total customers: 3"));
    EXPECT_TRUE(review->FiguresText(kPageOverview).contains("Other goods: $0.00"));
    EXPECT_TRUE(review->FiguresText(kPageCompChart).isEmpty());
    // The cast is unchecked: the chart's page has to be the QChartView itself. The bars come first
    // in the series and the average line second, and the casts below rely on that order.
    const auto* view = static_cast<QChartView*>(review->Page(kPageSalesChart));
    const auto series = view->chart()->series();
    ASSERT_EQ(series.size(), 2);
    const QBarSet* bars = static_cast<QBarSeries*>(series[0])->barSets().front();
    ASSERT_EQ(bars->count(), 8);  // both ends of the span included
    EXPECT_EQ(bars->at(0), 30);
    EXPECT_EQ(bars->at(1), 10);
    // A bar's index is the number of days since Tuesday, so 4 is Saturday. Sunday, index 5, is a
    // weekend day too, but its value is 0 and it is not expected among the selected bars.
    EXPECT_EQ(bars->at(4), 50);
    EXPECT_EQ(bars->at(5), 0);
    EXPECT_EQ(bars->selectedBars(), QList<int>{4});  // the weekend day with data
    EXPECT_EQ(bars->selectedColor(), QColor(Qt::magenta));
    const auto* line = static_cast<QLineSeries*>(series[1]);
    EXPECT_EQ(line->count(), 8);
    // Days without sales do not count: dividing by all 8 bars would give 11.25 instead of 30.
    EXPECT_EQ(line->at(7).y(), 30);  // (30 + 10 + 50) / 3 days with sales
    review->resize(900, 600);
    review->show();
    for (int page = 0; page < review->pagecontrol()->count(); ++page) {
        review->pagecontrol()->setCurrentIndex(page);
        // Lets the pending layout and paint events run, so the picture shows the page just chosen.
        QApplication::processEvents();
        const QImage shot = review->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        if (const char* shots = std::getenv("ORLO_SCREENSHOT_DIR"))
            shot.save(QString(shots) + "/review_page_" + QString::number(page) + ".png");
    }
}

// At the window's first size every page's tab is in sight (none scrolled half out of
// view) and every figure of the computers' daily page shows whole.
TEST_F(ReviewWindow, TabsAndFiguresFitTheFirstSize) {
    // No resize here, unlike in the other tests that show the window: its own first size is what
    // is measured.
    auto review = Open(kPageCompDaily);
    review->show();
    QApplication::processEvents();
    const QTabBar* tabs = review->pagecontrol()->tabBar();
    for (int tab = 0; tab < tabs->count(); ++tab)
        EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(tab))) << "tab " << tab;
    const QString figures = review->FiguresText(kPageCompDaily);
    // Each of the three sessions has a DURATION of 1800 seconds, so their average is 30 minutes.
    EXPECT_TRUE(figures.contains("Avg. time: 00:30")) << figures.toStdString();
    int shown = 0;
    for (const QLabel* figure : review->Page(kPageCompDaily)->findChildren<QLabel*>()) {
        if (figure->text().isEmpty()) continue;
        ++shown;
        // A label narrower than its size hint would cut its text.
        EXPECT_GE(figure->width(), figure->sizeHint().width()) << figure->text().toStdString();
        // A label can be wide enough and still run past the window's edge, so its right end is
        // mapped into the window's coordinates and compared with the window's width.
        EXPECT_LE(figure->mapTo(review.get(), QPoint(figure->width(), 0)).x(), review->width())
            << figure->text().toStdString();
    }
    // Without this count the loop would pass on a page where it found no figures.
    EXPECT_EQ(shown, 6);
    if (const char* shots = std::getenv("ORLO_SCREENSHOT_DIR"))
        review->grab().save(QString(shots) + "/review_first_size.png");
}

TEST_F(ReviewWindow, ExportsTablesAndChartPictures) {
    auto review = Open(kPageSalesDetailed);
    const std::string csv = folder.File("bills.csv");
    // ExportPage writes the current page, here the one given to Open. The tables are exported
    // before the window has been shown; the chart below is first shown and laid out at a known
    // size.
    ASSERT_TRUE(review->ExportPage(csv, ExportFormat::kCsv));
    std::stringstream text;
    text << std::ifstream(csv).rdbuf();
    EXPECT_NE(text.str().find("50"), std::string::npos);
    const std::string sheet = folder.File("bills.xlsx");
    ASSERT_TRUE(review->ExportPage(sheet, ExportFormat::kExcel));
    EXPECT_EQ(orlo::test::ReadFileBytes(sheet).substr(0, 2), "PK") << "an .xlsx is a zip archive";
    review->resize(900, 600);
    review->show();
    review->pagecontrol()->setCurrentIndex(kPageCompChart);
    QApplication::processEvents();
    const std::string bmp = folder.File("chart.bmp");
    ASSERT_TRUE(review->ExportPage(bmp, ExportFormat::kBitmap));
    EXPECT_FALSE(QImage(QString::fromStdString(bmp), "BMP").isNull());
    // The pixel check runs only when Python gives an output; without one the rest of the test goes
    // on. The colour sought, (255, 0, 255), is Qt::magenta, the selected colour of the bars.
    if (const std::optional<std::string> fuchsia = orlo::test::PythonOutput(
            "import sys\nfrom PIL import Image\n"
            "print((255, 0, 255) in set(Image.open(sys.argv[1]).convert('RGB').getdata()))\n",
            orlo::test::ShellQuoted(bmp))) {
        EXPECT_EQ(*fuchsia, "True\n") << "PIL sees the weekend bar fuchsia";
    }
    const std::string wmf = folder.File("chart.wmf"), emf = folder.File("chart.emf");
    ASSERT_TRUE(review->ExportPage(wmf, ExportFormat::kWmf));
    ASSERT_TRUE(review->ExportPage(emf, ExportFormat::kEmf));
    // The key 0x9AC6CDD7 as it lies in the file, lowest byte first.
    EXPECT_EQ(orlo::test::ReadFileBytes(wmf).substr(0, 4), "\xD7\xCD\xC6\x9A") << "placeable key";
    // The signature stands at byte 40 of the EMF header, after the record's type and size (4 bytes
    // each) and the bounds and frame rectangles (16 bytes each).
    EXPECT_EQ(orlo::test::ReadFileBytes(emf).substr(40, 4), " EMF") << "EMF signature";
    if (const char* shots = std::getenv("ORLO_SCREENSHOT_DIR")) {
        for (const std::string& picture : {bmp, wmf, emf}) {
            // Overwriting matters when the folder still holds the pictures of an earlier run:
            // copy_file would otherwise throw on a file that exists.
            std::filesystem::copy_file(picture,
                                       std::string(shots) + "/review_" +
                                           std::filesystem::path(picture).filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
}

// The HTML export under cs_CZ declares the code page it is written in (Python decodes it
// by that name alone), and its heading shows the span as the rows show times: a span
// starting at a bill's time shows the text of that bill's time cell.
TEST_F(ReviewWindow, HtmlExportDeclaresItsCodePageAndShowsTheSpanAsTheRows) {
    // Both settings come before the window is built, and the locale replaces the en_US of the
    // fixture. The title below is given as bytes of this code page, E1 and ED being its two
    // accented letters.
    platform::SetSystemCodePage("windows-1250");
    platform::SetUserLocale("cs_CZ");
    ReviewSetup setup = Setup(kPageSalesDetailed);
    setup.title = "Kav\xE1rna U L\xEDpy";  // "Kavárna U Lípy" in windows-1250
    Tfreview review(setup, rig.messages);
    review.Prepare();
    // The start equals the first bill's time exactly, and that bill must still be in the list: row
    // 0 supplies the text that the heading is compared with.
    review.SetSpan(kTuesday + 0.5, kTuesday + 7);  // the first bill's time
    review.RefreshReview();
    const QTableWidget* bills = review.Table(kPageSalesDetailed);
    // The column is looked up by its heading, so the test does not depend on the column order. If
    // none matches, -1 stops the test before a cell is read.
    int timeColumn = -1;
    for (int column = 0; column < bills->columnCount(); ++column)
        if (bills->horizontalHeaderItem(column)->text() == "Time") timeColumn = column;
    ASSERT_GE(timeColumn, 0);
    const QString firstTime = bills->item(0, timeColumn)->text();

    const std::string html = folder.File("bills.htm");
    ASSERT_TRUE(review.ExportPage(html, ExportFormat::kHtml));
    // The closing quote in the search makes sure that the name ends there.
    EXPECT_NE(orlo::test::ReadFileBytes(html).find("charset=windows-1250\""), std::string::npos);
    // The script reads raw bytes, takes the charset name from them and decodes the file with it,
    // so a wrong declaration would spoil the accented letters. It writes UTF-8 bytes straight to
    // the output, whatever Python's own output encoding is, as the title, a line break and the
    // start of the span, with no line break at the end.
    const std::optional<std::string> read = orlo::test::PythonOutput(
        "import re, sys\n"
        "raw = open(sys.argv[1], 'rb').read()\n"
        "text = raw.decode(re.search(rb'charset=([\\w-]+)', raw).group(1).decode())\n"
        "found = [re.search(p, text).group(1) for p in\n"
        "         (r'<title>(.*?)</title>', r'name=\"from\" value=\"(.*?)\"')]\n"
        "sys.stdout.buffer.write('\\n'.join(found).encode('utf-8'))\n",
        orlo::test::ShellQuoted(html));
    if (!read) GTEST_SKIP() << "no python3 to read the file back";
    EXPECT_EQ(QString::fromUtf8(*read),
              QString::fromUtf8("Kav\u00E1rna U L\u00EDpy\n") + firstTime);
    EXPECT_NE(firstTime, review.findChildren<QDateTimeEdit*>().front()->text())
        << "not the picker's format";
}

// A cell's text in every row of the column.
QStringList Column(const QTableWidget* table, int column) {
    // Cells without an item are left out, so an index in the result need not be the row's number.
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        if (const QTableWidgetItem* item = table->item(row, column)) texts << item->text();
    return texts;
}

TEST_F(ReviewWindow, AShowingListsTheOperatorsAndSpansTodayUntilNow) {
    const common::DateTime today = kTuesday + 7;
    // Bob's one bill, at midnight sharp, puts his name on the operators' list and lies exactly on
    // the start of today's span.
    rig.data.RunSQL(
        "insert into BILL (BILLNO, BILLNAME, USERNAME, PTIME) values (9, 'B9', 'bob', :PTIME)",
        false, {{"PTIME", SqlDateTime(today)}});
    // One session on each side of the span: the first ends exactly at its start and must be
    // listed, the second ends 0.01 days, or 14.4 minutes, after now and must not be.
    for (const auto& [tid, computer, logout] :
         {std::tuple{10, "MIDNIGHT", today}, {11, "LATER", now + 0.01}}) {
        rig.data.RunSQL(
            "insert into TRANSACTION (TID, USERNAME, COMPUTER, LOGIN, LOGOUT, DURATION, PRICE) "
            "values (:TID, 'anna', :COMPUTER, :LOGOUT, :LOGOUT, 0, 1)",
            false,
            {{"TID", SqlInt(tid)},
             {"COMPUTER", SqlText(computer)},
             {"LOGOUT", SqlDateTime(logout)}});
    }
    ReviewSetup setup = Setup();
    // With ocn set, the test expects the box to start at currentUser, "anna", and another choice
    // to ask for the password.
    setup.ocn = true;
    Tfreview review(setup, rig.messages);
    review.Prepare();
    QStringList users;
    for (int i = 0; i < review.cbuser()->count(); ++i) users << review.cbuser()->itemText(i);
    EXPECT_EQ(users, (QStringList{"*All*", "anna", "bob"}));
    EXPECT_EQ(review.cbuser()->currentText(), "anna");
    EXPECT_DOUBLE_EQ(review.ReviewDateFrom(), today);
    // The tolerance of 1e-8 days is a little under a millisecond.
    EXPECT_NEAR(review.ReviewDateTo(), now, 1e-8);
    const QStringList computers = Column(review.Table(kPageCompDetailed), 1);
    EXPECT_TRUE(computers.contains("MIDNIGHT")) << computers.join(",").toStdString();
    EXPECT_FALSE(computers.contains("LATER"));

    // The password once per showing; a refusal returns to the current operator.
    const struct {
        // The steps build on one another. Bob is refused, so anna stays and the count is 1;
        // "*All*" is asked for again, since a refusal does not count as given, and accepted, count
        // 2; bob then goes through without asking, so the count stays 2.
        const char* pick;
        bool typed;
        const char* chosen;
        int asked;
    } picks[] = {{"bob", false, "anna", 1}, {"*All*", true, "*All*", 2}, {"bob", true, "bob", 2}};
    for (const auto& pick : picks) {
        passwordTyped = pick.typed;
        review.SelectUser(pick.pick);
        EXPECT_EQ(review.cbuser()->currentText(), pick.chosen) << pick.pick;
        EXPECT_EQ(passwordsAsked, pick.asked) << pick.pick;
    }
    EXPECT_EQ(Column(review.Table(kPageSalesDetailed), 0).front(), "B9");  // bob's bills only
    // A span confirmed in a picker runs the reports again.
    review.SetSpan(kTuesday, kTuesday + 1);
    // The picker's signal is sent by hand, as if a person had finished typing. The span now ends
    // at kTuesday + 1 while bob's bill lies at kTuesday + 7, so just the totals row is left.
    Q_EMIT review.findChildren<QDateTimeEdit*>().front()->editingFinished();
    EXPECT_EQ(Column(review.Table(kPageSalesDetailed), 0),
              QStringList{"Total"});  // no bill of bob's then
    // Preparing again stands for a new showing: the choice returns to anna and the password given
    // before no longer holds, so choosing bob asks a third time.
    review.Prepare();
    EXPECT_EQ(review.cbuser()->currentText(), "anna");
    review.SelectUser("bob");
    EXPECT_EQ(passwordsAsked, 3);
}

TEST_F(ReviewWindow, CancelBillAsksForThePasswordAndTheOperatorsYes) {
    auto review = Open(kPageSalesDetailed);
    QTableWidget* bills = review->Table(kPageSalesDetailed);
    // Rows 0 to 2 are bills 1 to 3, with the totals after them, so the window opens on the newest
    // bill.
    EXPECT_EQ(bills->currentRow(), 2);  // the last bill
    ASSERT_GE(review->Items()->rowCount(), 1);
    EXPECT_EQ(review->Items()->item(0, 0)->text(), "Time");
    // Moving to another bill reloads the items: row 0 is bill 1, whose one item costs 30.
    bills->setCurrentCell(0, 0);
    EXPECT_EQ(review->Items()->item(0, 1)->text().toStdString(),
              common::MoneyText(common::Money::FromUnits(30)));
    const std::string question = "Do you really want to cancel the bill \"B\"?";
    // The password comes before the question, so a refusal leaves no question. Unlike the choice
    // of an operator, each cancellation asks for it anew, which takes the count from 1 to 3. A
    // bill already cancelled ends the call before the password, and the count stays 3.
    const struct {
        const char* what;
        bool typed;
        std::optional<bool> answer;  // none: no question
        std::size_t cancelled;
        int asked;
    } steps[] = {{"password refused", false, std::nullopt, 0, 1},
                 {"answered no", true, false, 0, 2},
                 {"answered yes", true, true, 1, 3},
                 {"already cancelled", true, std::nullopt, 1, 3}};
    for (const auto& step : steps) {
        passwordTyped = step.typed;
        rig.messages.questions.clear();
        // An answer is queued just for the steps that expect a question, so none is left over for
        // a later step.
        if (step.answer) rig.messages.answers.push_back(*step.answer);
        // Each step picks bill 1 again; that is how the last one meets it already cancelled.
        bills->setCurrentCell(0, 0);
        review->CancelBill();
        EXPECT_EQ(rig.messages.questions,
                  step.answer ? std::vector<std::string>{question} : std::vector<std::string>{})
            << step.what;
        EXPECT_EQ(rig.Rows("CANCELLED").size(), step.cancelled) << step.what;
        EXPECT_EQ(passwordsAsked, step.asked) << step.what;
    }
    // The cell now shows the bill's number, filled up to ten digits, in front of the word.
    EXPECT_EQ(bills->item(0, 0)->text(), "0000000001 Cancelled");
    bills->setCurrentCell(bills->rowCount() - 1, 0);  // a totals row: no bill
    review->CancelBill();
    EXPECT_EQ(passwordsAsked, 3);
    EXPECT_TRUE(rig.messages.errors.empty());
}

// The non-blank lines with trailing blanks and print marks gone, the span's lines (in the
// locale's date format) left out.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // The marks are erased wherever they stand in the line, since the report text carries them
        // and the PDF's text does not.
        std::erase_if(line, [](char c) {
            return c == '\r' || c == '\f' || c == kTitleLineMark || c == kBoldLineMark;
        });
        // For a line of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // line is erased and then dropped.
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty() && line.find("Time ") == std::string::npos) lines.push_back(line);
    }
    return lines;
}

TEST_F(ReviewWindow, PrintedPageShowsTheTextReport) {
    if (!orlo::test::CommandOutput("pdftotext -v").has_value())
        GTEST_SKIP() << "poppler-utils are not installed";
    test::FakeClock clock;
    Printing printing{{rig.data, rig.config, clock, "1.0"}};
    const std::string pdf = folder.File("review.pdf");
    printing.SetPdfOutput(QString::fromStdString(pdf));
    // Declared after printing, so the window that holds a pointer to it is destroyed first.
    auto review = Open(kPageSalesDaily, &printing);
    review->PrintPage();
    EXPECT_TRUE(rig.messages.errors.empty());
    std::string expected;
    // The two times stay empty because Lines() drops the lines that hold them, on both sides of
    // the comparison.
    const ReportHeading heading{
        "Orlo Server", {"User name:", "Time from:", "Time to:"}, {"*All*", "", ""}, {}};
    // The expected text is built straight from the report code, for the same operator, span and
    // settings as the window's page, and lands in the string.
    ASSERT_TRUE(ExportReport(heading, kReportSalesDaily, {"*All*", kTuesday, kTuesday + 7},
                             rig.config, kReportText, kReportPrint, "", &expected));
    const auto printed = orlo::test::CommandOutput("pdftotext -layout '" + pdf + "' -");
    ASSERT_TRUE(printed.has_value());
    // Guards the comparison below, which two empty lists would pass.
    EXPECT_GE(Lines(expected).size(), 8u) << expected;  // heading, labels, three days, totals
    EXPECT_EQ(Lines(*printed), Lines(expected));
}

// The first page's size from pdfinfo: width and height in points.
std::pair<double, double> PageSize(const std::string& pdf) {
    // A failed pdfinfo or an unreadable size gives a width of 0, which the caller's check on the
    // width catches.
    const auto info = orlo::test::CommandOutput("pdfinfo '" + pdf + "'");
    if (!info) return {0, 0};
    double width = 0, height = 0;
    const std::size_t at = info->find("Page size:");
    if (at != std::string::npos)
        std::sscanf(info->c_str() + at, "Page size: %lf x %lf", &width, &height);
    return {width, height};
}

TEST_F(ReviewWindow, PagesPrintUprightAcrossOrAsTheirChart) {
    if (!orlo::test::CommandOutput("pdfinfo -v").has_value())
        GTEST_SKIP() << "poppler-utils are not installed";
    test::FakeClock clock;
    Printing printing{{rig.data, rig.config, clock, "1.0"}};
    auto review = Open(kPageCompDaily, &printing);
    review->resize(900, 600);
    const struct {
        std::int32_t page;
        bool across;
    } pages[] = {{kPageCompDaily, false}, {kPageSalesDetailed, true}, {kPageSalesChart, false}};
    for (const auto& page : pages) {
        // Each page gets a file of its own, named by its number. The chart is read back below as
        // page5.pdf, so that name has to follow kPageSalesChart.
        const std::string pdf = folder.File("page" + std::to_string(page.page) + ".pdf");
        printing.SetPdfOutput(QString::fromStdString(pdf));
        // PrintPage prints the current page, so the tab is chosen first.
        review->pagecontrol()->setCurrentIndex(page.page);
        review->PrintPage();
        const auto [width, height] = PageSize(pdf);
        ASSERT_GT(width, 0) << page.page;
        EXPECT_EQ(width > height, page.across) << page.page << ": " << width << " x " << height;
    }
    EXPECT_TRUE(rig.messages.errors.empty());
    // Finding the axis title as text shows that the chart was printed with real text and not just
    // as a picture.
    const auto chart = orlo::test::CommandOutput("pdftotext '" + folder.File("page5.pdf") + "' -");
    ASSERT_TRUE(chart.has_value());
    EXPECT_NE(chart->find("Date"), std::string::npos) << "the chart's axis title: " << *chart;
    if (const char* shots = std::getenv("ORLO_SCREENSHOT_DIR"))
        orlo::test::CommandOutput("pdftoppm -png -r 40 '" + folder.File("page5.pdf") + "' '" +
                                  shots + "/review_chart_print'");
}

}  // namespace
}  // namespace orlo::console
