// TZEMPagePlaces: the place (an index into the entries) of each number of a page list kept
// without number order, in one open-addressed table: linear probing over a power of two of
// slots, at most a quarter of them used, each number at most once. A number's home slot comes
// from a multiplicative hash, so page numbers that follow each other spread over the table.
// Erase moves the entries after the erased one back towards their homes (no tombstones), so
// every number stays reachable from its home without an empty slot in between. A look-up
// reads one slot, seldom two, where a node-based hash map follows a pointer to a node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlo::engine {

class TZEMPagePlaces {
  public:
    // The place of the number, or -1.
    std::int32_t Find(std::int32_t pageNo) const {
        if (count_ == 0) return -1;
        for (std::size_t at = Home(pageNo);; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.place < 0) return -1;
            if (slot.pageNo == pageNo) return slot.place;
        }
    }
    // The number's place from now on; the number is added when it is not in.
    void Set(std::int32_t pageNo, std::int32_t place);
    // Takes the number out; nothing when it is not in.
    void Erase(std::int32_t pageNo);
    // Takes every number out; the slots stay for the next.
    void Clear();

  private:
    struct Slot {
        std::int32_t pageNo = 0;
        std::int32_t place = -1;  // -1: empty
    };
    static constexpr std::size_t kFirstSlots = 64;

    std::size_t Home(std::int32_t pageNo) const {
        // Fibonacci hashing: the top bits of the product, as many as the table needs.
        return (static_cast<std::uint32_t>(pageNo) * 0x9E3779B9u) >> shift_;
    }
    // Doubles the slots (or makes the first) and places every number again.
    void Grow();

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::uint32_t shift_ = 32;
    std::size_t count_ = 0;
};

}  // namespace orlo::engine
