// Review reports as Excel sheets, read back by other programs: python3-openpyxl (cells,
// fonts, bold header rows, column widths, alignment) and LibreOffice converting the sheet
// to CSV; a failed write leaves the old file. Each skips when its reader is absent.
#include "console/reports/xlsx_report_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/reports/report_builder.h"
#include "platform/os/code_page.h"
#include "tests/support/command_output.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

using orlo::test::ShellQuoted;

// Sales bill by bill: one text in the system code page (windows-1252 "ü"), a blank
// cell, CSV's and HTML's special characters, and a text wider than its column.
ReportSource SalesDetailed() {
    using A = ReportAlignment;
    // The widths 21, 17, 20, 15 and the alignments are what the openpyxl test reads back, and the
    // cell texts reappear in kCells, so a change here must be made there too. Times and prices are
    // ready-made texts, not numbers.
    return {"Sales - Detailed review",
            {"BILLNAME", "USERNAME", "PTIME", "PRICE"},
            {{"Bill no.", 21, A::kLeft},
             {"User name", 17, A::kLeft},
             {"Time", 20, A::kCenter},
             {"Total", 15, A::kRight}},
            {{"Bill 1", "M\xfcller", "12/1/2026 10:00:00", "$5.50"},
             {"a;b \"q\" <b>&x", "", "12/2/2026 00:00:00", "$0.00"},
             {"A long name wider than its column", "eve", "12/3/2026 23:59:59", "$1,234.25"}}};
}

ReportHeading Heading() {
    return {"Orlo Server 0.1 - Caf\xe9",
            {"User name:", "Time from:", "Time to:"},
            {"*All*", "12/1/2026 00:00:00", "12/31/2026 00:00:00"},
            "windows-1252"};
}

// The sheet's cells, row by row from row 1, as Python's json writes them (trailing
// blanks of a row left out).
const char* const kCells =
    R"([["Orlo Server 0.1 - Caf\u00e9"], [], ["User name:", "*All*"], )"
    R"(["Time from:", "12/1/2026 00:00:00"], ["Time to:", "12/31/2026 00:00:00"], [], )"
    R"(["Bill no.", "User name", "Time", "Total"], )"
    R"(["Bill 1", "M\u00fcller", "12/1/2026 10:00:00", "$5.50"], )"
    R"(["a;b \"q\" <b>&x", "", "12/2/2026 00:00:00", "$0.00"], )"
    R"(["A long name wider than its column", "eve", "12/3/2026 23:59:59", "$1,234.25"], )"
    R"(["Total", "", "", "$1,239.75"]])";

class XlsxReportTest : public ::testing::Test {
  protected:
    // The system code page is shared by the whole process. It must be windows-1252 before a report
    // is built, or the \xfc in the first row would not be read as the expected letter; TearDown
    // sets it back from the environment for tests that follow.
    void SetUp() override { platform::SetSystemCodePage("windows-1252"); }
    void TearDown() override { platform::SetSystemCodePage(platform::CodePageFromEnvironment()); }

    // Returns whether the report was written. The total is set by hand to the sum of the three
    // prices, 5.50 + 0.00 + 1234.25 = 1239.75, which kCells expects in the last row.
    bool Build(const std::string& file) {
        ReportFigures figures;
        figures.detailedTotal = common::Money::FromDouble(1239.75);
        return BuildReport(Heading(), kReportSalesDetailed, SalesDetailed(), figures, kReportExcel,
                           kReportExport, file, nullptr);
    }

    // GoogleTest makes a new fixture object for each test, so the tests do not share this member.
    orlo::test::TempFolder folder;
};

