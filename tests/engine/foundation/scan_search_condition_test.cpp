/*
 * Checks the conditions that limit an index scan, the array that holds them and a cache of the
 * last index position. The array tests cover who owns a key buffer after a condition is copied or
 * handed over, and how positions shift when entries are deleted. The intersection test computes by
 * brute force which records of a small grid satisfy two conditions, then compares that set with
 * what IntersectScanConditions makes of the pair. Single cases after it fix results that the grid
 * test alone would not insist on.
 */
#include "engine/foundation/search/scan_search_condition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/search/index_position_cache.h"
#include "engine/foundation/search/scan_search_condition_array.h"
#include "tests/support/engine_error.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

// A condition on index 7 whose key buffer holds one byte per key column.
std::unique_ptr<TZEMScanSearchCondition> KeyCondition(std::uint8_t op, std::uint8_t x,
                                                      std::uint8_t y, std::int32_t columns,
                                                      bool fromPredicate = true) {
    // False marks the key buffer as owned by the condition, so it has to come from the memory
    // manager. Both bytes are filled even when columns is 1; the second is then left out of
    // comparisons.
    auto condition = std::make_unique<TZEMScanSearchCondition>(false);
    condition->Operator = op;
    condition->KeyBufferSize = 2;
    condition->KeyBuffer = static_cast<std::uint8_t*>(MemoryManager().GetMem(2));
    condition->KeyBuffer[0] = x;
    condition->KeyBuffer[1] = y;
    condition->ColumnCount = columns;
    condition->IndexID = 7;
    condition->FromPredicate = fromPredicate;
    return condition;
}

TEST(ScanSearchConditionArray, AddConditionKeepsItsOwnCopy) {
    TZEMScanSearchConditionArray array;
    {
        auto maker = KeyCondition(scoGreater, 4, 9, 2);
        array.AddCondition(*maker);
        // Changing the maker's byte after the call would show through if the array shared the
        // buffer instead of copying it.
        maker->KeyBuffer[0] = 99;
    }  // the maker's buffer is freed here
    ASSERT_EQ(array.Count(), 1);
    EXPECT_NE(array[0]->KeyBuffer, nullptr);
    EXPECT_EQ(array[0]->KeyBuffer[0], 4);
    EXPECT_EQ(array[0]->KeyBuffer[1], 9);
    EXPECT_EQ(array[0]->Operator, scoGreater);
    EXPECT_FALSE(array[0]->KeyBufferBorrowed);

    // A default condition is neither a predicate nor an expression, so the array refuses it. The
    // count of 1 in the message is the entry added above.
    TZEMScanSearchCondition neither;
    const auto error = test::RaisedEngineError([&] { array.AddCondition(neither); });
    EXPECT_EQ(error.NativeError(), 10388);
    EXPECT_NE(std::string(error.what()).find("indexID = -1, count = 1"), std::string::npos);
}

