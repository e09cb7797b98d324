// The real program on an X server: orlosrv started on a scratch database with three
// computers shows its main window, which this test reads back from the X server's screen
// (the part of the screen that changed: the window's size, the rows of the computers
// without a client in red ink), then a close request ends it with 0 and the window leaves
// the screen. Every wait is for the screen to show what the program was given, whatever
// font draws it.
// Needs an X server and the platform "xcb": ctest runs it under xvfb-run; elsewhere it
// skips. The picture goes to ORLO_SCREENSHOT_DIR/orlosrv_xvfb.png when that is set.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "common/close_request.h"
#include "common/key_settings.h"
#include "console/data/data_computer_rows.h"
#include "console/data/data_module.h"
#include "console/sessions/computer.h"
#include "console/sessions/computer_state.h"
#include "console/sessions/session_clock.h"
#include "engine/components/engine_startup.h"
#include "engine/sql/sql_registration.h"
#include "platform/qt/close_request_channel.h"
#include "tests/console/app/orlosrv_launch.h"
#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

using namespace std::chrono_literals;

// The smallest rectangle holding every pixel that differs between the two pictures.
QRect Changed(const QImage& before, const QImage& after) {
    QRect box;
    const int width = std::min(before.width(), after.width());
    const int height = std::min(before.height(), after.height());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (before.pixel(x, y) != after.pixel(x, y)) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

int PixelsOf(const QImage& image, const QRect& area, QColor colour) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) count += image.pixelColor(x, y) == colour;
    }
    return count;
}

// Red ink: pure red, or red blended into a light cell by the smoothing of whichever font
// draws the text (grey, cream and the other inks never pass).
bool RedInk(QRgb pixel) {
    return qRed(pixel) >= 200 && qRed(pixel) - qGreen(pixel) >= 55 &&
           qRed(pixel) - qBlue(pixel) >= 55;
}

// The bands of consecutive pixel rows of `area` that hold red ink: a text row each.
int RedBands(const QImage& image, const QRect& area) {
    int bands = 0;
    bool inside = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool red = false;
        for (int x = area.left(); x <= area.right() && !red; ++x) red = RedInk(image.pixel(x, y));
        bands += red && !inside;
        inside = red;
    }
    return bands;
}

// What the screen shows of the window: the part that changed from `empty`.
struct Shown {
    QImage picture;
    QRect window;
    int red_bands = 0;
    int white = 0;

    Shown(QScreen& screen, const QImage& empty)
        : picture(screen.grabWindow(0).toImage()),
          window(Changed(empty, picture)),
          red_bands(RedBands(picture, window)),
          white(PixelsOf(picture, window, Qt::white)) {}
    // The main window at its first size with the grid painted: the three computers'
    // rows, none with a client, in red ink.
    bool Painted() const {
        return window.width() == 800 && window.height() >= 500 && red_bands == 3 &&
               white > window.width() * window.height() / 4;
    }
};

// The variable's value, or empty.
std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

TEST(OrlosrvOnX, MainWindowShownPaintedAndClosed) {
    if (Variable("DISPLAY").empty() || Variable("QT_QPA_PLATFORM") != "xcb")
        GTEST_SKIP() << "needs an X server and QT_QPA_PLATFORM=xcb (ctest runs it under xvfb-run)";
    int argc = 1;
    char name[5] = "test";
    char* argv[1] = {name};
    QGuiApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);

    orlo::test::TempFolder folder;
    const std::string data = folder.File("data");
    const std::string runtime = folder.File("run");
    const std::string socket = runtime + "/orlo/orlosrv.sock";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    {
        engine::EngineStartup();
        engine::RegisterSqlExpressionParser();
        Tdata database(data + "/orlosrv.zdb", data + "/orlobak.zdb",
                       common::ReadKeySettings(data + "/orlokeys.conf").DatabasePassword);
        database.CreateIfMissing();
        SystemSessionClock clock;
        for (const char* computer_name : {"PC1", "PC2", "PC3"}) {
            tcomputer computer;
            computer.name = computer_name;
            if (computer.name == "PC2") computer.login = clock.Now() - 30.0 / (24 * 60);
            DataComputerRows(database).SaveComputerRow(computer.name, ComputerStateText(computer));
        }
    }

    // The X platform's session-bus library keeps a buffer it never frees; the leak check
    // of a sanitizer build would fail the exit for it.
    const std::string suppressions = folder.File("lsan.supp");
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";

    const QImage empty = screen->grabWindow(0).toImage();
    test::Console console(
        data, runtime,
        {.variables = {"DISPLAY=" + Variable("DISPLAY"), "XAUTHORITY=" + Variable("XAUTHORITY"),
                       "LSAN_OPTIONS=suppressions=" + suppressions},
         .platform = "xcb"});
    ASSERT_TRUE(test::WaitForFile(socket, 60s)) << "the console did not start";
    // The screen is read until it shows the painted window; the time is only a bound for a
    // failure.
    const auto end = std::chrono::steady_clock::now() + 60s;
    std::optional<Shown> shown;
    while (!(shown = Shown(*screen, empty))->Painted() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
    if (const char* shots = std::getenv("ORLO_SCREENSHOT_DIR"))
        shown->picture.save(QString(shots) + "/orlosrv_xvfb.png");
    EXPECT_EQ(shown->window.width(), 800) << "the main window's first width";
    EXPECT_GE(shown->window.height(), 500);
    EXPECT_EQ(shown->red_bands, 3) << "a row in red ink for each computer without a client";
    EXPECT_GT(shown->white, shown->window.width() * shown->window.height() / 4)
        << "the grid's white cells";

    ASSERT_TRUE(platform::SendCloseRequest(socket, 1, common::CloseMessageCheckValue(1)));
    EXPECT_EQ(console.WaitExit(60s), 0);
    // The X server takes the window away once it has seen the program's connection end.
    const auto gone = std::chrono::steady_clock::now() + 60s;
    bool left = false;
    while (!(left = Changed(empty, screen->grabWindow(0).toImage()).isEmpty()) &&
           std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(left) << "the window left the screen";
    Tdata reopened(data + "/orlosrv.zdb", data + "/orlobak.zdb",
                   common::ReadKeySettings(data + "/orlokeys.conf").DatabasePassword);
    EXPECT_EQ(reopened.ReadConfigText("WindowWidth", "<none>"), "800")
        << "the close step wrote the window's settings";
}

}  // namespace
}  // namespace orlo::console
