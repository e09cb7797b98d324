// The PPM model and range coder. Heap layout (offsets from the heap start; 0 is
// nil, so the areas begin one unit in): a 196608-byte reserve, then the unit area
// (blocks taken upward from its low end, one-unit contexts downward from its high
// end), with 38 LIFO free lists linked through each free block's first 4 bytes.
// Records: state = symbol u8, freq u8, successor u32 (6 bytes); context = one
// 12-byte unit: NumStats u16 @0, then SummFreq u16 @2 + Stats u32 @4 (two or more
// states) or the inline state @2 (one state; none for a placeholder), Suffix u32 @8.
#include "engine/foundation/compression/ppm_coder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/foundation/memory/little_endian.h"

namespace orlo::engine {
namespace {

constexpr std::uint32_t kUnit = 12;
constexpr int kIndexCount = 38;
constexpr std::uint32_t kReserveBytes = 128 * 128 * kUnit;
constexpr int kMaxFreq = 124;
constexpr std::uint32_t kTop = 1u << 24;
// Normalize leaves the range at least this large, so dividing it by a total of up to 32768 cannot
// give zero.
constexpr std::uint32_t kBot = 1u << 15;
constexpr int kEnd = 256;  // the end symbol: matches no state
// Bounds the list of states in CreateSuccessors, and lets the order minus one fit the four header
// bits.
constexpr std::int32_t kMaxOrderLimit = 16;
constexpr std::int32_t kMaxMemoryMB = 100;
constexpr std::uint16_t kBinEscapeBase[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545,
                                              0x63D1, 0x5D9D, 0x64A1, 0x5ABC, 0x6632, 0x6051,
                                              0x68F6, 0x549B, 0x6BCA, 0x3AB0};
constexpr std::uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

struct Failure {};  // out of output, corrupt stream or inconsistent model

// Block size classes in units: 1 to 4 by 1, 6 to 12 by 2, 15 to 24 by 3 and 28 to 128 by 4, which
// makes exactly 38. The constructor also fills the tables that turn symbol counts into columns of
// binSumm_ and rows of see_.
struct StaticTables {
    std::uint8_t indexToUnits[kIndexCount];
    std::uint8_t unitsToIndex[128];
    std::uint8_t suffixColumn[256];  // by suffix's NumStats - 1
    std::uint8_t seeRow[256];        // by unmasked count - 1
    StaticTables() {
        int i = 0, k = 1;
        for (; i < 4; ++i, k += 1) indexToUnits[i] = static_cast<std::uint8_t>(k);
        for (k++; i < 8; ++i, k += 2) indexToUnits[i] = static_cast<std::uint8_t>(k);
        for (k++; i < 12; ++i, k += 3) indexToUnits[i] = static_cast<std::uint8_t>(k);
        for (k++; i < kIndexCount; ++i, k += 4) indexToUnits[i] = static_cast<std::uint8_t>(k);
        // Maps a unit count to the smallest class that holds it: 5 units go to the 6-unit class,
        // 13 to the 15-unit class.
        for (int n = 1, idx = 0; n <= 128; ++n) {
            if (indexToUnits[idx] < n) ++idx;
            unitsToIndex[n - 1] = static_cast<std::uint8_t>(idx);
        }
        // The suffix columns are even numbers from 0 to 14, leaving the low bit for prevSuccess_.
        // The rows run from 0 to 42, one for each row of see_: 3 gives 3, 4 gives 4, 12 gives 8,
        // 44 gives 16 and 255 gives 42.
        for (int n = 0; n < 256; ++n) {
            suffixColumn[n] = static_cast<std::uint8_t>(n < 6 ? 2 * n : n < 50 ? 12 : 14);
            seeRow[n] = static_cast<std::uint8_t>(n < 4    ? n
                                                  : n < 12 ? n / 2 + 2
                                                  : n < 44 ? n / 4 + 5
                                                           : (n - 44) / 8 + 16);
        }
    }
};

const StaticTables& Tables() {
    static const StaticTables tables;
    return tables;
}

// An adaptive escape estimate. summ >> shift is the current mean, and count is the number of
// successes left before shift goes up and the estimate starts to move more slowly.
struct See {
    std::uint16_t summ;
    std::uint8_t shift;
    std::uint8_t count;
};

struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

// Encoder and decoder share this class, and must make the same model changes after each symbol,
// since the stream carries no model data. Any change to allocation order, rounding or restart
// conditions therefore changes the format. Call HasMemory first, then one Start method, then code
// symbols up to kEnd.
class PpmModel {
  public:
    PpmModel(std::int32_t maxOrder, std::int32_t memoryMB, bool decoding)
        : maxOrder_(maxOrder), decoding_(decoding) {
        const std::uint32_t bytes = static_cast<std::uint32_t>(memoryMB) << 20;
        heapSize_ = kUnit + bytes;
        // calloc: zero-filled pages come from the system lazily.
        heap_.reset(static_cast<std::uint8_t*>(std::calloc(heapSize_, 1)));
        reserveStart_ = kUnit;
        areaStart_ = kUnit + kReserveBytes;
        // The unit area is cut down to whole units: for 1 MB, 851968 bytes remain after the
        // reserve and give 70997 units.
        areaEnd_ = areaStart_ + (bytes - kReserveBytes) / kUnit * kUnit;
    }
    bool HasMemory() const { return heap_ != nullptr; }

    void StartEncoder(std::uint8_t* out, std::uint32_t capacity) {
        out_ = out;
        outCapacity_ = capacity;
        StartModel();
    }
    void StartDecoder(const std::uint8_t* in, std::uint32_t size) {
        in_ = in;
        inSize_ = size;
        // Loads the four bytes that Flush writes at the other end. From then on both sides shift
        // at the same points, so a complete stream is used up exactly.
        for (int i = 0; i < 4; ++i) code_ = code_ << 8 | NextByte();
        StartModel();
    }

