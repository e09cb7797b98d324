/*
 * Checks RunThenFinish, which runs a piece of work and then a clean-up that is told whether the
 * work succeeded. A table crosses a returning or throwing work with a returning or throwing
 * clean-up, and a second test covers work that returns nothing.
 */
#include "engine/foundation/errors/run_then_finish.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace orlo::engine {
namespace {

TEST(RunThenFinish, TheCleanUpRunsOnceAndTheWorksErrorWins) {
    struct Case {
        const char* shows;
        bool workThrows, finishThrows;
        const char* expectedError;  // nullptr: returns 42
        bool expectedSucceeded;
    };
    const Case cases[] = {
        {"a returning work is finished as a success", false, false, nullptr, true},
        {"a failing work is finished as a failure", true, false, "work", false},
        {"the clean-up's error does not hide the work's", true, true, "work", false},
        {"the clean-up's error after a success is raised", false, true, "finish", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        std::vector<bool> finishes;
        const auto work = [&] {
            if (c.workThrows) throw std::runtime_error("work");
            return 42;
        };
        const auto finish = [&](bool succeeded) {
            // Recorded before the possible throw, so a failing clean-up is counted too.
            finishes.push_back(succeeded);
            if (c.finishThrows) throw std::runtime_error("finish");
        };
        try {
            EXPECT_EQ(RunThenFinish(work, finish), 42);
            // Reached only when nothing was thrown, so the row must not expect an error.
            EXPECT_EQ(c.expectedError, nullptr);
        } catch (const std::runtime_error& e) {
            ASSERT_NE(c.expectedError, nullptr);
            EXPECT_EQ(std::string(e.what()), c.expectedError);
        }
        // Comparing with a one-element vector checks both the number of calls and the flag passed.
        EXPECT_EQ(finishes, std::vector<bool>{c.expectedSucceeded});
    }
}

TEST(RunThenFinish, AWorkWithoutResultIsFinishedToo) {
    int finished = 0;
    // Adds 1 for a success and 100 for a failure, so a total of 1 means exactly one call, with
    // true.
    RunThenFinish([] {}, [&](bool succeeded) { finished += succeeded ? 1 : 100; });
    EXPECT_EQ(finished, 1);
}

}  // namespace
}  // namespace orlo::engine
