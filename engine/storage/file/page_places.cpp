/*
 * Changes the table while keeping each probe chain unbroken: Set fills the first empty slot from a
 * number's home, Erase closes the gap it makes, and Grow places everything again through Set.
 */
#include "engine/storage/file/page_places.h"

#include <utility>

namespace orlo::engine {

void TZEMPagePlaces::Set(std::int32_t pageNo, std::int32_t place) {
    // Growing first guarantees an empty slot, which ends every probe loop. With 64 slots, the 17th
    // number doubles them.
    if ((count_ + 1) * 4 > slots_.size()) Grow();
    for (std::size_t at = Home(pageNo);; at = (at + 1) & mask_) {
        Slot& slot = slots_[at];
        if (slot.place < 0) {
            slot = Slot{pageNo, place};
            ++count_;
            return;
        }
        if (slot.pageNo == pageNo) {
            slot.place = place;
            return;
        }
    }
}

void TZEMPagePlaces::Erase(std::int32_t pageNo) {
    // Before the first Grow there are no slots, and Home would shift by 32, which is undefined.
    if (count_ == 0) return;
    std::size_t hole = Home(pageNo);
    for (;; hole = (hole + 1) & mask_) {
        if (slots_[hole].place < 0) return;
        if (slots_[hole].pageNo == pageNo) break;
    }
    --count_;
    // An entry after the hole moves into it unless its home lies after the hole, up to the
    // entry itself (cyclically): it is reachable from there without crossing the hole.
    for (std::size_t at = (hole + 1) & mask_;; at = (at + 1) & mask_) {
        if (slots_[at].place < 0) break;
        const std::size_t home = Home(slots_[at].pageNo);
        // With the hole at 3 and an entry at 5, home 4 stays and home 3 moves.
        const bool stays = hole < at ? hole < home && home <= at : hole < home || home <= at;
        if (stays) continue;
        slots_[hole] = slots_[at];
        hole = at;
    }
    slots_[hole].place = -1;
}

void TZEMPagePlaces::Clear() {
    for (Slot& slot : slots_) slot.place = -1;
    count_ = 0;
}

void TZEMPagePlaces::Grow() {
    std::vector<Slot> old = std::move(slots_);
    const std::size_t size = old.empty() ? kFirstSlots : old.size() * 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    shift_ = 32;
    // 64 slots give shift 26, leaving 6 bits.
    for (std::size_t bits = size; bits > 1; bits >>= 1) --shift_;
    count_ = 0;
    for (const Slot& slot : old) {
        // Cannot grow again: the old entries fill at most an eighth of the doubled table.
        if (slot.place >= 0) Set(slot.pageNo, slot.place);
    }
}

}  // namespace orlo::engine
