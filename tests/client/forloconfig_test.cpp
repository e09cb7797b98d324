/*
 * Runs the configuration window on a file in a temporary folder and checks the round trip from
 * file to form and back to file. The window puts its yes/no questions to a callback, so each test
 * scripts the user's answers there instead of facing a dialog. One test edits and saves, the other
 * closes without saving.
 */
#include "client/forloconfig.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>

#include "platform/os/log_file.h"
#include "tests/client/test_application.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace orlo::client {
namespace {

class ConfigWindow : public ::testing::Test {
  protected:
    // The override outlives the fixture, so TearDown replaces it before the folder holding the log
    // is destroyed.
    void SetUp() override { platform::OverrideLogFileName(folder.File("client.log")); }
    void TearDown() override { platform::OverrideLogFileName(""); }

    test::TestApplication<QApplication> application_;
    test::TempFolder folder;
};

// The window shows the file when shown, its buttons follow the edits, and
// saving writes what it shows. The shown window is saved as a picture
// (ORLO_SCREENSHOT_DIR) for a look.
TEST_F(ConfigWindow, ShowsEditsAndSavesTheFile) {
    const std::string file = folder.File("orlo.ini");
    test::WriteFileBytes(file,
                         "background= /srv/room.png \r\nhref=example.org\r\ninfo=TRAY\r\n"
                         "login=ENABLE\r\nshowprice=DISABLE\r\nonpay=/usr/bin/pay\r\n");
    // Each question takes the front answer, so this list must hold one entry for each question, in
    // the order asked.
    std::vector<bool> answers{true, false};  // save: yes; reboot: no
    Tforloconfig window(file, [&](const std::string&, bool) {
        const bool answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    window.resize(520, 620);
    window.show();
    if (const char* shots = std::getenv("ORLO_SCREENSHOT_DIR"))
        window.grab().save(QString(shots) + "/forloconfig.png");

    const ConfigForm shown = window.Form();
    EXPECT_TRUE(shown.custom_background);
    EXPECT_EQ(shown.background, "/srv/room.png");
    // The file has no server line, which the form shows as discovery instead of a manual server.
    EXPECT_FALSE(shown.manual_server);
    EXPECT_EQ(shown.info, kInfoTray);
    EXPECT_TRUE(shown.login);
    EXPECT_FALSE(shown.show_price);
    EXPECT_EQ(shown.on_pay, "/usr/bin/pay");
    EXPECT_FALSE(window.PingButton()->isEnabled());
    EXPECT_FALSE(window.ServerEdit()->isEnabled()) << "discovery chosen";
    EXPECT_TRUE(window.HrefTestButton()->isEnabled());

    ConfigForm edited = shown;
    edited.manual_server = true;
    window.ShowForm(edited);
    EXPECT_TRUE(window.ServerEdit()->isEnabled());
    window.ServerEdit()->setText("console");
    EXPECT_TRUE(window.PingButton()->isEnabled());

    window.SaveButton()->click();
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(window.isVisible()) << "closed without the discard question";
    // Keys come out in the window's own order, values trimmed. Keys absent from the input, such as
    // shutdown and showtime, are written as ENABLE.
    EXPECT_EQ(test::ReadFileBytes(file),
              "background=/srv/room.png\r\nonpay=/usr/bin/pay\r\nshutdown=ENABLE\r\n"
              "login=ENABLE\r\nlogout=ENABLE\r\nhref=example.org\r\ninfo=TRAY\r\n"
              "server=console\r\nshowtime=ENABLE\r\nshowprice=DISABLE\r\nshowlimit=ENABLE\r\n");
}

TEST_F(ConfigWindow, CloseStaysUnlessDiscarded) {
    // Captured by reference, so changing it between the two closes changes the next answer.
    bool discard = false;
    Tforloconfig window(folder.File("none.ini"), [&](const std::string&, bool) { return discard; });
    window.show();
    window.close();
    EXPECT_TRUE(window.isVisible());
    discard = true;
    window.close();
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace orlo::client
