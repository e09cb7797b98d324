// TZEMKeyPath: where a B-tree search ended, level by level from the root (level 0) to a
// leaf, and at the same time a position inside an index. Each level records the page, the
// 0-based entry inside it and how many entries the page held when it was recorded.
// Invariants: 0 <= Level <= Count <= kMaxLevels; a path never holds more than 32 levels
// (a deeper tree raises instead of writing past the array). A path is meaningful only
// while its tree does not change.
#pragma once

#include <array>
#include <cstdint>

namespace orlo::engine {

class TZEMKeyPath {
  public:
    static constexpr std::int32_t kMaxLevels = 32;

    struct TLevel {
        std::int32_t PageNo = 0;
        std::int32_t Position = 0;
        std::int32_t EntryCount = 0;
    };

    void Clear() {
        Count = 0;
        Level = 0;
    }
    void Assign(const TZEMKeyPath& source);
    // Records a level at the level cursor; a 33rd level raises 20060.
    void Push(std::int32_t pageNo, std::int32_t position, std::int32_t entryCount);
    void Pop();
    void LevelUp() { --Level; }
    void LevelDown() { ++Level; }
    std::int32_t GetLevelPageNo() const;
    bool ContainsPage(std::int32_t pageNo) const;
    // -1, 0, 1 in index order; paths of different depth raise 20051, through different
    // pages 20052.
    std::int32_t Compare(const TZEMKeyPath& other) const;
    // The fraction of the tree before the path's entry (0 for an empty path).
    double GetRelativePosition() const;
    // A mixed-radix number with the root's position + 1 as its most significant digit,
    // radix keysPerPage + 1. Overflow raises 20063.
    std::int64_t GetPositionNumber(std::int32_t keysPerPage) const;
    // The inverse: a path of positions only (PageNo -1, EntryCount 0), Level 0. A number
    // below 1 gives an empty path; a digit of 0 (no entry) raises 20063.
    void SetPositionNumber(std::int64_t number, std::int32_t keysPerPage);

    std::array<TLevel, kMaxLevels> Levels{};
    std::int32_t Count = 0;
    std::int32_t Level = 0;
};

}  // namespace orlo::engine
