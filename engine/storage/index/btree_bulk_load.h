// Building a B+-tree from entries already in index order (sort-then-fill), for an index
// that is new and empty: the leaves are filled left to right, then each level of inner
// nodes above them, and the top level goes into the existing root page, which keeps its
// number. The tree keeps every rule of TZEMBTreePage: leaves at one depth, each level a
// doubly linked list, no empty page but an empty root leaf; pages of a level share its
// entries evenly, so every inner node but a root has at least two children.
#pragma once

#include <cstdint>
#include <vector>

namespace orlo::engine {

class TZEMBTreePage;

// entries: each points at a leaf entry (the key, then the tree's RefSize bytes), in the
// order the leaves must hold them. root: the tree's empty root leaf.
void FillBTree(TZEMBTreePage& root, std::int32_t sessionId,
               const std::vector<const std::uint8_t*>& entries);

}  // namespace orlo::engine
