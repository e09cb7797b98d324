// The slots of the kept parses.
#include "engine/sql/parsing/kept_parses.h"

namespace orlo::engine {

// The pointer is copied under the lock, so a caller's parse outlives a later Keep into the same
// slot.
std::shared_ptr<const TKeptParse> TZEMKeptParses::Slot(std::int32_t statement) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (statement < 0 || static_cast<std::size_t>(statement) >= slots_.size()) return nullptr;
    return slots_[static_cast<std::size_t>(statement)];
}

// A statement number outside the slots is ignored, and Find answers nil for it.
void TZEMKeptParses::Keep(std::int32_t statement, std::shared_ptr<const TKeptParse> parse) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (statement < 0 || static_cast<std::size_t>(statement) >= slots_.size()) return;
    slots_[static_cast<std::size_t>(statement)] = std::move(parse);
}

}  // namespace orlo::engine
