/*
 * Runs the real lock window and the windows it opens against a scripted console on the loopback
 * address. The fixture writes an ini file, opens the window with it and redirects log, user
 * settings and power actions. Tests then send console lines or press buttons and keys, and check
 * both the windows and what the console received. Network effects arrive through the event loop,
 * so they are awaited with WaitFor, while direct effects of a click or key are checked at once.
 */
#include "client/forlo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QPushButton>
#include <cstdlib>

#include "client/flogout.h"
#include "client/fmessagereceive.h"
#include "client/forloout.h"
#include "common/close_request.h"
#include "common/password_verifier.h"
#include "platform/os/log_file.h"
#include "platform/os/power.h"
#include "platform/qt/registry.h"
#include "tests/client/scripted_console.h"
#include "tests/client/test_application.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace orlo::client {
namespace {

// The screenshot folder (ORLO_SCREENSHOT_DIR) receives a picture of each window.
void Shoot(QWidget* window, const char* name) {
    // Without the variable no picture is taken, so the tests do not depend on a writable picture
    // folder.
    if (const char* shots = std::getenv("ORLO_SCREENSHOT_DIR"))
        window->grab().save(QString(shots) + "/" + name + ".png");
}

class LockWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::OverrideLogFileName(folder.File("client.log"));
        platform::OverrideRegistryFile(platform::RegistryRoot::kCurrentUser,
                                       folder.File("user.ini"));
        // The comma expression counts the call and then returns true, so a test run cannot switch
        // off the computer.
        platform::SetPowerBackEnd([this](platform::PowerAction, bool) { return ++power, true; });
    }
    void TearDown() override {
        // The back-end captures this fixture and must not outlive it.
        platform::SetPowerBackEnd({});
        platform::OverrideRegistryFile(platform::RegistryRoot::kCurrentUser, "");
        platform::OverrideLogFileName("");
    }
    // Writes the settings before creating the window and returns it shown. The caller owns it; as
    // a local of the test body it is gone before TearDown and before the application object.
    std::unique_ptr<Tforlo> Open(const std::string& ini) {
        test::WriteFileBytes(folder.File("orlo.ini"), ini);
        ClientControllerOptions options;
        options.link.port = console.TcpPort();
        options.link.discovery_listen_address = QHostAddress::LocalHost;
        // A free port keeps discovery from clashing with another listener on the same machine.
        options.link.discovery_listen_port = test::FreeUdpPort();
        options.link.broadcast_address = QHostAddress::LocalHost;
        options.link.broadcast_port = console.UdpPort();
        options.computer_name = "pc-07";
        auto lock = std::make_unique<Tforlo>(options, folder.File("orlo.ini"), false);
        lock->SetPrintServer(std::nullopt);
        // A fixed size keeps the pictures comparable and the pixels read by the wallpaper test
        // inside the window.
        lock->resize(800, 600);
        lock->show();
        return lock;
    }

    // Declared first so that it is built before and destroyed after the other members; Qt needs
    // the application object before any widget exists.
    test::TestApplication<QApplication> application_;
    test::TempFolder folder;
    test::ScriptedConsole console;
    int power = 0;
};

