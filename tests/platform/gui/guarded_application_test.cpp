// The event loop's edge: exceptions thrown by timers' slots (a standard one and
// another) are logged and shown once the handler has returned; the loop goes on to a
// later event, which ends it. A second failure while the first is shown is logged only.
#include "platform/gui/guarded_application.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/log_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace orlo::platform {
namespace {

TEST(GuardedApplication, FailuresOfHandlersAreLoggedAndShownAndTheLoopGoesOn) {
    test::TempFolder folder;
    OverrideLogFileName(folder.File("program.log"));
    int argc = 1;
    char name[] = "platform_gui_tests";
    char* argv[] = {name, nullptr};
    GuardedApplication application(argc, argv);
    std::vector<std::string> shown;
    bool inside_handler = false;
    int failures_while_shown = 0;
    application.SetShow([&](const std::string& text) {
        EXPECT_FALSE(inside_handler) << "shown after the failed handler returned";
        shown.push_back(text);
        if (shown.size() == 1) {
            // A failure while the first is on screen (in an error box's own loop) is
            // logged, not shown on top of it.
            ++failures_while_shown;
            QEventLoop modal;
            QTimer::singleShot(0, [] { throw std::runtime_error("second while shown"); });
            QTimer::singleShot(0, &modal, &QEventLoop::quit);
            modal.exec();
            QTimer::singleShot(0, [] { throw 42; });
        } else {
            // Ends the loop only when it lived on after both failures.
            QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        }
    });

    QTimer ticking;
    ticking.setSingleShot(true);
    QObject::connect(&ticking, &QTimer::timeout, [&] {
        inside_handler = true;
        struct Leave {
            bool& flag;
            ~Leave() { flag = false; }
        } leave{inside_handler};
        throw std::overflow_error("price beyond the Currency range");
    });
    ticking.start(0);
    EXPECT_EQ(QApplication::exec(), 0);

    EXPECT_EQ(shown, (std::vector<std::string>{"price beyond the Currency range",
                                               "An unknown exception was raised"}));
    EXPECT_EQ(failures_while_shown, 1);
    const std::string log = test::ReadFileBytes(folder.File("program.log"));
    for (const char* text : {"price beyond the Currency range", "second while shown",
                             "An unknown exception was raised"}) {
        EXPECT_NE(log.find(text), std::string::npos) << text;
    }
    OverrideLogFileName("");
}

}  // namespace
}  // namespace orlo::platform
