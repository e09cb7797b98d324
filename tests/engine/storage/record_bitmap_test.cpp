/*
 * Checks the record bitmap in its two numberings, by physical record number and by position in an
 * index. Physical positions go in and come out as record IDs made by the table, while index
 * positions travel as key paths found through the index. StartFill picks the numbering, -1 for the
 * physical one or an index id for key paths, and comes before the includes that depend on it.
 * Counts, ranks and steps both ways are then compared with a plain model changed alongside: a bool
 * vector, an ordered set, or the record order of an index walk.
 */
#include "engine/storage/records/record_bitmap.h"

#include <random>
#include <set>
#include <vector>

#include "engine/foundation/search/key_path.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/index/index.h"
#include "tests/engine/storage/disk_test_table.h"
#include "tests/engine/storage/storage_test_util.h"

namespace orlo::engine::testing {
namespace {

class RecordBitmapTest : public DiskTableTest {
  protected:
    // The base class is built first, so its table already exists when the bitmap is made on it;
    // the bitmap, as a member, is also destroyed before the base.
    RecordBitmapTest() : DiskTableTest({{"A", aftInteger}, {"K", aftString, 40}}), bitmap(table) {}

    TZEMRecordID Id(std::int64_t physicalNo) {
        TZEMRecordID id{};
        table->PhysicalNoToRecordID(id, physicalNo);
        return id;
    }
    std::int64_t No(const TZEMRecordID& id) { return table->RecordIDToPhysicalNo(id); }

