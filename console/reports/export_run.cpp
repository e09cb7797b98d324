/*
 * Takes one export from the typed name to the closing message; the steps run in a fixed order and
 * each early return sets the outcome.
 */
#include "console/reports/export_run.h"

#include <filesystem>

namespace orlo::console {

ExportOutcome ExportOk(const std::string& typedName, bool chartPage, std::string& lastFile,
                       ServerMessages& messages, const ExportWriter& write) {
    const std::optional<ExportFormat> format = ExportFormatOfFile(typedName, chartPage);
    // An unknown extension keeps the typed name, so an existing file of that name brings the
    // overwrite question before the error.
    const std::string fileName = format ? ExportFileName(typedName, *format) : typedName;
    std::error_code error;
    // With an error code, exists returns false on failure instead of throwing, and the export goes
    // on.
    if (std::filesystem::exists(fileName, error) &&
        !messages.ConfirmationBox("File already exists\r\nOverwrite?", false)) {
        return ExportOutcome::kNotExported;
    }
    // Set before the format check and the write, so a name that then fails is remembered too.
    lastFile = fileName;
    if (!format) {
        messages.ErrorBox("Unknown file extension");
        return ExportOutcome::kStayOpen;
    }
    if (!write(fileName, *format)) {
        messages.ErrorBox("Export failed");
        return ExportOutcome::kFailed;
    }
    messages.InformationBox("Export has been successful");
    return ExportOutcome::kExported;
}

}  // namespace orlo::console