    // Codes one symbol (0..255, or kEnd); false after the end has been coded.
    bool Encode(int symbol) { return Code(symbol) != kEnd; }
    // The next decoded symbol, or kEnd.
    int Decode() { return Code(-1); }

    // Writes the four bytes of low_ still pending and returns the coded length without the 4-byte
    // buffer header. Like any output, it raises Failure when the buffer is full.
    std::uint32_t Flush() {
        for (int i = 0; i < 4; ++i) {
            Out(static_cast<std::uint8_t>(low_ >> 24));
            low_ <<= 8;
        }
        return outPos_;
    }

  private:
    // --- heap access ---
    std::uint8_t U8(std::uint32_t at) const { return heap_.get()[at]; }
    void SetU8(std::uint32_t at, std::uint8_t v) { heap_.get()[at] = v; }
    std::uint16_t U16(std::uint32_t at) const { return LoadLE<std::uint16_t>(heap_.get() + at); }
    void SetU16(std::uint32_t at, std::uint16_t v) { StoreLE<std::uint16_t>(heap_.get() + at, v); }
    std::uint32_t U32(std::uint32_t at) const { return LoadLE<std::uint32_t>(heap_.get() + at); }
    void SetU32(std::uint32_t at, std::uint32_t v) { StoreLE<std::uint32_t>(heap_.get() + at, v); }

    std::uint32_t NumStats(std::uint32_t c) const { return U16(c); }
    void SetNumStats(std::uint32_t c, std::uint32_t n) { SetU16(c, static_cast<std::uint16_t>(n)); }
    std::uint32_t SummFreq(std::uint32_t c) const { return U16(c + 2); }
    void SetSummFreq(std::uint32_t c, std::uint32_t v) {
        SetU16(c + 2, static_cast<std::uint16_t>(v));
    }
    std::uint32_t Stats(std::uint32_t c) const { return U32(c + 4); }
    void SetStats(std::uint32_t c, std::uint32_t s) { SetU32(c + 4, s); }
    std::uint32_t Suffix(std::uint32_t c) const { return U32(c + 8); }
    void SetSuffix(std::uint32_t c, std::uint32_t s) { SetU32(c + 8, s); }
    static std::uint32_t OneState(std::uint32_t c) { return c + 2; }

    std::uint8_t Symbol(std::uint32_t s) const { return U8(s); }
    std::uint8_t Freq(std::uint32_t s) const { return U8(s + 1); }
    void SetFreq(std::uint32_t s, std::uint32_t f) { SetU8(s + 1, static_cast<std::uint8_t>(f)); }
    std::uint32_t Successor(std::uint32_t s) const { return U32(s + 2); }
    void SetSuccessor(std::uint32_t s, std::uint32_t c) { SetU32(s + 2, c); }
    void SetState(std::uint32_t s, std::uint8_t symbol, std::uint32_t freq,
                  std::uint32_t successor) {
        SetU8(s, symbol);
        SetFreq(s, freq);
        SetSuccessor(s, successor);
    }
    void CopyState(std::uint32_t to, std::uint32_t from) {
        std::memmove(heap_.get() + to, heap_.get() + from, 6);
    }
    void SwapStates(std::uint32_t a, std::uint32_t b) {
        std::uint8_t t[6];
        std::memcpy(t, heap_.get() + a, 6);
        std::memcpy(heap_.get() + a, heap_.get() + b, 6);
        std::memcpy(heap_.get() + b, t, 6);
    }
    bool IsReal(std::uint32_t c) const { return c != 0 && NumStats(c) != 0; }

    // The state of symbol in context c, or a failure (the model guarantees it).
    std::uint32_t FindState(std::uint32_t c, std::uint8_t symbol) const {
        const std::uint32_t n = NumStats(c);
        // The only state is returned without comparing its symbol; the caller relies on the suffix
        // chain for the match.
        if (n == 1) return OneState(c);
        if (n == 0) throw Failure{};
        std::uint32_t s = Stats(c);
        for (std::uint32_t i = 0; i < n; ++i, s += 6) {
            if (Symbol(s) == symbol) return s;
        }
        throw Failure{};
    }