    TZEMRecordBitmap bitmap;
};

// Walks through small fixed cases on one bitmap, so each block starts from the state the previous
// one left.
TEST_F(RecordBitmapTest, RanksPositionsAndStamps) {
    EXPECT_ENGINE_ERROR(10425, TZEMRecordBitmap(nullptr));
    EXPECT_FALSE(bitmap.StartFill(-1));
    bitmap.SetSize(10);
    for (std::int64_t n : {2, 5, 9}) bitmap.IncludeRecord(Id(n));
    EXPECT_EQ(bitmap.GetCount(), 3);
    // Ranks count from 1 in position order: with 2, 5 and 9 set, position 5 has rank 2 and rank 3
    // leads back to position 9.
    EXPECT_EQ(bitmap.GetRecNoOfRecordID(Id(5)), 2);
    TZEMRecordID found{};
    bitmap.GetRecordIDByRecNo(found, 3);
    EXPECT_EQ(No(found), 9);
    // The size is 10, so position 12 lies outside the numbering and gives -1 instead of a rank.
    EXPECT_EQ(bitmap.GetRecNoOfRecordID(Id(12)), -1);
    // The first flag asks for a start at the end of the range instead of at the given ID, the
    // second chooses forward. The start itself is not returned: from 5, forward gives 9 and
    // backward gives 2.
    ASSERT_TRUE(bitmap.FindNextRecord(false, true, found, Id(5)));
    EXPECT_EQ(No(found), 9);
    ASSERT_TRUE(bitmap.FindNextRecord(false, false, found, Id(5)));
    EXPECT_EQ(No(found), 2);
    EXPECT_FALSE(bitmap.FindNextRecord(false, true, found, Id(9)));
    ASSERT_TRUE(bitmap.FindNextRecord(false, false, found, Id(5000)))
        << "backward from past the end finds the last";
    EXPECT_EQ(No(found), 9);
    // Valid record numbers run from 1 to the count, here 3, so both 4 and 0 raise the error.
    EXPECT_ENGINE_ERROR(10428, bitmap.GetRecordIDByRecNo(found, 4));
    EXPECT_ENGINE_ERROR(10428, bitmap.GetRecordIDByRecNo(found, 0));

    // Including past the end grows the numbering just far enough to hold the position: 100 needs
    // size 101. Excluding past the end leaves the size alone.
    bitmap.IncludeRecord(Id(100));
    EXPECT_EQ(bitmap.Size(), 101);
    bitmap.ExcludeRecord(Id(5000));  // nothing to clear past the end
    EXPECT_EQ(bitmap.Size(), 101);

    EXPECT_FALSE(bitmap.IsOutdated());
    cursor.Insert({"1", "a"});
    EXPECT_TRUE(bitmap.IsOutdated()) << "the table's change counter moved";

    EXPECT_TRUE(bitmap.StartFill(42));
    // Set by hand so that the drop to false below can only come from the include.
    bitmap.Active = true;
    bitmap.SetSize(8);
    bitmap.IncludeRecord(Id(3));
    EXPECT_FALSE(bitmap.Active) << "a record id cannot name a key-path position";
    EXPECT_EQ(bitmap.Size(), 0);
}

// Physical numbering against a std::vector<bool> under random includes and excludes.
TEST_F(RecordBitmapTest, MatchesAVectorOfBool) {
    const std::uint32_t seed = 777;
    std::mt19937 rng(seed);
    std::vector<bool> model(300, false);
    bitmap.StartFill(-1);
    bitmap.SetSize(300);
    for (int step = 0; step < 3000; ++step) {
        auto n = static_cast<std::int64_t>(rng() % 350);
        bool value = rng() % 3 != 0;
        // Only an include grows the model, as in the bitmap. Numbers reach 349 while the model
        // starts at 300, so both kinds of step also fall past the end.
        if (n >= static_cast<std::int64_t>(model.size()) && value) model.resize(n + 1, false);
        if (n < static_cast<std::int64_t>(model.size())) model[static_cast<std::size_t>(n)] = value;
        if (value) {
            bitmap.IncludeRecord(Id(n));
        } else {
            bitmap.ExcludeRecord(Id(n));
        }
        // The full comparison is costly, so it runs only at steps 0, 300, 600 and so on.
        if (step % 300 != 0) continue;
        std::vector<std::int64_t> set;
        for (std::size_t i = 0; i < model.size(); ++i) {
            if (model[i]) set.push_back(static_cast<std::int64_t>(i));
        }
        ASSERT_EQ(bitmap.GetCount(), static_cast<std::int64_t>(set.size())) << "seed " << seed;
        for (std::size_t k = 0; k < set.size(); ++k) {
            TZEMRecordID id{};
            bitmap.GetRecordIDByRecNo(id, static_cast<std::int64_t>(k + 1));
            ASSERT_EQ(No(id), set[k]) << "seed " << seed;
            ASSERT_EQ(bitmap.GetRecNoOfRecordID(Id(set[k])), static_cast<std::int64_t>(k + 1));
        }
        for (std::int64_t from = 0; from < static_cast<std::int64_t>(model.size()); ++from) {
            // upper_bound finds the first set position above the start; lower_bound finds the
            // first at or above it, so the element before that is the last one strictly below.
            // With 2, 5, 9 set and a start of 5, these give 9 and 2.
            auto next = std::upper_bound(set.begin(), set.end(), from);
            auto prior = std::lower_bound(set.begin(), set.end(), from);
            TZEMRecordID id{};
            bool found = bitmap.FindNextRecord(false, true, id, Id(from));
            ASSERT_EQ(found, next != set.end()) << "seed " << seed << " from " << from;
            if (found) {
                ASSERT_EQ(No(id), *next);
            }
            found = bitmap.FindNextRecord(false, false, id, Id(from));
            ASSERT_EQ(found, prior != set.begin()) << "seed " << seed << " from " << from;
            if (found) {
                ASSERT_EQ(No(id), *std::prev(prior));
            }
        }
    }
}

// Sparse positions far into a large numbering, set upwards and downwards in two clusters,
// then the numbering cut inside them: ranks of set and clear positions (before, between and
// after the set ones, and past the size), steps both ways and positions by rank match a
// std::set.
TEST_F(RecordBitmapTest, SparsePositionsMatchASet) {
    const std::uint32_t seed = 4242;
    std::mt19937 rng(seed);
    constexpr std::int64_t kSize = 1 << 20;
    std::set<std::int64_t> model;
    std::int64_t size = kSize;
    bitmap.StartFill(-1);
    bitmap.SetSize(kSize);
    // Reads the model and size by reference, so both must be brought up to date before each call.
    // A failed assertion leaves only this lambda, and the later stages still run.
    auto check = [&](const char* stage) {
        ASSERT_EQ(bitmap.GetCount(), static_cast<std::int64_t>(model.size())) << stage;
        ASSERT_EQ(bitmap.Size(), size) << stage;
        std::vector<std::int64_t> probes = {0, 1, 7, 8, size - 1, size, size + 5000};
        for (std::int64_t p : model) {
            for (std::int64_t d : {-9, -1, 0, 1, 8}) probes.push_back(p + d);
        }
        for (int i = 0; i < 200; ++i) probes.push_back(static_cast<std::int64_t>(rng() % kSize));
        for (std::int64_t p : probes) {
            if (p < 0) continue;
            const auto upper = model.upper_bound(p);
            // A clear position inside the size has as its rank the number of set positions before
            // it, so 0 ahead of the first and the full count after the last. From the size onwards
            // the answer is -1.
            const std::int64_t rank =
                p >= size ? -1 : static_cast<std::int64_t>(std::distance(model.begin(), upper));
            ASSERT_EQ(bitmap.GetRecNoOfRecordID(Id(p)), rank)
                << stage << " seed " << seed << " at " << p;
            TZEMRecordID id{};
            bool found = bitmap.FindNextRecord(false, true, id, Id(p));
            ASSERT_EQ(found, upper != model.end()) << stage << " forward from " << p;
            if (found) {
                ASSERT_EQ(No(id), *upper);
            }
            const auto lower = model.lower_bound(p);
            found = bitmap.FindNextRecord(false, false, id, Id(p));
            ASSERT_EQ(found, lower != model.begin()) << stage << " backward from " << p;
            if (found) {
                ASSERT_EQ(No(id), *std::prev(lower));
            }
        }
        std::int64_t recNo = 1;
        for (std::int64_t p : model) {
            TZEMRecordID id{};
            bitmap.GetRecordIDByRecNo(id, recNo++);
            ASSERT_EQ(No(id), p) << stage;
        }
        TZEMRecordID id{};
        // With the first flag true the start ID does not matter, so the same variable serves as
        // start and result. An empty bitmap must answer false in both directions.
        ASSERT_EQ(bitmap.FindNextRecord(true, true, id, id), !model.empty()) << stage;
        if (!model.empty()) {
            ASSERT_EQ(No(id), *model.begin()) << stage;
        }
        ASSERT_EQ(bitmap.FindNextRecord(true, false, id, id), !model.empty()) << stage;
        if (!model.empty()) {
            ASSERT_EQ(No(id), *model.rbegin()) << stage;
        }
    };
    check("empty");
    // Upwards from 700000, downwards from 300000, then random includes and excludes.
    for (std::int64_t p = 700000; p < 700000 + 5000; p += 1 + rng() % 40) {
        bitmap.IncludeRecord(Id(p));
        model.insert(p);
    }
    check("one cluster");
    // Each include here lands below everything set so far, the opposite of the first cluster,
    // where each landed above.
    for (std::int64_t p = 300000; p > 300000 - 5000; p -= 1 + rng() % 40) {
        bitmap.IncludeRecord(Id(p));
        model.insert(p);
    }
    check("two clusters");
    for (int i = 0; i < 2000; ++i) {
        const std::int64_t p = static_cast<std::int64_t>(rng() % kSize);
        if (rng() % 2 == 0) {
            bitmap.IncludeRecord(Id(p));
            model.insert(p);
        } else {
            bitmap.ExcludeRecord(Id(p));
            model.erase(p);
        }
    }
    check("scattered");
    // Loops over a copy, because erasing from the set while iterating over it would invalidate the
    // loop's iterator. Multiples of three remain.
    for (std::int64_t p : std::vector<std::int64_t>(model.begin(), model.end())) {
        if (p % 3 == 0) continue;
        bitmap.ExcludeRecord(Id(p));
        model.erase(p);
    }
    check("thinned");
    // The cut falls between the clusters: the one from 700000 up is dropped, the one below 300000
    // stays.
    size = 500000;
    bitmap.SetSize(size);
    model.erase(model.lower_bound(size), model.end());
    check("cut inside the window");
    // Growing again past the old end must not bring back positions lost in the cut; the model no
    // longer has them, so the check would show any that returned.
    bitmap.IncludeRecord(Id(kSize + 10));
    model.insert(kSize + 10);
    size = kSize + 11;
    check("past the size");
}

// Key-path numbering: the ranks follow the order of the index, over a tree of two levels.
TEST_F(RecordBitmapTest, KeyPathPositionsFollowTheIndexOrder) {
    TZEMIndexDef def;
    def.Name = "BY_K";
    def.Columns.push_back({"K", false, false, 40});
    // The index is added while the table is empty, so the inserts below fill it.
    std::int32_t indexId = table->IndexManager->AddIndex(&cursor, def);
    std::mt19937 rng(99);
    for (int i = 0; i < 600; ++i) {
        std::string key = "k" + std::to_string(100000 + rng() % 900000);
        cursor.Insert({std::to_string(i).c_str(), key.c_str()});
    }
    TZEMIndex* index = table->IndexManager->GetIndex(indexId);
    std::vector<TZEMRecordID> ordered = WalkIndex(indexId, cursor);
    ASSERT_EQ(ordered.size(), 600u);
    // Reads the record first, because the index search takes the key from the cursor's buffer. The
    // lambda returns a value, which rules out ASSERT macros inside it.
    auto pathOf = [&](const TZEMRecordID& id) {
        TZEMKeyPath path;
        EXPECT_TRUE(cursor.Read(id));
        EXPECT_TRUE(index->FindRecordKey(0, id, &path, cursor.Buffer().data()));
        return path;
    };
    ASSERT_GE(pathOf(ordered[0]).Count, 2) << "the tree should have two levels";

    bitmap.StartFill(indexId);
    std::vector<TZEMRecordID> included;
    // Every third of 600 records makes 200 included; excluding the first leaves 199, beginning
    // with ordered[3].
    for (std::size_t i = 0; i < ordered.size(); i += 3) {
        bitmap.IncludeKeyPath(indexId, pathOf(ordered[i]));
        included.push_back(ordered[i]);
    }
    bitmap.ExcludeKeyPath(indexId, pathOf(ordered[0]));
    included.erase(included.begin());
    EXPECT_FALSE(bitmap.IsKeyPathIncluded(indexId, pathOf(ordered[0])));
    EXPECT_FALSE(bitmap.IsKeyPathIncluded(indexId, pathOf(ordered[1])));
    EXPECT_TRUE(bitmap.IsKeyPathIncluded(indexId, pathOf(ordered[3])));
    ASSERT_EQ(bitmap.GetCount(), static_cast<std::int64_t>(included.size()));
    TZEMKeyPath path, none;
    for (std::size_t k = 0; k < included.size(); ++k) {
        auto recNo = static_cast<std::int64_t>(k + 1);
        EXPECT_EQ(bitmap.GetRecNoOfKeyPath(indexId, pathOf(included[k])), recNo);
        // Rank to path is checked by resolving the path back to a record ID through the index, so
        // the test compares records and not raw paths.
        bitmap.GetKeyPathByRecNo(indexId, path, recNo);
        TZEMRecordID at{};
        index->GetKeyAtPath(0, &path, at);
        EXPECT_EQ(at, included[k]) << k;
    }
    // Walking forward from the start visits the included records in index order.
    std::vector<TZEMRecordID> walked;
    bool more = bitmap.FindNextKeyPath(true, true, indexId, path, none);
    while (more) {
        TZEMRecordID at{};
        index->GetKeyAtPath(0, &path, at);
        walked.push_back(at);
        // Continues from the path of the record just found; the loop ends only because each step
        // moves strictly past its start.
        more = bitmap.FindNextKeyPath(false, true, indexId, path, pathOf(at));
    }
    EXPECT_EQ(walked, included);
    ASSERT_TRUE(bitmap.FindNextKeyPath(true, false, indexId, path, none));
    TZEMRecordID last{};
    index->GetKeyAtPath(0, &path, last);
    EXPECT_EQ(last, included.back());
}

}  // namespace
}  // namespace orlo::engine::testing
