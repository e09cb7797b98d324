// TZEMDatabaseDialogs: what a database component asks or tells its user while opening (the
// password, whether to repair, notices) and the wait window of a long operation. The
// host's user interface registers its own; the default answers as silent mode does: no
// new password, no repair, nothing shown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orlo::engine {

class TZEMDatabase;

// The wait window of one long operation, shown (or due to be shown) while it lives;
// destroying it closes the window.
class TZEMWaitWindow {
  public:
    virtual ~TZEMWaitWindow() = default;
    // Sets the bar (0 to 100) and lets the user interface work; false once the user
    // has pressed Abort.
    virtual bool Progress(std::int32_t percent) = 0;
};

class TZEMDatabaseDialogs {
  public:
    virtual ~TZEMDatabaseDialogs() = default;

    // True with a new password typed into `password` (OK), false to give up.
    virtual bool AskPassword(TZEMDatabase& database, std::string& password);
    // "Database file was not correctly closed last time. Do you want to repair it?"
    virtual bool AskRepair(TZEMDatabase& database);
    // The old-format notice, shown before an old file is converted.
    virtual void ShowOldFormatNotice(TZEMDatabase& database);
    // A warning box with the log of a repair.
    virtual void ShowRepairLog(TZEMDatabase& database, const std::string& log);
    // An error of a component being designed, shown instead of raised.
    virtual void ShowError(TZEMDatabase& database, const std::string& message);
    // A wait window at 0 % with the operation's text, or nil when nothing is shown.
    virtual std::unique_ptr<TZEMWaitWindow> ShowWait(const std::string& text);
};

// The registered dialogs (the headless default until one is registered).
TZEMDatabaseDialogs& DatabaseDialogs();
// Registers the host's dialogs (not owned); nil restores the default.
void SetDatabaseDialogs(TZEMDatabaseDialogs* dialogs);

}  // namespace orlo::engine