    // --- sub-allocator ---
    void InsertNode(std::uint32_t p, int index) {
        SetU32(p, freeList_[index]);
        freeList_[index] = p;
    }
    // The list must not be empty: for offset 0 this would read a link from the nil unit.
    std::uint32_t RemoveNode(int index) {
        const std::uint32_t p = freeList_[index];
        freeList_[index] = U32(p);
        return p;
    }
    // Frees the tail of a block that is cut from one class to a smaller one. A tail that is no
    // class size is split in two: cutting 15 units to 10 leaves 5, freed as 4 and 1. Neighbouring
    // classes differ by at most 4, so the second piece has 1 to 3 units and fits a class exactly.
    void SplitBlock(std::uint32_t p, int oldIndex, int newIndex) {
        const StaticTables& t = Tables();
        std::uint32_t diff = t.indexToUnits[oldIndex] - t.indexToUnits[newIndex];
        if (diff == 0) return;
        p += t.indexToUnits[newIndex] * kUnit;
        int i = t.unitsToIndex[diff - 1];
        if (t.indexToUnits[i] != diff) {
            --i;
            InsertNode(p, i);
            p += t.indexToUnits[i] * kUnit;
            diff -= t.indexToUnits[i];
        }
        InsertNode(p, t.unitsToIndex[diff - 1]);
    }
    // The last resort of allocation. The first call after a model start cuts the reserve into 128
    // blocks of 128 units. Then the first non-empty list of the wanted class or a larger one
    // supplies a block, and the surplus is freed. Zero means the heap is exhausted, upon which the
    // callers restart the model.
    std::uint32_t AllocUnitsRare(int index) {
        if (!reserveCut_) {
            reserveCut_ = true;
            for (std::uint32_t i = 0; i < 128; ++i)
                InsertNode(reserveStart_ + i * 128 * kUnit, kIndexCount - 1);
        }
        for (int i = index; i < kIndexCount; ++i) {
            if (freeList_[i] != 0) {
                const std::uint32_t p = RemoveNode(i);
                SplitBlock(p, i, index);
                return p;
            }
        }
        return 0;
    }
    // Takes 1 to 128 units, rounded up to a class: first from the free list of that class, then
    // from the low end of the gap, and last from larger blocks. The order decides the offsets and
    // when memory runs out, so both directions depend on it.
    std::uint32_t AllocUnits(std::uint32_t units) {
        const int index = Tables().unitsToIndex[units - 1];
        if (freeList_[index] != 0) return RemoveNode(index);
        const std::uint32_t size = Tables().indexToUnits[index] * kUnit;
        if (hiUnit_ - loUnit_ >= size) {
            const std::uint32_t p = loUnit_;
            loUnit_ += size;
            return p;
        }
        return AllocUnitsRare(index);
    }
    // Contexts come from the high end of the gap while there is one; once the two ends meet, they
    // are taken as ordinary one-unit blocks.
    std::uint32_t AllocContext() {
        if (hiUnit_ != loUnit_) return hiUnit_ -= kUnit;
        return AllocUnits(1);
    }
    // Makes room for one more unit. Going from 5 to 6 units stays in place, as both use the 6-unit
    // class; going from 4 to 5 moves the block. On failure it returns 0 and leaves the old block
    // as it was.
    std::uint32_t ExpandUnits(std::uint32_t old, std::uint32_t oldUnits) {
        const StaticTables& t = Tables();
        const int i0 = t.unitsToIndex[oldUnits - 1], i1 = t.unitsToIndex[oldUnits];
        if (i0 == i1) return old;
        const std::uint32_t p = AllocUnits(oldUnits + 1);
        if (p != 0) {
            std::memmove(heap_.get() + p, heap_.get() + old, oldUnits * kUnit);
            InsertNode(old, i0);
        }
        return p;
    }
    // Moves the data into a free block of the smaller class when there is one, which gives back
    // the old block whole; otherwise it cuts the tail off in place. The caller must store the
    // returned offset, since the block may have moved.
    std::uint32_t ShrinkUnits(std::uint32_t old, std::uint32_t oldUnits, std::uint32_t newUnits) {
        const StaticTables& t = Tables();
        const int i0 = t.unitsToIndex[oldUnits - 1], i1 = t.unitsToIndex[newUnits - 1];
        if (i0 == i1) return old;
        if (freeList_[i1] != 0) {
            const std::uint32_t p = RemoveNode(i1);
            std::memmove(heap_.get() + p, heap_.get() + old, newUnits * kUnit);
            InsertNode(old, i0);
            return p;
        }
        SplitBlock(old, i0, i1);
        return old;
    }

    // --- model ---
    void StartModel() {
        std::fill(std::begin(freeList_), std::end(freeList_), 0u);
        loUnit_ = areaStart_;
        hiUnit_ = areaEnd_;
        reserveCut_ = false;
        for (int r = 0; r < 128; ++r) {
            for (int c = 0; c < 16; ++c) {
                // The starting chance, out of 16384, that the single symbol of a context is hit.
                // Row 0, column 0 gives 16384 - 15581 / 2 = 8594.
                binSumm_[r][c] = static_cast<std::uint16_t>(16384 - kBinEscapeBase[c] / (r + 2));
            }
        }
        for (int r = 0; r < 43; ++r) {
            // With shift 3 the first mean is 4 * r + 10: 10 in row 0 and 178 in row 42.
            for (auto& see : see_[r]) see = {static_cast<std::uint16_t>((4 * r + 10) << 3), 3, 3};
        }
        // Shift 7 keeps this entry out of the adaptation in Escape; its summ is added to but not
        // read.
        dummySee_ = {0, 7, 0};

        const std::uint32_t order0 = AllocContext();
        SetNumStats(order0, 256);
        // The 256 symbols count 1 each, and the extra 1 is the share of the escape, which at order
        // 0 codes the end. The 128 units hold exactly 256 states of 6 bytes.
        SetSummFreq(order0, 257);
        const std::uint32_t stats = AllocUnits(128);
        SetStats(order0, stats);
        for (std::uint32_t i = 0; i < 256; ++i)
            SetState(stats + 6 * i, static_cast<std::uint8_t>(i), 1, 0);
        SetSuffix(order0, 0);
        std::uint32_t previous = order0, previousState = stats, beforeTop = order0;
        // Builds one context per order, each the successor of the first state of the one below, as
        // if zero bytes had come before. The top one has no states yet and serves as the first
        // placeholder, so coding starts one order lower, with orderFall_ at 1.
        for (int order = 1; order <= maxOrder_; ++order) {
            const std::uint32_t c = AllocContext();
            SetSuffix(c, previous);
            SetSuccessor(previousState, c);
            if (order < maxOrder_) {
                SetNumStats(c, 1);
                SetState(OneState(c), 0, 1, 0);
                beforeTop = c;
            } else {
                SetNumStats(c, 0);
                SetState(OneState(c), 0, 0, 0);
                placeholder_ = c;
            }
            previous = c;
            previousState = OneState(c);
        }
        minContext_ = maxContext_ = beforeTop;
        orderFall_ = 1;
        prevSuccess_ = 0;
        escCount_ = 1;
        std::memset(charMask_, 0, sizeof charMask_);
    }

