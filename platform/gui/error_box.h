// The modal error message box. Apart from the rest of the platform layer so
// that programs and tests without a display never link Qt Widgets.
#pragma once

#include <QString>
#include <string>

namespace orlo::platform {

// Shows `text` with the error icon and an OK button, captioned with the
// resource text "Error" (so it follows the loaded language module). The
// application's stay-on-top windows are made normal while the box is shown
// and stay on top again afterwards. Needs a QApplication; without one the
// text goes to standard error.
void ShowErrorBox(const std::string& text);
// The same for a display text (one the code page need not hold).
void ShowDisplayErrorBox(const QString& text);

}  // namespace orlo::platform
