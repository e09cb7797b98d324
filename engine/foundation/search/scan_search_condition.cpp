/*
 * Copies and frees one index range condition, and reduces two conditions on the same index to one
 * where their keys allow it. CanIntersect has to be asked first; IntersectScanConditions then
 * turns the two operators and the key order into an outcome and applies it to a alone, leaving b
 * unchanged. Where b is the stricter one, a takes it over through Assign and so gets a key buffer
 * of its own, which lets b be discarded afterwards.
 */
#include "engine/foundation/search/scan_search_condition.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/memory/memory_manager.h"

namespace orlo::engine {

TZEMScanSearchCondition::~TZEMScanSearchCondition() {
    if (!KeyBufferBorrowed) MemoryManager().FreeInDestructor(KeyBuffer);
}

// The new buffer is allocated and filled before the old one is released, so if the allocation
// raises, this condition keeps its former key. A source buffer without a positive size is not
// copied: the result has a null buffer and size 0.
void TZEMScanSearchCondition::Assign(const TZEMScanSearchCondition& source) {
    if (&source == this) return;
    std::uint8_t* copy = nullptr;
    if (source.KeyBuffer != nullptr && source.KeyBufferSize > 0) {
        copy = static_cast<std::uint8_t*>(MemoryManager().GetMem(source.KeyBufferSize));
        std::memcpy(copy, source.KeyBuffer, static_cast<std::size_t>(source.KeyBufferSize));
    }
    if (!KeyBufferBorrowed) MemoryManager().FreeInDestructor(KeyBuffer);
    KeyBuffer = copy;
    KeyBufferBorrowed = false;
    Operator = source.Operator;
    KeyBufferSize = copy != nullptr ? source.KeyBufferSize : 0;
    ColumnCount = source.ColumnCount;
    IndexID = source.IndexID;
    Expression = source.Expression;
    FromPredicate = source.FromPredicate;
    PartialKey = source.PartialKey;
    Expressions = source.Expressions;
    Predicates = source.Predicates;
}

void TZEMScanSearchCondition::AddPredicate(TZEMCursorExpression* expression, TZEMExprNode* node) {
    Expressions.push_back(expression);
    Predicates.push_back(node);
}

// An = on fewer columns than a strict bound cannot be judged by the shared columns alone. For =
// (5) and < (5, 3) the keys compare equal over one column, which IntersectScanConditions would
// report as empty although (5, 2) meets both. For = (5, 3) and < (5) that same answer is right.
bool CanIntersect(const TZEMScanSearchCondition& a, const TZEMScanSearchCondition& b) {
    auto strict = [](std::uint8_t op) { return op == scoLess || op == scoGreater; };
    if (a.Operator == scoEqual && strict(b.Operator)) return a.ColumnCount >= b.ColumnCount;
    if (b.Operator == scoEqual && strict(a.Operator)) return b.ColumnCount >= a.ColumnCount;
    return true;
}

void IntersectScanConditions(TZEMScanSearchCondition& a, const TZEMScanSearchCondition& b,
                             std::int32_t keyOrder, bool& empty, bool& merged) {
    empty = false;
    merged = false;
    // An entry without an operator has no key to compare, so keyOrder means nothing here and both
    // entries stay.
    if (a.Operator == scoNone || b.Operator == scoNone) return;
    const std::int32_t rc = keyOrder;
    const std::int32_t minColumns = std::min(a.ColumnCount, b.ColumnCount);
    const std::int32_t maxColumns = std::max(a.ColumnCount, b.ColumnCount);
    enum class Outcome { Keep, Empty, TakeA, TakeB, Shorter, Longer, LongerEqual };
    Outcome outcome = Outcome::Keep;
    auto pick = [](bool condition, Outcome yes, Outcome no) { return condition ? yes : no; };
    const bool aLongest = a.ColumnCount == maxColumns;
    const bool bLongest = b.ColumnCount == maxColumns;
    const bool aShortest = a.ColumnCount == minColumns;
    const bool bShortest = b.ColumnCount == minColumns;
    // Operators go up to 5, so the factor 8 gives each ordered pair its own code: < with > is 2 *
    // 8 + 3 = 19.
    switch (a.Operator * 8 + b.Operator) {
        case scoEqual * 8 + scoEqual:
            outcome = pick(rc == 0, Outcome::Longer, Outcome::Empty);
            break;
        case scoEqual * 8 + scoLess:
            outcome = pick(rc < 0, Outcome::TakeA, Outcome::Empty);
            break;
        case scoEqual * 8 + scoGreater:
            outcome = pick(rc > 0, Outcome::TakeA, Outcome::Empty);
            break;
        case scoEqual * 8 + scoLessOrEqual:
            // On equal shared columns = wins only if its key is at least as long: = (5, 3) lies
            // within <= (5), but = (5) with <= (5, 3) needs both.
            outcome = rc < 0    ? Outcome::TakeA
                      : rc == 0 ? pick(aLongest, Outcome::TakeA, Outcome::Keep)
                                : Outcome::Empty;
            break;
        case scoEqual * 8 + scoGreaterOrEqual:
            outcome = rc > 0    ? Outcome::TakeA
                      : rc == 0 ? pick(aLongest, Outcome::TakeA, Outcome::Keep)
                                : Outcome::Empty;
            break;
        case scoLess * 8 + scoEqual:
            outcome = pick(rc > 0, Outcome::TakeB, Outcome::Empty);
            break;
        case scoLess * 8 + scoLess:
            // On equal shared columns the shorter strict key is the stricter: < (5) shuts out
            // every key starting with 5, while < (5, 3) admits (5, 2).
            outcome = rc < 0 ? Outcome::TakeA : rc == 0 ? Outcome::Shorter : Outcome::TakeB;
            break;
        case scoLess * 8 + scoGreater:
            outcome = pick(rc > 0, Outcome::Keep, Outcome::Empty);
            break;
        case scoLess * 8 + scoLessOrEqual:
            outcome = pick(rc <= 0, Outcome::TakeA, Outcome::TakeB);
            break;
        case scoLess * 8 + scoGreaterOrEqual:
            // On equal shared columns < (5) and >= (5, 3) admit nothing, while < (5, 3) and >= (5)
            // still admit (5, 1).
            outcome = rc < 0 || (rc == 0 && aShortest) ? Outcome::Empty : Outcome::Keep;
            break;
        case scoGreater * 8 + scoEqual:
            outcome = pick(rc < 0, Outcome::TakeB, Outcome::Empty);
            break;
        case scoGreater * 8 + scoLess:
            outcome = pick(rc < 0, Outcome::Keep, Outcome::Empty);
            break;
        case scoGreater * 8 + scoGreater:
            outcome = rc > 0 ? Outcome::TakeA : rc == 0 ? Outcome::Shorter : Outcome::TakeB;
            break;
        case scoGreater * 8 + scoLessOrEqual:
            outcome = rc > 0 || (rc == 0 && aShortest) ? Outcome::Empty : Outcome::Keep;
            break;
        case scoGreater * 8 + scoGreaterOrEqual:
            outcome = pick(rc >= 0, Outcome::TakeA, Outcome::TakeB);
            break;
        case scoLessOrEqual * 8 + scoEqual:
            outcome = rc < 0   ? Outcome::Empty
                      : rc > 0 ? Outcome::TakeB
                               : pick(bLongest, Outcome::TakeB, Outcome::Keep);
            break;
        case scoLessOrEqual * 8 + scoLess:
            // Equal keys: the strict bound is the stricter one, as in the mirrored row.
            outcome = pick(rc < 0, Outcome::TakeA, Outcome::TakeB);
            break;
        case scoLessOrEqual * 8 + scoGreater:
            outcome = rc < 0 || (rc == 0 && bShortest) ? Outcome::Empty : Outcome::Keep;
            break;
        case scoLessOrEqual * 8 + scoLessOrEqual:
            // Inclusive bounds go the other way from strict ones: <= (5, 3) excludes (5, 4), which
            // <= (5) admits, so the longer key is the stricter.
            outcome = rc < 0 ? Outcome::TakeA : rc > 0 ? Outcome::TakeB : Outcome::Longer;
            break;
        case scoLessOrEqual * 8 + scoGreaterOrEqual:
            // <= 5 and >= 5 over the same columns leave just that key, so the pair becomes =. With
            // <= (5) and >= (5, 3) a range remains, and both bounds are kept.
            outcome = rc < 0                                ? Outcome::Empty
                      : rc == 0 && minColumns == maxColumns ? Outcome::LongerEqual
                                                            : Outcome::Keep;
            break;
        case scoGreaterOrEqual * 8 + scoEqual:
            outcome = rc > 0   ? Outcome::Empty
                      : rc < 0 ? Outcome::TakeB
                               : pick(bLongest, Outcome::TakeB, Outcome::Keep);
            break;
        case scoGreaterOrEqual * 8 + scoLess:
            outcome = rc > 0 || (rc == 0 && bShortest) ? Outcome::Empty : Outcome::Keep;
            break;
        case scoGreaterOrEqual * 8 + scoGreater:
            outcome = pick(rc > 0, Outcome::TakeA, Outcome::TakeB);
            break;
        case scoGreaterOrEqual * 8 + scoLessOrEqual:
            outcome = rc > 0                                ? Outcome::Empty
                      : rc == 0 && minColumns == maxColumns ? Outcome::LongerEqual
                                                            : Outcome::Keep;
            break;
        case scoGreaterOrEqual * 8 + scoGreaterOrEqual:
            outcome = rc > 0 ? Outcome::TakeA : rc < 0 ? Outcome::TakeB : Outcome::Longer;
            break;
        default:
            break;
    }
    switch (outcome) {
        case Outcome::Keep:
            return;
        case Outcome::Empty:
            empty = true;
            return;
        case Outcome::TakeA:
            break;
        case Outcome::TakeB:
            // Assign replaces the predicate lists too, so a then names the predicates of the
            // winning condition, not those of both.
            a.Assign(b);
            break;
        case Outcome::Shorter:
            if (!aShortest) a.Assign(b);
            break;
        case Outcome::Longer:
        case Outcome::LongerEqual:
            if (!aLongest) a.Assign(b);
            if (outcome == Outcome::LongerEqual) a.Operator = scoEqual;
            break;
    }
    merged = true;
}

}  // namespace orlo::engine
