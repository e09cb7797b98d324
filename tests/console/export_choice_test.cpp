// The export dialog's choices: typed names to formats by page kind, the extension a
// format click sets, the filters with their default extensions.
#include "console/reports/export_choice.h"

#include <gtest/gtest.h>

namespace orlo::console {
namespace {

// Checks the text work behind the export dialog by plain calls, with no files set up and no dialog
// opened. A typed name and the page kind give a format or none, a chosen format gives the name its
// extension, and the page kind gives the filter string. The last test feeds that string back into
// the extension lookup, so the order of its entries, the index of each format and the extension
// found have to agree.
TEST(ExportChoice, NamesPickFormatsByPageKind) {
    using F = ExportFormat;
    // An empty format means the name fits nothing on that page kind, so bmp gives none on a table
    // page and txt gives none on a chart page.
    struct Case {
        const char* name;
        bool chart;
        std::optional<F> format;
    };
    // Case is ignored, both xls and xlsx mean Excel, and html is not taken for htm. In
    // "/a.dir/report" the dot belongs to the folder, so the file has no extension.
    const Case cases[] = {
        {"/tmp/report.TXT", false, F::kText},   {"report.csv", false, F::kCsv},
        {"report.htm", false, F::kHtml},        {"report.html", false, std::nullopt},
        {"old.xls", false, F::kExcel},          {"sheet.XLSX", false, F::kExcel},
        {"chart.bmp", false, std::nullopt},     {"chart.Bmp", true, F::kBitmap},
        {"chart.wmf", true, F::kWmf},           {"chart.emf", true, F::kEmf},
        {"report.txt", true, std::nullopt},     {"no extension", false, std::nullopt},
        {"/a.dir/report", false, std::nullopt}, {"", false, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ExportFormatOfFile(c.name, c.chart), c.format) << c.name;
}

TEST(ExportChoice, FormatClickSetsTheExtension) {
    EXPECT_EQ(WithExtension("/tmp/report.txt", ".csv"), "/tmp/report.csv");
    EXPECT_EQ(WithExtension("/tmp/report", ".htm"), "/tmp/report.htm");
    EXPECT_EQ(WithExtension("/a.dir/report", ".htm"), "/a.dir/report.htm");
    // A blank name comes back unchanged, so a format click on an empty field does not produce a
    // bare ".txt".
    EXPECT_EQ(WithExtension("  ", ".txt"), "  ");
    EXPECT_EQ(WithExtension("", ".txt"), "");
    EXPECT_EQ(ExportFileName("/tmp/old.xls", ExportFormat::kExcel), "/tmp/old.xlsx");
    EXPECT_EQ(ExportFileName("/tmp/old.txt", ExportFormat::kText), "/tmp/old.txt");
}

TEST(ExportChoice, FiltersAndDefaultExtensions) {
    const std::string table = ExportFilter(false);
    EXPECT_EQ(table,
              "Text files (*.txt)|*.txt|CSV files (*.csv)|*.csv|HTML files (*.htm)|*.htm|"
              "MS Excel sheets (*.xlsx)|*.xlsx|All files (*.*)|*.*");
    EXPECT_EQ(ExportFilter(true),
              "Bitmap files (*.bmp)|*.bmp|WMF files (*.wmf)|*.wmf|EMF files (*.emf)|*.emf|"
              "All files (*.*)|*.*");
    // Indexes count from 1 within the filter of the format's own page kind: Excel is fourth among
    // the table entries, EMF third among the chart entries.
    EXPECT_EQ(ExportFilterIndex(ExportFormat::kExcel), 4);
    EXPECT_EQ(ExportFilterIndex(ExportFormat::kEmf), 3);
    EXPECT_EQ(FilterDefaultExtension(table, ExportFilterIndex(ExportFormat::kCsv)), "csv");
    EXPECT_EQ(FilterDefaultExtension(table, 4), "xlsx");
    EXPECT_EQ(FilterDefaultExtension(table, 5), "") << "All files";
    // The table filter has five entries, so 6 lies past its end and 0 before its start; both give
    // an empty extension.
    EXPECT_EQ(FilterDefaultExtension(table, 6), "");
    EXPECT_EQ(FilterDefaultExtension(table, 0), "");
}

}  // namespace
}  // namespace orlo::console
