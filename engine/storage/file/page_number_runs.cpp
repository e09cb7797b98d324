/*
 * Edits the list only at its ends, keeping size_ equal to the sum of the run counts and leaving no
 * run with count 0, which Empty and Back rely on.
 */
#include "engine/storage/file/page_number_runs.h"

#include <limits>

namespace orlo::engine {

void PageNumberRuns::PushBack(std::int32_t pageNo) {
    // The end of the run is computed in 64 bits, so it cannot overflow. After {5, 3}, number 8
    // gives {5, 4}; 7 or 9 starts a new run.
    if (RunsAllowed && !runs_.empty() &&
        runs_.back().count < std::numeric_limits<std::int32_t>::max() &&
        static_cast<std::int64_t>(runs_.back().first) + runs_.back().count == pageNo) {
        ++runs_.back().count;
    } else {
        runs_.push_back(Run{pageNo, 1});
    }
    ++size_;
}

void PageNumberRuns::PopBack() {
    // The list must not be empty.
    if (--runs_.back().count == 0) runs_.pop_back();
    --size_;
}

void PageNumberRuns::EraseFront(std::size_t count) {
    std::size_t whole = 0;
    while (whole < runs_.size() && count >= static_cast<std::size_t>(runs_[whole].count)) {
        count -= static_cast<std::size_t>(runs_[whole].count);
        size_ -= static_cast<std::size_t>(runs_[whole].count);
        ++whole;
    }
    runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(whole));
    // The rest falls inside one run: dropping 5 from {5, 3}, {20, 4} leaves {22, 2}.
    if (count > 0 && !runs_.empty()) {
        runs_.front().first += static_cast<std::int32_t>(count);
        runs_.front().count -= static_cast<std::int32_t>(count);
        size_ -= count;
    }
}

std::vector<std::int32_t> PageNumberRuns::ToVector() const {
    std::vector<std::int32_t> numbers;
    numbers.reserve(size_);
    ForEach([&](std::int32_t pageNo) { numbers.push_back(pageNo); });
    return numbers;
}

}  // namespace orlo::engine
