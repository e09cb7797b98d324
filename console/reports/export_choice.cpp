/*
 * Maps between export formats, file extensions and the save dialog's filter, with kFormats as the
 * common table. ExportFilter and ExportFilterIndex both walk it in order and skip the other page
 * kind, so the index of a format matches its place in the filter text. Names are cut by
 * ExtensionOf, both to find a format and to replace an extension.
 */
#include "console/reports/export_choice.h"

#include <array>
#include <utility>
#include <vector>

namespace orlo::console {
namespace {

struct FormatEntry {
    ExportFormat format;
    std::string_view extension;
    std::string_view filterName;
    bool chart;
};

// Extensions stand here in lower case with their dot, because a name's extension is lower-cased
// before it is compared. The row order is the order in the dialog. A new picture format must also
// be added to the chart test in ExportFilterIndex.
constexpr std::array<FormatEntry, 7> kFormats = {{
    {ExportFormat::kText, ".txt", "Text files", false},
    {ExportFormat::kCsv, ".csv", "CSV files", false},
    {ExportFormat::kHtml, ".htm", "HTML files", false},
    {ExportFormat::kExcel, ".xlsx", "MS Excel sheets", false},
    {ExportFormat::kBitmap, ".bmp", "Bitmap files", true},
    {ExportFormat::kWmf, ".wmf", "WMF files", true},
    {ExportFormat::kEmf, ".emf", "EMF files", true},
}};

// Kept out of the table, so the filter does not offer it although a typed name may use it.
constexpr std::string_view kOldExcelExtension = ".xls";

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // Changes ASCII letters only, whatever the locale; bytes of UTF-8 characters pass
        // unchanged.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// The extension with its dot; empty when the last path part has none.
std::string_view ExtensionOf(std::string_view fileName) {
    const std::size_t slash = fileName.find_last_of('/');
    const std::size_t dot = fileName.find_last_of('.');
    // A dot before the last slash belongs to a folder, so "a.b/c" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return fileName.substr(dot);
}

}  // namespace

std::string_view ExportExtension(ExportFormat format) {
    for (const FormatEntry& entry : kFormats) {
        if (entry.format == format) return entry.extension;
    }
    return {};
}

std::optional<ExportFormat> ExportFormatOfFile(std::string_view fileName, bool chartPage) {
    std::string extension = Lower(ExtensionOf(fileName));
    // Swapped before the search, which still compares the page kind: "a.xls" picks Excel on a
    // table page and nothing on a chart page.
    if (extension == kOldExcelExtension) extension = ExportExtension(ExportFormat::kExcel);
    for (const FormatEntry& entry : kFormats) {
        if (entry.chart == chartPage && entry.extension == extension) return entry.format;
    }
    return std::nullopt;
}

std::string WithExtension(std::string_view fileName, std::string_view extension) {
    // Without this a blank name would turn into a file name made of little more than the
    // extension.
    if (fileName.find_first_not_of(" \t") == std::string_view::npos) return std::string(fileName);
    // Only the last extension goes: "report.v2.xls" with ".xlsx" becomes "report.v2.xlsx".
    std::string name(fileName.substr(0, fileName.size() - ExtensionOf(fileName).size()));
    return name + std::string(extension);
}

std::string ExportFileName(std::string_view fileName, ExportFormat format) {
    if (format != ExportFormat::kExcel) return std::string(fileName);
    // Runs for every Excel name, so "A.XLSX" also becomes "A.xlsx".
    return WithExtension(fileName, ExportExtension(ExportFormat::kExcel));
}

std::string ExportFilter(bool chartPage) {
    std::string filter;
    const auto add = [&filter](std::string_view name, std::string_view extension) {
        if (!filter.empty()) filter += "|";
        filter +=
            std::string(name) + " (*" + std::string(extension) + ")|*" + std::string(extension);
    };
    for (const FormatEntry& entry : kFormats) {
        if (entry.chart == chartPage) add(entry.filterName, entry.extension);
    }
    add("All files", ".*");
    return filter;
}

std::int32_t ExportFilterIndex(ExportFormat format) {
    std::int32_t index = 0;
    for (const FormatEntry& entry : kFormats) {
        const bool chart = format == ExportFormat::kBitmap || format == ExportFormat::kWmf ||
                           format == ExportFormat::kEmf;
        // Formats of the other page kind are not counted: kWmf is sixth in the table but has index
        // 2 on a chart page.
        if (entry.chart != chart) continue;
        ++index;
        if (entry.format == format) return index;
    }
    return 1;
}

std::string FilterDefaultExtension(std::string_view filter, std::int32_t index) {
    // Entries are pairs "name|pattern"; the pattern of entry n is part 2n (from 1).
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const std::size_t bar = filter.find('|', from);
        // The last part has no bar after it and takes the rest of the text; an empty filter gives
        // one empty part.
        parts.push_back(filter.substr(from, bar == std::string_view::npos ? bar : bar - from));
        if (bar == std::string_view::npos) break;
        from = bar + 1;
    }
    // Entry 1 has its pattern at part 1, entry 2 at part 3. An index below 1 wraps to a
    // meaningless position, so the next line must test index before parts is read.
    const std::size_t at = static_cast<std::size_t>(index) * 2 - 1;
    if (index < 1 || at >= parts.size()) return {};
    const std::string_view pattern = parts[at];
    const std::size_t dot = pattern.find_last_of('.');
    // "*.txt" gives "txt" and "*.*" gives nothing; of "*.htm;*.html" the last one counts, "html".
    if (dot == std::string_view::npos || pattern.substr(dot + 1) == "*") return {};
    return std::string(pattern.substr(dot + 1));
}

}  // namespace orlo::console
