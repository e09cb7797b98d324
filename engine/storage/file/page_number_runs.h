// PageNumberRuns: a list of page numbers in the order they were added, kept as runs of
// consecutive numbers. A file grows one page after another, so the numbers a long
// transaction allocates fall into few runs: a list of 400,000 of them takes a few hundred
// bytes where a plain array took 1.6 MB (3 MB while it doubled). The numbers come out in
// the order they went in, repeats and all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlo::engine {

class PageNumberRuns {
  public:
    // Test-only: false gives every number a run of its own, as a plain array held them.
    static inline bool RunsAllowed = true;

    bool Empty() const { return runs_.empty(); }
    std::size_t Size() const { return size_; }
    void Clear() {
        runs_.clear();
        size_ = 0;
    }
    void PushBack(std::int32_t pageNo);
    std::int32_t Back() const { return runs_.back().first + (runs_.back().count - 1); }
    void PopBack();
    // Drops the first count numbers (at most Size()).
    void EraseFront(std::size_t count);
    std::vector<std::int32_t> ToVector() const;

    // Calls visit(pageNo) for each number in order; the list must not change meanwhile.
    template <typename Visit>
    void ForEach(Visit visit) const {
        for (const Run& run : runs_) {
            for (std::int32_t i = 0; i < run.count; ++i) visit(run.first + i);
        }
    }

  private:
    struct Run {
        std::int32_t first;
        std::int32_t count;
    };
    std::vector<Run> runs_;
    std::size_t size_ = 0;
};

}  // namespace orlo::engine
