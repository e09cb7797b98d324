// The real program on an X server with a window manager, driven only by synthetic
// input (xdotool): the lock window takes the keyboard and the pointer, and its own
// controls still get them. The customer clicks Start and the scripted console on
// 127.0.0.1 receives the request; offline, the shutdown button opens its menu (not
// used: its items would end the session); the administrator opens the password box with
// Ctrl+Shift+F4 and closes it with Cancel, opens it again, types a wrong password and
// clicks OK (the box stays, emptied), types the right one and clicks OK, and the
// program ends with 0.
// Needs an X server, the platform "xcb" and xdotool (openbox when installed):
// ctest runs it under xvfb-run; elsewhere it skips. Pictures of the steps go to
// ORLO_SCREENSHOT_DIR when that is set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/password_verifier.h"
#include "tests/client/scripted_console.h"
#include "tests/support/file_bytes.h"
#include "tests/support/forked_child.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace orlo::client {
namespace {

constexpr int kStepMs = 60000;  // a generous bound for each step on a loaded machine

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The full name of a program on PATH; empty when there is none.
std::string OnPath(const std::string& program) {
    std::string path = Variable("PATH");
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string candidate = path.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// A program started with its arguments and environment; killed if still running
// when the object goes.
class Program {
  public:
    Program(std::vector<std::string> arguments, std::vector<std::string> environment) {
        std::vector<char*> argv, envp;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        for (std::string& entry : environment) envp.push_back(entry.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        child_.emplace([&](const test::ChildChannel&) {
            execve(argv[0], argv.data(), envp.data());
            return 127;
        });
    }
    // The exit code once the program ends within `limit_ms` (the event loop runs
    // meanwhile); nothing, and the program killed, when it does not.
    std::optional<int> WaitExit(int limit_ms) {
        std::optional<int> exit;
        if (!test::WaitFor([&] { return (exit = child_->Poll()).has_value(); }, limit_ms))
            child_->Kill();
        return exit;
    }

  private:
    std::optional<test::ForkedChild> child_;
};

std::vector<std::string> Inherited() {
    return std::vector<std::string>(
        environ, environ + [] {
            int count = 0;
            while (environ[count] != nullptr) ++count;
            return count;
        }());
}

// Runs xdotool with the arguments to its end; true when it succeeded.
bool Xdotool(const std::string& xdotool, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), xdotool);
    return Program(std::move(arguments), Inherited()).WaitExit(kStepMs) == 0;
}

// Moves the pointer there and clicks the left button.
bool Click(const std::string& xdotool, QPoint where) {
    return Xdotool(
        xdotool, {"mousemove", std::to_string(where.x()), std::to_string(where.y()), "click", "1"});
}

// The smallest rectangle within `area` holding every pixel that differs between the
// two pictures.
QRect Changed(const QImage& before, const QImage& after, const QRect& area) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

QImage Grab(QScreen* screen) {
    return screen->grabWindow(0).toImage();
}

void Shoot(QScreen* screen, const char* name) {
    if (const char* shots = std::getenv("ORLO_SCREENSHOT_DIR"))
        screen->grabWindow(0).save(QString(shots) + "/" + name + ".png");
}

TEST(OrloOnX, StartAndAdministratorExitByRealInput) {
    if (Variable("DISPLAY").empty() || Variable("QT_QPA_PLATFORM") != "xcb")
        GTEST_SKIP() << "needs an X server and QT_QPA_PLATFORM=xcb (ctest runs it under xvfb-run)";
    const std::string xdotool = OnPath("xdotool");
    if (xdotool.empty()) GTEST_SKIP() << "needs xdotool (scripts/install-deps.sh installs it)";
    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    QGuiApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->geometry();

    test::TempFolder folder;
    const std::string runtime = folder.File("run");
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    test::WriteFileBytes(folder.File("orlo.ini"), "server=127.0.0.1\r\nlogin=ENABLE\r\n");
    // The X platform's session-bus library keeps a buffer it never frees; the leak check
    // of a sanitizer build would fail the exit for it.
    std::ofstream(folder.File("lsan.supp")) << "leak:libdbus-1.so\n";

    // The window manager, when there is one, tells by a file that it has started.
    std::optional<Program> manager;
    if (const std::string openbox = OnPath("openbox"); !openbox.empty()) {
        manager.emplace(
            std::vector<std::string>{openbox, "--startup", "touch " + folder.File("wm-ready")},
            Inherited());
        ASSERT_TRUE(test::WaitFor([&] { return std::filesystem::exists(folder.File("wm-ready")); },
                                  kStepMs))
            << "openbox did not start";
    }

    test::ScriptedConsole console;
    std::vector<std::string> environment{"DISPLAY=" + Variable("DISPLAY"),
                                         "XAUTHORITY=" + Variable("XAUTHORITY"),
                                         "QT_QPA_PLATFORM=xcb",
                                         "HOME=" + folder.Path(),
                                         "XDG_RUNTIME_DIR=" + runtime,
                                         "LANG=C.UTF-8",
                                         "ORLO_CONFIG_FILE=" + folder.File("orlo.ini"),
                                         "ORLO_CONSOLE_PORT=" + std::to_string(console.TcpPort()),
                                         "LSAN_OPTIONS=suppressions=" + folder.File("lsan.supp")};
    for (const char* inherited : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
        environment.push_back(std::string(inherited) + "=" + Variable(inherited));
    // ADMIN: the test may run as root, whom the program otherwise sends to its settings.
    Program orlo({ORLO_LOOPBACK_PATH, "-ADMIN"}, environment);

    ASSERT_TRUE(test::WaitFor([&] { return console.Received().size() >= 2; }, kStepMs))
        << "the client did not connect";
    // PAY shows Start; the request that Start sends shows that the password before it
    // has arrived too.
    const std::string password = "pw";
    console.Send("PASSWORD", common::MakePasswordVerifier(password, 1000));
    console.Send("PAY");

    // Start: centred, at two thirds of the lock window's height, 56 pixels high. A click
    // before PAY has been drawn lands on the background; it is tried again.
    const QPoint start(area.center().x(), area.top() + area.height() * 2 / 3 + 28);
    bool requested = false;
    for (int attempt = 0; attempt < 20 && !requested; ++attempt) {
        console.Send("ECHO");  // as the console does: a silent one counts as lost
        ASSERT_TRUE(Click(xdotool, start));
        requested = test::WaitFor([&] { return console.HasReceived("LOGINREQ"); }, 3000);
    }
    ASSERT_TRUE(requested) << "a click on Start sent nothing";
    Shoot(screen, "orlo_xvfb_start");

    // Offline (the console goes and takes no new connection): the shutdown button
    // appears in the bottom left corner, and a click on it opens the menu above it.
    // Both are found by comparing the screen with itself.
    const QRect corner(area.left(), area.bottom() - 99, 300, 100);
    const QImage connected = Grab(screen);
    console.StopListening();
    console.Drop();
    QRect button;
    ASSERT_TRUE(test::WaitFor(
        [&] { return !(button = Changed(connected, Grab(screen), corner)).isEmpty(); }, kStepMs))
        << "the shutdown button did not appear";
    const QRect above(area.left(), button.top() - 200, 300, 200);
    const QImage closed = Grab(screen);
    ASSERT_TRUE(Click(xdotool, button.center()));
    // The menu is 110 pixels high (a tooltip of the button is far less).
    ASSERT_TRUE(test::WaitFor([&] { return Changed(closed, Grab(screen), above).height() >= 110; },
                              kStepMs))
        << "a click on the shutdown button opened no menu";
    Shoot(screen, "orlo_xvfb_shutdown_menu");

    // The password box: 240 x 110 in the middle, OK on the left of its bottom row and
    // Cancel on the right. Cancel closes it: the screen there is as before again.
    const QRect box(area.center().x() - 120, area.center().y() - 55, 240, 110);
    const QPoint ok(box.left() + 60, box.bottom() - 25);
    const QPoint cancel(box.right() - 60, box.bottom() - 25);
    const QImage without_box = Grab(screen);
    ASSERT_TRUE(Xdotool(xdotool, {"key", "ctrl+shift+F4"}));
    ASSERT_TRUE(test::WaitFor(
        [&] { return Changed(without_box, Grab(screen), box).height() >= 100; }, kStepMs))
        << "Ctrl+Shift+F4 opened no password box";
    ASSERT_TRUE(Click(xdotool, cancel));
    ASSERT_TRUE(
        test::WaitFor([&] { return Changed(without_box, Grab(screen), box).isEmpty(); }, kStepMs))
        << "Cancel did not close the password box";
    ASSERT_TRUE(Xdotool(xdotool, {"key", "ctrl+shift+F4"}));
    // A wrong password leaves the box open and empty: the right one typed next would
    // not match if the first click had not been taken.
    ASSERT_TRUE(Xdotool(xdotool, {"type", "--delay", "20", "wrong"}));
    ASSERT_TRUE(Click(xdotool, ok));
    ASSERT_TRUE(Xdotool(xdotool, {"type", "--delay", "20", password}));
    Shoot(screen, "orlo_xvfb_password");
    ASSERT_TRUE(Click(xdotool, ok));
    EXPECT_EQ(orlo.WaitExit(kStepMs), 0) << "the right password and OK end the client";
}

}  // namespace
}  // namespace orlo::client
