// The run list of page numbers against a plain array: a random script of additions (runs
// rising by one, repeats, steps back, jumps, the largest number), removals from the back,
// cuts of the front and clears gives after each step the numbers, count and last number
// of the array, with runs merged and with a run per number.
#include "engine/storage/file/page_number_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

std::vector<std::int32_t> Walked(const PageNumberRuns& runs) {
    std::vector<std::int32_t> numbers;
    runs.ForEach([&](std::int32_t pageNo) { numbers.push_back(pageNo); });
    return numbers;
}

TEST(PageNumberRuns, AnswerAsAnArrayOfTheNumbers) {
    for (const bool merged : {true, false}) {
        test::ScopedSwitch runsAllowed(PageNumberRuns::RunsAllowed, merged);
        for (const std::uint32_t seed : {20261215u, 7u, 99u}) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << (merged ? " merged" : ""));
            std::mt19937 random(seed);
            PageNumberRuns runs;
            std::vector<std::int32_t> model;
            std::int32_t next = 3;
            for (int step = 0; step < 3000; ++step) {
                SCOPED_TRACE(step);
                const unsigned op = random() % 20;
                if (op < 12) {
                    const std::int32_t count = 1 + static_cast<std::int32_t>(random() % 40);
                    for (std::int32_t i = 0; i < count; ++i) {
                        runs.PushBack(next);
                        model.push_back(next++);
                    }
                } else if (op == 12) {
                    const std::int32_t pageNo = model.empty() ? 0 : model.back();
                    runs.PushBack(pageNo);  // a repeat
                    model.push_back(pageNo);
                } else if (op == 13) {
                    next = static_cast<std::int32_t>(random() % 5000);  // back or ahead
                } else if (op == 14) {
                    const std::int32_t largest = std::numeric_limits<std::int32_t>::max();
                    runs.PushBack(largest);
                    model.push_back(largest);
                    next = 0;
                } else if (op < 18 && !model.empty()) {
                    for (unsigned n = random() % 30; n > 0 && !model.empty(); --n) {
                        ASSERT_EQ(runs.Back(), model.back());
                        runs.PopBack();
                        model.pop_back();
                    }
                } else if (op == 18) {
                    const std::size_t count = random() % (model.size() + 1);
                    runs.EraseFront(count);
                    model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(count));
                } else if (random() % 10 == 0) {
                    runs.Clear();
                    model.clear();
                }
                ASSERT_EQ(runs.Size(), model.size());
                ASSERT_EQ(runs.Empty(), model.empty());
                if (!model.empty()) {
                    ASSERT_EQ(runs.Back(), model.back());
                }
                ASSERT_EQ(Walked(runs), model);
                ASSERT_EQ(runs.ToVector(), model);
            }
        }
    }
}

}  // namespace
}  // namespace orlo::engine::testing
