// One review page as a document: fixed-width text (also what a printed review prints),
// CSV or an HTML 4.01 page, grown in one buffer by whole steps of 32768 characters, at
// least doubling, so building is linear in the document's length. The order of calls is Heading,
// Table (the column labels), any data and totals rows, then Finish. Texts are in the system code
// page, as the console's display texts are, and are written as they come except where a format
// needs otherwise: CSV quotes a cell holding ";", '"', CR or LF (quotes doubled), HTML escapes &,
// <, > and '"' in texts and attribute values.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orlo::console {

enum ReportFormat : std::int32_t {
    kReportText = 0,
    kReportCsv = 1,
    kReportHtml = 2,
    kReportExcel = 3,
};

// Text for a printer (its title line marked 0x01, its header rows 0x02) or for export.
enum ReportMode : std::int32_t {
    kReportExport = 0,
    kReportPrint = 1,
};

enum class ReportAlignment { kLeft, kRight, kCenter };

struct ReportColumn {
    std::string label;
    std::int32_t width = 0;  // the field's display width + 1, in characters
    ReportAlignment alignment = ReportAlignment::kLeft;
};

struct ReportHeading {
    std::string title;  // the main window's title
    // "User name:", "Time from:", "Time to:" and the user text, the span's start and end.
    std::array<std::string, 3> labels;
    std::array<std::string, 3> values;
    std::string charset;  // HTML: the code page the file is written in
};

class ReportDocument {
  public:
    static constexpr std::size_t kGrowth = 32768;
    static constexpr char kTitleMark = 0x01;
    static constexpr char kHeaderMark = 0x02;

    // Text, CSV or HTML; Excel sheets are not documents of text.
    ReportDocument(ReportFormat format, ReportMode mode);

    void Heading(const ReportHeading& heading);
    // The page's table and its label row (HTML: after the caption row; text: with the
    // dashed line under it).
    void Table(std::string_view caption, std::vector<ReportColumn> columns);
    void DataRow(std::span<const std::string> cells);
    // The closing dashed line of a text table; nothing in the other formats.
    void EndRows();
    // A totals row; cells beyond the given ones are empty.
    void TotalsRow(std::span<const std::string> cells);
    // Closes the HTML table and page; the whole document.
    std::string Finish();

  private:
    void Row(std::span<const std::string> cells, bool header);
    void Append(std::string_view text);
    void AppendEscaped(std::string_view text);
    void Line(std::string_view text);
    std::int32_t RowWidth() const;

    ReportFormat format_;
    ReportMode mode_;
    std::vector<ReportColumn> columns_;
    std::string buffer_;
};

// The cell padded with blanks to the width: after a left-aligned text, before a
// right-aligned one, half (rounded down) before a centred one; a longer text whole.
std::string PaddedCell(std::string_view text, std::int32_t width, ReportAlignment alignment);

}  // namespace orlo::console
