/*
 * Checks the B-tree built from TZEMBTreePage nodes against hand-worked page layouts, a std::set
 * model and damaged files. Tree holds one tree in a memory store: a call encodes its Entry into
 * key and record id bytes, opens the root by its fixed number and lets the page code descend. The
 * descent fills a TZEMKeyPath whose last level names a leaf entry, which At reads back for
 * comparison. IntKeyRef supplies the key order, and ModelSearch works out from the set what a
 * search has to answer. The damaged-file test uses the disk page manager instead and starts each
 * trial from the same file bytes.
 */
#include "engine/storage/index/btree_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/search/key_path.h"
#include "engine/storage/file/disk_page_manager.h"
#include "tests/engine/storage/record_store_util.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/memory_page_store.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

// Keys of a chosen width whose first four bytes are a signed integer; the rest is padding
// that makes pages hold few entries. Values are 6-byte record ids.
class IntKeyRef : public TZEMBTreeKeyRef {
  public:
    // keySize must be at least 4, since encoding and comparing both touch the first four bytes.
    // The full width still counts towards the room an entry takes, which is how a wide key gives
    // small nodes.
    explicit IntKeyRef(std::int32_t keySize) {
        KeySize = keySize;
        FullKeySize = keySize;
        RefSize = 6;
        SetColumnCount(1);
        CompareColumnCount = 1;
    }
    // The column and bound arguments are ignored because the one integer decides the order. Two
    // comparisons are used rather than a - b, which would overflow for keys far apart, such as the
    // lowest int32 and 1.
    std::int32_t CompareKeys(const std::uint8_t* key1, const std::uint8_t* key2, bool, std::int32_t,
                             const std::uint8_t*, const std::uint8_t*) override {
        const auto a = LoadLE<std::int32_t>(key1), b = LoadLE<std::int32_t>(key2);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    std::int32_t CompareFullKeys(const std::uint8_t* key1, const std::uint8_t* key2) override {
        return CompareKeys(key1, key2, false, -1, nullptr, nullptr);
    }
};

struct Entry {
    std::int32_t key;
    std::int32_t page;
    std::uint16_t slot;
    // Orders by key, then page, then slot, with page signed. The std::set model iterates in this
    // order, so the tree has to keep equal keys sorted by record id in the same way for the walks
    // to match.
    auto operator<=>(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "{" << e.key << ", " << e.page << ":" << e.slot << "}";
}

// One tree of node pages over an in-memory store of small pages.
class Tree {
  public:
    // The root starts as an empty leaf. rootNo is set only here, so the tests rely on the root
    // keeping its page number through splits and collapses.
    Tree(std::uint16_t pageSize, std::int32_t keySize) : store(pageSize), keyRef(keySize) {
        auto root = TZEMBTreePage::NewPage(&store, &keyRef, kSession);
        rootNo = root->GetPageNo();
        root->InitRootLeaf();
        root->MarkModified();
    }

    std::unique_ptr<TZEMBTreePage> Open(std::int32_t pageNo) {
        return TZEMBTreePage::OpenPage(&store, &keyRef, kSession, pageNo);
    }
    std::unique_ptr<TZEMBTreePage> Root() { return Open(rootNo); }

