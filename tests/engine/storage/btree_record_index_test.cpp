#include "engine/storage/index/btree_record_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/search/index_position_cache.h"
#include "engine/foundation/search/scan_search_condition.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/metadata/make_index_constraint.h"
#include "engine/storage/records/cursor.h"
#include "engine/storage/tables/constraint_manager.h"
#include "tests/engine/storage/record_store_util.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/memory_page_store.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

using testing::MakeRecordID;
constexpr std::int32_t kSession = 0;

// ID INTEGER and NAME STRING(12); an index on one of them. String keys are keyed by a
// prefix of 4 characters below a common beginning, so equal prefixes are settled by
// reading the records.
class RecordIndexTest : public ::testing::Test {
  protected:
    explicit RecordIndexTest(std::uint16_t pageSize = 512)
        : store(pageSize), table(&store, kColumns) {}

    void Create(const char* field, std::int32_t length, bool unique = false,
                bool descending = false) {
        stringKeys = std::string(field) == "NAME";
        def.Name = "IDX";
        def.ObjectID = 42;
        def.Unique = unique;
        def.Columns = {{field, descending, false, length}};
        table.IndexManager->IndexDefs.AddIndexDef()->Assign(def);
        index.CreateIndex(nullptr, def);
        store.Commit(TZEMPageManager::kInternalSession);  // the root made outside a session
    }
    static std::string TextOf(std::int32_t k) {
        std::string text = "abcdefg";
        for (int digit = 2; digit >= 0; --digit) {
            int v = k + 5000;
            for (int d = 0; d < digit; ++d) v /= 26;
            text += static_cast<char>('a' + v % 26);
        }
        return text;
    }
    std::vector<std::uint8_t> RecordOf(std::int32_t k) const {
        auto record = testing::NullRecord(table.Fields());
        if (stringKeys) {
            testing::SetText(table.Fields(), record, 1, TextOf(k));
        } else {
            testing::SetInteger(table.Fields(), record, 0, k);
        }
        return record;
    }
    void Insert(std::int32_t k, const TZEMRecordID& id) {
        const auto record = RecordOf(k);
        table.Records->records[id] = record;
        index.InsertKey(kSession, record.data(), id);
        model.insert({k, id});
    }
    void Erase(std::int32_t k, const TZEMRecordID& id) {
        ASSERT_TRUE(index.DeleteKey(kSession, RecordOf(k).data(), id));
        table.Records->records.erase(id);
        model.erase({k, id});
    }
    std::vector<TZEMRecordID> Walk(bool forward) {
        std::vector<TZEMRecordID> ids;
        TZEMKeyPath path;
        if (!index.Navigate(kSession, true, path, forward)) return ids;
        do {
            TZEMRecordID id;
            index.GetRefAtPath(kSession, path, id);
            ids.push_back(id);
        } while (index.Navigate(kSession, false, path, forward));
        return ids;
    }
    std::vector<TZEMRecordID> ModelIds(bool forward) const {
        std::vector<TZEMRecordID> ids;
        for (const auto& [k, id] : model) ids.push_back(id);
        if (!forward) std::reverse(ids.begin(), ids.end());
        return ids;
    }
    // A scan condition on the index's column with the key of k.
    std::unique_ptr<TZEMScanSearchCondition> Condition(std::uint8_t op, std::int32_t k) const {
        auto condition = std::make_unique<TZEMScanSearchCondition>(false);
        const auto record = RecordOf(k);
        condition->KeyBufferSize = static_cast<std::int32_t>(record.size());
        condition->KeyBuffer =
            static_cast<std::uint8_t*>(MemoryManager().GetMem(condition->KeyBufferSize));
        std::memcpy(condition->KeyBuffer, record.data(), record.size());
        condition->Operator = op;
        condition->ColumnCount = 1;
        condition->IndexID = 42;
        return condition;
    }
    std::vector<TZEMRecordID> Scan(const TZEMScanSearchCondition* start,
                                   const TZEMScanSearchCondition* end, bool forward) {
        std::vector<TZEMRecordID> ids;
        void* position = index.CreateScanPosition();
        TZEMRecordID id{};
        for (bool restart = true;
             index.ScanNext(kSession, restart, position, id, nullptr, end, start, forward);
             restart = false) {
            ids.push_back(id);
        }
        index.FreeScanPosition(position);
        return ids;
    }

    static inline const std::vector<testing::Column> kColumns = {{"ID", aftInteger, 0},
                                                                 {"NAME", aftString, 12}};
    test::MemoryPageStore store;
    testing::IndexedTable table;
    TZEMBTreeRecordIndex index{table.IndexManager.get()};
    TZEMIndexDef def;
    bool stringKeys = false;
    // (key, record id) in index order: ids by signed page number, then slot.
    struct ById {
        bool operator()(const std::pair<std::int32_t, TZEMRecordID>& a,
                        const std::pair<std::int32_t, TZEMRecordID>& b) const {
            auto order = [](const std::pair<std::int32_t, TZEMRecordID>& e) {
                return std::tuple(e.first, LoadLE<std::int32_t>(e.second.data()),
                                  LoadLE<std::uint16_t>(e.second.data() + 4));
            };
            return order(a) < order(b);
        }
    };
    std::set<std::pair<std::int32_t, TZEMRecordID>, ById> model;
};

