/*
 * Tells what a thread is blocked in by parsing its syscall file under /proc, and builds waits on
 * that. The two predicates look once; AwaitFutexWait and RunUntilItWaits poll them until the wait
 * is seen or the thread has gone past it. An id of 0 means that the thread has not yet published
 * its own.
 */
#include "tests/support/thread_waits.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <fstream>
#include <string>
#include <thread>

namespace orlo::test {
namespace {

// The thread's system call number and first argument; false when it runs in user space.
bool CurrentCall(pid_t thread, long& number, std::uintptr_t& first) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string firstText;
    // The file reads "running" for a thread that is not blocked, so the number fails to parse; -1
    // stands for a block outside a system call.
    if (!(in >> number >> firstText) || number < 0) return false;
    // Base 16 accepts the 0x prefix of the kernel's text.
    first = static_cast<std::uintptr_t>(std::stoull(firstText, nullptr, 16));
    return true;
}

}  // namespace

pid_t ThreadId() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

bool InTimedSleep(pid_t thread) {
    long number = 0;
    std::uintptr_t first = 0;
    return CurrentCall(thread, number, first) &&
           (number == SYS_nanosleep || number == SYS_clock_nanosleep);
}

bool WaitsOnFutex(pid_t thread, const void* address) {
    long number = 0;
    std::uintptr_t first = 0;
    // The first argument of futex is the address waited on.
    return CurrentCall(thread, number, first) && number == SYS_futex &&
           first == reinterpret_cast<std::uintptr_t>(address);
}

void AwaitFutexWait(const std::atomic<pid_t>& thread, const void* address,
                    const std::atomic<bool>& passed) {
    while (!passed) {
        const pid_t id = thread;
        if (id != 0 && WaitsOnFutex(id, address)) return;
        std::this_thread::yield();
    }
}

bool RunUntilItWaits(const std::function<void()>& work, const std::function<void()>& release) {
    std::atomic<pid_t> id{0};
    std::atomic<bool> ended{false};
    std::exception_ptr raised;
    std::thread worker([&] {
        id = ThreadId();
        try {
            work();
        } catch (...) {
            // Kept for the caller, as an exception that leaves a thread's function ends the
            // process.
            raised = std::current_exception();
        }
        ended = true;
    });
    bool waited = false;
    // Ends with the work at the latest, whose waits are bounded.
    while (!ended) {
        const pid_t thread = id;
        if (thread != 0 && InTimedSleep(thread)) {
            waited = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Also called when the work ended without a wait, so release must not rely on one.
    release();
    worker.join();
    // Read only after the join, when the worker can no longer write it.
    if (raised) std::rethrow_exception(raised);
    return waited;
}

}  // namespace orlo::test
