// The check a window makes before it takes typed text into the system code
// page: a letter the code page cannot hold is refused with an error box that
// names it, and the text stays in its field to be mended.
#pragma once

#include <QString>

class QWidget;

namespace orlo::platform {

// True when the code page holds every letter of `text`; otherwise shows the
// error box naming the first letter that it lacks and returns false.
bool TextFitsCodePage(const QString& text);

// TextFitsCodePage for every field of `form` a person can type in (line and
// text edits, editable combo boxes; read-only ones and those of spin and date
// boxes aside). The first field refused gets the focus.
bool FormTextsFitCodePage(QWidget& form);

}  // namespace orlo::platform