struct ModelCase {
    const char* name;
    const char* field;
    std::int32_t length;
    std::int32_t keyRange;
    std::uint32_t seed;
    // Inserts mostly go on from the last key (equal or one more), as ascending keys do,
    // so that descents follow the path of the insert before through splits and deletes.
    bool ascendingRuns = false;
};

void PrintTo(const ModelCase& c, std::ostream* out) {
    *out << c.name;
}

class RecordIndexModel : public RecordIndexTest, public ::testing::WithParamInterface<ModelCase> {};

// The index against a std::set of (key, record id): inserts and deletes with long runs of
// equal keys over several leaves, operator scans in both directions, ranges, record
// numbers both ways and navigation through GetRecord, with CheckIntegrity after every
// change and walks of the leaf level after every batch.
TEST_P(RecordIndexModel, MatchesTheModel) {
    const ModelCase& c = GetParam();
    SCOPED_TRACE(::testing::Message() << "seed " << c.seed);
    Create(c.field, c.length);
    std::mt19937 random(c.seed);
    auto pick = [&](std::int32_t n) {
        return static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(n));
    };
    std::int32_t lastKey = 0;
    auto nextKey = [&] {
        lastKey =
            c.ascendingRuns && pick(8) != 0 ? (lastKey + pick(2)) % c.keyRange : pick(c.keyRange);
        return lastKey;
    };
    for (int round = 0; round < 16; ++round) {
        for (int step = 0; step < 50; ++step) {
            if (model.empty() || pick(100) < (round < 11 ? 75 : 25)) {
                const TZEMRecordID id =
                    MakeRecordID(pick(400), static_cast<std::uint16_t>(pick(8)));
                if (table.Records->records.count(id) != 0) continue;
                Insert(nextKey(), id);
            } else {
                auto it = model.begin();
                std::advance(it, pick(static_cast<std::int32_t>(model.size())));
                const auto entry = *it;
                Erase(entry.first, entry.second);
            }
            ASSERT_NO_THROW(index.CheckIntegrity(kSession)) << "round " << round;
        }
        ASSERT_EQ(Walk(true), ModelIds(true));
        ASSERT_EQ(Walk(false), ModelIds(false));
        for (int probe = 0; probe < 6; ++probe) {
            const std::int32_t k = pick(c.keyRange + 2) - 1;
            for (std::uint8_t op = scoEqual; op <= scoGreaterOrEqual; ++op) {
                for (bool forward : {true, false}) {
                    std::vector<TZEMRecordID> expected;
                    for (const auto& [key, id] : model) {
                        if (testing::HoldsOperator(key, op, k)) expected.push_back(id);
                    }
                    if (!forward) std::reverse(expected.begin(), expected.end());
                    ASSERT_EQ(Scan(Condition(op, k).get(), nullptr, forward), expected)
                        << "op " << int{op} << " key " << k << (forward ? " forward" : " backward");
                }
            }
            // A range from a lower to an upper bound.
            const std::int32_t high = k + pick(c.keyRange / 2 + 1);
            std::vector<TZEMRecordID> expected;
            for (const auto& [key, id] : model) {
                if (key >= k && key < high) expected.push_back(id);
            }
            ASSERT_EQ(
                Scan(Condition(scoGreaterOrEqual, k).get(), Condition(scoLess, high).get(), true),
                expected);
        }
        std::int64_t recNo = 0;
        for (const auto& [k, id] : model) {
            ++recNo;
            ASSERT_EQ(index.GetRecNo(kSession, id, RecordOf(k).data()), recNo);
            TZEMRecordID found;
            index.GetRecordIDByRecNo(kSession, found, recNo);
            ASSERT_EQ(found, id);
        }
        if (!model.empty()) {
            TZEMRecordID found;
            EXPECT_ENGINE_ERROR(20075, index.GetRecordIDByRecNo(kSession, found, recNo + 1));
            index.GetRecordIDByRecNo(kSession, found, 0);  // below 1 counts as 1
            EXPECT_EQ(found, model.begin()->second);
        }
        // Navigation in index order through the position cache.
        TZEMIndexPositionCache cache;
        std::vector<std::uint8_t> buffer(table.Records->RecordSize);
        TZEMNavigationInfo request;
        request.GetMode = grmNext;
        request.BeforeFirst = true;
        request.RecordBuffer = buffer.data();
        std::vector<TZEMRecordID> visited;
        for (;;) {
            index.GetRecord(kSession, request, round, &cache);
            if (request.Result != grOK) break;
            visited.push_back(request.RecordID);
        }
        EXPECT_EQ(request.Result, grEOF);
        EXPECT_TRUE(request.AfterLast);
        ASSERT_EQ(visited, ModelIds(true));
        if (round % 4 == 0) store.Commit(kSession);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RecordIndexModel,
    ::testing::Values(ModelCase{"IntegerKeysManyDuplicates", "ID", 20, 15, 7},
                      ModelCase{"IntegerKeysFewDuplicates", "ID", 20, 3000, 8},
                      ModelCase{"PrefixKeysReadRecords", "NAME", 4, 40, 9},
                      ModelCase{"IntegerKeysAscendingRuns", "ID", 20, 3000, 10, true},
                      ModelCase{"PrefixKeysAscendingRuns", "NAME", 4, 400, 11, true}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return info.param.name; });

