// The process-wide application exception hook: where an exception goes that a component
// catches because nobody above it can receive it (an event fired from a destructor or from a
// record callback of the storage engine). The default writes the message to stderr; the
// programs install their own. The hook itself must not throw.
#pragma once

#include <exception>
#include <functional>

namespace orlo::engine {

using TApplicationExceptionHook = std::function<void(std::exception_ptr error)>;

// Installs a hook (an empty one restores the default) and gives back the previous one.
TApplicationExceptionHook SetApplicationExceptionHook(TApplicationExceptionHook hook);
// Hands the exception being handled to the hook; call it only inside a catch block.
void HandleApplicationException() noexcept;

}  // namespace orlo::engine