// A condition handed over holds what a copy holds: a buffer only with a size and a size
// only with a buffer, its lists, its flags; a borrowed buffer is copied and stays the
// lender's. Under ASan a buffer freed by both the maker and the array fails the test.
TEST(ScanSearchConditionArray, TakenConditionsHoldWhatCopiesHold) {
    struct Case {
        const char* name;
        bool buffer;
        std::int32_t size;
        bool borrowed;
    };
    const Case cases[] = {
        {"an owned buffer", true, 2, false},
        {"a borrowed buffer", true, 2, true},
        {"a buffer without a size", true, 0, false},
        {"a size without a buffer", false, 2, false},
    };
    std::uint8_t lender[2] = {4, 9};
    int predicate = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TZEMScanSearchConditionArray arrays[2];
        // The first round goes to arrays[0] with taking allowed, the second to arrays[1] with it
        // switched off; the two results are then compared field by field.
        for (const bool take : {true, false}) {
            const test::ScopedSwitch path(TZEMScanSearchConditionArray::TakenConditionsAllowed,
                                          take);
            // Built anew in each round, because TakeCondition may empty the one it is given.
            TZEMScanSearchCondition maker(c.borrowed);
            if (c.buffer) {
                maker.KeyBuffer =
                    c.borrowed ? lender : static_cast<std::uint8_t*>(MemoryManager().GetMem(2));
                maker.KeyBuffer[0] = 4;
                maker.KeyBuffer[1] = 9;
            }
            // Set independently of the buffer, so that the last two cases can pair a buffer with
            // size 0 and a size of 2 with no buffer.
            maker.KeyBufferSize = c.size;
            maker.Operator = scoLessOrEqual;
            maker.ColumnCount = 2;
            maker.IndexID = 7;
            maker.FromPredicate = true;
            maker.PartialKey = true;
            // The two addresses serve only as distinct pointer values to compare in the lists;
            // neither points to an object of the type it is cast to.
            maker.AddPredicate(reinterpret_cast<TZEMCursorExpression*>(&maker),
                               reinterpret_cast<TZEMExprNode*>(&predicate));
            arrays[take ? 0 : 1].TakeCondition(std::move(maker));
            // Reading maker after the move is intended: a borrowed buffer must still be attached
            // to it, since the array may only copy from the lender.
            if (c.borrowed) {
                EXPECT_EQ(maker.KeyBuffer, lender);
            }
        }
        const TZEMScanSearchCondition& taken = *arrays[0][0];
        const TZEMScanSearchCondition& copied = *arrays[1][0];
        EXPECT_EQ(taken.KeyBufferSize, copied.KeyBufferSize);
        // An ASSERT, because the key bytes are read next and one side being null would make that
        // read invalid.
        ASSERT_EQ(taken.KeyBuffer == nullptr, copied.KeyBuffer == nullptr);
        if (taken.KeyBuffer != nullptr) {
            EXPECT_NE(taken.KeyBuffer, lender);
            EXPECT_EQ(copied.KeyBuffer[1], 9);
            EXPECT_EQ(taken.KeyBuffer[1], copied.KeyBuffer[1]);
        }
        EXPECT_EQ(taken.KeyBufferBorrowed, copied.KeyBufferBorrowed);
        EXPECT_EQ(taken.Operator, copied.Operator);
        EXPECT_EQ(taken.ColumnCount, copied.ColumnCount);
        EXPECT_EQ(taken.IndexID, copied.IndexID);
        EXPECT_EQ(taken.FromPredicate, copied.FromPredicate);
        EXPECT_EQ(taken.PartialKey, copied.PartialKey);
        EXPECT_EQ(taken.Expressions, copied.Expressions);
        EXPECT_EQ(taken.Predicates, copied.Predicates);
    }
    // The lender is a local array, so it must be neither freed nor altered by any of the rounds.
    EXPECT_EQ(lender[0], 4);

    TZEMScanSearchConditionArray array;
    // An expression entry, even with a null pointer, counts as an entry; this is the 1 in the
    // message below.
    array.AddExpression(nullptr);
    TZEMScanSearchCondition neither;
    const auto error = test::RaisedEngineError([&] { array.TakeCondition(std::move(neither)); });
    EXPECT_EQ(error.NativeError(), 10388);
    EXPECT_NE(std::string(error.what()).find("indexID = -1, count = 1"), std::string::npos);
}

TEST(ScanSearchConditionArray, DeleteChecksThePosition) {
    TZEMScanSearchConditionArray array;
    array.AddExpression(nullptr);
    array.AddCondition(*KeyCondition(scoEqual, 1, 1, 1));
    // With two entries the valid positions are 0 and 1, so the count itself is the first one
    // refused.
    const auto error = test::RaisedEngineError([&] { array.Delete(2); });
    EXPECT_EQ(error.NativeError(), 10413);
    EXPECT_NE(std::string(error.what()).find("ItemNo = 2, ItemCount = 2"), std::string::npos);
    EXPECT_EQ(test::RaisedEngineError([&] { array.Delete(-1); }).NativeError(), 10413);
    array.Delete(0);
    ASSERT_EQ(array.Count(), 1);
    // The condition moved down from position 1 to 0 when the expression entry before it was
    // deleted.
    EXPECT_EQ(array[0]->IndexID, 7);
}