TEST_F(RecordIndexTest, UniqueIndexRefusesEqualKeysAndNullsCountAsEqual) {
    Create("ID", 20, true);
    const auto five = RecordOf(5);
    EXPECT_TRUE(index.IsKeyUnique(kSession, five.data()));
    Insert(5, MakeRecordID(1, 0));
    EXPECT_FALSE(index.IsKeyUnique(kSession, five.data()));
    EXPECT_TRUE(index.IsChangedKeyUnique(kSession, five.data(), five.data()));
    EXPECT_FALSE(index.IsChangedKeyUnique(kSession, RecordOf(6).data(), five.data()));
    const auto null = testing::NullRecord(table.Fields());
    EXPECT_TRUE(index.IsKeyUnique(kSession, null.data()));
    index.InsertKey(kSession, null.data(), MakeRecordID(2, 0));
    EXPECT_FALSE(index.IsKeyUnique(kSession, null.data()));
}

// Keys past the last entry in index order are told unique without a search; the test
// covers both orders, keys at and around both ends of a tree of several levels, and the
// last entries removed, so that the end is read afresh each time.
class RecordIndexEnds : public RecordIndexTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RecordIndexEnds, UniquenessAtBothEndsOfTheTree) {
    const bool descending = GetParam();
    Create("ID", 20, true, descending);
    for (std::int32_t k = 0; k < 400; ++k) Insert(2 * k, MakeRecordID(k + 1, 0));
    for (int round = 0; round < 3; ++round) {
        const std::int32_t low = model.begin()->first;
        const std::int32_t high = model.rbegin()->first;
        for (const std::int32_t k : {low - 1, low, low + 1, high - 1, high, high + 1}) {
            const bool held = std::any_of(model.begin(), model.end(),
                                          [&](const auto& entry) { return entry.first == k; });
            EXPECT_EQ(index.IsKeyUnique(kSession, RecordOf(k).data()), !held)
                << "key " << k << " round " << round;
        }
        // The entries at the end of index order leave: a new last entry.
        for (int n = 0; n < 50; ++n) {
            const auto last = descending ? *model.begin() : *model.rbegin();
            Erase(last.first, last.second);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, RecordIndexEnds, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Descending" : "Ascending";
                         });

// An equality scan over every column of a unique key stops at the entry it finds only
// while a constraint keeps the key unique: a unique temporary index has no constraint and
// may hold equal keys, all of which the scan must return.
TEST_F(RecordIndexTest, EqualityOnAUniqueKeyEndsAtItsEntryOnlyUnderAConstraint) {
    Create("ID", 20, true);
    for (std::int32_t k = 0; k < 60; ++k) Insert(k, MakeRecordID(k + 1, 0));
    Insert(7, MakeRecordID(100, 0));
    Insert(7, MakeRecordID(101, 0));
    const auto seven = Condition(scoEqual, 7);
    for (bool forward : {true, false}) {
        EXPECT_EQ(Scan(seven.get(), nullptr, forward).size(), 3u) << "no constraint, " << forward;
    }
    table.ConstraintManager = std::make_unique<TZEMBaseConstraintManager>(&table);
    ASSERT_NE(MakeIndexConstraint(def, table.ConstraintManager->EditConstraintDefs()), nullptr);
    const struct {
        std::int32_t key;
        std::vector<TZEMRecordID> ids;
    } cases[] = {{0, {MakeRecordID(1, 0)}},
                 {33, {MakeRecordID(34, 0)}},
                 {59, {MakeRecordID(60, 0)}},
                 {60, {}},
                 {-1, {}}};
    for (const auto& c : cases) {
        const auto condition = Condition(scoEqual, c.key);
        for (bool forward : {true, false}) {
            EXPECT_EQ(Scan(condition.get(), nullptr, forward), c.ids) << c.key << " " << forward;
        }
    }
    auto partial = Condition(scoEqual, 33);
    partial->ColumnCount = 0;
    EXPECT_EQ(Scan(partial.get(), nullptr, true).size(), 62u) << "no column: every entry";
}

// The first entry of an equality range: where a constraint keeps the key unique and every
// column is given, the entry the search finds, else the scan's first step, which also
// searches for the range's end. Both ways read the same pages: with any one page of the tree
// damaged, the first entry is found, missed or refused as the scan does it. The ranges
// that may hold more entries (equal keys without a constraint, numbers or texts equal but for
// case; no column given; a partial text) are scanned to their end, over several leaves.
struct OneEntryCase {
    const char* what;
    const char* field;
    bool caseInsensitive;
    bool unique;                     // under a constraint
    std::int32_t copies;             // entries more of key 57 (in capitals for texts)
    std::int32_t columns;            // compared columns of the search
    const char* text;                // the searched text instead of the key's, as a partial key
    bool capitals;                   // texts searched in capitals
    std::vector<std::int32_t> keys;  // the first is held
};

class RecordIndexOneEntryRanges : public RecordIndexTest,
                                  public ::testing::WithParamInterface<OneEntryCase> {
  protected:
    // The text key of k in capitals.
    std::vector<std::uint8_t> CapitalsOf(std::int32_t k) const {
        std::string text = TextOf(k);
        for (char& letter : text) letter = static_cast<char>(letter - 'a' + 'A');
        auto record = testing::NullRecord(table.Fields());
        testing::SetText(table.Fields(), record, 1, text);
        return record;
    }
    std::unique_ptr<TZEMScanSearchCondition> SearchOf(std::int32_t k) const {
        const OneEntryCase& c = GetParam();
        auto condition = Condition(scoEqual, k);
        condition->ColumnCount = c.columns;
        if (c.text != nullptr) {
            auto key = testing::NullRecord(table.Fields());
            testing::SetText(table.Fields(), key, 1, c.text);
            std::memcpy(condition->KeyBuffer, key.data(), key.size());
            condition->PartialKey = true;
        } else if (c.capitals) {
            const auto key = CapitalsOf(k);
            std::memcpy(condition->KeyBuffer, key.data(), key.size());
        }
        return condition;
    }
    // The search's answer from a fresh descent: the record id, none, or the error raised.
    std::string FirstOf(const TZEMScanSearchCondition& condition) {
        store.Rollback(kSession);  // a new layout: no leaf of an earlier search serves
        TZEMRecordID id{};
        try {
            if (!index.ScanFirst(kSession, condition, id)) return "none";
            return std::to_string(LoadLE<std::int32_t>(id.data())) + ":" +
                   std::to_string(LoadLE<std::uint16_t>(id.data() + 4));
        } catch (const EZEMException& error) {
            return "error " + std::to_string(error.NativeError());
        }
    }
};

TEST_P(RecordIndexOneEntryRanges, FindOrRefuseTheFirstEntryAsTheScan) {
    const OneEntryCase& c = GetParam();
    stringKeys = std::string(c.field) == "NAME";
    def.Name = "IDX";
    def.ObjectID = 42;
    def.Unique = c.unique;
    def.Columns = {{c.field, false, c.caseInsensitive, stringKeys ? 4 : 20}};
    table.IndexManager->IndexDefs.AddIndexDef()->Assign(def);
    index.CreateIndex(nullptr, def);
    store.Commit(TZEMPageManager::kInternalSession);
    if (c.unique) {
        table.ConstraintManager = std::make_unique<TZEMBaseConstraintManager>(&table);
        ASSERT_NE(MakeIndexConstraint(def, table.ConstraintManager->EditConstraintDefs()), nullptr);
    }
    for (std::int32_t k = 0; k < 200; ++k) Insert(k, MakeRecordID(k + 1, 0));
    for (std::int32_t n = 0; n < c.copies; ++n) {
        const TZEMRecordID id = MakeRecordID(1000 + n, 0);
        table.Records->records[id] = stringKeys ? CapitalsOf(57) : RecordOf(57);
        index.InsertKey(kSession, table.Records->records[id].data(), id);
    }
    store.Commit(kSession);
    store.Capacity = 0;  // every read comes from the stored bytes
    std::int32_t refusals = 0;
    for (std::int32_t damaged = -1; damaged < store.GetPageCount(); ++damaged) {
        if (damaged >= 0 && store.Stored(damaged).empty()) continue;
        std::vector<std::uint8_t> kept;
        if (damaged >= 0) {
            kept = store.Stored(damaged);
            StoreLE<std::uint16_t>(store.Stored(damaged).data() + page_header::kPageType, 0x7777);
        }
        for (const std::int32_t k : c.keys) {
            const auto condition = SearchOf(k);
            const std::string searched = FirstOf(*condition);
            std::string scanned;
            {
                const test::ScopedSwitch off(
                    TZEMBTreeRecordIndex::OneEntryRangesSearchedAloneAllowed, false);
                scanned = FirstOf(*condition);
            }
            EXPECT_EQ(searched, scanned) << "key " << k << ", page " << damaged << " damaged";
            if (damaged < 0 && k == c.keys.front()) {
                EXPECT_NE(scanned, "none") << "key " << k;
            }
            if (scanned.rfind("error", 0) == 0) ++refusals;
        }
        if (damaged >= 0) store.Stored(damaged) = kept;
    }
    EXPECT_GT(refusals, 0) << "no damaged page was read";
}

void PrintTo(const OneEntryCase& c, std::ostream* out) {
    *out << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, RecordIndexOneEntryRanges,
    ::testing::Values(
        OneEntryCase{
            "UniqueNumbers", "ID", false, true, 0, 1, nullptr, false, {57, 0, 199, -1, 200}},
        OneEntryCase{"EqualNumbersWithoutConstraint",
                     "ID",
                     false,
                     false,
                     120,
                     1,
                     nullptr,
                     false,
                     {57, 56, 58}},
        OneEntryCase{"UniqueNumbersOnNoColumn", "ID", false, true, 0, 0, nullptr, false, {57}},
        OneEntryCase{"UniqueTextsOfEqualPrefixes",
                     "NAME",
                     false,
                     true,
                     0,
                     1,
                     nullptr,
                     false,
                     {57, 0, 199, 200}},
        OneEntryCase{"UniqueTextsOfAnyCaseSearchedInCapitals",
                     "NAME",
                     true,
                     true,
                     0,
                     1,
                     nullptr,
                     true,
                     {57, 0, 199, 200}},
        OneEntryCase{"TextsEqualButForCaseWithoutConstraint",
                     "NAME",
                     true,
                     false,
                     120,
                     1,
                     nullptr,
                     false,
                     {57, 56}},
        OneEntryCase{"PartialTextOnUniqueTexts", "NAME", false, true, 0, 1, "abcdefg", false, {0}}),
    [](const ::testing::TestParamInfo<OneEntryCase>& info) { return info.param.what; });

TEST_F(RecordIndexTest, BuildingAUniqueIndexOverDuplicatesFails) {
    for (std::int32_t i = 0; i < 5; ++i)
        table.Records->records[MakeRecordID(i, 0)] = RecordOf(i % 4);
    def.Name = "U";
    def.Unique = true;
    def.Columns = {{"ID", false, false, 20}};
    TZEMCursor cursor;
    EXPECT_ENGINE_ERROR(30320, index.CreateIndex(&cursor, def));
    def.Unique = false;
    TZEMBTreeRecordIndex plain(table.IndexManager.get());
    plain.CreateIndex(&cursor, def);
    TZEMKeyPath path;
    std::int32_t count = 0;
    const std::int32_t session = TZEMPageManager::kInternalSession;  // a cursor without session
    for (bool any = plain.First(session, path); any; any = plain.Next(session, path)) ++count;
    EXPECT_EQ(count, 5);
}

struct BulkCase {
    const char* name;
    const char* field;
    std::int32_t length;
    bool descending;
    bool caseInsensitive;
    bool unique;
    std::int32_t records;
    std::int32_t keyRange;      // keys 0..keyRange-1, and -1 for a null key
    bool distinctKeys = false;  // record i has key i, else a random one
    // Keys that rise (fall for a descending index) in record order, four records a key, over
    // record ids whose bytes and numbers agree (pages below 256): the entries come sorted.
    // Above 0, the record at that place takes the first key instead, the only entry out of
    // order.
    bool inRecordOrder = false;
    std::int32_t outOfOrderAt = 0;
};

void PrintTo(const BulkCase& c, std::ostream* out) {
    *out << c.name;
}

class RecordIndexBulkBuild : public RecordIndexTest,
                             public ::testing::WithParamInterface<BulkCase> {
  protected:
    // Texts that differ only in letter case for keys 30 apart, so that a case-insensitive
    // index holds equal keys of unequal bytes.
    std::vector<std::uint8_t> KeyRecord(std::int32_t k) const {
        auto record = testing::NullRecord(table.Fields());
        if (k < 0) return record;
        if (std::string(GetParam().field) == "NAME") {
            std::string text = "k";
            for (std::int32_t v = k % 30; text.size() < 4; v /= 7) {
                text += static_cast<char>('a' + v % 7);
            }
            if (k >= 30) text[1] = static_cast<char>(text[1] - 'a' + 'A');
            testing::SetText(table.Fields(), record, 1, text);
        } else {
            testing::SetInteger(table.Fields(), record, 0, k);
        }
        return record;
    }
    std::vector<TZEMRecordID> WalkOf(TZEMBTreeRecordIndex& tree) {
        std::vector<TZEMRecordID> ids;
        TZEMKeyPath path;
        for (bool any = tree.First(kSession, path); any; any = tree.Next(kSession, path)) {
            TZEMRecordID id;
            tree.GetRefAtPath(kSession, path, id);
            ids.push_back(id);
        }
        return ids;
    }
};

// An index built over a filled table (keys sorted, then the tree filled) holds its entries
// in the order one insert per record gives: by key under the column's direction and case
// rule, equal keys (nulls among them) by record id. The built tree then takes inserts and
// deletes like any other; a unique index over repeated keys is refused either way.
TEST_P(RecordIndexBulkBuild, HoldsTheOrderOfOneInsertPerRecord) {
    const BulkCase& c = GetParam();
    std::mt19937 random(17);
    for (std::int32_t i = 0; i < c.records; ++i) {
        std::int32_t k =
            c.distinctKeys
                ? i
                : static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(c.keyRange + 1)) -
                      1;
        // Record ids over negative and positive page numbers, several slots a page.
        TZEMRecordID id = MakeRecordID(i / 3 - 40, static_cast<std::uint16_t>(7 - i % 3));
        if (c.inRecordOrder) {
            k = (c.descending ? c.records - 1 - i : i) / 4;
            if (i == c.outOfOrderAt && i > 0) k = c.descending ? (c.records - 1) / 4 : 0;
            id = MakeRecordID(i / 3 + 1, static_cast<std::uint16_t>(i % 3));
        }
        table.Records->records[id] = KeyRecord(k);
    }
    def.Name = "BULK";
    def.ObjectID = 42;
    def.Unique = c.unique;
    def.Columns = {{c.field, c.descending, c.caseInsensitive, c.length}};
    table.IndexManager->IndexDefs.AddIndexDef()->Assign(def);
    TZEMCursor cursor;
    // The reference: the same definition, filled by inserts in record order (those of
    // prefix keys read records to settle equal prefixes).
    TZEMIndexDef referenceDef;
    referenceDef.Assign(def);
    referenceDef.Name = "REFERENCE";
    referenceDef.ObjectID = 43;
    referenceDef.Unique = false;
    TZEMBTreeRecordIndex reference(table.IndexManager.get());
    reference.CreateIndex(nullptr, referenceDef);
    store.Commit(TZEMPageManager::kInternalSession);
    for (const auto& [id, record] : table.Records->records) {
        reference.InsertKey(kSession, record.data(), id);
    }
    if (c.unique && !c.distinctKeys) {
        EXPECT_ENGINE_ERROR(30320, index.CreateIndex(&cursor, def));
        return;
    }
    index.CreateIndex(&cursor, def);
    store.Commit(TZEMPageManager::kInternalSession);  // both built by a cursor without session
    ASSERT_NO_THROW(index.CheckIntegrity(kSession));
    ASSERT_EQ(WalkOf(index), WalkOf(reference));
    ASSERT_EQ(WalkOf(index).size(), static_cast<std::size_t>(c.records));
    std::int32_t next = c.records;
    for (std::int32_t step = 0; step < 400; ++step) {
        auto& records = table.Records->records;
        if (step % 3 == 2) {
            auto it = records.begin();
            std::advance(it, static_cast<std::int32_t>(random() % records.size()));
            const TZEMRecordID id = it->first;
            ASSERT_TRUE(index.DeleteKey(kSession, it->second.data(), id));
            ASSERT_TRUE(reference.DeleteKey(kSession, it->second.data(), id));
            records.erase(it);
        } else {
            const auto k =
                static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(c.keyRange));
            // New ids after those of the table, in the same scheme.
            const TZEMRecordID id = MakeRecordID(c.inRecordOrder ? next / 3 + 1 : next / 3 - 40,
                                                 static_cast<std::uint16_t>(next % 3));
            ++next;
            records[id] = KeyRecord(k);
            index.InsertKey(kSession, records[id].data(), id);
            reference.InsertKey(kSession, records[id].data(), id);
        }
    }
    ASSERT_NO_THROW(index.CheckIntegrity(kSession));
    EXPECT_EQ(WalkOf(index), WalkOf(reference));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RecordIndexBulkBuild,
    ::testing::Values(
        BulkCase{"IntegerKeysOverManyLevels", "ID", 20, false, false, false, 3000, 500},
        BulkCase{"IntegerKeysMostlyEqual", "ID", 20, false, false, false, 900, 3},
        BulkCase{"DescendingIntegerKeys", "ID", 20, true, false, false, 700, 90},
        BulkCase{"CaseInsensitiveTextKeys", "NAME", 20, false, true, false, 800, 60},
        BulkCase{"DescendingCaseSensitiveTextKeys", "NAME", 20, true, false, false, 800, 60},
        BulkCase{"PrefixTextKeysSettledByWholeValues", "NAME", 2, false, true, false, 300, 60},
        BulkCase{"UniquePrefixKeysOverRepeatedValues", "NAME", 2, false, false, true, 200, 29},
        BulkCase{"UniquePrefixKeysOverEqualPrefixesOnly", "NAME", 2, false, false, true, 30, 30,
                 true},
        BulkCase{"OneLeafOnly", "ID", 20, false, false, false, 5, 3},
        BulkCase{"EmptyTable", "ID", 20, false, false, false, 0, 3},
        BulkCase{"UniqueOverRepeatedKeysIsRefused", "ID", 20, false, false, true, 400, 1000},
        BulkCase{"KeysAlreadyInOrder", "ID", 20, false, false, false, 750, 500, false, true},
        BulkCase{"DescendingKeysAlreadyInOrder", "ID", 20, true, false, false, 700, 500, false,
                 true},
        BulkCase{"InOrderUpToTheLastRecord", "ID", 20, false, false, false, 600, 500, false, true,
                 599},
        BulkCase{"InOrderButOneRecordNearTheStart", "ID", 20, false, false, false, 600, 500, false,
                 true, 9}),
    [](const ::testing::TestParamInfo<BulkCase>& info) { return info.param.name; });

