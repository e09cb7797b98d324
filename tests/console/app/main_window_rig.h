// The main window offscreen over real sessions and a real database file, with the
// clock, client lines, bills, computer rows and message boxes of the console replaced by
// recording fakes. Fixtures derive from it and bind what they need in their constructors.
#pragma once

#include <QApplication>
#include <deque>

#include "console/app/forlosrv.h"
#include "console/data/data_module.h"
#include "console/sessions/sessions.h"
#include "tests/console/server_fakes.h"
#include "tests/console/session_fakes.h"
#include "tests/support/temp_folder.h"

namespace orlo::console::test {

struct MainWindowRig {
    int argc = 1;
    char name[8] = "orlosrv";
    char* argv[1] = {name};
    QApplication application{argc, argv};
    EngineStarted engine;
    orlo::test::TempFolder folder;
    Tdata data{folder.File("orlosrv.zdb"), folder.File("orlobak.zdb"), "pw"};
    ConsoleConfig config = DefaultConsoleConfig();
    FakeClock clock;
    RecordingSender sender;
    FakeBillDesk bills;
    MemoryRows rows;
    ScriptedMessages messages;
    std::deque<RecordingConnection> connections;
    Tforlosrv window;
    Sessions sessions{config, {clock, sender, bills, rows, window}};
    ServerMain main{config, {data, window, messages, clock, &sessions, nullptr, "0.1", "operator"}};
};

}  // namespace orlo::console::test