// A whole session through the windows: connect, login, message, the logout
// dialog, the console's logout; pictures of every window on the way.
TEST_F(LockWindow, SessionThroughTheWindows) {
    auto lock = Open("server=127.0.0.1\r\nlogin=ENABLE\r\nhref=https://example.org/menu\r\n");
    Shoot(lock.get(), "forlo_waiting");
    // The controller may not exist yet right after Open, so it is tested for null. Two received
    // lines show that the client has connected and spoken.
    ASSERT_TRUE(test::WaitFor(
        [&] { return lock->Controller() != nullptr && console.Received().size() >= 2; }));
    console.Send("PAY");
    ASSERT_TRUE(test::WaitFor([&] { return lock->StartButton()->isVisible(); }));
    Shoot(lock.get(), "forlo_connected");

    lock->StartButton()->click();
    ASSERT_TRUE(test::WaitFor([&] { return console.HasReceived("LOGINREQ"); }));
    // The session values go out before LOGIN, so they are already there when the information
    // window appears. The empty LIMIT is shown as a greyed "-".
    console.Send("TIME", "00:12");
    console.Send("PRICE", "6.00");
    console.Send("LIMIT", "");
    console.Send("LOGIN");
    Tforloout* info = lock->InfoWindow();
    ASSERT_TRUE(test::WaitFor([&] { return info->isVisible() && !lock->isVisible(); }));
    EXPECT_EQ(info->LimitLabel()->text(), "-");
    EXPECT_FALSE(info->LimitLabel()->isEnabled());
    EXPECT_EQ(info->LinkText(), "https://example.org/menu");
    Shoot(info, "forloout");
    info->close();
    EXPECT_TRUE(info->isVisible()) << "closing does nothing in mode 0";

    // The first line names the sender and ends up in the title; the rest becomes the text.
    console.Send("MESSAGE", "DESK\r\nYour coffee is ready.");
    ASSERT_TRUE(test::WaitFor([&] { return lock->OpenMessageWindowCount() == 1; }));
    // The lock window gives only a count of its message windows, so the window itself is found
    // among the top-level widgets by its type.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* message = dynamic_cast<Tfmessagereceive*>(window)) {
            EXPECT_EQ(message->windowTitle(), "Message from: DESK");
            EXPECT_EQ(message->Text(), "Your coffee is ready.");
            Shoot(message, "fmessagereceive");
        }

    // Both clicks return while the dialog is open, which lets the test go on and count the
    // dialogs.
    info->LogoutButton()->click();
    info->LogoutButton()->click();
    ASSERT_TRUE(lock->LogoutDialog()->isVisible());
    int dialogs = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        dialogs += dynamic_cast<Tflogout*>(window) != nullptr && window->isVisible();
    EXPECT_EQ(dialogs, 1) << "a second press opens no second dialog";
    Shoot(lock->LogoutDialog(), "flogout");

    console.Send("LOGOUT");
    ASSERT_TRUE(test::WaitFor([&] { return lock->isVisible(); }));
    EXPECT_FALSE(lock->LogoutDialog()->isVisible()) << "ended as cancelled";
    EXPECT_FALSE(info->isVisible());
    EXPECT_EQ(lock->OpenMessageWindowCount(), 0);
    // The pages line goes after anything the cancelled dialog could have sent.
    lock->Controller()->ReportMonoPages(1);
    // Lines on one connection arrive in order, so once this one is in, a LOGOUT sent earlier would
    // have been received too.
    ASSERT_TRUE(test::WaitFor([&] { return console.HasReceived("PRINTPAGESMONO 1"); }));
    EXPECT_FALSE(console.HasReceived("LOGOUT")) << "a cancelled dialog sends nothing";

    // Yes on the dialog sends LOGOUT.
    lock->sblogoutClick();
    lock->LogoutDialog()->accept();
    ASSERT_TRUE(test::WaitFor([&] { return console.HasReceived("LOGOUT"); }));
}

// The administrator exit: Ctrl+Shift+F4 (and Ctrl+Alt+F4) open the password
// panel once a password has arrived; a wrong one clears the edit.
TEST_F(LockWindow, AdministratorExit) {
    auto lock = Open("server=127.0.0.1\r\n");
    ASSERT_TRUE(test::WaitFor([&] { return console.Received().size() >= 2; }));
    QKeyEvent keys(QEvent::KeyPress, Qt::Key_F4, Qt::ControlModifier | Qt::ShiftModifier);
    // sendEvent delivers the key before it returns, so the panel can be checked without waiting.
    QApplication::sendEvent(lock.get(), &keys);
    EXPECT_FALSE(lock->PasswordEdit()->isVisible()) << "no password yet";
    // The client gets a verifier made from the password, not the password itself; the typed "pw"
    // is checked against it.
    const std::string verifier = common::MakePasswordVerifier("pw", 1000);
    console.Send("PASSWORD", verifier);
    // Until the verifier is stored the keys open nothing, so the second key press has to wait for
    // it.
    ASSERT_TRUE(test::WaitFor([&] { return lock->Controller()->AdminPassword() == verifier; }));
    QKeyEvent alt_keys(QEvent::KeyPress, Qt::Key_F4, Qt::ControlModifier | Qt::AltModifier);
    QApplication::sendEvent(lock.get(), &alt_keys);
    ASSERT_TRUE(lock->PasswordEdit()->isVisible());
    lock->PasswordEdit()->setText("wrong");
    Shoot(lock.get(), "forlo_password");
    lock->PasswordOk()->click();
    EXPECT_TRUE(lock->PasswordEdit()->isVisible());
    EXPECT_EQ(lock->PasswordEdit()->text(), "");
    lock->PasswordEdit()->setText("pw");
    lock->PasswordOk()->click();
    // The right password hides the panel and ends the client, which the console sees as a lost
    // connection.
    EXPECT_FALSE(lock->PasswordEdit()->isVisible());
    ASSERT_TRUE(test::WaitFor([&] { return !console.Connected(); })) << "the client closed";
}