TEST_F(RecordIndexTest, RebuildHandsTheNewRootToTheManagersDefinition) {
    Create("ID", 20);
    for (std::int32_t i = 0; i < 300; ++i) Insert(i, MakeRecordID(i, 1));
    const std::int32_t oldRoot = def.RootPageNo;
    TZEMCursor cursor;
    index.RebuildIndex(&cursor);
    auto* kept = static_cast<TZEMIndexDef*>(table.IndexManager->IndexDefs.FindByObjectID(42));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->RootPageNo, index.IndexDef->RootPageNo);
    EXPECT_NE(kept->RootPageNo, -1);
    (void)oldRoot;
    index.CheckIntegrity(TZEMPageManager::kInternalSession);
}

TEST_F(RecordIndexTest, EstimatesStayWithinTheRecordCount) {
    Create("ID", 20);
    for (std::int32_t i = 0; i < 1000; ++i) Insert(i, MakeRecordID(i, 0));
    const auto low = Condition(scoGreaterOrEqual, 250), high = Condition(scoLess, 750);
    const std::int64_t estimate =
        index.EstimateRangeRecordCount(kSession, high.get(), low.get(), 1000);
    EXPECT_NEAR(static_cast<double>(estimate), 500.0, 50.0);
    EXPECT_EQ(index.EstimateRangeRecordCount(kSession, Condition(scoGreater, 5000).get(),
                                             high.get(), 1000),
              0);
    EXPECT_GE(index.EstimateRangeRecordCount(kSession, high.get(), low.get(), 10), 0);
    EXPECT_LE(index.EstimateRangeRecordCount(kSession, high.get(), low.get(), 10), 10);
}

