// Printing into PDF files read back with the poppler tools: a receipt's lines come back
// as printed in a fixed-pitch font; a review longer than a page goes on over several pages
// with every line once, in order, and its title lines in bold; a printer name that is not
// installed falls back to the default printer. The first review page is rendered to PNG
// into ORLO_SCREENSHOT_DIR for a person to look at.
#include "console/app/print.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPrinterInfo>
#include <filesystem>

#include "console/bills/receipt.h"
#include "console/data/data_module.h"
#include "platform/os/user_locale.h"
#include "tests/console/server_fakes.h"
#include "tests/console/session_fakes.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

bool HasPoppler() {
    return orlo::test::CommandOutput("pdftotext -v").has_value();
}

// The lines of a text, trailing blanks and form feeds gone, empty lines dropped.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n\f", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

class PrintTest : public ::testing::Test {
  protected:
    PrintTest() {
        platform::SetUserLocale("en_US");
        data.CreateIfMissing();
        printing.SetPdfOutput(QString::fromStdString(pdf));
    }

    int argc = 1;
    char name[16] = "console_print";
    char* argv[1] = {name};
    QApplication application{argc, argv};
    test::EngineStarted engine;
    orlo::test::TempFolder folder;
    std::string pdf = folder.File("out.pdf");
    Tdata data{folder.File("orlosrv.zdb"), folder.File("orlobak.zdb"), "pw"};
    ConsoleConfig config = DefaultConsoleConfig();
    test::FakeClock clock;
    Printing printing{{data, config, clock, "1.0"}};
};

TEST_F(PrintTest, AReceiptComesBackLineByLineInAFixedPitchFont) {
    if (!HasPoppler()) GTEST_SKIP() << "poppler-utils are not installed";
    config.ReceiptHeader = "Cafe Orlo";
    config.VAT = true;
    const std::string receipt = PreviewReceiptText(config, 123, "operator", 46000.5, "1.0");
    printing.PrintReceiptText(receipt, "", 10);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    const auto text = orlo::test::CommandOutput("pdftotext -layout '" + pdf + "' -");
    ASSERT_TRUE(text.has_value());
    // The text tool guesses the widths of runs of blanks, so runs count as one blank.
    const auto words = [](const std::vector<std::string>& lines) {
        std::vector<std::string> collapsed;
        for (const std::string& line : lines) {
            std::string words;
            for (const char c : line) {
                if (c != ' ' || (!words.empty() && words.back() != ' ')) words += c;
            }
            collapsed.push_back(words);
        }
        return collapsed;
    };
    EXPECT_EQ(words(TextLines(*text)), words(TextLines(receipt)));
    const auto fonts = orlo::test::CommandOutput("pdffonts '" + pdf + "'");
    ASSERT_TRUE(fonts.has_value());
    EXPECT_TRUE(fonts->find("Mono") != std::string::npos ||
                fonts->find("Courier") != std::string::npos)
        << *fonts;
}

TEST_F(PrintTest, ALongReviewGoesOnOverPagesWithBoldTitles) {
    if (!HasPoppler()) GTEST_SKIP() << "poppler-utils are not installed";
    std::string review = std::string(1, kTitleLineMark) + "Review of sales\r\n" + kBoldLineMark +
                         "Day          Items        Total\r\n";
    std::vector<std::string> expected = {"Review of sales", "Day          Items        Total"};
    for (int i = 1; i <= 150; ++i) {
        expected.push_back("Line " + std::to_string(i) + std::string(20, '.') +
                           std::to_string(i * 7));
        review += expected.back() + "\r\n";
    }
    review += std::string(1, kBoldLineMark) + "Total         150";  // a last line without CR LF
    expected.push_back("Total         150");
    printing.SelectPrinter(false);
    printing.PrintReportText("Orlo Server", review);
    const auto info = orlo::test::CommandOutput("pdfinfo '" + pdf + "'");
    ASSERT_TRUE(info.has_value());
    const std::size_t pages_at = info->find("Pages:");
    ASSERT_NE(pages_at, std::string::npos);
    EXPECT_GE(std::stoi(info->substr(pages_at + 6)), 3) << *info;
    const auto text = orlo::test::CommandOutput("pdftotext -layout '" + pdf + "' -");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(TextLines(*text), expected) << "every line once, in order, none cut at a page end";
    const auto second_page =
        orlo::test::CommandOutput("pdftotext -layout -f 2 -l 2 '" + pdf + "' -");
    ASSERT_TRUE(second_page.has_value());
    const std::vector<std::string> page = TextLines(*second_page);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.front().rfind("Line ", 0), 0u);
    const auto fonts = orlo::test::CommandOutput("pdffonts '" + pdf + "'");
    ASSERT_TRUE(fonts.has_value());
    EXPECT_NE(fonts->find("Bold"), std::string::npos) << *fonts;
    if (const char* shots = std::getenv("ORLO_SCREENSHOT_DIR"))
        orlo::test::CommandOutput("pdftoppm -png -r 50 -f 1 -l 1 '" + pdf + "' '" + shots +
                                  "/review_page'");
}

TEST_F(PrintTest, AMissingPrinterMeansTheDefaultPrinter) {
    printing.SetPdfOutput({});
    config.Printer1 = "removed printer";
    printing.SelectPrinter(false);
    EXPECT_EQ(printing.printer().printerName(), QPrinterInfo::defaultPrinterName());
}

}  // namespace
}  // namespace orlo::console
