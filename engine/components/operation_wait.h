// TZEMOperationWait: the wait window of one long table or database operation, for the
// events that have no handler. Shown only when dialogs are allowed (the database is not
// silent, the table not temporary); a shown window is closed by Close or, on any path, by
// the destructor; the progress it hands out stops the operation once Abort was pressed.
#pragma once

#include <memory>
#include <string>

#include "engine/components/database.h"
#include "engine/components/database_dialogs.h"

namespace orlo::engine {

class TZEMOperationWait {
  public:
    TZEMOperationWait(bool dialogsAllowed, std::string text);
    TZEMOperationWait(const TZEMOperationWait&) = delete;
    TZEMOperationWait& operator=(const TZEMOperationWait&) = delete;

    // In place of an unassigned before event: the window at 0 % with the text.
    void Show();
    // The progress handler of the operation: `handler` when assigned, else the window's
    // bar (continue stays true until Abort), else none.
    TZEMProgressEvent Progress(const TZEMProgressEvent& handler);
    // In place of an unassigned after event.
    void Close() { window_.reset(); }
    // Whether a window is open: only then does the progress Progress made run anything.
    bool Shown() const { return window_ != nullptr; }

  private:
    bool dialogsAllowed_;
    std::string text_;
    std::unique_ptr<TZEMWaitWindow> window_;
};

}  // namespace orlo::engine
