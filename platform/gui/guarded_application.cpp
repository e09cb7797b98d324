/*
 * Catches what event handlers throw, logs it and queues its display for a later pass of the event
 * loop.
 */
#include "platform/gui/guarded_application.h"

#include <QMetaObject>
#include <exception>

#include "platform/gui/error_box.h"
#include "platform/os/log_file.h"

namespace orlo::platform {

GuardedApplication::GuardedApplication(int& argc, char** argv)
    : QApplication(argc, argv), show_(ShowErrorBox) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        Caught(error.what());
    } catch (...) {
        Caught("An unknown exception was raised");
    }
    return false;
}

void GuardedApplication::Caught(const std::string& text) {
    WriteLog(text, kLogLimit);
    if (showing_ || !show_) return;
    // Set before the call is queued, so a second failure that comes before the box opens is
    // already logged only.
    showing_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            // A failure of the showing itself is left to the edge again.
            struct Done {
                // The destructor clears the flag even when show_ throws; otherwise no later
                // failure would be shown.
                bool& showing;
                ~Done() { showing = false; }
            } done{showing_};
            show_(text);
        },
        Qt::QueuedConnection);
}

}  // namespace orlo::platform
