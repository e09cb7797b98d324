/*
 * Builds a text, CSV or HTML page in buffer_ through Append, directly or by way of Line and
 * AppendEscaped. Table stores the columns, and Row then walks them for label, data and totals rows
 * alike, so each row gets the same number of cells whatever it was given. The format fixed in the
 * constructor decides what a step writes, and some steps write nothing for CSV. Finish hands the
 * buffer over, which ends the document's use.
 */
#include "console/reports/report_document.h"

#include <algorithm>
#include <stdexcept>

namespace orlo::console {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kCellStyle = "border: 1px solid black";

std::string_view AlignText(ReportAlignment alignment) {
    switch (alignment) {
        case ReportAlignment::kRight:
            return "right";
        case ReportAlignment::kCenter:
            return "center";
        default:
            return "left";
    }
}

// The semicolon counts because Row writes it after each CSV cell; a quote or line break inside an
// unquoted cell would blur where the cell ends.
bool NeedsQuotes(std::string_view cell) {
    return cell.find_first_of(";\"\r\n") != std::string_view::npos;
}

}  // namespace

std::string PaddedCell(std::string_view text, std::int32_t width, ReportAlignment alignment) {
    // A width not above the text's length, a negative one included, gives 0, so the unsigned
    // subtraction can't wrap. Width 10 with a text of 3 leaves 7 missing: centred, 3 blanks go
    // before and 4 after.
    const std::size_t missing =
        width > static_cast<std::int32_t>(text.size()) ? width - text.size() : 0;
    std::size_t before = 0;
    if (alignment == ReportAlignment::kRight) before = missing;
    if (alignment == ReportAlignment::kCenter) before = missing / 2;
    std::string cell(before, ' ');
    cell += text;
    cell.append(missing - before, ' ');
    return cell;
}

ReportDocument::ReportDocument(ReportFormat format, ReportMode mode)
    : format_(format), mode_(mode) {
    // kReportExcel is refused here, so in Heading and Row the format is one of three; Heading's
    // default branch is then the CSV case.
    if (format != kReportText && format != kReportCsv && format != kReportHtml) {
        throw std::invalid_argument("not a text report format");
    }
}

void ReportDocument::Append(std::string_view text) {
    const std::size_t needed = buffer_.size() + text.size();
    if (needed > buffer_.capacity()) {
        // Whole steps of kGrowth, at least doubling: a long report is copied a few times,
        // not once per step.
        const std::size_t wanted = std::max(needed, 2 * buffer_.capacity());
        // Rounds up to the step above wanted: from capacity 32768, one more character needed makes
        // wanted 65536, and (2 + 1) * 32768 reserves 98304.
        buffer_.reserve((wanted / kGrowth + 1) * kGrowth);
    }
    buffer_ += text;
}

// Copies the plain run before each special character in one piece, then its entity; from marks the
// first character not yet written. R&D goes out as R, the entity, then D. Written entities aren't
// scanned again.
void ReportDocument::AppendEscaped(std::string_view text) {
    std::size_t from = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::string_view entity;
        switch (text[at]) {
            case '&':
                entity = "&amp;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            case '"':
                entity = "&quot;";
                break;
            default:
                continue;
        }
        Append(text.substr(from, at - from));
        Append(entity);
        from = at + 1;
    }
    Append(text.substr(from));
}

void ReportDocument::Line(std::string_view text) {
    Append(text);
    Append(kLineEnd);
}

// Sums the widths given to Table, so it is 0 before that call. A cell longer than its width isn't
// cut and pushes its row past the dashed lines.
std::int32_t ReportDocument::RowWidth() const {
    std::int32_t width = 0;
    for (const ReportColumn& column : columns_) width += column.width;
    return width;
}

