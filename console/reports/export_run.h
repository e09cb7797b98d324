// What OK does in the export dialog: the format from the typed name (an Excel name made
// ".xlsx" first), the overwrite question for an existing file ("no" closes without
// exporting), the page's last export file remembered, the export itself, and the message
// that reports it. Exports write the whole file or leave the old one (BuildReport does).
#pragma once

#include <functional>
#include <string>

#include "console/data/server_messages.h"
#include "console/reports/export_choice.h"

namespace orlo::console {

enum class ExportOutcome {
    kNotExported,  // "no" to overwriting: the dialog closes
    kStayOpen,     // an unknown extension
    kExported,
    kFailed,
};

// Writes the file in the format; false on failure.
using ExportWriter = std::function<bool(const std::string& fileName, ExportFormat format)>;

ExportOutcome ExportOk(const std::string& typedName, bool chartPage, std::string& lastFile,
                       ServerMessages& messages, const ExportWriter& write);

}  // namespace orlo::console
