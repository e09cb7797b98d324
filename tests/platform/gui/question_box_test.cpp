/*
 * Drives a yes/no question box from inside its own modal loop, and checks the hook that answers in
 * its place. AskYesNo blocks until the box closes, so each test that shows one queues a zero-delay
 * timer first, and that timer finds the box through activeModalWidget and ends it. The last test
 * checks bringing a minimised window to the front.
 */
#include "platform/gui/question_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

#include "platform/gui/foreground_window.h"

namespace orlo::platform {
namespace {

class QuestionBox : public ::testing::Test {
  protected:
    // QApplication keeps references to argc and argv, so these members stand before it and are
    // destroyed after it.
    int argc_ = 1;
    char name_[19] = "platform_gui_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
};

// Enter presses the default button: No unless the question defaults to Yes.
// The first box is saved as a picture (ORLO_SCREENSHOT_DIR) for a look.
TEST_F(QuestionBox, EnterAnswersTheDefault) {
    for (const bool default_yes : {false, true}) {
        SCOPED_TRACE(default_yes);
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            // Grabbed while the box is still open, in the default-No round.
            if (const char* folder = std::getenv("ORLO_SCREENSHOT_DIR"); folder && !default_yes)
                box->grab().save(QString(folder) + "/question_box.png");
            // sendEvent delivers the key at once, so what the test compares must be read from the
            // box before this.
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(box, &enter);
        });
        EXPECT_EQ(AskYesNo("Do you want to save changes?", default_yes), default_yes);
        EXPECT_EQ(caption, "Confirm");
        EXPECT_EQ(text, "Do you want to save changes?");
        EXPECT_EQ(icon, QMessageBox::Question);
    }
}

TEST_F(QuestionBox, AnswererReplacesTheBox) {
    std::string asked;
    SetYesNoAnswerer([&](const std::string& question, bool default_yes) {
        asked = question;
        // The opposite of the default, so the true below can't be the default answer coming back.
        return !default_yes;
    });
    EXPECT_TRUE(AskYesNo("Reboot the computer now?", false));
    EXPECT_EQ(asked, "Reboot the computer now?");
    SetYesNoAnswerer(nullptr);
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr) << "the box is back";
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(AskYesNo("Reboot the computer now?", false));
}

TEST_F(QuestionBox, ForegroundRestoresAMinimisedWindow) {
    QWidget window;
    window.showMinimized();
    const bool active = ForceForegroundWindow(&window);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    // Whether the window becomes active may depend on the desktop, so the test only asks that the
    // result agree with Qt.
    EXPECT_EQ(active, window.isActiveWindow());
    EXPECT_FALSE(ForceForegroundWindow(nullptr));
}

}  // namespace
}  // namespace orlo::platform
