/*
 * Shows the installer's messages, passing error and yes/no texts on to the platform's boxes and
 * building the information box here, with its title taken from the setup resources.
 */
#include "setup/app/screen_messages.h"

#include <QMessageBox>

#include "platform/gui/error_box.h"
#include "platform/gui/question_box.h"
#include "platform/gui/top_most_pause.h"
#include "platform/qt/ansi_text.h"
#include "platform/qt/resource_module.h"
#include "setup/setup_texts.h"

namespace orlo::setup {

void ScreenMessages::ErrorBox(const std::string& text) {
    platform::ShowErrorBox(text);
}

void ScreenMessages::InformationBox(const std::string& text) {
    // Declared before the box, so it stays in force until the box has been closed and destroyed.
    platform::TopMostPause pause;
    QMessageBox box(QMessageBox::Information,
                    platform::ResourceDisplayText(kSetupTextContext, "Information"),
                    platform::FromAnsi(text), QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

bool ScreenMessages::AskYesNo(const std::string& text, bool defaultYes) {
    return platform::AskYesNo(text, defaultYes);
}

}  // namespace orlo::setup