    void Restart() {
        StartModel();
        // Zero makes Found clear the mask and go back to 1, just as it does when the counter
        // wraps.
        escCount_ = 0;
    }

    // Halves the frequencies of the current context once one passes kMaxFreq. The found state
    // moves to the front, the others are sorted again in descending order, and states that drop to
    // zero are removed. foundState_ is set anew, because the state moves and may change blocks.
    void Rescale() {
        const std::uint32_t mc = minContext_;
        const std::uint32_t stats = Stats(mc);
        const std::uint32_t n = NumStats(mc);
        std::uint8_t found[6];
        std::memcpy(found, heap_.get() + foundState_, 6);
        for (std::uint32_t p = foundState_; p != stats; p -= 6) CopyState(p, p - 6);
        std::memcpy(heap_.get() + stats, found, 6);
        SetFreq(stats, Freq(stats) + 4u);
        SetSummFreq(mc, SummFreq(mc) + 4);
        // Starts as the total less the first frequency; the loop subtracts the other old ones,
        // which leaves the share of the escape.
        std::int32_t escape = static_cast<std::int32_t>(SummFreq(mc)) - Freq(stats);
        // Below the maximum order halving rounds up, so a frequency of 1 stays 1. At the maximum
        // order it rounds down, 1 becomes 0, and the rare symbol is dropped.
        const std::uint32_t adder = orderFall_ != 0 ? 1 : 0;
        std::uint32_t sum = (Freq(stats) + adder) >> 1;
        SetFreq(stats, sum);
        for (std::uint32_t i = 1; i < n; ++i) {
            std::uint32_t p = stats + 6 * i;
            const std::uint32_t old = Freq(p);
            escape -= static_cast<std::int32_t>(old);
            const std::uint32_t now = (old + adder) >> 1;
            SetFreq(p, now);
            sum += now;
            if (now > Freq(p - 6)) {
                std::uint8_t moving[6];
                std::memcpy(moving, heap_.get() + p, 6);
                do {
                    CopyState(p, p - 6);
                    p -= 6;
                } while (p != stats && now > Freq(p - 6));
                std::memcpy(heap_.get() + p, moving, 6);
            }
        }
        if (Freq(stats + 6 * (n - 1)) == 0) {
            std::uint32_t zeros = 0;
            while (zeros < n && Freq(stats + 6 * (n - 1 - zeros)) == 0) ++zeros;
            // Each dropped symbol adds one to the escape share, as it will have to be coded
            // through an escape from now on.
            escape += static_cast<std::int32_t>(zeros);
            const std::uint32_t left = n - zeros;
            SetNumStats(mc, left);
            if (left == 1) {
                std::uint8_t only[6];
                std::memcpy(only, heap_.get() + stats, 6);
                // Scales the surviving frequency down along with the escape share. With frequency
                // 66 and escape 7 it becomes 33, the escape becomes 3, and a second pass ends at
                // 17.
                while (true) {
                    only[1] = static_cast<std::uint8_t>(only[1] - (only[1] >> 1));
                    if (escape <= 3) break;
                    escape >>= 1;
                }
                // The state was copied out first, because the free link overwrites its start and
                // the inline state overwrites the Stats field of the context.
                InsertNode(stats, Tables().unitsToIndex[(n + 1) / 2 - 1]);
                std::memcpy(heap_.get() + OneState(mc), only, 6);
                foundState_ = OneState(mc);
                return;
            }
            const std::uint32_t n0 = (n + 1) / 2, n1 = (left + 1) / 2;
            if (n0 != n1) SetStats(mc, ShrinkUnits(stats, n0, n1));
        }
        // Half of the escape share is kept, rounded up: 5 becomes 3.
        SetSummFreq(mc, sum + static_cast<std::uint32_t>(escape - (escape >> 1)));
        foundState_ = Stats(mc);
    }

    enum Mode { kModeZero = 0, kModeOne = 1, kModeSkipTwice = 2 };

