// Pieces the console's small dialogs share: the text conversion (the one pair in
// platform/qt/ansi_text.h), the OK/Cancel button row whose OK refuses letters the code
// page cannot hold and runs a check before the dialog may close, the placement every
// dialog takes (on top, centred on its owner), and the one-line input box.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "platform/qt/ansi_text.h"

class QBoxLayout;
class QPushButton;

namespace orlo::console {

// Stays on top, centred on its owner when it has one.
void PlaceDialog(QDialog& dialog);

// "OK" (default) and "Cancel" at the bottom of the layout. OK closes the dialog with
// Accepted when every typed text fits the code page and `ok` agrees; Cancel rejects.
// Returns the OK button.
QPushButton* AddOkCancel(QDialog& dialog, QBoxLayout& layout, std::function<bool()> ok,
                         const QString& okText = QObject::tr("OK"));

// A line asked in a box captioned `caption` over `prompt`, wide enough for the window
// manager to show the caption whole; none when cancelled or when the code page cannot
// hold the text.
std::optional<std::string> AskText(QWidget* owner, const QString& caption, const QString& prompt);

}  // namespace orlo::console
