// The export dialog's choices without the dialog: the format a file name picks by its
// extension (lower-cased; a table page offers text, CSV, HTML and Excel, a chart page
// the three pictures), the save dialog's filter and default extension, and the name a
// format click gives. Excel sheets are written as .xlsx: ".xls" still picks Excel and
// the name becomes ".xlsx" before it is used, so content and name agree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlo::console {

enum class ExportFormat { kText, kCsv, kHtml, kExcel, kBitmap, kWmf, kEmf };

// The extension a format click sets, with its dot.
std::string_view ExportExtension(ExportFormat format);

// The format of the name's extension on this kind of page; none for any other.
std::optional<ExportFormat> ExportFormatOfFile(std::string_view fileName, bool chartPage);

// The name with its extension replaced (or added); an empty or blank name unchanged.
std::string WithExtension(std::string_view fileName, std::string_view extension);

// The name an export of the format writes to: an Excel name ends in ".xlsx".
std::string ExportFileName(std::string_view fileName, ExportFormat format);

// "Text files (*.txt)|*.txt|..." for the page kind, "All files (*.*)|*.*" last.
std::string ExportFilter(bool chartPage);

// The save dialog's filter index (from 1) of a format.
std::int32_t ExportFilterIndex(ExportFormat format);

// The default extension of the filter's entry (from 1): the text after the last "." of
// its pattern, empty for "*" or an index out of range.
std::string FilterDefaultExtension(std::string_view filter, std::int32_t index);

}  // namespace orlo::console
