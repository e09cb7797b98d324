/*
 * Converts code page text to display text and shows it in a modal box, or prints it to standard
 * error without a widget application.
 */
#include "platform/gui/error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "platform/gui/top_most_pause.h"
#include "platform/qt/ansi_text.h"
#include "platform/qt/resource_module.h"

namespace orlo::platform {

void ShowErrorBox(const std::string& text) {
    ShowDisplayErrorBox(FromAnsi(text));
}

void ShowDisplayErrorBox(const QString& text) {
    const QString caption = ResourceDisplayText(kCommonTextContext, "Error");
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
        return;
    }
    // Built before the box and so destroyed after it: the paused windows return on top once it is
    // gone.
    TopMostPause pause;
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

}  // namespace orlo::platform