    // False when an allocation failed or the model cannot supply the context.
    bool CreateSuccessors(Mode mode, std::uint32_t p1) {
        const std::uint32_t up = Successor(foundState_);
        if (up == 0) return false;
        const std::uint8_t symbol = Symbol(foundState_);
        std::uint32_t list[kMaxOrderLimit + 2];
        int count = 0;
        std::uint32_t pc = minContext_, target = 0;
        bool walk = true;
        // This mode gives the found state a new context of its own. With the other two modes
        // orderFall_ is 0, and the placeholder itself becomes that context.
        if (mode == kModeZero) {
            list[count++] = foundState_;
            if (Suffix(pc) == 0) {
                target = pc;
                walk = false;
            }
        } else if (mode == kModeSkipTwice) {
            pc = Suffix(pc);
            if (pc == 0) return false;
        }
        if (walk && Suffix(pc) == 0) {
            target = pc;
            walk = false;
        }
        if (walk) {
            std::uint32_t p = 0;
            bool first = true;
            while (true) {
                pc = Suffix(pc);
                // p1 is the state UpdateModel has already located in the suffix of minContext_,
                // the first context visited here, so one search is saved. The skip-twice mode
                // starts one context lower and passes 0.
                p = (first && p1 != 0) ? p1 : FindState(pc, symbol);
                first = false;
                if (Successor(p) != up) {
                    target = Successor(p);
                    break;
                }
                if (count >= kMaxOrderLimit + 2) return false;
                list[count++] = p;
                if (Suffix(pc) == 0) {
                    target = pc;
                    break;
                }
            }
        }
        if (!IsReal(target)) return false;
        // The placeholder holds the symbol that came after it and the placeholder of the next
        // position; each new context starts with that one state.
        const std::uint8_t upSymbol = Symbol(OneState(up));
        const std::uint32_t upSuccessor = Successor(OneState(up));
        std::uint32_t upFreq;
        if (NumStats(target) != 1) {
            const std::uint32_t q = FindState(target, upSymbol);
            const std::uint32_t cf = Freq(q) - 1u;
            const std::uint32_t s0 = SummFreq(target) - NumStats(target) - cf;
            // Guards the division by 2 * s0 below.
            if (2 * cf > s0 && s0 == 0) return false;
            // Estimates the first frequency from the share of the symbol in the target context.
            // With cf 4 and s0 10 the result is 2, since 8 <= 10 and 20 > 10; with cf 10 and s0 10
            // it is 1 + 49 / 20 = 3.
            upFreq =
                1 + ((2 * cf <= s0) ? (5 * cf > s0 ? 1 : 0) : (2 * cf + 3 * s0 - 1) / (2 * s0));
        } else {
            upFreq = Freq(OneState(target));
        }
        SetFreq(OneState(up), upFreq);
        std::uint32_t last = target;
        // Runs from the lowest order up, because each new context needs the one made before it as
        // its suffix.
        for (int i = count - 1; i >= 0; --i) {
            const std::uint32_t c = AllocContext();
            if (c == 0) return false;
            SetNumStats(c, 1);
            SetState(OneState(c), upSymbol, upFreq, upSuccessor);
            SetSuffix(c, last);
            SetSuccessor(list[i], c);
            last = c;
        }
        // At the maximum order the placeholder becomes a real context in place, so states that
        // point to it need no change.
        if (orderFall_ == 0) {
            SetNumStats(up, 1);
            SetSuffix(up, last);
        }
        return true;
    }

    // Learns the symbol just coded: raises it in the next lower context, adds it to each context
    // that escaped on the way down, and picks the context for the next symbol. Any failed
    // allocation restarts the model, in the encoder and the decoder alike.
    void UpdateModel() {
        const std::uint8_t c = Symbol(foundState_);
        const std::uint32_t f = Freq(foundState_);
        const std::uint32_t s = Successor(foundState_);
        std::uint32_t p = 0;
        if (f < 31 && Suffix(minContext_) != 0) {
            const std::uint32_t c2 = Suffix(minContext_);
            if (NumStats(c2) == 1) {
                p = OneState(c2);
                if (Freq(p) < 32) SetFreq(p, Freq(p) + 1u);
            } else {
                p = FindState(c2, c);
                // Moves the state up one place before its count grows, to keep frequent symbols
                // near the front. The limit of 108 keeps this path below the point where Rescale
                // is needed.
                if (p != Stats(c2) && Freq(p) >= Freq(p - 6)) {
                    SwapStates(p, p - 6);
                    p -= 6;
                }
                if (Freq(p) < 108) {
                    SetFreq(p, Freq(p) + 2u);
                    SetSummFreq(c2, SummFreq(c2) + 2);
                }
            }
        }
        if (orderFall_ == 0) {
            // The symbol was found at the maximum order but its successor is still a placeholder.
            // Once that is made real, it is the next context, and no context needs the symbol
            // added.
            if (!CreateSuccessors(kModeSkipTwice, 0)) return Restart();
            minContext_ = maxContext_ = s;
            return;
        }
        --orderFall_;
        std::uint32_t next;
        const bool flag = orderFall_ == 0;
        // When the next context is back at the maximum order, new states can point straight to the
        // existing successor. Otherwise they share a fresh placeholder for the position after this
        // symbol.
        if (flag) {
            next = s;
        } else {
            next = AllocContext();
            if (next == 0) return Restart();
            SetNumStats(next, 0);
            SetState(OneState(next), 0, 0, 0);
            SetSuffix(next, 0);
        }
        // Records in the last placeholder which symbol followed it, for CreateSuccessors to use
        // later. One that has become a real context is left alone.
        if (NumStats(placeholder_) == 0) {
            SetU8(OneState(placeholder_), c);
            SetSuccessor(OneState(placeholder_), next);
        }
        const std::uint32_t ns = NumStats(minContext_);
        // For a one-state current context this reads its inline symbol and
        // frequency as the total, as the record layout implies.
        const std::uint32_t s0 = SummFreq(minContext_) - ns - (f - 1);
        // Visits the contexts above minContext_, which had to escape because they lacked the
        // symbol.
        for (std::uint32_t ctx = maxContext_; ctx != minContext_; ctx = Suffix(ctx)) {
            const std::uint32_t ns1 = NumStats(ctx);
            if (ns1 == 1) {
                const std::uint32_t array = AllocUnits(1);
                if (array == 0) return Restart();
                // The inline state must be copied before Stats and SummFreq are written, as they
                // occupy the same bytes. One unit holds two states, so the block also has room for
                // the new symbol.
                CopyState(array, OneState(ctx));
                SetStats(ctx, array);
                const std::uint32_t doubled = Freq(array) < 30 ? Freq(array) * 2u : 120u;
                SetFreq(array, doubled);
                SetSummFreq(ctx, doubled + initEsc_ + (ns > 3 ? 1 : 0));
            } else {
                // Two states fill a unit, so with an even count the array is full and needs one
                // more unit.
                if ((ns1 & 1) == 0) {
                    const std::uint32_t array = ExpandUnits(Stats(ctx), ns1 / 2);
                    if (array == 0) return Restart();
                    SetStats(ctx, array);
                }
                const std::uint32_t sum = SummFreq(ctx);
                // Raises the escape share when the current context has many more symbols than this
                // one. With ns1 2, ns 8 and sum 16 both conditions hold, which adds 1 + 2 = 3.
                SetSummFreq(ctx, sum + (2 * ns1 < ns ? 1 : 0) +
                                     2 * ((4 * ns1 <= ns ? 1 : 0) & (sum <= 8 * ns1 ? 1 : 0)));
            }
            std::uint32_t sum = SummFreq(ctx);
            const std::uint32_t cf = 2 * f * (sum + 6), sf = s0 + sum;
            std::uint32_t freq;
            // Gives the new symbol a frequency of 1 to 7 in line with its weight in the current
            // context. With f 2, sum 10 and s0 20, cf is 64 and sf 30: below 180 but above 30, so
            // the frequency is 2 and the total grows by 3. With f 5 and s0 14, cf is 160 against
            // 144, so both grow by 4.
            if (cf < 6 * sf) {
                freq = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
                sum += 3;
            } else {
                freq =
                    4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
                sum += freq;
            }
            SetSummFreq(ctx, sum);
            SetState(Stats(ctx) + 6 * ns1, c, freq, next);
            SetNumStats(ctx, ns1 + 1);
        }
        // With no successor known, the found state gets the new placeholder and coding stays in
        // the same context; adding one to orderFall_ undoes the decrement above.
        if (s == 0) {
            SetSuccessor(foundState_, next);
            ++orderFall_;
        } else if (NumStats(s) == 0) {
            if (!CreateSuccessors(flag ? kModeOne : kModeZero, p)) return Restart();
            // Read again, because CreateSuccessors may have given the found state a new context.
            minContext_ = Successor(foundState_);
        } else {
            minContext_ = s;
        }
        maxContext_ = minContext_;
        placeholder_ = next;
    }

