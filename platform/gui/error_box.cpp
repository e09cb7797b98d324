#include "platform/gui/error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <cstdio>
#include <vector>

#include "platform/qt/ansi_text.h"
#include "platform/qt/resource_module.h"

namespace orlo::platform {
namespace {

// Clears the stay-on-top flag of the application's windows for its lifetime.
class TopMostPause {
  public:
    TopMostPause() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) continue;
            paused_.emplace_back(window);
            SetOnTop(window, false);
        }
    }
    ~TopMostPause() {
        for (const QPointer<QWidget>& window : paused_) {
            if (window) SetOnTop(window, true);
        }
    }
    TopMostPause(const TopMostPause&) = delete;
    TopMostPause& operator=(const TopMostPause&) = delete;

  private:
    // Changing window flags hides a window; show it again when it was shown.
    static void SetOnTop(QWidget* window, bool on_top) {
        const bool visible = window->isVisible();
        window->setWindowFlag(Qt::WindowStaysOnTopHint, on_top);
        if (visible) window->show();
    }

    std::vector<QPointer<QWidget>> paused_;
};

}  // namespace

void ShowErrorBox(const std::string& text) {
    const std::string caption = ResourceText(kCommonTextContext, "Error");
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return;
    }
    TopMostPause pause;
    QMessageBox box(QMessageBox::Critical, FromAnsi(caption), FromAnsi(text), QMessageBox::Ok);
    box.exec();
}

}  // namespace orlo::platform
