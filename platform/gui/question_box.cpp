/*
 * Routes questions through one process-wide function object, which is the message box until
 * another is set.
 */
#include "platform/gui/question_box.h"

#include <QApplication>
#include <QMessageBox>
#include <utility>

#include "platform/gui/top_most_pause.h"
#include "platform/qt/ansi_text.h"
#include "platform/qt/resource_module.h"

namespace orlo::platform {
namespace {

bool AskWithMessageBox(const std::string& question, bool default_yes) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return default_yes;
    TopMostPause pause;
    QMessageBox box(QMessageBox::Question, ResourceDisplayText(kCommonTextContext, "Confirm"),
                    FromAnsi(question), QMessageBox::Yes | QMessageBox::No);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setDefaultButton(default_yes ? QMessageBox::Yes : QMessageBox::No);
    // Escape counts as No, since Qt takes the only button with the No role as the escape button.
    return box.exec() == QMessageBox::Yes;
}

YesNoAnswerer& Answerer() {
    // Built on first use, so a call made during static initialisation finds it ready.
    static YesNoAnswerer answerer = AskWithMessageBox;
    return answerer;
}

}  // namespace

bool AskYesNo(const std::string& question, bool default_yes) {
    return Answerer()(question, default_yes);
}

void SetYesNoAnswerer(YesNoAnswerer answerer) {
    // Calling an empty std::function throws, so the message box takes its place.
    Answerer() = answerer ? std::move(answerer) : YesNoAnswerer(AskWithMessageBox);
}

}  // namespace orlo::platform