TEST(ScanSearchConditionArray, RemoveUnusedConditionsKeepsTheChosenOnes) {
    // A chosen index of -1 means that no condition was chosen, and it must stay -1. The after
    // fields hold where the chosen entries stand once the others are gone.
    struct Case {
        const char* name;
        std::vector<bool> fromPredicate;  // false: an expression entry
        std::int32_t chosen1, chosen2;
        std::int32_t count, after1, after2;
    };
    // In the last row the predicates are entries 1 and 3 and entry 3 is chosen. Entry 1 is removed
    // and both expressions stay, which leaves 3 entries and moves the chosen one from 3 to 2.
    const Case cases[] = {
        {"three predicates, chosen 1 and 2", {true, true, true}, 1, 2, 2, 0, 1},
        {"an unchosen last entry goes too", {true, false, true}, 0, -1, 2, 0, -1},
        {"expression entries stay", {false, true, false, true}, 3, -1, 3, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TZEMScanSearchConditionArray array;
        for (bool predicate : c.fromPredicate) {
            if (predicate) {
                array.AddCondition(*KeyCondition(scoEqual, 1, 1, 1));
            } else {
                array.AddExpression(reinterpret_cast<TZEMCursorExpression*>(&array));
            }
        }
        std::int32_t index1 = c.chosen1, index2 = c.chosen2;
        // Both indexes are passed by reference and rewritten to the new positions, so callers must
        // go on with the changed values.
        array.RemoveUnusedConditions(index1, index2);
        EXPECT_EQ(array.Count(), c.count);
        EXPECT_EQ(index1, c.after1);
        EXPECT_EQ(index2, c.after2);
    }
}

// Keys of two one-byte columns, compared column by column over the first n.
int CompareKeys(const std::uint8_t* a, const std::uint8_t* b, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

// States independently what a condition means for a record. Only the first ColumnCount columns
// count: greater than key (1,2) with one column rejects record (1,3), because the first columns
// are equal.
bool Holds(const TZEMScanSearchCondition& c, const std::uint8_t* record) {
    const int r = CompareKeys(record, c.KeyBuffer, c.ColumnCount);
    switch (c.Operator) {
        case scoEqual:
            return r == 0;
        case scoLess:
            return r < 0;
        case scoGreater:
            return r > 0;
        case scoLessOrEqual:
            return r <= 0;
        case scoGreaterOrEqual:
            return r >= 0;
        default:
            return false;
    }
}

// The number of values each column can take. A key number splits into x = key / 4 and y = key % 4,
// so key 6 is (1,2).
constexpr int kValues = 4;

// Tries all 16 records of the grid and collects those that satisfy the condition, so two
// conditions can be compared by what they select instead of by their fields.
std::set<std::pair<int, int>> Matching(const TZEMScanSearchCondition& c) {
    std::set<std::pair<int, int>> records;
    for (int x = 0; x < kValues; ++x) {
        for (int y = 0; y < kValues; ++y) {
            const std::uint8_t record[2] = {static_cast<std::uint8_t>(x),
                                            static_cast<std::uint8_t>(y)};
            if (Holds(c, record)) records.insert({x, y});
        }
    }
    return records;
}

// Every pair of operators, column counts and keys over a 4 x 4 grid of two-column records:
// an empty answer means no record satisfies both, a merged one satisfies exactly the
// records that both do.
TEST(ScanSearchCondition, IntersectionAgreesWithTheSetsOfRecords) {
    int merges = 0, empties = 0, keeps = 0;
    // The operator loops rely on scoEqual to scoGreaterOrEqual being consecutive values.
    for (std::uint8_t opA = scoEqual; opA <= scoGreaterOrEqual; ++opA) {
        for (std::uint8_t opB = scoEqual; opB <= scoGreaterOrEqual; ++opB) {
            for (int columnsA = 1; columnsA <= 2; ++columnsA) {
                for (int columnsB = 1; columnsB <= 2; ++columnsB) {
                    for (int keyA = 0; keyA < kValues * kValues; ++keyA) {
                        for (int keyB = 0; keyB < kValues * kValues; ++keyB) {
                            const auto a =
                                KeyCondition(opA, keyA / kValues, keyA % kValues, columnsA);
                            const auto b =
                                KeyCondition(opB, keyB / kValues, keyB % kValues, columnsB);
                            // Pairs that CanIntersect refuses must not reach
                            // IntersectScanConditions, so they are left out of the three counters.
                            if (!CanIntersect(*a, *b)) continue;
                            std::set<std::pair<int, int>> both;
                            // Both sets have to be computed before the intersection, which may
                            // rewrite condition a.
                            const auto setA = Matching(*a), setB = Matching(*b);
                            for (const auto& r : setA) {
                                if (setB.count(r) != 0) both.insert(r);
                            }
                            // The caller supplies the order of the two keys, compared over the
                            // columns that both conditions have. With one and two columns only the
                            // first column is compared.
                            const int rc = CompareKeys(a->KeyBuffer, b->KeyBuffer,
                                                       std::min(columnsA, columnsB));
                            bool empty, merged;
                            IntersectScanConditions(*a, *b, rc, empty, merged);
                            SCOPED_TRACE(::testing::Message()
                                         << "A op " << int{opA} << " cols " << columnsA << " key "
                                         << keyA << ", B op " << int{opB} << " cols " << columnsB
                                         << " key " << keyB);
                            // The two answers exclude each other; when both are false, the pair is
                            // left as it was and only counted.
                            ASSERT_FALSE(empty && merged);
                            if (empty) {
                                ++empties;
                                ASSERT_TRUE(both.empty());
                            } else if (merged) {
                                ++merges;
                                // A merged result is stored in a, so a alone must now select
                                // exactly the records that satisfied both.
                                ASSERT_EQ(Matching(*a), both);
                            } else {
                                ++keeps;
                            }
                        }
                    }
                }
            }
        }
    }
    // Guards against a run that proves little, for instance when CanIntersect refuses too much or
    // nearly every pair is simply kept.
    EXPECT_GT(merges, 1000);
    EXPECT_GT(empties, 1000);
    EXPECT_GT(keeps, 100);
}

// Two upper bounds on the same key are never left as a pair that could pass for a range.
TEST(ScanSearchCondition, LessOrEqualAndLessOnOneKeyKeepTheStrictBound) {
    for (int columnsA = 1; columnsA <= 2; ++columnsA) {
        for (int columnsB = 1; columnsB <= 2; ++columnsB) {
            const auto a = KeyCondition(scoLessOrEqual, 1, 2, columnsA);
            const auto b = KeyCondition(scoLess, 1, 2, columnsB);
            bool empty, merged;
            // The 0 says that the keys are equal over the shared columns, which holds because both
            // are (1,2).
            IntersectScanConditions(*a, *b, 0, empty, merged);
            EXPECT_TRUE(merged);
            EXPECT_EQ(a->Operator, scoLess);
            // The strict bound is the tighter one for every pairing of column counts, so its
            // column count must be taken over as well. With two columns in a and one in b, the
            // result is x < 1.
            EXPECT_EQ(a->ColumnCount, columnsB);
        }
    }
}

TEST(ScanSearchCondition, EqualWithAStrictBoundOfMoreColumnsIsNotIntersected) {
    // First column equal to 1 together with (x,y) < (1,2) leaves (1,0) and (1,1). No single
    // operator with one key describes just these records, since a bound alone would also admit
    // records with x = 0.
    EXPECT_FALSE(CanIntersect(*KeyCondition(scoEqual, 1, 0, 1), *KeyCondition(scoLess, 1, 2, 2)));
    // The same refusal must hold with the equality as the second argument.
    EXPECT_FALSE(
        CanIntersect(*KeyCondition(scoGreater, 1, 2, 2), *KeyCondition(scoEqual, 1, 0, 1)));
    // Here the equality has more columns than the bound, so it already fixes every column that the
    // bound looks at.
    EXPECT_TRUE(CanIntersect(*KeyCondition(scoEqual, 1, 0, 2), *KeyCondition(scoLess, 1, 2, 1)));
    EXPECT_TRUE(
        CanIntersect(*KeyCondition(scoEqual, 1, 0, 1), *KeyCondition(scoLessOrEqual, 1, 2, 2)));
}

TEST(IndexPositionCache, MatchesOnlyWhatItRemembered) {
    TZEMIndexPositionCache cache;
    const TZEMRecordID record{1, 0, 0, 0, 5, 0};
    EXPECT_FALSE(cache.Matches(-1, TZEMRecordID{}, -1));  // a new cache matches nothing
    TZEMKeyPath path;
    path.Push(3, 1, 4);
    // The checks below change one argument at a time, so each of the three values is shown to
    // matter for a match.
    cache.Remember(9, record, 17, path);
    EXPECT_TRUE(cache.Matches(9, record, 17));
    EXPECT_FALSE(cache.Matches(9, record, 18));  // the table changed since
    EXPECT_FALSE(cache.Matches(8, record, 17));
    EXPECT_FALSE(cache.Matches(9, TZEMRecordID{}, 17));
    EXPECT_EQ(cache.KeyPath.Compare(path), 0);
}

}  // namespace
}  // namespace orlo::engine