    // --- range coder ---
    std::uint8_t NextByte() { return inPos_ < inSize_ ? in_[inPos_++] : (pastEnd_ = true, 0xFF); }
    void Out(std::uint8_t b) {
        if (outPos_ >= outCapacity_) throw Failure{};
        out_[outPos_++] = b;
    }
    // Divides the range by the total; a zero quotient cannot code anything.
    void Scale(std::uint32_t total) {
        range_ /= total;
        if (range_ == 0) throw Failure{};
    }
    // Call this only after the range has been divided by the total, since range_ must then be the
    // width of one count.
    std::uint32_t Count(std::uint32_t total) {
        const std::uint32_t count = (code_ - low_) / range_;
        if (count >= total) throw Failure{};  // corrupt stream
        return count;
    }
    void Narrow(std::uint32_t start, std::uint32_t size) {
        low_ += start * range_;
        range_ *= size;
    }
    // Shifts out bytes while the top byte of the interval is settled, or while the range is too
    // small. In the second case the range is cut to end at the next multiple of 32768: low
    // 0x12FFFFF0 with range 0x100 gets range 0x10, which settles the top byte 0x12. The cut cannot
    // give zero, because a low_ already on such a multiple meets the first condition.
    void Normalize() {
        while ((low_ ^ (low_ + range_)) < kTop ||
               (range_ < kBot && ((range_ = (0u - low_) & (kBot - 1)), true))) {
            if (decoding_) {
                const std::uint8_t b = NextByte();
                // Once the input has run out, the code is held at its maximum instead of taking in
                // more bytes.
                code_ = pastEnd_ ? 0xFFFFFFFFu : (code_ << 8 | b);
            } else {
                Out(static_cast<std::uint8_t>(low_ >> 24));
            }
            low_ <<= 8;
            range_ <<= 8;
        }
    }

