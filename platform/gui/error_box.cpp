#include "platform/gui/error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "platform/gui/top_most_pause.h"
#include "platform/qt/ansi_text.h"
#include "platform/qt/resource_module.h"

namespace orlo::platform {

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
