// RunThenFinish: a piece of work followed by its clean-up on every path. The clean-up
// learns whether the work returned. When the work threw, its own error is the one passed on:
// an error of the clean-up then is dropped, so the caller always sees why the work failed.
#pragma once

#include <type_traits>
#include <utility>

namespace orlo::engine {

template <typename Work, typename Finish>
std::invoke_result_t<Work&> RunThenFinish(Work&& work, Finish&& finish) {
    const auto finishAfterFailure = [&] {
        try {
            finish(false);
        } catch (...) {
            // The work's failure is the one to report.
        }
    };
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
        try {
            work();
        } catch (...) {
            finishAfterFailure();
            throw;
        }
        finish(true);
    } else {
        auto result = [&] {
            try {
                return work();
            } catch (...) {
                finishAfterFailure();
                throw;
            }
        }();
        finish(true);
        return result;
    }
}

}  // namespace orlo::engine
