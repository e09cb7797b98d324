#include "platform/gui/error_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace orlo::platform {
namespace {

class ShowErrorBox : public ::testing::Test {
  protected:
    int argc = 1;
    char name[19] = "platform_gui_tests";
    char* argv[2] = {name, nullptr};
    QApplication application{argc, argv};
};

// Shows the box over a stay-on-top window and, from inside the box's modal
// loop, records what the user would see before pressing OK.
TEST_F(ShowErrorBox, ShowsTheTextOverWindowsThatLeaveTheTopMeanwhile) {
    QWidget top_most;
    top_most.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    top_most.show();

    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool on_top_while_shown = true;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        on_top_while_shown = top_most.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        box->accept();
    });
    platform::ShowErrorBox("Database not found");

    EXPECT_EQ(caption, "Error");
    EXPECT_EQ(text, "Database not found");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_FALSE(on_top_while_shown);
    EXPECT_TRUE(top_most.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(top_most.isVisible());
}

// An error box raised from a stay-on-top modal dialog (a refused password, say) leaves
// that dialog open and modal: it closes only when its own OK comes afterwards.
TEST_F(ShowErrorBox, LeavesTheModalDialogItCameFromOpen) {
    QDialog dialog;
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    bool boxOnTop = false, openAfterBox = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            boxOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            box->accept();
        });
        platform::ShowErrorBox("Invalid password");
        openAfterBox = dialog.isVisible() && QApplication::activeModalWidget() == &dialog;
        QTimer::singleShot(0, [&] { dialog.done(7); });
    });
    EXPECT_EQ(dialog.exec(), 7) << "the dialog's loop outlived the box";
    EXPECT_TRUE(boxOnTop);
    EXPECT_TRUE(openAfterBox);
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

}  // namespace
}  // namespace orlo::platform