void ReportDocument::Heading(const ReportHeading& heading) {
    switch (format_) {
        case kReportText: {
            if (mode_ == kReportPrint) Append(std::string_view(&kTitleMark, 1));
            Line(heading.title);
            Line("");
            std::size_t longest = 0;
            for (const std::string& label : heading.labels)
                longest = std::max(longest, label.size());
            for (std::size_t i = 0; i < heading.labels.size(); ++i) {
                // The longest label plus one blank: labels of 10, 10 and 8 characters are padded
                // to 11, so the values start in the same place.
                Append(PaddedCell(heading.labels[i], static_cast<std::int32_t>(longest + 1),
                                  ReportAlignment::kLeft));
                Line(heading.values[i]);
            }
            Line("");
            break;
        }
        case kReportHtml: {
            // Matched to the labels by position, so the heading's entries must come in the order
            // user, from, to.
            static constexpr std::array<std::string_view, 3> kInputNames = {"user", "from", "to"};
            Append(
                "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                "\"http://www.w3.org/TR/html4/strict.dtd\"><html><head><title>");
            AppendEscaped(heading.title);
            Append("</title><meta http-equiv=\"Content-Type\" content=\"text/html; charset=");
            AppendEscaped(heading.charset);
            Append(
                "\"><meta http-equiv=\"Content-Style-Type\" content=\"text/css\"></head>"
                "<body style=\"font: 10pt Verdana, sans-serif; background-color: white; "
                "color: black\"><p style=\"font: bold 16pt Arial, sans-serif\">");
            AppendEscaped(heading.title);
            Append(
                "</p><form action=\"review\"><table style=\"font: 10pt Verdana, sans-serif\" "
                "border=\"0\" cellpadding=\"2\" cellspacing=\"0\">");
            for (std::size_t i = 0; i < heading.labels.size(); ++i) {
                Append("<tr><td><b>");
                AppendEscaped(heading.labels[i]);
                Append("</b></td><td><input type=\"text\" name=\"");
                Append(kInputNames[i]);
                Append("\" value=\"");
                AppendEscaped(heading.values[i]);
                Append("\" readonly></td></tr>");
            }
            Append("</table></form>");
            break;
        }
        default:
            break;
    }
}

void ReportDocument::Table(std::string_view caption, std::vector<ReportColumn> columns) {
    // Must come before Row and RowWidth, which both read columns_.
    columns_ = std::move(columns);
    if (format_ == kReportHtml) {
        Append(
            "<table style=\"border-collapse: collapse; font: 10pt Verdana, sans-serif\" "
            "cellpadding=\"2\" cellspacing=\"0\"><tr><th style=\"");
        Append(kCellStyle);
        Append("\"");
        if (columns_.size() >= 2) {
            Append(" colspan=\"");
            Append(std::to_string(columns_.size()));
            Append("\"");
        }
        Append(">");
        AppendEscaped(caption);
        Append("</th></tr>");
    }
    std::vector<std::string> labels;
    for (const ReportColumn& column : columns_) labels.push_back(column.label);
    Row(labels, true);
    if (format_ == kReportText) Line(std::string(RowWidth(), '-'));
}

void ReportDocument::DataRow(std::span<const std::string> cells) {
    Row(cells, false);
}

void ReportDocument::EndRows() {
    if (format_ == kReportText) Line(std::string(RowWidth(), '-'));
}

void ReportDocument::TotalsRow(std::span<const std::string> cells) {
    Row(cells, true);
}

// The column count rules: missing cells come out empty and extra ones are dropped. header covers
// label and totals rows, which print mode marks and HTML writes as th cells without an align
// attribute.
void ReportDocument::Row(std::span<const std::string> cells, bool header) {
    static const std::string kEmpty;
    const auto cell = [&](std::size_t i) -> const std::string& {
        return i < cells.size() ? cells[i] : kEmpty;
    };
    switch (format_) {
        case kReportText:
            if (header && mode_ == kReportPrint) Append(std::string_view(&kHeaderMark, 1));
            for (std::size_t i = 0; i < columns_.size(); ++i) {
                Append(PaddedCell(cell(i), columns_[i].width, columns_[i].alignment));
            }
            Append(kLineEnd);
            break;
        case kReportCsv:
            for (std::size_t i = 0; i < columns_.size(); ++i) {
                const std::string& text = cell(i);
                if (NeedsQuotes(text)) {
                    Append("\"");
                    for (const char c : text) Append(c == '"' ? "\"\"" : std::string_view(&c, 1));
                    Append("\"");
                } else {
                    Append(text);
                }
                // Follows the last cell too, so cells a and b give a;b; and the line end.
                Append(";");
            }
            Append(kLineEnd);
            break;
        case kReportHtml:
            Append("<tr>");
            for (std::size_t i = 0; i < columns_.size(); ++i) {
                Append(header ? "<th style=\"" : "<td style=\"");
                Append(kCellStyle);
                if (!header) {
                    Append("\" align=\"");
                    Append(AlignText(columns_[i].alignment));
                }
                Append("\">");
                AppendEscaped(cell(i));
                Append(header ? "</th>" : "</td>");
            }
            Append("</tr>");
            break;
        default:
            break;
    }
}

std::string ReportDocument::Finish() {
    // Closes the table that Table opened, so an HTML page needs that call first.
    if (format_ == kReportHtml) Append("</table></body></html>");
    // Moved, since a member would otherwise be copied on return; call Finish once, as the buffer's
    // content is then gone.
    return std::move(buffer_);
}

}  // namespace orlo::console
