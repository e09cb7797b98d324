// TZEMBTreePageController: the algorithms of one B+-tree node page, split by node kind
// into the leaf controller and the inner-node controller. A controller works on the page
// view it belongs to; the operations that change the tree shape (split, merge, root
// collapse) move the key path's level cursor up to reach the parent and back afterwards.
// Search operators are those of the scan conditions, in key order.
#pragma once

#include <cstdint>

#include "engine/foundation/search/scan_search_condition.h"

namespace orlo::engine {

class TZEMBTreePage;
class TZEMKeyPath;

// Outcomes of FindPosition.
enum : std::int32_t {
    fpFound = 1,
    fpNotFound = 2,
    fpEmptyPage = 5,
};

// Modes of FindPosition: the first, the last or any equal entry.
enum : std::int32_t {
    fpmFirst = 0,
    fpmLast = 1,
    fpmAny = 2,
};

class TZEMBTreePageController {
  public:
    explicit TZEMBTreePageController(TZEMBTreePage* page) : Page(page) {}
    virtual ~TZEMBTreePageController() = default;
    TZEMBTreePageController(const TZEMBTreePageController&) = delete;
    TZEMBTreePageController& operator=(const TZEMBTreePageController&) = delete;

    virtual std::int32_t CompareTie(bool fullCompare, std::int32_t sessionId, std::int32_t index,
                                    const std::uint8_t* recordId, const std::uint8_t* key) = 0;
    // The path's levels past its count may hold the path of an earlier insert into the
    // tree (a seed, which InsertEntry overwrites as it descends): in a page on it the
    // search tries the next position first, so runs of ascending keys cost a comparison
    // or two a level. A stale seed only costs those comparisons.
    virtual void InsertEntry(std::int32_t sessionId, const std::uint8_t* key, TZEMKeyPath& path,
                             const std::uint8_t* ref) = 0;
    virtual bool DeleteEntry(std::int32_t sessionId, const std::uint8_t* key, TZEMKeyPath& path,
                             const std::uint8_t* ref) = 0;
    // depth guards against cycles of a damaged file.
    virtual void FreePages(std::int32_t sessionId, bool keepRoot, std::int32_t depth) = 0;
    virtual void CheckIntegrity(std::int32_t sessionId, TZEMKeyPath& path) = 0;
    virtual bool FindEntry(std::int32_t sessionId, const std::uint8_t* key, TZEMKeyPath& path,
                           const std::uint8_t* ref) = 0;
    virtual bool GoFirst(std::int32_t sessionId, TZEMKeyPath& path) = 0;
    virtual bool GoLast(std::int32_t sessionId, TZEMKeyPath& path) = 0;
    // foundRef: nil, or receives the ref of the leaf entry the path ends on.
    virtual bool Search(std::int32_t sessionId, bool forward, TZEMKeyPath& path,
                        std::uint8_t searchOperator, const std::uint8_t* key,
                        std::uint8_t* foundRef) = 0;

    // Position of key in the page by binary search from lowBound (Algorithms of the node
    // pages): the first, last or any equal entry, else the insertion position. A hint
    // (mode fpmAny) is an insertion position tried first: it is the answer when the
    // entries on either side of it bound the key strictly, which only it can satisfy.
    std::int32_t FindPosition(bool fullCompare, std::int32_t sessionId, const std::uint8_t* key,
                              const std::uint8_t* recordId, std::int32_t lowBound,
                              std::int32_t& outcome, std::int32_t mode, std::int32_t hint = -1);
    // Whether FindPosition orders the entries by the key's leading text where that settles
    // it (TZEMBTreeKeyRef::LeadingTextOf), found once per search, before it turns to
    // CompareEntryKey; tests turn it off to compare with CompareEntryKey on every entry.
    static inline bool LeadingTextPerSearchAllowed = true;
    // Whether FindPosition reads the entries' integers in place for a key whose compared
    // part is one integer column that is not null; tests turn it off to compare with
    // CompareEntryKey on every entry.
    static inline bool InPlaceIntegerOrdersAllowed = true;
    // Whether such a search runs a loop made for the integer's width, which reads each
    // entry's integer without looking the width up again; tests turn it off to compare
    // with the in-place order that looks it up at every entry.
    static inline bool TypedIntegerSearchesAllowed = true;
    // Whether such a search without a tie-break or a hint to try runs before the general
    // search's set-up (the leading text, the chain of comparisons), which takes over only
    // where it met an entry null there; tests turn it off to compare with the general
    // search alone.
    static inline bool DirectIntegerSearchesAllowed = true;
    // Whether such a search runs before FindPosition enters the general search, whose frame
    // it then does not set up; tests turn it off to compare with it run inside that frame.
    static inline bool IntegerSearchesOutOfLineAllowed = true;
    // The insertion position after the one an earlier insert took in this page, when
    // the path carries that insert's level beyond its own levels (see InsertEntry); -1
    // otherwise. Only a hint: FindPosition checks it.
    std::int32_t SeededPosition(const TZEMKeyPath& path) const;
    std::int32_t CompareEntryKey(bool fullCompare, std::int32_t sessionId, std::int32_t index,
                                 const std::uint8_t* key);
    // Inserts an entry; the page buffer grows by one entry when the page is full, so an
    // overfull page can be split without a staging buffer.
    void InsertAt(const std::uint8_t* key, const std::uint8_t* ref, std::int32_t index);
    void DeleteAt(std::int32_t index);
    void Split(std::int32_t sessionId, TZEMKeyPath& path);
    bool TryMerge(std::int32_t sessionId, TZEMKeyPath& path);

    TZEMBTreePage* Page;
};

}  // namespace orlo::engine
