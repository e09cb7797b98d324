// The main window offscreen over a real database with 20 computers (offline, free and
// running): the grid's rows and columns, the caption, the placement written back, the
// close questions answered No and Yes; and a screenshot (forlosrv.png beside the test)
// for a person to look at.
#include "console/app/forlosrv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>
#include <cstdlib>
#include <deque>
#include <numeric>
#include <set>

#include "common/display_texts.h"
#include "console/data/data_module.h"
#include "console/sessions/sessions.h"
#include "platform/os/user_locale.h"
#include "tests/console/app/main_window_rig.h"
#include "tests/console/server_fakes.h"
#include "tests/console/session_fakes.h"
#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

class ForlosrvTest : public ::testing::Test, protected test::MainWindowRig {
  protected:
    ForlosrvTest() {
        platform::SetUserLocale("en_US");
        data.CreateIfMissing();
        data.WriteConfig("Company", "Internet Cafe Orlo");
        window.Bind(main, &sessions);
    }

    // Twenty computers: every third offline, the rest connected; every other connected
    // one runs a session of its number times seven minutes.
    void AddComputers() {
        for (int i = 1; i <= 20; ++i) {
            const std::string name = "PC" + std::to_string(i);
            SavedComputerState saved;
            if (i % 3 != 0 && i % 2 == 0) {
                saved.login = clock.wall - i * 7 * test::kMinute;
                saved.pages_mono = i;
            }
            tcomputer& computer = sessions.RestoreComputer(name, saved);
            if (i % 3 == 0) continue;
            sessions.RegisterComputer(connections.emplace_back(), name, "00:11:22:33:44:55");
            sessions.UpdatePrice(computer);
        }
    }
};

TEST_F(ForlosrvTest, TwentyComputersScreenshot) {
    main.FormCreate();
    AddComputers();
    window.ShowComputers();
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(messages.errors.empty());
    EXPECT_EQ(window.windowTitle().toStdString(), "Orlo Server 0.1 - Internet Cafe Orlo");
    auto* grid = window.findChild<QTableWidget*>("dgcomputers");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 20);
    EXPECT_EQ(grid->item(1, 1)->text().toStdString(), "Logged in");
    EXPECT_EQ(grid->item(2, 1)->text().toStdString(), "Offline");
    int total = 0;
    for (int column = 0; column < grid->columnCount(); ++column) total += grid->columnWidth(column);
    EXPECT_EQ(total, grid->viewport()->width()) << "the columns fill the grid";
    const QImage shot = window.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    if (const char* shots = std::getenv("ORLO_SCREENSHOT_DIR")) {
        EXPECT_TRUE(shot.save(QString(shots) + "/forlosrv.png"));
    }
}

// A round of session ticks a minute later: the running sessions' rows show the new
// time, and the grid's model reports changes only in those rows (one per tick at most).
TEST_F(ForlosrvTest, ATickRepaintsOnlyItsComputersRow) {
    main.FormCreate();
    AddComputers();
    window.ShowComputers();
    auto* grid = window.findChild<QTableWidget*>("dgcomputers");
    ASSERT_NE(grid, nullptr);
    std::set<int> changed_rows;
    QObject::connect(grid->model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& top, const QModelIndex& bottom) {
                         for (int row = top.row(); row <= bottom.row(); ++row)
                             changed_rows.insert(row);
                     });
    clock.Advance(60);
    for (std::size_t i = 0; i < sessions.computers().size(); ++i) sessions.Tick();
    std::set<int> running;
    for (std::size_t i = 0; i < sessions.computers().size(); ++i) {
        const tcomputer& computer = sessions.computers()[i];
        if (!IsRunning(computer)) continue;
        running.insert(static_cast<int>(i));
        EXPECT_EQ(grid->item(static_cast<int>(i), 4)->text().toStdString(),
                  common::ElapsedText(computer.login, computer.evaluation));
    }
    EXPECT_FALSE(running.empty());
    EXPECT_EQ(changed_rows, running);
}

TEST_F(ForlosrvTest, CloseAsksAndWritesPlacement) {
    main.FormCreate();
    window.SetPlacement({kWindowNormal, 40, 30, 500, 700});
    window.show();
    QApplication::processEvents();
    messages.answers = {false};
    window.close();
    EXPECT_TRUE(window.isVisible()) << "No keeps the console open";
    EXPECT_FALSE(main.Closing());
    messages.answers = {true};
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(main.Closing());
    main.FormDestroy();
    EXPECT_EQ(data.ReadConfigText("WindowWidth", ""), "700");
    EXPECT_EQ(data.ReadConfigText("WindowHeight", ""), "500");
}

}  // namespace
}  // namespace orlo::console