    void Insert(const Entry& e) {
        TZEMKeyBuffer key(keyRef);
        std::uint8_t ref[6];
        Encode(e, key.get(), ref);
        TZEMKeyPath path;
        Root()->InsertEntry(kSession, key.get(), path, ref);
    }
    // False means that no entry has both this key and this record id; an equal key with another
    // record id is not enough.
    bool Delete(const Entry& e) {
        TZEMKeyBuffer key(keyRef);
        std::uint8_t ref[6];
        Encode(e, key.get(), ref);
        TZEMKeyPath path;
        return Root()->DeleteEntry(kSession, key.get(), path, ref);
    }
    bool Find(const Entry& e, TZEMKeyPath& path) {
        TZEMKeyBuffer key(keyRef);
        std::uint8_t ref[6];
        Encode(e, key.get(), ref);
        path.Clear();
        return Root()->FindEntry(kSession, key.get(), path, ref);
    }
    // Only the four compared bytes of the key are written. The full entry comes back, not just the
    // key, so a caller can tell which of several equal keys the search stopped at.
    std::optional<Entry> Search(bool forward, std::uint8_t op, std::int32_t k) {
        TZEMKeyBuffer key(keyRef);
        StoreLE<std::int32_t>(key.get(), k);
        TZEMKeyPath path;
        if (!Root()->Search(kSession, forward, path, op, key.get())) return std::nullopt;
        return At(path);
    }
    // Needs a path that a successful search, walk step or find has filled. The checks are EXPECT,
    // as the fatal ASSERT forms cannot be used in a function that returns a value.
    Entry At(const TZEMKeyPath& path) {
        const auto& level = path.Levels[path.Count - 1];
        auto leaf = Open(level.PageNo);
        EXPECT_TRUE(leaf->IsLeaf());
        EXPECT_LT(level.Position, leaf->EntryCount());
        return Decode(*leaf, level.Position);
    }
    std::vector<Entry> Walk(bool forward) {
        std::vector<Entry> entries;
        TZEMKeyPath path;
        const bool any = forward ? Root()->GoFirst(kSession, path) : Root()->GoLast(kSession, path);
        if (!any) return entries;
        do {
            entries.push_back(At(path));
        } while (forward ? BTreeStepNext(&store, &keyRef, kSession, path, 1, 2)
                         : BTreeStepPrior(&store, &keyRef, kSession, path, 1, 2));
        // A backward walk is turned round so that both directions can be compared with the same
        // ascending list.
        if (!forward) std::reverse(entries.begin(), entries.end());
        return entries;
    }
    void Check() {
        TZEMKeyPath path;
        Root()->CheckIntegrity(kSession, path);
    }

    // The six record id bytes are a 4-byte page followed by a 2-byte slot, both little-endian;
    // Encode must keep the same layout.
    static Entry Decode(const TZEMBTreePage& leaf, std::int32_t i) {
        return {LoadLE<std::int32_t>(leaf.KeyAt(i)), LoadLE<std::int32_t>(leaf.RefAt(i)),
                LoadLE<std::uint16_t>(leaf.RefAt(i) + 4)};
    }
    static void Encode(const Entry& e, std::uint8_t* key, std::uint8_t* ref) {
        StoreLE<std::int32_t>(key, e.key);
        StoreLE<std::int32_t>(ref, e.page);
        StoreLE<std::uint16_t>(ref + 4, e.slot);
    }

