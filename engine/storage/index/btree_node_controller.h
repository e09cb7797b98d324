// TZEMBTreeNodeController: the inner-node side of the B+-tree algorithms. Entry i holds
// the separator key of child i and the child's page number (i32); entry 0's key is never
// compared. A descent records every inner node it passes on the key path.
#pragma once

#include <memory>

#include "engine/storage/index/btree_page_controller.h"

namespace orlo::engine {

class TZEMBTreeNodeController : public TZEMBTreePageController {
  public:
    using TZEMBTreePageController::TZEMBTreePageController;

    std::int32_t CompareTie(bool fullCompare, std::int32_t sessionId, std::int32_t index,
                            const std::uint8_t* recordId, const std::uint8_t* key) override;
    void InsertEntry(std::int32_t sessionId, const std::uint8_t* key, TZEMKeyPath& path,
                     const std::uint8_t* ref) override;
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
    // Whether Search walks the levels whose range holds one child with one view turned from
    // page to page, holding the pages as nested views would; tests turn it off to compare
    // with a view opened and dropped per level.
    static inline bool OneViewDescentsAllowed = true;

    // Adds a child after the path's entry of this level; splits when overfull.
    void InsertChild(std::int32_t sessionId, const std::uint8_t* key, TZEMKeyPath& path,
                     std::int32_t childPageNo);
    // Removes the child at the path's position of this level after it merged into a
    // neighbour, keeping the ancestors' separators; merges or collapses this node.
    // movedFirstKey is the lowest key that moved into a right neighbour (nil: none moved).
    void DeleteChild(std::int32_t sessionId, TZEMKeyPath& path, bool mergedLeft,
                     const std::uint8_t* movedFirstKey);

  private:
    // Records this node on the path and opens the child whose range holds (key, ref).
    std::unique_ptr<TZEMBTreePage> DescendFor(std::int32_t sessionId, const std::uint8_t* key,
                                              TZEMKeyPath& path, const std::uint8_t* ref);
    // The range [first, last] of children that can hold entries matching the operator.
    void ChildRange(std::int32_t sessionId, std::uint8_t searchOperator, const std::uint8_t* key,
                    std::int32_t& first, std::int32_t& last);
    // Search through the children first to last (in the order of forward), each with a view
    // of its own.
    bool SearchChildren(std::int32_t sessionId, bool forward, TZEMKeyPath& path,
                        std::uint8_t searchOperator, const std::uint8_t* key,
                        std::uint8_t* foundRef, std::int32_t first, std::int32_t last);
};

}  // namespace orlo::engine
