// Pieces the console's small dialogs share: text conversion, a labelled form row, the
// OK/Cancel button row whose OK runs a check before the dialog may close, and the
// placement every dialog takes (on top, centred on its owner).
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

class QBoxLayout;
class QPushButton;

namespace orlo::console {

inline QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
inline std::string S(const QString& text) {
    return text.toStdString();
}

// Stays on top, centred on its owner when it has one.
void PlaceDialog(QDialog& dialog);

// "OK" (default) and "Cancel" at the bottom of the layout. OK closes the dialog with
// Accepted when `ok` agrees; Cancel rejects. Returns the OK button.
QPushButton* AddOkCancel(QDialog& dialog, QBoxLayout& layout, std::function<bool()> ok,
                         const QString& okText = QObject::tr("OK"));

}  // namespace orlo::console
