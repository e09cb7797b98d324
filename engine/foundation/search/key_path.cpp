/*
 * Keeps the path from an index's root down to an entry as one page number, position and entry
 * count per level. Push and Pop move Count, the number of levels held, and Level, the current
 * slot, together. The finished path can be compared with another, turned into a fraction of the
 * index, or packed into a single number and unpacked again.
 */
#include "engine/foundation/search/key_path.h"

#include "engine/foundation/errors/engine_exception.h"

namespace orlo::engine {

namespace {

[[noreturn]] void RaiseOverflow() {
    throw EZEMException(20063, "Index error: position number out of range");
}

}  // namespace

void TZEMKeyPath::Assign(const TZEMKeyPath& source) {
    Count = source.Count;
    Level = source.Level;
    // Only the first Count levels are copied; slots beyond them keep old data and must not be
    // read.
    for (std::int32_t i = 0; i < Count; ++i) Levels[i] = source.Levels[i];
}

void TZEMKeyPath::Push(std::int32_t pageNo, std::int32_t position, std::int32_t entryCount) {
    if (Level < 0 || Level >= kMaxLevels || Count >= kMaxLevels) {
        throw EZEMException(20060, "Index error: index tree is too deep");
    }
    Levels[Level] = {pageNo, position, entryCount};
    ++Level;
    ++Count;
}

void TZEMKeyPath::Pop() {
    if (Count > 0) {
        --Level;
        --Count;
    }
}

std::int32_t TZEMKeyPath::GetLevelPageNo() const {
    if (Level < 0 || Level >= Count) throw EZEMException(20069, "Index error: invalid position");
    return Levels[Level].PageNo;
}

bool TZEMKeyPath::ContainsPage(std::int32_t pageNo) const {
    for (std::int32_t i = 0; i < Count; ++i) {
        if (Levels[i].PageNo == pageNo) return true;
    }
    return false;
}

std::int32_t TZEMKeyPath::Compare(const TZEMKeyPath& other) const {
    // Both paths must come from the same tree state: equal depth, and equal pages down to the
    // first differing position. Pages below that point may differ and are not looked at.
    if (Count != other.Count) throw EZEMException(20051, "Invalid index key path");
    for (std::int32_t i = 0; i < Count; ++i) {
        if (Levels[i].PageNo != other.Levels[i].PageNo) {
            throw EZEMException(20052, "Invalid index key path");
        }
        if (Levels[i].Position < other.Levels[i].Position) return -1;
        if (Levels[i].Position > other.Levels[i].Position) return 1;
    }
    return 0;
}

double TZEMKeyPath::GetRelativePosition() const {
    // Σ Position[n] / (EntryCount[0] × … × EntryCount[n]), summed from the root in
    // floating point so that deep trees of large pages cannot overflow.
    double result = 0;
    double scale = 1;
    for (std::int32_t n = 0; n < Count; ++n) {
        // Avoids dividing by zero; levels filled by SetPositionNumber have an entry count of 0.
        // Otherwise, position 1 of 4 and then 2 of 5 give 1/4 + 2/20 = 0.35.
        if (Levels[n].EntryCount <= 0) break;
        scale *= Levels[n].EntryCount;
        result += Levels[n].Position / scale;
    }
    return result;
}

std::int64_t TZEMKeyPath::GetPositionNumber(std::int32_t keysPerPage) const {
    const std::int64_t radix = std::int64_t{keysPerPage} + 1;
    std::int64_t number = 0;
    for (std::int32_t k = 0; k < Count; ++k) {
        // Each level is a digit of position + 1, root first. With 9 keys per page the radix is 10,
        // so positions 2 and 4 give 3 * 10 + 5 = 35. Positions must stay below keysPerPage for the
        // number to unpack correctly.
        if (__builtin_mul_overflow(number, radix, &number) ||
            __builtin_add_overflow(number, std::int64_t{Levels[k].Position} + 1, &number)) {
            RaiseOverflow();
        }
    }
    return number;
}

void TZEMKeyPath::SetPositionNumber(std::int64_t number, std::int32_t keysPerPage) {
    Clear();
    if (number < 1) return;
    const std::int64_t radix = std::int64_t{keysPerPage} + 1;
    // A radix of 1 would never shrink the number in the loop below, and 0 would divide by zero.
    if (radix < 2) RaiseOverflow();
    std::int32_t digits = 0;
    for (std::int64_t rest = number; rest > 0; rest /= radix) ++digits;
    if (digits > kMaxLevels) RaiseOverflow();
    Count = digits;
    for (std::int32_t j = 1; number > 0; ++j) {
        const std::int64_t digit = number % radix;
        // Digits start at 1, so a zero digit, as in 30 with radix 10, matches no path.
        if (digit == 0) RaiseOverflow();
        // Fills from the deepest level up: 35 gives position 4 at level 1, then 2 at level 0. The
        // page number and entry count are not in the number, so they get -1 and 0.
        Levels[Count - j] = {-1, static_cast<std::int32_t>(digit - 1), 0};
        number /= radix;
    }
}

}  // namespace orlo::engine
