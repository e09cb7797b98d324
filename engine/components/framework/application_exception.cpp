// The process-wide application exception hook and its stderr default.
#include "engine/components/framework/application_exception.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace orlo::engine {

namespace {

// Keeps one process-wide hook behind a mutex and passes the exception being handled to it, or to
// stderr when none is set. Installing a hook swaps it for the previous one, which goes back to the
// caller. Reporting takes the current exception, copies the hook under the lock and calls the copy
// after releasing it.
std::mutex hookLock;
TApplicationExceptionHook currentHook;

void WriteToStderr(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Unhandled exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unhandled exception of unknown type\n");
    }
}

}  // namespace

TApplicationExceptionHook SetApplicationExceptionHook(TApplicationExceptionHook hook) {
    std::lock_guard<std::mutex> guard(hookLock);
    return std::exchange(currentHook, std::move(hook));
}

void HandleApplicationException() noexcept {
    std::exception_ptr error = std::current_exception();
    // Outside a catch block there is no current exception, and the call does nothing.
    if (error == nullptr) return;
    TApplicationExceptionHook hook;
    {
        std::lock_guard<std::mutex> guard(hookLock);
        // Calling a copy without the lock lets a hook install another hook without a deadlock.
        hook = currentHook;
    }
    try {
        if (hook) {
            hook(error);
        } else {
            WriteToStderr(error);
        }
    } catch (...) {
        // The current exception is now the one the hook threw, and that is what gets written.
        WriteToStderr(std::current_exception());
    }
}

}  // namespace orlo::engine