    static constexpr std::int32_t kSession = 0;
    test::MemoryPageStore store;
    IntKeyRef keyRef;
    std::int32_t rootNo;
};

// The set ascends, so the first match answers a forward search and the last one a backward search.
// If the operator holds for 20 and 30 out of 10, 20, 30, forward gives 20 and backward gives 30.
std::optional<Entry> ModelSearch(const std::set<Entry>& model, bool forward, std::uint8_t op,
                                 std::int32_t k) {
    std::optional<Entry> found;
    for (const Entry& e : model) {
        if (!testing::HoldsOperator(e.key, op, k)) continue;
        found = e;
        if (forward) break;
    }
    return found;
}

// 6 entries fit in a 256-byte page with 24-byte keys, 7 make it overfull.
constexpr std::uint16_t kSmallPage = 256;
// With its 6-byte record id a leaf entry takes 30 bytes: six need 180 of the 198 available (256 -
// 40 - 18), and seven would need 210.
constexpr std::int32_t kWideKey = 24;

TEST(BTreePage, RootSplitAndLeafSplitKeepHalvesAndLinks) {
    Tree tree(kSmallPage, kWideKey);
    // The seventh insert splits the root leaf: 10, 20, 30 go to the low child and 40 to 70 to the
    // high one, so 40 becomes the separating key in the root.
    for (std::int32_t k = 1; k <= 7; ++k) tree.Insert({k * 10, 0, 0});
    std::int32_t lowNo, highNo;
    {
        auto root = tree.Root();
        ASSERT_FALSE(root->IsLeaf());
        ASSERT_EQ(root->EntryCount(), 2);
        EXPECT_EQ(LoadLE<std::int32_t>(root->KeyAt(0)), 0);  // never compared, zeroed
        EXPECT_EQ(LoadLE<std::int32_t>(root->KeyAt(1)), 40);
        lowNo = root->ChildAt(0);
        highNo = root->ChildAt(1);
        EXPECT_EQ(tree.Open(lowNo)->EntryCount(), 3);
        EXPECT_EQ(tree.Open(highNo)->EntryCount(), 4);
    }
    // The low leaf reaches 10, 11, 12, 13, 14, 20, 30. The first three stay in page lowNo, and the
    // other four move to a new leaf that has to be linked between lowNo and highNo.
    for (std::int32_t k = 11; k <= 14; ++k) tree.Insert({k, 0, 0});  // the low leaf: 7 entries
    auto low = tree.Open(lowNo);
    ASSERT_EQ(low->EntryCount(), 3);
    auto upper = tree.Open(low->NextPageNo());
    EXPECT_EQ(upper->EntryCount(), 4);
    EXPECT_EQ(upper->PrevPageNo(), lowNo);
    EXPECT_EQ(upper->NextPageNo(), highNo);
    EXPECT_EQ(tree.Open(highNo)->PrevPageNo(), upper->GetPageNo());
    EXPECT_EQ(tree.Root()->EntryCount(), 3);
    tree.Check();
}

TEST(BTreePage, DrainingEveryEntryCollapsesTheRootAndFreesAllOtherPages) {
    Tree tree(kSmallPage, kWideKey);
    std::vector<Entry> entries;
    // The 37 key values occur eight or nine times each, so deleting in insertion order takes
    // entries from all over the tree. At no more than six entries a leaf, 300 entries need at
    // least 50 leaves.
    for (std::int32_t k = 0; k < 300; ++k) entries.push_back({k % 37, k, 1});
    for (const Entry& e : entries) tree.Insert(e);
    tree.store.Commit(Tree::kSession);
    EXPECT_GT(tree.store.LivePages(), 40);
    for (const Entry& e : entries) {
        ASSERT_TRUE(tree.Delete(e)) << e;
        tree.Check();
    }
    EXPECT_FALSE(tree.Delete(entries[0]));
    tree.store.Commit(Tree::kSession);
    auto root = tree.Root();
    EXPECT_TRUE(root->IsLeaf());
    EXPECT_TRUE(root->IsRoot());
    EXPECT_EQ(root->EntryCount(), 0);
    EXPECT_EQ(tree.store.LivePages(), 1);
    TZEMKeyPath path;
    EXPECT_FALSE(root->GoFirst(Tree::kSession, path));
    // The loop relies on the operator constants being consecutive. On an empty root each of them
    // has to find nothing in either direction.
    for (std::uint8_t op = scoEqual; op <= scoGreaterOrEqual; ++op) {
        EXPECT_FALSE(tree.Search(true, op, 5));
        EXPECT_FALSE(tree.Search(false, op, 5));
    }
}

// Builds root [A, B], A [L1], B [L2, L3] by hand: an inner node with one child, as a
// merge that could not take place leaves it.
TEST(BTreePage, DrainingALeafWhoseParentHasOneChildRemovesTheParentToo) {
    Tree tree(kSmallPage, kWideKey);
    // Entries are appended in the order given, so the keys must be passed in ascending order. Each
    // gets its key as the page of its record id, and slot 0.
    auto leaf = [&](std::vector<std::int32_t> keys) {
        auto page = TZEMBTreePage::NewPage(&tree.store, &tree.keyRef, Tree::kSession);
        page->SetKeySize(kWideKey);
        page->SetIsLeaf(true);
        for (std::int32_t k : keys) {
            std::uint8_t key[kWideKey] = {}, ref[6] = {};
            Tree::Encode({k, k, 0}, key, ref);
            page->LeafController.InsertAt(key, ref, page->EntryCount());
        }
        page->MarkModified();
        return page;
    };
    // Inner entries carry a 4-byte child page number in place of the record id. A child is entered
    // under its own first key, so B, whose first child is L2, later goes into the root under 10.
    auto node = [&](std::vector<TZEMBTreePage*> children) {
        auto page = TZEMBTreePage::NewPage(&tree.store, &tree.keyRef, Tree::kSession);
        page->SetKeySize(kWideKey);
        for (TZEMBTreePage* child : children) {
            std::uint8_t ref[4];
            StoreLE<std::int32_t>(ref, child->GetPageNo());
            page->NodeController.InsertAt(child->KeyAt(0), ref, page->EntryCount());
        }
        page->MarkModified();
        return page;
    };
    // Neighbours on one level point at each other, inner nodes as well as leaves, so both sides
    // are set together.
    auto link = [](TZEMBTreePage& a, TZEMBTreePage& b) {
        a.SetNextPageNo(b.GetPageNo());
        b.SetPrevPageNo(a.GetPageNo());
    };
    auto l1 = leaf({5}), l2 = leaf({10, 11}), l3 = leaf({20, 21});
    link(*l1, *l2);
    link(*l2, *l3);
    auto a = node({l1.get()}), b = node({l2.get(), l3.get()});
    link(*a, *b);
    {
        // Reuses the empty leaf made by the Tree constructor as the inner root, which keeps rootNo
        // valid.
        auto root = tree.Root();
        root->SetIsLeaf(false);
        for (TZEMBTreePage* child : {a.get(), b.get()}) {
            std::uint8_t ref[4];
            StoreLE<std::int32_t>(ref, child->GetPageNo());
            root->NodeController.InsertAt(child->KeyAt(0), ref, root->EntryCount());
        }
        root->MarkModified();
    }
    // Lets go of the hand-held pages before the tree opens them itself.
    l1.reset(), l2.reset(), l3.reset(), a.reset(), b.reset();
    tree.Check();

    // Deleting 5 empties L1, and with it A. The root would be left with B alone, so it takes over
    // B's children L2 and L3, and the six pages shrink to three.
    ASSERT_TRUE(tree.Delete({5, 5, 0}));
    tree.Check();
    EXPECT_EQ(tree.Walk(true),
              (std::vector<Entry>{{10, 10, 0}, {11, 11, 0}, {20, 20, 0}, {21, 21, 0}}));
    EXPECT_EQ(tree.Root()->EntryCount(), 2);  // the root took B's place
    // Key 1 lies below the smallest remaining key, 10, so this insert descends along the left edge
    // that the removal has just rebuilt.
    tree.Insert({1, 1, 0});
    tree.Check();
    EXPECT_EQ(tree.Walk(true).front(), (Entry{1, 1, 0}));
    tree.store.Commit(Tree::kSession);
    EXPECT_EQ(tree.store.LivePages(), 3);  // root and two leaves
}

struct RandomCase {
    const char* name;
    std::uint16_t pageSize;
    std::int32_t keySize;
    std::int32_t keyRange;  // small ranges give long runs of equal keys over many leaves
    std::uint32_t seed;
};

// GoogleTest calls this to show the parameter in its messages; otherwise it would dump the bytes
// of the struct.
void PrintTo(const RandomCase& c, std::ostream* out) {
    *out << c.name;
}

class BTreePageRandom : public ::testing::TestWithParam<RandomCase> {};

// The tree against a std::set of (key, record id): inserts, deletes (also of entries that
// are not there), every search operator in both directions and walks of the leaf level.
TEST_P(BTreePageRandom, MatchesTheModel) {
    const RandomCase& c = GetParam();
    SCOPED_TRACE(::testing::Message() << "seed " << c.seed);
    std::mt19937 random(c.seed);
    Tree tree(c.pageSize, c.keySize);
    std::set<Entry> model;
    // Gives 0 to n - 1; n must be positive, which is why the step below tests for an empty model
    // before it picks an entry to delete.
    auto pick = [&](std::int32_t n) {
        return static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(n));
    };
    for (int round = 0; round < 40; ++round) {
        // The first 25 rounds insert in 70 of 100 steps and the last 15 in 30, so the tree grows
        // to roughly 650 entries and then shrinks by nearly half, exercising splits as well as
        // merges.
        const bool growing = round < 25;
        for (int step = 0; step < 60; ++step) {
            if (model.empty() || pick(100) < (growing ? 70 : 30)) {
                // Keys are centred on zero (a range of 12 gives -6 to 5) and pages start at -1, so
                // signed order matters. Slots from 65536 up wrap to small values in the cast.
                // Braces evaluate left to right, which keeps the draws for a seed the same
                // everywhere.
                Entry e{pick(c.keyRange) - c.keyRange / 2, pick(5) - 1,
                        static_cast<std::uint16_t>(pick(70000))};
                if (!model.insert(e).second) continue;
                tree.Insert(e);
            } else if (pick(10) == 0) {
                // The highest key inserted is below keyRange / 2, so this one can never be
                // present.
                Entry absent{c.keyRange + 5, 0, 0};
                ASSERT_FALSE(tree.Delete(absent));
            } else {
                auto it = model.begin();
                std::advance(it, pick(static_cast<std::int32_t>(model.size())));
                ASSERT_TRUE(tree.Delete(*it)) << *it;
                model.erase(it);
            }
            // Checking after each step ties a broken tree to the single insert or delete that
            // caused it.
            ASSERT_NO_THROW(tree.Check()) << "round " << round << " step " << step;
        }
        const std::vector<Entry> expected(model.begin(), model.end());
        ASSERT_EQ(tree.Walk(true), expected) << "round " << round;
        ASSERT_EQ(tree.Walk(false), expected) << "round " << round;
        for (int probe = 0; probe < 12; ++probe) {
            // Probes reach two past either end of the keys: for a range of 12, -8 to 7 against
            // keys from -6 to 5.
            const std::int32_t k = pick(c.keyRange + 4) - c.keyRange / 2 - 2;
            for (std::uint8_t op = scoNone; op <= scoGreaterOrEqual; ++op) {
                for (bool forward : {true, false}) {
                    ASSERT_EQ(tree.Search(forward, op, k), ModelSearch(model, forward, op, k))
                        << "round " << round << " op " << int{op} << " key " << k
                        << (forward ? " forward" : " backward");
                }
            }
        }
        // Among equal keys the record id has to lead to the exact entry, even where the run spans
        // several leaves.
        for (const Entry& e : model) {
            TZEMKeyPath path;
            ASSERT_TRUE(tree.Find(e, path)) << e;
            ASSERT_EQ(tree.At(path), e);
        }
        // Committing only every third round lets the tree also work on changes from earlier rounds
        // that are still uncommitted.
        if (round % 3 == 0) tree.store.Commit(Tree::kSession);
    }
}

// The names become part of the test names, so they must be unique and made of letters and digits.
// With 12 key values and several hundred entries, one key fills many leaves.
INSTANTIATE_TEST_SUITE_P(
    Shapes, BTreePageRandom,
    ::testing::Values(RandomCase{"WideKeysManyDuplicates", kSmallPage, kWideKey, 12, 1},
                      RandomCase{"WideKeysFewDuplicates", kSmallPage, kWideKey, 4000, 2},
                      RandomCase{"NarrowKeys", 512, 4, 60, 3},
                      RandomCase{"ThreeEntriesPerPage", 160, 30, 40, 4}),
    [](const ::testing::TestParamInfo<RandomCase>& info) { return info.param.name; });

// Node pages damaged in the file: every operation ends in an engine error or a sound
// answer, never in a crash or a hang.
TEST(BTreePageFile, DamagedNodePagesRaiseErrors) {
    test::TempFolder folder;
    const std::string name = folder.File("orlosrv.zdb");
    IntKeyRef keyRef(kWideKey);
    std::int32_t rootNo;
    std::int64_t rootOffset;
    {
        TZEMDiskPageManager pm;
        pm.CreateDatabaseFile(name, {}, 512, 8);
        auto root = TZEMBTreePage::NewPage(&pm, &keyRef, 0);
        rootNo = root->GetPageNo();
        root->InitRootLeaf();
        root->MarkModified();
        // Keys 0 to 49 occur eight times each, told apart by the page of their record id.
        for (std::int32_t k = 0; k < 400; ++k) {
            std::uint8_t key[kWideKey] = {}, ref[6] = {};
            Tree::Encode({k % 50, k, 0}, key, ref);
            TZEMKeyPath path;
            root->InsertEntry(0, key, path, ref);
        }
        // The root is released before the commit, and its offset is read while the file is still
        // open.
        root.reset();
        pm.Commit(0);
        rootOffset = pm.GetPageOffset(rootNo);
        pm.CloseDatabaseFile();
    }
    const std::vector<std::uint8_t> original = testing::ReadWholeFile(name);
    // The tree's pages follow its root to the end of the file.
    const auto pageZero = static_cast<std::size_t>(rootOffset);
    const std::size_t pageCount = (original.size() - pageZero) / 512;
    ASSERT_GT(pageCount, 30u);
    std::mt19937 random(21);
    SCOPED_TRACE("seed 21");
    int raised = 0;
    for (int trial = 0; trial < 150; ++trial) {
        // Each trial damages a fresh copy, so damage does not add up from one trial to the next.
        std::vector<std::uint8_t> damaged = original;
        for (int flips = 0; flips < 3; ++flips) {
            // A byte of a node header or of the first entries of some page's body.
            const std::size_t page = random() % pageCount;
            // Picks bytes 40 to 119 of a page. A draw may repeat a position or write the value
            // already there, so a trial can leave fewer than three bytes changed.
            const std::size_t offset = 40 + random() % 80;
            damaged[pageZero + page * 512 + offset] = static_cast<std::uint8_t>(random());
        }
        testing::WriteWholeFile(name, damaged);
        TZEMDiskPageManager pm;
        bool multiUser = false, repairNeeded = false, readOnly = false;
        pm.OpenDatabaseFile(name, {}, multiUser, true, repairNeeded, readOnly);
        try {
            auto root = TZEMBTreePage::OpenPage(&pm, &keyRef, 0, rootNo);
            TZEMKeyPath path;
            // An error here skips the rest of the trial, so the walk, searches and changes below
            // run only on damage that the integrity check lets through.
            root->CheckIntegrity(0, path);
            path.Clear();
            if (root->GoFirst(0, path)) {
                while (BTreeStepNext(&pm, &keyRef, 0, path, 1, 2)) {
                }
            }
            // Keys 0 to 49 in steps of 7 are in the file and 56 is not. Record ids from 1000 up
            // are new, so each delete aims at the entry just inserted.
            for (std::int32_t k = 0; k < 60; k += 7) {
                std::uint8_t key[kWideKey] = {}, ref[6] = {};
                Tree::Encode({k, 1000 + k, 0}, key, ref);
                path.Clear();
                root->Search(0, true, path, scoGreaterOrEqual, key);
                path.Clear();
                root->InsertEntry(0, key, path, ref);
                path.Clear();
                root->DeleteEntry(0, key, path, ref);
            }
            // Comes last because the steps above still need the tree's pages.
            root->FreePages(0, true);
        } catch (const EZEMException&) {
            ++raised;
        }
        pm.Rollback(0);
        // The file has to be closed before the next trial overwrites it.
        pm.CloseDatabaseFile();
    }
    // Not all 150 trials need to raise, as a changed byte may do no harm, but a low count would
    // mean that damage goes unnoticed.
    EXPECT_GT(raised, 100);
}

}  // namespace
}  // namespace orlo::engine