TEST_F(RecordIndexTest, NavigationAtTheEndsAndFromVanishedRecords) {
    Create("ID", 20);
    EXPECT_ENGINE_ERROR(20074, {
        TZEMRecordID id;
        index.GetRecordIDByRecNo(kSession, id, 1);
    });
    for (std::int32_t i = 0; i < 10; ++i) Insert(i * 10, MakeRecordID(i, 0));
    std::vector<std::uint8_t> buffer(table.Records->RecordSize);
    TZEMNavigationInfo request;
    request.RecordBuffer = buffer.data();
    request.GetMode = grmCurrent;
    EXPECT_ENGINE_ERROR(20053, index.GetRecord(kSession, request, 0, nullptr));
    request.GetMode = grmNext;
    request.RecordID = MakeRecordID(9, 0);  // the last record
    auto load = [&](std::int32_t k) {
        const auto record = RecordOf(k);
        std::copy(record.begin(), record.end(), buffer.begin());
    };
    load(90);
    index.GetRecord(kSession, request, 0, nullptr);
    EXPECT_EQ(request.Result, grEOF);
    EXPECT_TRUE(request.AfterLast);
    // Past an end only a step back reads: next after the last and prior before the first
    // answer their end again and keep the flag; the step back reads the record at that end.
    const struct {
        bool beforeFirst;
        std::uint8_t pastEnd, end, back;
        std::int32_t read;
    } ends[] = {{false, grmNext, grEOF, grmPrior, 9}, {true, grmPrior, grBOF, grmNext, 0}};
    for (const auto& end : ends) {
        request.BeforeFirst = end.beforeFirst;
        request.AfterLast = !end.beforeFirst;
        request.GetMode = end.pastEnd;
        index.GetRecord(kSession, request, 0, nullptr);
        EXPECT_EQ(request.Result, end.end);
        EXPECT_EQ(request.BeforeFirst, end.beforeFirst);
        EXPECT_EQ(request.AfterLast, !end.beforeFirst);
        request.GetMode = end.back;
        index.GetRecord(kSession, request, 0, nullptr);
        EXPECT_EQ(request.Result, grOK);
        EXPECT_EQ(request.RecordID, MakeRecordID(end.read, 0));
    }
    // A record whose entry is gone: its key finds the neighbours.
    request.RecordID = MakeRecordID(77, 0);
    load(45);
    index.GetRecord(kSession, request, 0, nullptr);
    EXPECT_EQ(request.Result, grNoRecord);
    request.GetMode = grmNext;
    index.GetRecordNearKey(kSession, request, 0, nullptr);
    EXPECT_EQ(request.Result, grOK);
    EXPECT_EQ(request.RecordID, MakeRecordID(5, 0));
}

