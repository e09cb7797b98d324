// TZEMReentrantLock: the re-entrant lock of a database. Its owner takes it again at every
// level of a call (a cursor's lookup, the table's read, the table's own helpers), so a
// re-entry of the thread that holds it is only counted: the mutex is taken by the first
// entry and given back by the last exit, as a recursive mutex taken at every level would be.
// Rules: (1) only the thread that holds the mutex writes owner_, so another thread never reads
// its own id there; (2) holds_ and reentries_ are changed by the owner only; (3) exits undo
// counted re-entries first, so the mutex goes at the last exit whichever way each entry went.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace orlo::engine {

class TZEMReentrantLock {
  public:
    // Test-only: false takes the mutex again at every re-entry.
    static inline bool CountedReentriesAllowed = true;

    void Lock() {
        const std::thread::id self = std::this_thread::get_id();
        if (CountedReentriesAllowed && owner_.load(std::memory_order_relaxed) == self) {
            ++reentries_;
            return;
        }
        mutex_.lock();
        ++holds_;
        owner_.store(self, std::memory_order_relaxed);
    }
    void Unlock() {
        if (reentries_ > 0) {
            --reentries_;
            return;
        }
        if (--holds_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    // The mutex a thread that waits for the lock is blocked on.
    std::recursive_mutex::native_handle_type NativeHandle() { return mutex_.native_handle(); }

  private:
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    std::int32_t holds_ = 0;      // entries that took the mutex and have not exited
    std::int32_t reentries_ = 0;  // entries only counted
};

}  // namespace orlo::engine
