// TZEMByteKeyMap: values found by a key of bytes, as std::unordered_map<std::string, Value>
// finds them, for keys that are mostly short. Keys of up to 16 bytes lie in an open-addressing
// table of their own (no node, no string per key); longer keys in a hash map. Invariants:
// (1) a key lives in exactly one of the two, chosen by its length alone, so a key is found
// wherever it was put; (2) values never move until Clear: a pointer to one stays valid while
// more are added.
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
            return found != long_.end() ? &values_[found->second] : nullptr;
        }
        if (slots_.empty()) return nullptr;
        const TShortKey wanted = ShortKey(key);
        for (std::size_t at = SlotOf(wanted);; at = (at + 1) & (slots_.size() - 1)) {
            const TSlot& slot = slots_[at];
            if (slot.Index < 0) return nullptr;
            if (slot.Key == wanted) return &values_[static_cast<std::size_t>(slot.Index)];
        }
    }

    // Puts a key that Find does not find.
    T& Add(std::string_view key, T value) {
        const auto index = static_cast<std::int64_t>(values_.size());
        values_.push_back(std::move(value));
        if (key.size() > kShortKey) {
            long_.emplace(std::string(key), static_cast<std::size_t>(index));
            return values_.back();
        }
        // At most half the slots are taken: a search ends at a free one soon.
        if ((shortCount_ + 1) * 2 > slots_.size()) Grow();
        Place(ShortKey(key), index);
        ++shortCount_;
        return values_.back();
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
    // Index -1: a free slot; else the value's place in values_.
    struct TSlot {
        TShortKey Key;
        std::int64_t Index = -1;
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
    std::size_t SlotOf(const TShortKey& key) const {
        const std::uint64_t hash = Mix(key.Low ^ Mix(key.High ^ key.Length));
        return static_cast<std::size_t>(hash) & (slots_.size() - 1);
    }
    void Place(const TShortKey& key, std::int64_t index) {
        std::size_t at = SlotOf(key);
        while (slots_[at].Index >= 0) at = (at + 1) & (slots_.size() - 1);
        slots_[at] = TSlot{key, index};
    }
    void Grow() {
        std::vector<TSlot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, TSlot{});
        for (const TSlot& slot : old) {
            if (slot.Index >= 0) Place(slot.Key, slot.Index);
        }
    }

    std::deque<T> values_;
    std::unordered_map<std::string, std::size_t> long_;
    // A power of two in size.
    std::vector<TSlot> slots_;
    std::size_t shortCount_ = 0;
};

}  // namespace orlo::engine
