// The wait and password windows offscreen: the wait form shown only when the rule says so
// (driven by an injected clock), Abort stopping the next progress report, background mode
// minimising the main window and its restore starting the wait again, Finish; the password
// prompt's OK and Cancel, and the prompt the installed dialogs show when a database
// component opens an encrypted file without its password. Pictures of both windows go to
// ORLO_SCREENSHOT_DIR when it is set.
#include "widgets/engine_dialogs/frm_wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdlib>

#include "engine/components/database.h"
#include "engine/components/database_dialogs.h"
#include "engine/components/engine_startup.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "widgets/engine_dialogs/engine_dialogs.h"
#include "widgets/engine_dialogs/pass_dialog.h"

namespace orlo::widgets {
namespace {

// Does nothing unless the variable is set. The result of save is not looked at, so a picture that
// cannot be written does not fail the test.
void Screenshot(QWidget& window, const char* name) {
    if (const char* folder = std::getenv("ORLO_SCREENSHOT_DIR")) {
        window.grab().save(QString(folder) + "/" + name + ".png");
    }
}

// Gives each test its own QApplication and a clock that starts at zero. The order of the members
// matters: argv_ points into name_, and QApplication keeps using argc_ and argv_, so all three are
// made before application_ and destroyed after it.
class EngineDialogs : public ::testing::Test {
  protected:
    // The form's clock: moved by the test.
    std::chrono::steady_clock::time_point now_{};
    // Reads now_ at every call, so a form that is already built sees what Advance does.
    TWaitShowRule::Clock clock_ = [this] { return now_; };
    void Advance(int ms) { now_ += std::chrono::milliseconds(ms); }

    int argc_ = 1;
    // Twenty characters and the closing null.
    char name_[21] = "engine_dialogs_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
};

TEST_F(EngineDialogs, WaitFormShowsWhenDueAndAbortStops) {
    TfrmWait form(clock_);
    form.Start("Copy Table...");
    EXPECT_EQ(form.windowTitle(), "Please Wait...");
    EXPECT_EQ(form.size(), QSize(312, 118));
    EXPECT_EQ(form.lMessage->text(), "Copy Table...");
    EXPECT_EQ(form.btnCancel->text(), "Abort");
    EXPECT_EQ(form.btnBgMode->text(), "Background Mode");
    EXPECT_TRUE(form.btnCancel->isDefault());
    EXPECT_EQ(form.windowModality(), Qt::ApplicationModal);

    // 300 ms is under the 500 ms delay, so the next report leaves the form hidden. Another 200 ms
    // makes exactly 500, and 35 percent is not past half, so that report shows it.
    Advance(300);
    // SetProgress asks the rule itself, so the test need not wait for the form's real timer to
    // fire.
    EXPECT_TRUE(form.SetProgress(20));
    EXPECT_FALSE(form.isVisible());
    Advance(200);
    EXPECT_TRUE(form.SetProgress(35));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.Shown());
    EXPECT_EQ(form.pb->value(), 35);
    Screenshot(form, "frm_wait");

    // The click runs its slot at once and the rule keeps the abort, so the next report returns
    // false.
    form.btnCancel->click();
    EXPECT_FALSE(form.SetProgress(36));
    form.Finish();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Shown());
}

TEST_F(EngineDialogs, WaitFormPastHalfAtTheTimerNeverShows) {
    TfrmWait form(clock_);
    form.Start("Batch Moving...");
    Advance(100);
    form.SetProgress(60);
    // At 500 ms the one check of this start falls due and finds 61 percent, past half. That uses
    // the check up, so the report 5000 ms later cannot show the form either.
    Advance(400);
    form.SetProgress(61);
    Advance(5000);
    form.SetProgress(62);
    EXPECT_FALSE(form.isVisible());
    form.Finish();
}

TEST_F(EngineDialogs, BackgroundModeMinimisesAndTheRestoreWaitsAgain) {
    QMainWindow main;
    main.show();
    // The main window is handed over here, so Start does not take the active window in its place.
    TfrmWait form(clock_, &main);
    form.Start("Restructure Table...");
    Advance(500);
    form.SetProgress(10);
    ASSERT_TRUE(form.isVisible());

    form.btnBgMode->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(main.isMinimized());
    // The rule has already answered for this start, so no amount of further time makes it due
    // again.
    Advance(5000);
    EXPECT_TRUE(form.SetProgress(20));
    EXPECT_FALSE(form.isVisible()) << "stays hidden while the program is minimised";

    // The restore reaches the form's event filter, which starts the rule again at clock time 5500.
    // The report right after it is 0 ms into the new wait, and the one at 6000 is due.
    main.showNormal();
    EXPECT_TRUE(form.SetProgress(25));
    EXPECT_FALSE(form.isVisible()) << "the restore starts a new 500 ms wait";
    Advance(500);
    EXPECT_TRUE(form.SetProgress(30));
    EXPECT_TRUE(form.isVisible());

    // Finishing from background mode gives the main window back.
    form.btnBgMode->click();
    // Finish detaches the restore filter before it brings the main window back, so this restore
    // starts no new wait.
    form.Finish();
    EXPECT_FALSE(main.isMinimized());
    EXPECT_FALSE(form.isVisible());
}

TEST_F(EngineDialogs, PasswordFormOkStoresAndCancelKeeps) {
    struct Case {
        const char* what;
        bool ok;
        std::string password;  // the component's afterwards
    };
    // Both cases type the same text over a component that holds "before", so only the button
    // decides which password is left.
    const Case cases[] = {{"OK", true, "typed"}, {"Cancel", false, "before"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::TZEMDatabase database;
        database.Password = "before";
        QString caption;
        // Queued before the call that blocks: it runs from the event loop of the open prompt,
        // finds the prompt as the active modal widget, fills it in and closes it with a click.
        QTimer::singleShot(0, [&] {
            auto* form = dynamic_cast<TZEMPassDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            caption = form->windowTitle();
            EXPECT_EQ(form->size(), QSize(216, 118));
            EXPECT_EQ(form->Pass->text(), "");
            EXPECT_EQ(form->Pass->echoMode(), QLineEdit::Password);
            EXPECT_EQ(form->lbName->text(), "Server");
            form->Pass->setText("typed");
            if (c.ok) Screenshot(*form, "pass_dialog");
            (c.ok ? form->cbOk : form->cbCancel)->click();
        });
        EXPECT_EQ(AskDatabasePassword(database, "Server"), c.ok);
        EXPECT_EQ(caption, "Database authentication");
        EXPECT_EQ(database.Password, c.password);
    }
}

TEST_F(EngineDialogs, InstalledPromptOpensAnEncryptedFile) {
    engine::TZEMEngineGuard engine;
    InstallEngineDialogs();
    engine::testing::CursorDatabase file("secret");
    engine::TZEMDatabase database;
    database.SetDatabaseName("enc");
    database.SetDatabaseFileName(file.file);
    // Differs from the password the file was made with, so opening has to ask.
    database.Password = "wrong";
    int prompts = 0;
    QTimer::singleShot(0, [&] {
        auto* form = dynamic_cast<TZEMPassDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        ++prompts;
        form->Pass->setText("secret");
        form->cbOk->click();
    });
    database.Open();
    EXPECT_TRUE(database.GetConnected());
    // The answer is queued once and counts only when it finds the prompt open, so 1 means that
    // Open did ask.
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(database.Password, "secret");
    database.Close();
    // Undoes the registration made by InstallEngineDialogs, which would otherwise outlast this
    // test's QApplication.
    engine::SetDatabaseDialogs(nullptr);
}

}  // namespace
}  // namespace orlo::widgets
