// A process-wide text setting: taken from the environment at first use, replaceable at run
// time. Every replacement bumps a generation counter, so that per-thread caches built from
// the value notice the change with one atomic load and no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace orlo::platform {

class ProcessSetting {
  public:
    using Loader = std::string (*)();
    explicit ProcessSetting(Loader fromEnvironment) : fromEnvironment_(fromEnvironment) {}

    std::string Get() {
        std::lock_guard lock(mutex_);
        if (!loaded_) {
            value_ = fromEnvironment_();
            loaded_ = true;
        }
        return value_;
    }

    void Set(std::string value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
        loaded_ = true;
        generation_.fetch_add(1, std::memory_order_acq_rel);
    }

    std::uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }

  private:
    Loader fromEnvironment_;
    std::mutex mutex_;
    std::string value_;
    bool loaded_ = false;
    std::atomic<std::uint64_t> generation_{1};
};

}  // namespace orlo::platform