// The close request ends the client only from an allowed peer with the right
// check value; the client's own user is not allowed unless configured.
TEST_F(LockWindow, CloseRequestFromAllowedPeersOnly) {
    auto lock = Open("server=127.0.0.1\r\n");
    ASSERT_TRUE(test::WaitFor([&] { return console.Received().size() >= 2; }));
    const std::string path = folder.File("run/orlo.sock");
    const std::int32_t parameter = 4711;
    const std::int32_t check = common::CloseMessageCheckValue(parameter);
    // The listener's callback reads this flag by reference, so changing it later affects the next
    // request without listening again.
    bool test_uid_allowed = false;
    ASSERT_TRUE(lock->ListenForCloseRequests(path, [&](uid_t) { return test_uid_allowed; }));
    // True means that the line was written and the client then dropped the connection, not that
    // the request was accepted. A refused request gives true as well, so the link state has to be
    // checked separately.
    const auto send = [&](std::int32_t sent_check) {
        bool written = false;
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(path));
        if (socket.waitForConnected(1000)) {
            const std::string line =
                "CLOSE " + std::to_string(parameter) + " " + std::to_string(sent_check) + "\n";
            socket.write(line.c_str());
            written = socket.waitForBytesWritten(1000);
        }
        // The client drops every request connection once it has dealt with it.
        return written &&
               test::WaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; });
    };
    // Read directly after each request: the client drops the request connection after dealing with
    // it, so the link already shows the outcome.
    const ConsoleLink& link = lock->Controller()->Link();
    ASSERT_TRUE(send(check));
    EXPECT_TRUE(link.IsConnected()) << "a peer the client does not allow";
    test_uid_allowed = true;
    ASSERT_TRUE(send(check + 1));
    EXPECT_TRUE(link.IsConnected()) << "a wrong check value";
    ASSERT_TRUE(send(check));
    EXPECT_FALSE(link.IsConnected()) << "closed without a question";
    ASSERT_TRUE(test::WaitFor([&] { return !console.Connected(); }));
}

// In tray mode the tray shows the information window, even while locked, and
// closing the window hides it again.
TEST_F(LockWindow, TrayModeShowsAndHidesTheInformationWindow) {
    auto lock = Open("server=127.0.0.1\r\ninfo=TRAY\r\n");
    ASSERT_TRUE(test::WaitFor([&] { return console.Received().size() >= 2; }));
    // The console can start a session by itself; no LOGINREQ comes first here.
    console.Send("LOGIN");
    ASSERT_TRUE(test::WaitFor([&] { return !lock->isVisible(); }));
    EXPECT_FALSE(lock->InfoWindow()->isVisible()) << "tray mode waits for the tray";
    // Locks the screen again, so that the tray click below is tested in the locked state.
    console.Send("LOGOUT");
    ASSERT_TRUE(test::WaitFor([&] { return lock->isVisible(); }));
    lock->trayClick();
    EXPECT_TRUE(lock->InfoWindow()->isVisible());
    lock->InfoWindow()->close();
    EXPECT_FALSE(lock->InfoWindow()->isVisible());
}

// Rows hidden by the settings move the rest up; the window follows the layout.
TEST_F(LockWindow, InformationWindowRowsFromSettings) {
    auto lock = Open("server=127.0.0.1\r\nshowprice=DISABLE\r\nlogout=DISABLE\r\n");
    // The layout is checked once the controller exists and before the window is shown, so its
    // height must not depend on showing it.
    ASSERT_TRUE(test::WaitFor([&] { return lock->Controller() != nullptr; }));
    Tforloout* info = lock->InfoWindow();
    EXPECT_EQ(info->height(), 114);
    EXPECT_EQ(info->LimitLabel()->y(), 24) << "directly under the time row";
    EXPECT_FALSE(info->LogoutButton()->isEnabled());
    info->show();
    Shoot(info, "forloout_no_price");
}

// A wallpaper from the desktop settings is tiled when its style says 1.
TEST_F(LockWindow, WallpaperFromDesktopSettings) {
    // A tile of one colour except for its bottom right pixel, so that a shifted, stretched or
    // centred picture would not match the pixels checked below.
    QImage tile(2, 3, QImage::Format_RGB32);
    tile.fill(qRgb(10, 120, 30));
    tile.setPixel(1, 2, qRgb(200, 10, 10));
    ASSERT_TRUE(tile.save(QString::fromStdString(folder.File("tile.png"))));
    // Goes to the redirected user settings, not the real ones, and before Open, so the values are
    // there when the window looks for its background.
    platform::WriteRegistryValue(platform::RegistryRoot::kCurrentUser, "\\Control Panel\\Desktop",
                                 "Wallpaper", folder.File("tile.png"));
    platform::WriteRegistryValue(platform::RegistryRoot::kCurrentUser, "\\Control Panel\\Desktop",
                                 "WallpaperStyle", "1");
    auto lock = Open("server=127.0.0.1\r\nbackground=" + folder.File("missing.png") + "\r\n");
    ASSERT_TRUE(test::WaitFor([&] { return lock->Controller() != nullptr; }));
    EXPECT_EQ(lock->Background().Layout(), PictureLayout::kTiled)
        << "a missing BACKGROUND keeps it";
    const QImage shown = lock->grab().toImage();
    // Tiles start at the top left corner: 401 mod 2 is 1 and 5 mod 3 is 2, which is the odd pixel
    // (1, 2). One column to the left, 400 mod 2 is 0 and the plain colour shows.
    EXPECT_EQ(shown.pixel(401, 5), qRgb(200, 10, 10));
    EXPECT_EQ(shown.pixel(400, 5), qRgb(10, 120, 30));
    Shoot(lock.get(), "forlo_tiled");
}

}  // namespace
}  // namespace orlo::client
