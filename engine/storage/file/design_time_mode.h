// The process-wide flag that a visual form designer would set. No program of this
// system runs inside a designer, so it is false from start to end; the storage engine
// only reads it (files closed between operations, unlock failures ignored).
#pragma once

#include <atomic>

namespace orlo::engine {

inline std::atomic<bool> DesignTimeMode{false};

}  // namespace orlo::engine
