// The wait window of an operation whose events have no handler.
#include "engine/components/operation_wait.h"

#include <utility>

namespace orlo::engine {

// Stands in for unassigned operation events with a wait window, which exists only between Show and
// Close and only if dialogs are allowed.
TZEMOperationWait::TZEMOperationWait(bool dialogsAllowed, std::string text)
    : dialogsAllowed_(dialogsAllowed), text_(std::move(text)) {}

void TZEMOperationWait::Show() {
    if (dialogsAllowed_) window_ = DatabaseDialogs().ShowWait(text_);
}

TZEMProgressEvent TZEMOperationWait::Progress(const TZEMProgressEvent& handler) {
    if (handler) return handler;
    if (!dialogsAllowed_) return nullptr;
    // The handler captures this object, so it must not be called after the object is gone.
    return [this](TComponent*, std::int32_t percent, bool& continueWork) {
        // With no window open the operation continues.
        continueWork = window_ == nullptr || window_->Progress(percent);
    };
}

}  // namespace orlo::engine
