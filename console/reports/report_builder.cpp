/*
 * Builds a report from finished rows and figures, as a text document or an Excel sheet.
 * BuildReport picks the writer, and both kinds go through WriteReport, which feeds them in one
 * order: heading, table, data rows, EndRows, totals. ReportTotalsRows supplies the totals and
 * Place puts their texts under the right columns by field name. A standard exception from any of
 * these steps ends as false in BuildReport.
 */
#include "console/reports/report_builder.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>

#include "common/display_texts.h"
#include "console/reports/xlsx_report_writer.h"
#include "platform/os/file_replace.h"
#include "platform/qt/resource_module.h"

namespace orlo::console {
namespace {

std::string Text(const char* source) {
    return platform::ResourceText(platform::kCommonTextContext, source);
}

using Cells = std::map<std::string, std::string>;

// Matches by field name, not by position. With the fields DDATE and SSALES, a cell for TCOUNT is
// dropped; a field without a cell stays empty, so the row is always as wide as fields.
std::vector<std::string> Place(std::span<const std::string> fields, const Cells& cells) {
    std::vector<std::string> row(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (const auto found = cells.find(fields[i]); found != cells.end()) row[i] = found->second;
    }
    return row;
}

std::string SecondsText(std::int64_t seconds) {
    // Limited before the cast, which would otherwise cut off the high bits: 5000000000 becomes
    // 2147483647 and not 705032704.
    return common::SecondsToText(
        static_cast<std::int32_t>(std::clamp<std::int64_t>(seconds, INT32_MIN, INT32_MAX)));
}

// The heading, the table and its totals rows, into a text document or an Excel sheet.
template <typename Writer>
void WriteReport(Writer& writer, const ReportHeading& heading, std::int32_t report,
                 const ReportSource& source, const ReportFigures& figures) {
    // Limits the column titles and, through fields, the width of the totals rows. The second
    // minimum keeps the span inside source.fields when there are fewer fields than columns.
    const std::size_t shown = std::min(source.columns.size(), kReportMaxColumns);
    const std::span<const std::string> fields(source.fields.data(),
                                              std::min(shown, source.fields.size()));
    writer.Heading(heading);
    writer.Table(source.caption, {source.columns.begin(), source.columns.begin() + shown});
    for (const std::vector<std::string>& row : source.rows) writer.DataRow(row);
    // Called even when there are no data rows, and always before the first totals row.
    writer.EndRows();
    for (const std::vector<std::string>& row : ReportTotalsRows(report, fields, figures)) {
        writer.TotalsRow(row);
    }
}

void MakeFolderOf(const std::string& fileName) {
    const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
    // A bare file name has no parent path and needs no folder. Folders that already exist are no
    // error; a failure throws and makes BuildReport return false.
    if (!folder.empty()) std::filesystem::create_directories(folder);
}

}  // namespace

// Gives the totals lines of a report, each with one text per field. Labels are cells like the
// figures, so a label vanishes when its field is not among the shown ones.
std::vector<std::vector<std::string>> ReportTotalsRows(std::int32_t report,
                                                       std::span<const std::string> fields,
                                                       const ReportFigures& figures) {
    const DailyReviewFigures& daily = figures.daily;
    switch (report) {
        case kReportComputersDaily:
        case kReportSalesDaily:
            // Both daily reports share these two rows. The total row has no cell for APRICE or
            // ATIME, so those columns stay empty there and are filled only in the average row.
            return {Place(fields, {{"DDATE", Text("Total")},
                                   {"TCOUNT", std::to_string(daily.customers)},
                                   {"SSALES", common::MoneyText(daily.sales)}}),
                    Place(fields, {{"DDATE", Text("Avg.")},
                                   {"TCOUNT", std::to_string(daily.averageCustomers)},
                                   {"SSALES", common::MoneyText(daily.averageSales)},
                                   {"APRICE", common::MoneyText(daily.averagePrice)},
                                   {"ATIME", SecondsText(daily.averageSeconds)}})};
        case kReportComputersDetailed:
            // The two detailed reports differ only in the field that carries the label, USERNAME
            // here and BILLNAME below; the sum comes from the same figure.
            return {Place(fields, {{"USERNAME", Text("Total")},
                                   {"PRICE", common::MoneyText(figures.detailedTotal)}})};
        case kReportSalesDetailed:
            return {Place(fields, {{"BILLNAME", Text("Total")},
                                   {"PRICE", common::MoneyText(figures.detailedTotal)}})};
        case kReportOverview: {
            const OverviewFigures& overview = figures.overview;
            // The first line is added up here from the two figures below it: computers 300 and
            // goods 50 give 350 in the figures' own unit.
            return {
                Place(fields, {{"ITEM", Text("Total sales:")},
                               {"PRICE", common::MoneyText(overview.computers + overview.goods)}}),
                Place(fields, {{"ITEM", Text("Computers:")},
                               {"PRICE", common::MoneyText(overview.computers)}}),
                Place(fields, {{"ITEM", Text("Other goods:")},
                               {"PRICE", common::MoneyText(overview.goods)}})};
        }
        default:
            // A report number without a case gets no totals, which is not an error; its table
            // simply ends after the data rows.
            return {};
    }
}

// Returns true once the report is complete, and leaves result untouched whenever it returns false.
bool BuildReport(const ReportHeading& heading, std::int32_t report, const ReportSource& source,
                 const ReportFigures& figures, ReportFormat format, ReportMode mode,
                 const std::string& fileName, std::string* result) {
    try {
        if (format == kReportExcel) {
            // A sheet goes only to a file, so a name is required and result is not filled even on
            // success.
            if (fileName.empty()) return false;
            MakeFolderOf(fileName);
            XlsxReportWriter sheet(fileName);
            WriteReport(sheet, heading, report, source, figures);
            // Reached only when all rows were added; an exception before it skips the save.
            sheet.Save();
            return true;
        }
        ReportDocument document(format, mode);
        WriteReport(document, heading, report, source, figures);
        std::string text = document.Finish();
        // An empty name means that the text is wanted only in result.
        if (!fileName.empty()) {
            MakeFolderOf(fileName);
            // Mode 0644 lets the owner write and everyone read.
            platform::ReplaceFileContents(fileName, text, 0644);
        }
        // Comes after the file is written, because the move empties text and because a failed
        // write must not hand out a result.
        if (result != nullptr) *result = std::move(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace orlo::console