    // One step of the coder: encodes `symbol`, or decodes when decoding (symbol
    // ignored); returns the symbol coded, kEnd for the end.
    int Code(int symbol) {
        const StaticTables& t = Tables();
        std::uint32_t mc = minContext_;
        if (NumStats(mc) == 1) {
            const std::uint32_t s = OneState(mc);
            const std::uint32_t f = Freq(s);
            // b is the chance of a hit out of 16384, chosen by the frequency, the size of the
            // suffix context and whether the last prediction succeeded.
            std::uint16_t& b = binSumm_[std::min<std::uint32_t>(f, 128) - 1]
                                       [prevSuccess_ + t.suffixColumn[NumStats(Suffix(mc)) - 1]];
            range_ >>= 14;
            if (range_ == 0) throw Failure{};
            const bool hit = decoding_ ? Count(16384) < b : symbol == Symbol(s);
            if (hit) {
                Narrow(0, b);
                // Moves the chance about 1/128 of the way: from 8192 a hit gives 8256 and a miss
                // 8128. The rounding stops it at 95 and 16352, so neither outcome loses its whole
                // share and b >> 10 stays within the 16 entries of kExpEscape.
                b = static_cast<std::uint16_t>(b + 128 - ((b + 32) >> 7));
                if (f < 128) SetFreq(s, f + 1);
                prevSuccess_ = 1;
                foundState_ = s;
                return Found();
            }
            Narrow(b, 16384u - b);
            b = static_cast<std::uint16_t>(b - ((b + 32) >> 7));
            // Kept for UpdateModel, which uses it as the escape share if this context gains a
            // second symbol.
            initEsc_ = kExpEscape[b >> 10];
            numMasked_ = 1;
            charMask_[Symbol(s)] = escCount_;
            prevSuccess_ = 0;
        } else {
            const std::uint32_t stats = Stats(mc), n = NumStats(mc), total = SummFreq(mc);
            Scale(total);
            const std::uint32_t count = decoding_ ? Count(total) : 0;
            std::uint32_t low = Freq(stats);
            if (decoding_ ? count < low : symbol == Symbol(stats)) {
                const std::uint32_t f = low;
                Narrow(0, f);
                // Set only when the first state holds more than half the total, as 30 of 50 does;
                // the next one-state context uses it to choose its column.
                prevSuccess_ = 2 * f > total ? 1 : 0;
                SetFreq(stats, f + 4);
                SetSummFreq(mc, total + 4);
                foundState_ = stats;
                if (f + 4 > kMaxFreq) Rescale();
                return Found();
            }
            prevSuccess_ = 0;
            for (std::uint32_t i = 1; i < n; ++i) {
                const std::uint32_t s = stats + 6 * i, f = Freq(s);
                if (decoding_ ? count < low + f : symbol == Symbol(s)) {
                    Narrow(low, f);
                    SetFreq(s, f + 4);
                    SetSummFreq(mc, total + 4);
                    foundState_ = s;
                    // One swap is enough to keep the order approximately descending. The frequency
                    // in front is at most kMaxFreq, so one above that limit also passes this test,
                    // and the rescale can be checked inside it.
                    if (f + 4 > Freq(s - 6)) {
                        SwapStates(s, s - 6);
                        foundState_ = s - 6;
                        if (f + 4 > kMaxFreq) Rescale();
                    }
                    return Found();
                }
                low += f;
            }
            // What the frequencies leave of the total belongs to the escape.
            Narrow(low, total - low);
            for (std::uint32_t i = 0; i < n; ++i) charMask_[Symbol(stats + 6 * i)] = escCount_;
            numMasked_ = n;
        }
        return Escape(symbol);
    }

    // Goes down to lower orders until one supplies the symbol, leaving out the symbols that higher
    // orders have already ruled out. Falling below order 0 codes the end: kEnd matches no state,
    // so the encoder gets there by escaping from every context.
    int Escape(int symbol) {
        const StaticTables& t = Tables();
        std::uint32_t mc = minContext_;
        while (true) {
            Normalize();
            do {
                ++orderFall_;
                mc = Suffix(mc);
                if (mc == 0) return kEnd;
            } while (NumStats(mc) == numMasked_);
            minContext_ = mc;
            const std::uint32_t n = NumStats(mc), d = n - numMasked_;
            See* see;
            std::uint32_t scale;
            if (n == 256) {
                see = &dummySee_;
                scale = 1;
            } else {
                const std::uint32_t suffixStats = NumStats(Suffix(mc));
                // With 5 symbols, 2 of them masked, d is 3 and the row is 2. A suffix of 12
                // symbols adds 1, a total of 40, below 55, adds 2, and 2 masked against 3 adds
                // nothing, giving column 3.
                const int column = (suffixStats > n && suffixStats - n > d ? 1 : 0) +
                                   (SummFreq(mc) < 11 * n ? 2 : 0) + (numMasked_ > d ? 4 : 0);
                see = &see_[t.seeRow[d - 1]][column];
                // Takes the mean out of the sum; an escape later puts the total back in. In row 2
                // the sum starts at 144, the mean is 18 and 126 remain. An escape with 30 in
                // symbols adds 48, so the next mean is 174 >> 3 = 21.
                const std::uint32_t m = see->summ >> see->shift;
                see->summ = static_cast<std::uint16_t>(see->summ - m);
                scale = m & 1023;
                if (scale == 0) scale = 1;
            }
            const std::uint32_t stats = Stats(mc);
            std::uint32_t sum = 0;
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint32_t s = stats + 6 * i;
                if (charMask_[Symbol(s)] != escCount_) sum += Freq(s);
            }
            const std::uint32_t total = scale + sum;
            Scale(total);
            const std::uint32_t count = decoding_ ? Count(total) : 0;
            std::uint32_t low = 0;
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint32_t s = stats + 6 * i;
                if (charMask_[Symbol(s)] == escCount_) continue;
                const std::uint32_t f = Freq(s);
                if (decoding_ ? count < low + f : symbol == Symbol(s)) {
                    Narrow(low, f);
                    // After enough successes the sum and the divisor both double, so the mean
                    // stays and later changes weigh less. The first step comes after 3 successes
                    // and sets the count to 3 << 3 = 24; the last sets 192, which still fits a
                    // byte.
                    if (see->shift < 7 && --see->count == 0) {
                        see->summ = static_cast<std::uint16_t>(see->summ * 2);
                        see->count = static_cast<std::uint8_t>(3 << see->shift++);
                    }
                    SetFreq(s, f + 4);
                    SetSummFreq(mc, SummFreq(mc) + 4);
                    foundState_ = s;
                    if (f + 4 > kMaxFreq) Rescale();
                    // A new stamp unmasks all symbols at once without clearing the table. It
                    // follows the scan, which still compares with the old stamp.
                    ++escCount_;
                    return Found();
                }
                low += f;
            }
            Narrow(sum, scale);
            see->summ = static_cast<std::uint16_t>(see->summ + total);
            for (std::uint32_t i = 0; i < n; ++i) charMask_[Symbol(stats + 6 * i)] = escCount_;
            numMasked_ = n;
        }
    }

