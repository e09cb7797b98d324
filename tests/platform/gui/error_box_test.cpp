#include "platform/gui/error_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace orlo::platform {
namespace {

// Shows the box over a stay-on-top window and, from inside the box's modal
// loop, records what the user would see before pressing OK.
TEST(ShowErrorBox, ShowsTheTextOverWindowsThatLeaveTheTopMeanwhile) {
    int argc = 1;
    char name[] = "platform_gui_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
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
    ShowErrorBox("Database not found");

    EXPECT_EQ(caption, "Error");
    EXPECT_EQ(text, "Database not found");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_FALSE(on_top_while_shown);
    EXPECT_TRUE(top_most.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(top_most.isVisible());
}

}  // namespace
}  // namespace orlo::platform