TEST_F(XlsxReportTest, OpenpyxlReadsCellsFontsWidthsAndAlignment) {
    if (!orlo::test::PythonHasModule("openpyxl"))
        GTEST_SKIP() << "python3-openpyxl is not installed";
    // The subfolder does not exist yet, so the build also has to create it.
    const std::string file = folder.File("sheets/review.xlsx");
    ASSERT_TRUE(Build(file)) << "the missing folder is made";
    // The sheet is first written under the name with .new added; after a success that file must be
    // gone.
    EXPECT_FALSE(std::filesystem::exists(file + ".new"));
    // The script prints five JSON lines: cells, bold flags, the distinct fonts, column widths and
    // alignments. Blank cells inside a row become empty strings, while trailing ones are trimmed.
    // int() cuts off any fraction of a width, and rows[6:] starts at sheet row 7, the column
    // captions.
    const std::optional<std::string> read = orlo::test::PythonOutput(
        "import json, sys, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
        "def trim(r):\n"
        "    while r and r[-1] == '': r.pop()\n"
        "    return r\n"
        "rows = list(ws.iter_rows(min_row=1, max_row=ws.max_row))\n"
        "print(json.dumps([trim(['' if c.value is None else c.value for c in r]) for r in rows]))\n"
        "print(json.dumps([[c.font.b for c in r if c.value is not None] for r in rows]))\n"
        "print(json.dumps(sorted({(c.font.name, c.font.sz) for r in rows for c in r "
        "if c.value is not None})))\n"
        "print(json.dumps([int(ws.column_dimensions[c].width) for c in 'ABCD']))\n"
        "print(json.dumps([[c.alignment.horizontal for c in r] for r in rows[6:]]))\n",
        ShellQuoted(file));
    ASSERT_TRUE(read.has_value());
    std::istringstream lines(*read);
    std::string cells, bold, fonts, widths, alignment;
    // The reads must keep the order of the script's print calls. getline also removes the line
    // end, so the texts compare without one.
    std::getline(lines, cells);
    std::getline(lines, bold);
    std::getline(lines, fonts);
    std::getline(lines, widths);
    std::getline(lines, alignment);
    EXPECT_EQ(cells, kCells);
    // Only cells with a value give a flag: the second data row has three because its user name is
    // blank, and the totals row has two.
    EXPECT_EQ(bold,
              "[[true], [], [false, false], [false, false], [false, false], [], "
              "[true, true, true, true], [false, false, false, false], "
              "[false, false, false], [false, false, false, false], [true, true]]")
        << "the title, the labels and the totals bold; data rows regular (blank cells have no "
           "font)";
    EXPECT_EQ(fonts, R"([["Arial", 10.0]])");
    EXPECT_EQ(widths, "[21, 17, 20, 15]") << "the report's column widths in characters";
    const std::string aligned = R"(["left", "left", "center", "right"])";
    // Five equal rows: the captions, three data rows and the totals. Blank cells count here, so
    // each row has four entries.
    EXPECT_EQ(alignment, "[" + aligned + ", " + aligned + ", " + aligned + ", " + aligned + ", " +
                             aligned + "]");
}

TEST_F(XlsxReportTest, LibreOfficeConvertsItToTheSameCells) {
    // Running the version command is the probe for LibreOffice; no output value means it cannot be
    // run here.
    if (!orlo::test::CommandOutput("soffice --version").has_value()) {
        GTEST_SKIP() << "LibreOffice (libreoffice-calc-nogui) is not installed";
    }
    const std::string file = folder.File("review.xlsx");
    ASSERT_TRUE(Build(file));
    // A private profile, so that a running or broken user profile plays no part; ";" as
    // the separator, '"' as the quote, UTF-8 (76).
    const std::string converted =
        orlo::test::CommandOutput(
            "HOME=" + ShellQuoted(folder.Path()) + " timeout 180 soffice --headless --norestore " +
            ShellQuoted("-env:UserInstallation=file://" + folder.Path() + "/profile") +
            " --convert-to 'csv:Text - txt - csv (StarCalc):59,34,76' --outdir " +
            ShellQuoted(folder.Path()) + " " + ShellQuoted(file))
            .value_or("");
    // The converter keeps the base name and changes the extension, so review.xlsx becomes
    // review.csv in the output folder.
    const std::string csv = folder.File("review.csv");
    ASSERT_TRUE(std::filesystem::exists(csv)) << converted;
    const std::optional<std::string> read = orlo::test::PythonOutput(
        "import csv, json, sys\n"
        "def trim(r):\n"
        "    while r and r[-1] == '': r.pop()\n"
        "    return r\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "    print(json.dumps([trim(r) for r in csv.reader(f, delimiter=';')]))\n",
        ShellQuoted(csv));
    ASSERT_TRUE(read.has_value());
    // Both readers must yield the same kCells. The line end is added because the whole output is
    // compared here, including the one Python's print writes.
    EXPECT_EQ(*read, std::string(kCells) + "\n");
}

TEST_F(XlsxReportTest, FailedWriteLeavesTheOldFile) {
    const std::string file = folder.File("review.xlsx");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the build starts.
    std::ofstream(file) << "old sheet";
    // A directory under the temporary name makes opening it for writing fail, even for a user whom
    // file permissions would not stop.
    std::filesystem::create_directory(file + ".new");  // the new sheet cannot be written
    EXPECT_FALSE(Build(file));
    EXPECT_EQ(orlo::test::ReadFileBytes(file), "old sheet");
    EXPECT_FALSE(BuildReport(Heading(), kReportSalesDetailed, SalesDetailed(), {}, kReportExcel,
                             kReportExport, "", nullptr))
        << "a sheet needs a file";
}

}  // namespace
}  // namespace orlo::console
