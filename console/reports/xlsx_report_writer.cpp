/*
 * Streams a report into an .xlsx workbook through libxlsxwriter. The constructor opens the
 * workbook under the new file name and prepares the formats; Heading, Table, the data rows and the
 * totals must then follow in that order, because rows go out as they are written. Table sets the
 * columns that each later row uses for its width and alignment. Save closes the workbook and puts
 * it in place, and without Save the target file is not touched.
 */
#include "console/reports/xlsx_report_writer.h"

#include <unicode/unistr.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <stdexcept>

#include "platform/os/code_page.h"
#include "platform/os/file_replace.h"

namespace orlo::console {
namespace {

// The longest text an Excel cell holds, in characters.
constexpr std::size_t kCellTextLimit = 32767;

[[noreturn]] void Raise(const std::string& what, lxw_error error) {
    throw std::runtime_error(what + ": " + lxw_strerror(error));
}

// libxlsxwriter takes UTF-8. The cut is made on the wide text because the limit does not count
// UTF-8 bytes.
std::string Utf8(std::string_view ansi) {
    std::u16string wide = platform::AnsiToWide(ansi);
    if (wide.size() > kCellTextLimit) wide.resize(kCellTextLimit);
    std::string utf8;
    // The string only aliases the buffer of wide, which has to live until the conversion is done.
    icu::UnicodeString(false, wide.data(), static_cast<std::int32_t>(wide.size()))
        .toUTF8String(utf8);
    return utf8;
}

// The workbook owns the format and frees it together with itself.
lxw_format* NewFormat(lxw_workbook* workbook, bool bold) {
    lxw_format* format = workbook_add_format(workbook);
    format_set_font_name(format, "Arial");
    format_set_font_size(format, 10);
    format_set_font_color(format, LXW_COLOR_BLACK);
    if (bold) format_set_bold(format);
    return format;
}

std::uint8_t Alignment(ReportAlignment alignment) {
    switch (alignment) {
        case ReportAlignment::kRight:
            return LXW_ALIGN_RIGHT;
        case ReportAlignment::kCenter:
            return LXW_ALIGN_CENTER;
        case ReportAlignment::kLeft:
            break;
    }
    return LXW_ALIGN_LEFT;
}

}  // namespace

XlsxReportWriter::XlsxReportWriter(std::string fileName) : fileName_(std::move(fileName)) {
    lxw_workbook_options options{};
    // Keeps only the current row in memory; a cell of an earlier row can no longer be written once
    // a later row has begun.
    options.constant_memory = LXW_TRUE;
    const std::string written = platform::NewFileName(fileName_);
    workbook_ = workbook_new_opt(written.c_str(), &options);
    if (workbook_ == nullptr) throw std::runtime_error("cannot start the sheet " + written);
    sheet_ = workbook_add_worksheet(workbook_, nullptr);
    if (sheet_ == nullptr) {
        // The destructor does not run when the constructor throws, so the workbook has to be freed
        // here.
        lxw_workbook_free(workbook_);
        throw std::runtime_error("cannot start the sheet " + written);
    }
    // The bool doubles as the array index: 0 regular, 1 bold.
    for (const bool bold : {false, true}) {
        font_[bold] = NewFormat(workbook_, bold);
        for (const ReportAlignment alignment :
             {ReportAlignment::kLeft, ReportAlignment::kRight, ReportAlignment::kCenter}) {
            lxw_format* format = NewFormat(workbook_, bold);
            format_set_align(format, Alignment(alignment));
            // Uses the enum's value as the index, so ReportAlignment must stay within 0 to 2.
            aligned_[bold][static_cast<int>(alignment)] = format;
        }
    }
}

// Frees a workbook that Save never took over, for example after an exception during writing.
XlsxReportWriter::~XlsxReportWriter() {
    if (workbook_ != nullptr) lxw_workbook_free(workbook_);
}

void XlsxReportWriter::Write(std::int32_t row, std::int32_t column, std::string_view text,
                             lxw_format* format) {
    // A blank cell still carries its format.
    if (text.empty()) {
        if (const lxw_error error = worksheet_write_blank(sheet_, row, column, format))
            Raise("cannot write a cell", error);
        return;
    }
    if (const lxw_error error =
            worksheet_write_string(sheet_, row, column, Utf8(text).c_str(), format)) {
        Raise("cannot write a cell", error);
    }
}

void XlsxReportWriter::Heading(const ReportHeading& heading) {
    Write(0, 0, heading.title, font_[1]);
    for (std::int32_t line = 0; line < 3; ++line) {
        Write(2 + line, 0, heading.labels[line], font_[0]);
        Write(2 + line, 1, heading.values[line], font_[0]);
    }
}

// Must come before the data rows: Row loops over columns_, so without it a row would write no
// cells.
void XlsxReportWriter::Table(std::string_view, std::vector<ReportColumn> columns) {
    columns_ = std::move(columns);
    for (std::size_t column = 0; column < columns_.size(); ++column) {
        const auto at = static_cast<lxw_col_t>(column);
        if (const lxw_error error =
                worksheet_set_column(sheet_, at, at, columns_[column].width, nullptr)) {
            Raise("cannot set a column width", error);
        }
    }
    std::vector<std::string> labels;
    for (const ReportColumn& column : columns_) labels.push_back(column.label);
    Row(labels, true);
}

void XlsxReportWriter::DataRow(std::span<const std::string> cells) {
    Row(cells, false);
}

void XlsxReportWriter::TotalsRow(std::span<const std::string> cells) {
    Row(cells, true);
}

// The column count decides the width of the row: missing cells become blank and surplus ones are
// dropped.
void XlsxReportWriter::Row(std::span<const std::string> cells, bool header) {
    for (std::size_t column = 0; column < columns_.size(); ++column) {
        const std::string_view text = column < cells.size() ? cells[column] : std::string_view();
        Write(row_, static_cast<std::int32_t>(column), text,
              aligned_[header][static_cast<int>(columns_[column].alignment)]);
    }
    ++row_;
}

// Ends the writer's use: sheet_ and the formats belong to the workbook and are gone after the
// close, so nothing may be written afterwards.
void XlsxReportWriter::Save() {
    lxw_workbook* workbook = workbook_;
    // Cleared before the close, so the destructor does not free it again even when an error is
    // raised below.
    workbook_ = nullptr;  // workbook_close frees it on every path
    if (const lxw_error error = workbook_close(workbook)) {
        ::unlink(platform::NewFileName(fileName_).c_str());
        Raise("cannot write " + platform::NewFileName(fileName_), error);
    }
    // Reached only after a successful close, so an incomplete sheet does not replace the old file.
    platform::ReplaceFileWithNew(fileName_);
}

}  // namespace orlo::console