TEST_F(RecordIndexTest, CursorChangesMoveTheirEntries) {
    Create("ID", 20);
    const std::int32_t session = TZEMPageManager::kInternalSession;  // a cursor without session
    auto current = RecordOf(5), old = RecordOf(5);
    TZEMCursor cursor;
    cursor.CurrentRecord = current.data();
    cursor.OldRecord = old.data();
    cursor.CurrentRecordID = MakeRecordID(3, 1);
    index.InsertRecordKey(&cursor);
    current = RecordOf(9);
    cursor.CurrentRecord = current.data();
    index.UpdateRecordKey(&cursor, true);   // the entry of the old key goes
    index.UpdateRecordKey(&cursor, false);  // the entry of the new key comes
    TZEMKeyPath path;
    EXPECT_FALSE(index.FindRecordKey(session, cursor.CurrentRecordID, &path, old.data()));
    EXPECT_TRUE(index.FindRecordKey(session, cursor.CurrentRecordID, &path, current.data()));
    EXPECT_ENGINE_ERROR(20250, index.UpdateRecordKey(&cursor, true));  // old key no longer there
    index.DeleteRecordKey(&cursor);
    EXPECT_ENGINE_ERROR(20027, index.DeleteRecordKey(&cursor));
}

// Position numbers of key paths (the bit numbers of record bitmaps) lead back to their
// records through GetKeyAtPath, and grow with index order.
TEST_F(RecordIndexTest, PositionNumbersLeadBackToTheirRecords) {
    Create("ID", 20);
    for (std::int32_t i = 0; i < 3000; ++i) Insert((i * 37) % 500, MakeRecordID(i, 0));
    const std::int32_t keysPerPage = index.GetKeysPerPage();
    TZEMKeyPath path;
    std::int64_t previous = 0;
    for (bool any = index.First(kSession, path); any; any = index.Next(kSession, path)) {
        const std::int64_t number = path.GetPositionNumber(keysPerPage);
        ASSERT_GT(number, previous);
        previous = number;
        TZEMKeyPath positions;
        positions.SetPositionNumber(number, keysPerPage);
        TZEMRecordID expected, found;
        index.GetRefAtPath(kSession, path, expected);
        index.GetKeyAtPath(kSession, &positions, found);
        ASSERT_EQ(found, expected);
    }
}