    int Found() {
        // Taken first, because UpdateModel may move the state or restart the model.
        const int symbol = Symbol(foundState_);
        const std::uint32_t successor = Successor(foundState_);
        // At the maximum order with a real successor there is nothing to add, so coding just moves
        // on to that context.
        if (orderFall_ == 0 && IsReal(successor)) {
            minContext_ = maxContext_ = successor;
        } else {
            UpdateModel();
            // The stamp has wrapped or the model was restarted, so old marks could match again and
            // must be cleared. Every wrap comes through here, as an escape leaves orderFall_ above
            // zero.
            if (escCount_ == 0) {
                escCount_ = 1;
                std::memset(charMask_, 0, sizeof charMask_);
            }
        }
        Normalize();
        return symbol;
    }

    const std::int32_t maxOrder_;
    const bool decoding_;
    std::unique_ptr<std::uint8_t, FreeDeleter> heap_;
    std::uint32_t heapSize_ = 0, reserveStart_ = 0, areaStart_ = 0, areaEnd_ = 0;
    std::uint32_t loUnit_ = 0, hiUnit_ = 0;
    bool reserveCut_ = false;
    std::uint32_t freeList_[kIndexCount] = {};

    // While a symbol is being coded, maxContext_ is where it started and minContext_ the context
    // reached by escapes; both are the same between symbols.
    std::uint32_t minContext_ = 0, maxContext_ = 0, foundState_ = 0, placeholder_ = 0;
    // orderFall_ counts how many orders the current context lies below the maximum.
    std::uint32_t orderFall_ = 0, numMasked_ = 0, prevSuccess_ = 0, initEsc_ = 0;
    std::uint8_t escCount_ = 0;
    std::uint8_t charMask_[256] = {};
    std::uint16_t binSumm_[128][16] = {};
    See see_[43][8] = {};
    See dummySee_ = {};

    std::uint32_t low_ = 0, range_ = 0xFFFFFFFFu, code_ = 0;
    std::uint8_t* out_ = nullptr;
    std::uint32_t outCapacity_ = 0, outPos_ = 0;
    const std::uint8_t* in_ = nullptr;
    std::uint32_t inSize_ = 0, inPos_ = 0;
    bool pastEnd_ = false;
};

constexpr TPpmLevel kLevels[10] = {{0, 0},  {2, 2},  {3, 3},   {4, 7},    {5, 16},
                                   {7, 22}, {8, 25}, {10, 40}, {13, 100}, {16, 100}};

// At least 1 MB is needed so that units remain after the reserve; the upper limits keep both
// values within their header bits.
bool InRange(std::int32_t maxOrder, std::int32_t memoryMB) {
    return maxOrder >= 2 && maxOrder <= kMaxOrderLimit && memoryMB >= 1 && memoryMB <= kMaxMemoryMB;
}

}  // namespace

TPpmLevel PpmLevel(std::uint8_t level) {
    return kLevels[std::min<std::uint8_t>(level, 9)];
}

std::int32_t PpmEncodeBuffer(const void* input, std::int32_t inputSize, void* output,
                             std::int32_t outputCapacity, std::int32_t maxOrder,
                             std::int32_t memoryMB) {
    // Zero reports a failure unambiguously here, since a coded buffer has at least 8 bytes: the
    // header and the four from Flush.
    if (!InRange(maxOrder, memoryMB) || inputSize < 0 || outputCapacity < 4) return 0;
    try {
        PpmModel model(maxOrder, memoryMB, false);
        if (!model.HasMemory()) return 0;
        auto* out = static_cast<std::uint8_t*>(output);
        // Order 8 with 25 MB is stored as 0x6000 + 0x180 + 7 = 0x6187. The decoder builds its
        // model from these values, so they travel with the data.
        StoreLE<std::uint32_t>(out, 0x6000u | static_cast<std::uint32_t>(memoryMB - 1) << 4 |
                                        static_cast<std::uint32_t>(maxOrder - 1));
        model.StartEncoder(out + 4, static_cast<std::uint32_t>(outputCapacity - 4));
        const auto* in = static_cast<const std::uint8_t*>(input);
        for (std::int32_t i = 0; i < inputSize; ++i) model.Encode(in[i]);
        // The stream holds no length; the decoder stops at this end symbol.
        model.Encode(kEnd);
        return static_cast<std::int32_t>(4 + model.Flush());
    } catch (const Failure&) {
        return 0;
    }
}

std::int32_t PpmDecodeBuffer(const void* input, std::int32_t inputSize, void* output,
                             std::int32_t outputCapacity) {
    // Zero is returned for a failure and also for a stream of no bytes, so a caller must tell them
    // apart by the size it expects.
    if (inputSize < 4 || outputCapacity < 0) return 0;
    const auto* in = static_cast<const std::uint8_t*>(input);
    const std::uint32_t header = LoadLE<std::uint32_t>(in);
    // Also requires the upper 16 bits of the header to be zero.
    if (header >> 12 != 6) return 0;
    const auto maxOrder = static_cast<std::int32_t>(header & 15) + 1;
    const auto memoryMB = static_cast<std::int32_t>(header >> 4 & 255) + 1;
    if (!InRange(maxOrder, memoryMB)) return 0;
    try {
        PpmModel model(maxOrder, memoryMB, true);
        if (!model.HasMemory()) return 0;
        model.StartDecoder(in + 4, static_cast<std::uint32_t>(inputSize - 4));
        auto* out = static_cast<std::uint8_t*>(output);
        std::int32_t produced = 0;
        for (int symbol = model.Decode(); symbol != kEnd; symbol = model.Decode()) {
            // Output that does not fit counts as a failure, not as a shorter result, though the
            // buffer has been filled by then.
            if (produced >= outputCapacity) return 0;
            out[produced++] = static_cast<std::uint8_t>(symbol);
        }
        return produced;
    } catch (const Failure&) {
        return 0;
    }
}

}  // namespace orlo::engine
