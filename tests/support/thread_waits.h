// What another thread of this process waits for, read from the kernel's record of the
// system call it is in (/proc/self/task/<id>/syscall): a test sees that a thread has
// reached a wait, a lock's pause between tries or a mutex it cannot take, instead of
// guessing how long the work before it lasts on a loaded machine.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>

namespace orlo::test {

// The calling thread's id as the kernel names it.
pid_t ThreadId();

// Whether the thread sleeps for a time now (nanosleep, clock_nanosleep): the pause between
// the tries of a lock wait.
bool InTimedSleep(pid_t thread);

// Whether the thread waits on the futex at `address` now: blocked on the mutex there.
bool WaitsOnFutex(pid_t thread, const void* address);

// Returns once the thread (whose id is 0 until it has set it) is seen waiting on the futex
// at `address`, or once `passed` shows it went past that wait: a thread blocked on a mutex
// gives no other sign.
void AwaitFutexWait(const std::atomic<pid_t>& thread, const void* address,
                    const std::atomic<bool>& passed);

// Runs work on a thread of its own, calls release once that thread sleeps between the
// tries of a wait (or has ended without one), and then waits for the work to end; an
// exception of the work is thrown again here. True when the thread was seen waiting
// before release ran.
bool RunUntilItWaits(const std::function<void()>& work, const std::function<void()>& release);

}  // namespace orlo::test
