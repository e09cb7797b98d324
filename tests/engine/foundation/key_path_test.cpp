/*
 * Checks paths that record, level by level from the root, which page of a tree was visited and at
 * which entry. Paths are built by pushing levels, then compared, turned into a fraction of the
 * tree, or packed into one 64-bit number and unpacked again. Misuse is expected to raise an engine
 * error with a specific native code, so the tests compare codes and not message texts.
 */
#include "engine/foundation/search/key_path.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/engine_error.h"

namespace orlo::engine {
namespace {

TZEMKeyPath MakePath(std::initializer_list<TZEMKeyPath::TLevel> levels) {
    TZEMKeyPath path;
    for (const auto& level : levels) path.Push(level.PageNo, level.Position, level.EntryCount);
    return path;
}

TEST(KeyPath, CompareOrdersByPositionFromTheRoot) {
    const TZEMKeyPath a = MakePath({{1, 0, 3}, {7, 4, 9}});
    const TZEMKeyPath b = MakePath({{1, 0, 3}, {7, 5, 9}});
    EXPECT_EQ(a.Compare(b), -1);
    EXPECT_EQ(b.Compare(a), 1);
    EXPECT_EQ(a.Compare(a), 0);
    // A path that is a prefix of the other is not ordered before it: differing depths raise 20051.
    // Equal positions on different pages raise 20052, as the two paths cannot come from the same
    // state of one tree.
    EXPECT_EQ(test::RaisedEngineError([&] {
                  a.Compare(MakePath({{1, 0, 3}}));
              }).NativeError(),
              20051);
    EXPECT_EQ(test::RaisedEngineError([&] {
                  a.Compare(MakePath({{1, 0, 3}, {8, 4, 9}}));
              }).NativeError(),
              20052);
    EXPECT_TRUE(a.ContainsPage(7));
    EXPECT_FALSE(a.ContainsPage(8));
}

TEST(KeyPath, RelativePositionIsTheFractionBefore) {
    EXPECT_EQ(TZEMKeyPath().GetRelativePosition(), 0.0);
    EXPECT_EQ(MakePath({{1, 0, 4}, {2, 0, 10}}).GetRelativePosition(), 0.0);
    // 1/4 of the tree lies before child 1, then 5 of its 10 entries: 1/4 + 5/40.
    EXPECT_DOUBLE_EQ(MakePath({{1, 1, 4}, {2, 5, 10}}).GetRelativePosition(), 0.375);
}

TEST(KeyPath, PositionNumbersRoundTripAndGrowWithIndexOrder) {
    // A position is stored as a digit one higher, in base keysPerPage + 1, so position 0 gives 1.
    // Since no level yields a digit 0, the number of digits also tells the depth. Page numbers are
    // not packed, which is why the path read back has -1 there.
    TZEMKeyPath path = MakePath({{3, 0, 1}});
    EXPECT_EQ(path.GetPositionNumber(10), 1);
    path.SetPositionNumber(1, 10);
    EXPECT_EQ(path.Count, 1);
    EXPECT_EQ(path.Level, 0);
    EXPECT_EQ(path.Levels[0].Position, 0);
    EXPECT_EQ(path.Levels[0].PageNo, -1);

    std::mt19937 random(5);
    const std::int32_t keysPerPage = 200;
    for (int i = 0; i < 1000; ++i) {
        TZEMKeyPath a;
        const int depth = 1 + static_cast<int>(random() % 5);
        for (int d = 0; d < depth; ++d) a.Push(9, static_cast<std::int32_t>(random() % 200), 200);
        TZEMKeyPath b;
        b.Assign(a);
        // The cap at 199 keeps the position within the page; when a already ends at 199 both paths
        // are equal, hence LE and not LT below.
        b.Levels[b.Count - 1].Position = std::min(b.Levels[b.Count - 1].Position + 1, 199);
        const std::int64_t number = a.GetPositionNumber(keysPerPage);
        EXPECT_LE(number, b.GetPositionNumber(keysPerPage));
        TZEMKeyPath back;
        back.SetPositionNumber(number, keysPerPage);
        ASSERT_EQ(back.Count, a.Count);
        for (int d = 0; d < a.Count; ++d) ASSERT_EQ(back.Levels[d].Position, a.Levels[d].Position);
    }
}

TEST(KeyPath, LimitsRaiseInsteadOfOverflowing) {
    TZEMKeyPath path;
    for (int i = 0; i < TZEMKeyPath::kMaxLevels; ++i) path.Push(i, 0, 1);
    // The path is exactly full here, so this push is the first one refused.
    EXPECT_EQ(test::RaisedEngineError([&] { path.Push(99, 0, 1); }).NativeError(), 20060);
    for (int i = 0; i < TZEMKeyPath::kMaxLevels; ++i) path.Levels[i].Position = 4000;
    EXPECT_EQ(test::RaisedEngineError([&] { path.GetPositionNumber(4000); }).NativeError(), 20063);
    TZEMKeyPath positions;
    positions.SetPositionNumber(0, 10);
    // Number 0 has no digits and gives an empty path.
    EXPECT_EQ(positions.Count, 0);
    // 11 is "1, 0" in base 11: a digit 0 stands for no entry.
    EXPECT_EQ(test::RaisedEngineError([&] { positions.SetPositionNumber(11, 10); }).NativeError(),
              20063);
}

}  // namespace
}  // namespace orlo::engine
