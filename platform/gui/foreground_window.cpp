#include "platform/gui/foreground_window.h"

#include <QApplication>
#include <QWidget>

namespace orlo::platform {

bool ForceForegroundWindow(QWidget* window) {
    if (window == nullptr) return false;
    if (window->isMinimized()) window->showNormal();
    if (window->isActiveWindow()) return true;
    window->raise();
    window->activateWindow();
    // Activation arrives as an event; user input waits for the caller.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return window->isActiveWindow();
}

}  // namespace orlo::platform
