// A review report as an Excel sheet (.xlsx): the title in row 1 in bold, the user and
// the span in rows 3 to 5, the report's table from row 7 on; every font Arial 10 pt,
// bold in header rows (labels and totals), each table column as wide as its column
// width in characters and aligned as it is. Texts come in the system code page. The
// sheet is written to "<file>.new" and renamed over the file only by Save, so a failure
// at any step leaves the old file as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/reports/report_document.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace orlo::console {

class XlsxReportWriter {
  public:
    // Rows are written in order and kept on disk, not in memory.
    explicit XlsxReportWriter(std::string fileName);
    ~XlsxReportWriter();
    XlsxReportWriter(const XlsxReportWriter&) = delete;
    XlsxReportWriter& operator=(const XlsxReportWriter&) = delete;

    void Heading(const ReportHeading& heading);
    void Table(std::string_view caption, std::vector<ReportColumn> columns);
    void DataRow(std::span<const std::string> cells);
    void EndRows() {}
    void TotalsRow(std::span<const std::string> cells);
    // Writes the sheet and renames it over the file; throws std::runtime_error or
    // std::system_error.
    void Save();

  private:
    void Row(std::span<const std::string> cells, bool header);
    void Write(std::int32_t row, std::int32_t column, std::string_view text, lxw_format* format);

    std::string fileName_;
    lxw_workbook* workbook_;
    lxw_worksheet* sheet_;
    std::vector<ReportColumn> columns_;
    lxw_format* font_[2];        // font 0 regular, font 1 bold
    lxw_format* aligned_[2][3];  // the fonts by column alignment
    std::int32_t row_ = 6;       // from 0: the table starts in row 7
};

}  // namespace orlo::console
