// The main window's control and "all" commands by the state of the one computer in the
// list: the question each asks (exact text) in the states where it asks one, and what a
// "yes" sends, a protocol line or, for kWake, a magic packet. In every other state the
// command asks nothing and sends nothing. Both the recording sender's test and the
// loopback peer's test run this one table.
#pragma once

#include <iterator>
#include <map>
#include <string>

#include "console/commands/main_commands.h"

namespace orlo::console::test {

enum ComputerState {
    kOffline,
    kFree,
    kRunning,
    kUnpaid,         // logged out, its bill open, still connected
    kOfflineUnpaid,  // logged out, its bill open, the client gone
    kNoneSelected,   // a free computer, the grid's header row current
    kEmpty,          // no computer at all
};
inline constexpr const char* kComputerStateNames[] = {
    "offline",       "free",      "running", "logged out unpaid", "offline with open bill",
    "none selected", "empty list"};
inline constexpr int kComputerStates = static_cast<int>(std::size(kComputerStateNames));

inline constexpr const char* kWake = "WAKE";

struct ControlCommandCase {
    const char* name;
    void (MainCommands::*run)();
    std::map<ComputerState, std::string> asks;
    const char* sends;  // a command line, or kWake
};

inline const ControlCommandCase kControlCommands[] = {
    {"Shutdown",
     &MainCommands::Shutdown,
     {{kFree, "Do you want to shutdown PC1?"},
      {kRunning, "Do you want to shutdown PC1?"},
      {kUnpaid, "Do you want to shutdown PC1?"}},
     "SHUTDOWN"},
    {"Reboot",
     &MainCommands::Reboot,
     {{kFree, "Do you want to reboot PC1?"},
      {kRunning, "Do you want to reboot PC1?"},
      {kUnpaid, "Do you want to reboot PC1?"}},
     "REBOOT"},
    {"Sleep",
     &MainCommands::Sleep,
     {{kFree, "Do you want to sleep PC1?"},
      {kRunning, "Do you want to sleep PC1?"},
      {kUnpaid, "Do you want to sleep PC1?"}},
     "SUSPEND"},
    {"Wake up",
     &MainCommands::WakeUp,
     {{kOffline, "Do you want to wake up PC1?"}, {kOfflineUnpaid, "Do you want to wake up PC1?"}},
     kWake},
    {"Maintenance",
     &MainCommands::Maintenance,
     {{kFree, "Do you want to terminate the Orlo Client on PC1"}},
     "KILL"},
    {"Shutdown all",
     &MainCommands::ShutdownAll,
     {{kFree, "Do you want to shutdown all computers?"},
      {kRunning, "Do you want to shutdown all computers?"},
      {kUnpaid, "Do you want to shutdown all computers?"},
      {kNoneSelected, "Do you want to shutdown all computers?"}},
     "SHUTDOWN"},
    {"Reboot all",
     &MainCommands::RebootAll,
     {{kFree, "Do you want to reboot all computers?"},
      {kRunning, "Do you want to reboot all computers?"},
      {kUnpaid, "Do you want to reboot all computers?"},
      {kNoneSelected, "Do you want to reboot all computers?"}},
     "REBOOT"},
    {"Sleep all",
     &MainCommands::SleepAll,
     {{kFree, "Do you want to sleep all computers?"},
      {kRunning, "Do you want to sleep all computers?"},
      {kUnpaid, "Do you want to sleep all computers?"},
      {kNoneSelected, "Do you want to sleep all computers?"}},
     "SUSPEND"},
    {"Wake up all",
     &MainCommands::WakeUpAll,
     {{kOffline, "Do you want to wake up all computers?"},
      {kOfflineUnpaid, "Do you want to wake up all computers?"}},
     kWake},
    {"All maintenance",
     &MainCommands::MaintenanceAll,
     {{kFree, "Do you want to terminate the Orlo Client on all computers"},
      {kNoneSelected, "Do you want to terminate the Orlo Client on all computers"}},
     "KILL"},
};

}  // namespace orlo::console::test
