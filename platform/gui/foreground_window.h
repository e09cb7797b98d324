// Bringing a window of the program to the front, as the lock window and the
// programs' dialogs need. The window system may refuse to hand over the focus
// (Wayland never lets a program take it); the result says whether it did.
#pragma once

class QWidget;

namespace orlo::platform {

// Restores the window when it is minimised, raises it and asks for the focus;
// true when it is the active window afterwards (at once when it already was).
bool ForceForegroundWindow(QWidget* window);

}  // namespace orlo::platform
