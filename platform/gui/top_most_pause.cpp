#include "platform/gui/top_most_pause.h"

#include <QApplication>

namespace orlo::platform {
namespace {

// Changing window flags hides a window; show it again when it was shown.
void SetOnTop(QWidget* window, bool on_top) {
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on_top);
    if (visible) window->show();
}

}  // namespace

TopMostPause::TopMostPause() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) continue;
        // A modal dialog keeps its place: changing its flags hides it, which ends the
        // dialog's own loop under the box; the box, on top too, shows above it.
        if (window->isVisible() && window->isModal()) continue;
        paused_.emplace_back(window);
        SetOnTop(window, false);
    }
}

TopMostPause::~TopMostPause() {
    for (const QPointer<QWidget>& window : paused_) {
        if (window) SetOnTop(window, true);
    }
}

}  // namespace orlo::platform
