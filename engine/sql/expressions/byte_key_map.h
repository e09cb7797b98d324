// TZEMByteKeyMap: values found by a key of bytes, as std::unordered_map<std::string, Value>
// finds them, for keys that are mostly short. Keys of up to 16 bytes are found through an
// open-addressing table of their own (no node, no string per key); longer keys in a hash map.
// The table's slots hold only a place and some hash bits, the keys lie beside their values:
// a table built afresh for every statement touches little new memory, and fresh pages cost a
// fault each. Invariants: (1) a key lives in exactly one of the two, chosen by its length
// alone, so a key is found wherever it was put; (2) values never move until Clear: a pointer
// to one stays valid while more are added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orlo::engine {

template <typename T>
class TZEMByteKeyMap {
  public:
    // Nil when the key was never put.
    T* Find(std::string_view key) {
        if (key.size() > kShortKey) {
            const auto found = long_.find(std::string(key));
            return found != long_.end() ? &values_[found->second].Value : nullptr;
        }
        if (slots_.empty()) return nullptr;
        const TShortKey wanted = ShortKey(key);
        const std::uint64_t hash = Hash(wanted);
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t at = SlotOf(hash);; at = (at + 1) & (slots_.size() - 1)) {
            const TSlot& slot = slots_[at];
            if (slot.Place == 0) return nullptr;
            if (slot.Tag != tag) continue;
            TEntry& entry = values_[slot.Place - 1];
            if (entry.Key == wanted) return &entry.Value;
        }
    }

    // Puts a key that Find does not find; at most 2^32 - 1 values (a slot keeps a value's
    // place in 32 bits).
    T& Add(std::string_view key, T value) {
        const std::size_t index = values_.size();
        if (key.size() > kShortKey) {
            values_.push_back(TEntry{TShortKey{}, std::move(value)});
            long_.emplace(std::string(key), index);
            return values_.back().Value;
        }
        values_.push_back(TEntry{ShortKey(key), std::move(value)});
        // At most half the slots are taken: a search ends at a free one soon.
        if ((shortCount_ + 1) * 2 > slots_.size()) Grow();
        Place(Hash(values_.back().Key), static_cast<std::uint32_t>(index + 1));
        ++shortCount_;
        return values_.back().Value;
    }

    void Clear() {
        values_.clear();
        long_.clear();
        slots_.clear();
        shortCount_ = 0;
    }

  private:
    static constexpr std::size_t kShortKey = 16;
    // The key's bytes, zero-filled, and its length.
    struct TShortKey {
        std::uint64_t Low = 0;
        std::uint64_t High = 0;
        std::uint8_t Length = 0;
        bool operator==(const TShortKey& other) const {
            return Low == other.Low && High == other.High && Length == other.Length;
        }
    };
    struct TEntry {
        TShortKey Key;  // Empty for a key too long for the table.
        T Value;
    };
    // Place 0: a free slot; else one past the entry's place in values_, with the high half of
    // its key's hash.
    struct TSlot {
        std::uint32_t Tag = 0;
        std::uint32_t Place = 0;
    };

    static TShortKey ShortKey(std::string_view key) {
        char bytes[kShortKey] = {};
        std::memcpy(bytes, key.data(), key.size());
        TShortKey made;
        std::memcpy(&made.Low, bytes, sizeof made.Low);
        std::memcpy(&made.High, bytes + sizeof made.Low, sizeof made.High);
        made.Length = static_cast<std::uint8_t>(key.size());
        return made;
    }
    // Every byte of the key reaches the low bits the slot number is taken from.
    static std::uint64_t Mix(std::uint64_t bits) {
        bits ^= bits >> 33;
        bits *= 0xFF51AFD7ED558CCDULL;
        bits ^= bits >> 33;
        bits *= 0xC4CEB9FE1A85EC53ULL;
        return bits ^ (bits >> 33);
    }
    static std::uint64_t Hash(const TShortKey& key) {
        return Mix(key.Low ^ Mix(key.High ^ key.Length));
    }
    std::size_t SlotOf(std::uint64_t hash) const {
        return static_cast<std::size_t>(hash) & (slots_.size() - 1);
    }
    void Place(std::uint64_t hash, std::uint32_t place) {
        std::size_t at = SlotOf(hash);
        while (slots_[at].Place != 0) at = (at + 1) & (slots_.size() - 1);
        slots_[at] = TSlot{static_cast<std::uint32_t>(hash >> 32), place};
    }
    void Grow() {
        std::vector<TSlot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, TSlot{});
        for (const TSlot& slot : old) {
            if (slot.Place == 0) continue;
            Place(Hash(values_[slot.Place - 1].Key), slot.Place);
        }
    }

    std::deque<TEntry> values_;
    std::unordered_map<std::string, std::size_t> long_;
    // A power of two in size.
    std::vector<TSlot> slots_;
    std::size_t shortCount_ = 0;
};

}  // namespace orlo::engine
