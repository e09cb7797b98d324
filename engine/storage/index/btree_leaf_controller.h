// TZEMBTreeLeafController: the leaf side of the B+-tree algorithms. Leaf entries hold a key
// and its stored value, ordered by key and, among equal keys, by value.
#pragma once

#include "engine/storage/index/btree_page_controller.h"

namespace orlo::engine {

class TZEMBTreeLeafController : public TZEMBTreePageController {
  public:
    using TZEMBTreePageController::TZEMBTreePageController;

    std::int32_t CompareTie(bool fullCompare, std::int32_t sessionId, std::int32_t index,
                            const std::uint8_t* recordId, const std::uint8_t* key) override;
    void InsertEntry(std::int32_t sessionId, const std::uint8_t* key, TZEMKeyPath& path,
                     const std::uint8_t* ref) override;
    // InsertEntry at the entry's known place `at`.
    void InsertEntryAt(std::int32_t sessionId, const std::uint8_t* key, TZEMKeyPath& path,
                       const std::uint8_t* ref, std::int32_t at);
    bool DeleteEntry(std::int32_t sessionId, const std::uint8_t* key, TZEMKeyPath& path,
                     const std::uint8_t* ref) override;
    void FreePages(std::int32_t sessionId, bool keepRoot, std::int32_t depth) override;
    void CheckIntegrity(std::int32_t sessionId, TZEMKeyPath& path) override;
    bool FindEntry(std::int32_t sessionId, const std::uint8_t* key, TZEMKeyPath& path,
                   const std::uint8_t* ref) override;
    bool GoFirst(std::int32_t sessionId, TZEMKeyPath& path) override;
    bool GoLast(std::int32_t sessionId, TZEMKeyPath& path) override;
    bool Search(std::int32_t sessionId, bool forward, TZEMKeyPath& path,
                std::uint8_t searchOperator, const std::uint8_t* key,
                std::uint8_t* foundRef) override;
    // Search's equal case: the first (forward) or last entry of key, on the path; false when
    // there is none, with `at` the position an entry of key takes then.
    bool SearchEqual(std::int32_t sessionId, bool forward, TZEMKeyPath& path,
                     const std::uint8_t* key, std::uint8_t* foundRef, std::int32_t& at);

    // The entry of key and ref (key nil: of ref alone); index is that entry's position.
    bool FindExact(std::int32_t sessionId, const std::uint8_t* key, std::int32_t& index,
                   const std::uint8_t* ref);

  private:
    // The path ends on entry; foundRef, when given, receives its ref.
    void Reach(TZEMKeyPath& path, std::int32_t entry, std::uint8_t* foundRef);
};

}  // namespace orlo::engine