TEST(RecordIndexFile, EntriesSurviveCloseAndReopen) {
    test::TempFolder folder;
    const std::string name = folder.File("orlosrv.zdb");
    TZEMIndexDef def;
    def.Name = "IDX";
    def.Columns = {{"ID", false, false, 20}};
    std::vector<TZEMRecordID> expected;
    {
        TZEMDiskPageManager pm;
        pm.CreateDatabaseFile(name, {}, 1024, 8);
        testing::IndexedTable table(&pm, {{"ID", aftInteger, 0}});
        TZEMBTreeRecordIndex index(table.IndexManager.get());
        index.CreateIndex(nullptr, def);
        pm.Commit(TZEMPageManager::kInternalSession);
        for (std::int32_t i = 0; i < 2000; ++i) {
            auto record = testing::NullRecord(table.Fields());
            testing::SetInteger(table.Fields(), record, 0, (i * 7919) % 2000);
            index.InsertKey(kSession, record.data(), MakeRecordID((i * 7919) % 2000, 3));
        }
        for (std::int32_t k = 0; k < 2000; ++k) expected.push_back(MakeRecordID(k, 3));
        pm.Commit(kSession);
        pm.CloseDatabaseFile();
    }
    TZEMDiskPageManager pm;
    bool multiUser = false, repairNeeded = false, readOnly = false;
    pm.OpenDatabaseFile(name, {}, multiUser, true, repairNeeded, readOnly);
    testing::IndexedTable table(&pm, {{"ID", aftInteger, 0}});
    TZEMBTreeRecordIndex index(table.IndexManager.get());
    index.OpenIndex(def);
    index.CheckIntegrity(kSession);
    std::vector<TZEMRecordID> ids;
    TZEMKeyPath path;
    for (bool any = index.First(kSession, path); any; any = index.Next(kSession, path)) {
        TZEMRecordID id;
        index.GetRefAtPath(kSession, path, id);
        ids.push_back(id);
    }
    EXPECT_EQ(ids, expected);
}

TEST(RecordIndexKeys, KeysTooWideForThePageAreRefused) {
    test::MemoryPageStore store(512);
    testing::IndexedTable table(&store, {{"TEXT", aftString, 400}});
    TZEMBTreeRecordIndex index(table.IndexManager.get());
    TZEMIndexDef def;
    def.Columns = {{"TEXT", false, false, 200}};
    EXPECT_ENGINE_ERROR(20297, index.CreateIndex(nullptr, def));
    def.Columns = {{"TEXT", false, false, 100}};
    index.CreateIndex(nullptr, def);
}

}  // namespace
}  // namespace orlo::engine
