// TThreadKeptBlocks: the blocks of the last few objects of one class a thread dropped, kept
// for the next objects of that class it makes instead of going back to the heap. For classes
// made and dropped many times a run, where the heap's work for each block shows. A class
// that keeps blocks declares, at namespace scope of its .cpp, a thread_local flag and a
// thread_local list made over it. The list frees its blocks as the thread ends and sets the
// flag: the class's operator new and delete ask the flag before the list, and once it is set
// a block dropped (by another thread-local object's destructor) goes back to the heap.
#pragma once

#include <cstddef>
#include <new>

namespace orlo::engine {

template <std::size_t kBlockSize, int kMost>
class TThreadKeptBlocks {
  public:
    explicit TThreadKeptBlocks(bool& gone) : gone_(gone) {}
    ~TThreadKeptBlocks() {
        gone_ = true;
        while (count_ > 0) ::operator delete(blocks_[--count_]);
    }
    TThreadKeptBlocks(const TThreadKeptBlocks&) = delete;
    TThreadKeptBlocks& operator=(const TThreadKeptBlocks&) = delete;

    // The block kept last for an object of size bytes, or nil where size is not the
    // class's own (a derived class's objects are larger) or none is kept.
    void* Take(std::size_t size) {
        return size == kBlockSize && count_ > 0 ? blocks_[--count_] : nullptr;
    }
    // Whether the block of an object of size bytes was kept: size is the class's own and
    // fewer than the most are kept. The caller gives a block not kept back to the heap.
    bool Keep(void* block, std::size_t size) {
        if (size != kBlockSize || count_ == kMost) return false;
        blocks_[count_++] = block;
        return true;
    }
    int KeptCount() const { return count_; }

  private:
    bool& gone_;
    void* blocks_[kMost];
    int count_ = 0;
};

}  // namespace orlo::engine
