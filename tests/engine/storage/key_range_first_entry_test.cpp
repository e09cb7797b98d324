// Key searches of an unrestricted cursor that walk the key's range for its first entry
// against key searches through a planned table search: every operator, on a unique number
// index and on a text index of long runs of equal keys, on an empty table, on one record and
// on many, for keys there are and keys between them, between inserts, updates, deletes, commits and
// rollbacks, alone and on a shared file whose other process writes between the steps; a cursor
// restricted to a range searches as before. Each search finds the same record both ways and leaves
// the cursor where the next read gives the same record; equal number keys find what a std::map
// model holds. The same script runs with the record id of a search's first entry taken from the
// search and read again from its leaf, with the last leaf skipped after it turned a key away and
// tried every time, with the scan position of the search's own and one the index hands out, with
// the entry a whole unique key's search finds taken alone and scanned as a range, with the index
// looked up once and once for each use, with the entries' integers read in place and compared
// through the key comparison, with those integers searched before the general search's
// set-up and after it, and before its frame is set up and inside it, with pages handed out through
// the handles of earlier lookups and looked up each time, with those handles' slots grown with
// the pages cached and kept few, with key paths copied and made as far
// as their levels are read and whole, with one view turned down the levels of a descent and a
// view per level, and with the root viewed on the search's stack and in a view made per search.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/file/page_manager.h"
#include "engine/storage/index/btree_node_controller.h"
#include "engine/storage/index/btree_page_controller.h"
#include "engine/storage/index/btree_record_index.h"
#include "engine/storage/tables/table_data.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/engine/storage/number_range.h"
#include "tests/engine/storage/other_writer_script.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

using Model = std::map<std::int64_t, std::string>;
const char* const kTexts[] = {"ash", "birch", "cedar", "elm", "fir", "oak"};
constexpr std::int64_t kOtherNumbers = 1000000;
constexpr std::uint8_t kOperators[] = {scoEqual, scoLess, scoGreater, scoLessOrEqual,
                                       scoGreaterOrEqual};

OtherNumbers OtherSearchNumbers() {
    return {kOtherNumbers, [](std::int64_t n) { return std::string(kTexts[n % 6]); }};
}

// A cursor in the order of one index, searching it by the key of its one column.
class IndexSearcher {
  public:
    IndexSearcher(TZEMLocalSession& session, const char* index) : open_(session, "Searched") {
        open_.cursor.SetIndexName(index);
        byText_ = std::string(index) == "ByText";
        key_ = open_.cursor.AllocRecordBuffer();
    }
    ~IndexSearcher() { open_.cursor.FreeRecordBuffer(key_); }
    // Restricts the cursor to the numbers from first to last (a number index's cursor).
    void SetRange(std::int64_t first, std::int64_t last) {
        range_.emplace(open_.cursor, first, last);
    }
    IndexSearcher(const IndexSearcher&) = delete;
    IndexSearcher& operator=(const IndexSearcher&) = delete;

    // What the search answers, the record it stands on and the record after it.
    std::string Search(std::uint8_t op, std::int64_t number, const std::string& text) {
        TZEMVariant value;
        if (byText_) {
            value.SetAsString(text);
        } else {
            value.SetAsLargeInt(number);
        }
        return SearchAnswer(open_, key_, byText_ ? 1 : 0, value, op);
    }

  private:
    OpenCursor open_;
    bool byText_ = false;
    std::uint8_t* key_ = nullptr;
    std::optional<NumberRange> range_;
};

// The fixed script: 1500 steps of searches and changes, with the other process's changes
// between them when there is one (then without transactions, whose locks it would wait
// for).
std::vector<std::string> RunScript(const CursorDatabase& database, std::uint32_t seed,
                                   test::ForkedChild* other) {
    std::mt19937 rng(seed);
    std::vector<std::string> answers;
    auto session = database.Connect(other != nullptr, "searcher");
    KeyCursor editor(*session, "Searched");
    IndexSearcher byNumber(*session, "PK");
    IndexSearcher byText(*session, "ByText");
    // A restricted cursor searches through the table search both ways.
    IndexSearcher inRange(*session, "PK");
    inRange.SetRange(200, 600);
    Model model;
    ModelTransactions transactions(*session, model);
    OtherChanges<Model> otherChanges(OtherSearchNumbers());
    auto anyOwn = [&]() -> std::optional<std::int64_t> {
        const auto end = model.lower_bound(kOtherNumbers);
        const auto count = std::distance(model.begin(), end);
        if (count == 0) return std::nullopt;
        return std::next(model.begin(), static_cast<std::ptrdiff_t>(rng() % count))->first;
    };
    // Searches on the empty table first, then on one record, whose tree is a lone leaf.
    for (const std::uint8_t op : kOperators) {
        answers.push_back(byNumber.Search(op, 5, ""));
        answers.push_back(byText.Search(op, 0, "elm"));
    }
    EXPECT_EQ(editor.open.Insert(400, "elm"), 0);
    model[400] = "elm";
    for (const std::uint8_t op : kOperators) {
        for (const std::int64_t number : {399, 400, 401}) {
            answers.push_back(byNumber.Search(op, number, ""));
        }
        answers.push_back(byText.Search(op, 0, "elm"));
    }
    for (int step = 0; step < 1500; ++step) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step);
        const unsigned op = rng() % 100;
        if (op < 30 || model.size() < 40) {
            const auto number = static_cast<std::int64_t>(2 * (rng() % 400));
            if (model.count(number) != 0) continue;
            const std::string text = kTexts[rng() % 6];
            EXPECT_EQ(editor.open.Insert(number, text), 0);
            model[number] = text;
        } else if (op < 38) {
            const auto number = anyOwn();
            if (!number) continue;
            const std::string text = kTexts[rng() % 6];
            EXPECT_TRUE(editor.Find(*number));
            EXPECT_EQ(editor.open.Update(*number, text), 0);
            model[*number] = text;
        } else if (op < 45) {
            const auto number = anyOwn();
            if (!number) continue;
            EXPECT_TRUE(editor.Find(*number));
            EXPECT_EQ(editor.open.Delete(), 0);
            model.erase(*number);
        } else if (op < 90) {
            const std::uint8_t searchOp = kOperators[rng() % 5];
            // Even numbers are the script's, odd ones fall between them.
            const auto number = static_cast<std::int64_t>(rng() % 820);
            // Texts that are there, and texts before, between and after them.
            const char* const texts[] = {"ash", "elm", "oak", "aa", "dog", "zz", "b"};
            const std::string text = texts[rng() % 7];
            const std::string byNumberAnswer = byNumber.Search(searchOp, number, text);
            answers.push_back(byNumberAnswer);
            answers.push_back(byText.Search(searchOp, number, text));
            answers.push_back(inRange.Search(searchOp, number, text));
            if (searchOp == scoEqual) {
                const auto found = model.find(number);
                EXPECT_EQ(
                    byNumberAnswer.substr(0, byNumberAnswer.find(',')),
                    found == model.end() ? "none" : std::to_string(number) + " " + found->second);
            }
        } else if (other != nullptr) {
            otherChanges.MakeOne(*other, model, rng);
        } else {
            transactions.StartOrEnd(op >= 96);
        }
    }
    transactions.CommitOpen();
    return answers;
}

std::vector<std::string> RunOnNewFile(std::uint32_t seed, bool shared) {
    CursorDatabase database;
    {
        auto session = database.Connect(shared, "setup");
        CursorDatabase::CreateTable(*session, "Searched", {}, true);
    }
    return RunAloneOrBesideOther<std::vector<std::string>>(
        shared,
        [&](const test::ChildChannel& channel) {
            auto session = database.Connect(true, "other");
            return WriteOtherNumbers(*session, "Searched", OtherSearchNumbers(), channel);
        },
        [&](test::ForkedChild* other) { return RunScript(database, seed, other); });
}

// The script's answers on new files, alone and beside a writing process, for each seed:
// the same with `allowed` off as with it on.
void ExpectAnswersAsWithout(bool& allowed, std::initializer_list<std::uint32_t> seeds) {
    for (const bool shared : {false, true}) {
        for (const std::uint32_t seed : seeds) {
            SCOPED_TRACE(::testing::Message()
                         << "seed " << seed << (shared ? " shared with a writer" : " alone"));
            const std::vector<std::string> on = RunOnNewFile(seed, shared);
            std::vector<std::string> off;
            {
                const orlo::test::ScopedSwitch without(allowed, false);
                off = RunOnNewFile(seed, shared);
            }
            ASSERT_EQ(on.size(), off.size());
            for (std::size_t i = 0; i < on.size(); ++i) {
                ASSERT_EQ(on[i], off[i]) << "search " << i;
            }
        }
    }
}

// Each fast path of a key search against the path it replaces, on the same script.
struct SwitchedPath {
    const char* name;
    bool* allowed;
    std::uint32_t seeds[2];
};

class KeyRangeFirstEntrySwitches : public ::testing::TestWithParam<SwitchedPath> {};

TEST_P(KeyRangeFirstEntrySwitches, AnswerAsThePathsTheyReplace) {
    GlobalDatabases globals;
    const SwitchedPath& path = GetParam();
    ExpectAnswersAsWithout(*path.allowed, {path.seeds[0], path.seeds[1]});
}

INSTANTIATE_TEST_SUITE_P(
    Paths, KeyRangeFirstEntrySwitches,
    ::testing::Values(
        // Key searches walking the range for its first entry, against planned table searches.
        SwitchedPath{
            "RangeWalkedForFirstEntry", &TZEMTableData::KeyRangeFirstEntryAllowed, {20261214u, 5u}},
        // The first entry's record id taken from the search, against the same read again
        // from its leaf.
        SwitchedPath{
            "RecordIdTakenFromSearch", &TZEMBTreeRecordIndex::SearchedRefAllowed, {20261215u, 7u}},
        // The last leaf skipped once it turned a key away, against trying it every time.
        SwitchedPath{"TurnedAwayLeafSkipped",
                     &TZEMBTreeRecordIndex::TurnedAwayLeafSkipsAllowed,
                     {20261215u, 9u}},
        // A scan position of the search's own, against one the index hands out and takes back.
        SwitchedPath{
            "OwnScanPosition", &TZEMBTreeRecordIndex::OwnScanPositionAllowed, {20261215u, 11u}},
        // The entry a search of a whole unique key finds, against the scan of its range.
        SwitchedPath{"OneEntryRangeSearchedAlone",
                     &TZEMBTreeRecordIndex::OneEntryRangesSearchedAloneAllowed,
                     {20261216u, 17u}},
        // The index looked up once for a search, against once for each use.
        SwitchedPath{
            "IndexLookedUpOnce", &TZEMTableData::IndexLookedUpOnceAllowed, {20261216u, 19u}},
        // The entries' integers read in place, against every entry through the key comparison.
        SwitchedPath{"IntegersReadInPlace",
                     &TZEMBTreePageController::InPlaceIntegerOrdersAllowed,
                     {20261215u, 13u}},
        // Those integers searched before the general search's set-up, against after it.
        SwitchedPath{"IntegerSearchesBeforeSetUp",
                     &TZEMBTreePageController::DirectIntegerSearchesAllowed,
                     {20261216u, 27u}},
        // Those integers searched before the general search's frame is set up, against inside it.
        SwitchedPath{"IntegerSearchesOutOfLine",
                     &TZEMBTreePageController::IntegerSearchesOutOfLineAllowed,
                     {20261216u, 35u}},
        // Those integers read in a loop made for their width, against the width looked up at
        // every entry.
        SwitchedPath{"IntegerSearchesTypedByWidth",
                     &TZEMBTreePageController::TypedIntegerSearchesAllowed,
                     {20261216u, 21u}},
        // Pages handed out through the handles of earlier lookups, against a lookup each time.
        SwitchedPath{
            "PagesThroughKnownHandles", &TZEMPageManager::KnownHandlesAllowed, {20261215u, 15u}},
        // The handles' slots grown with the pages cached, against the few slots of the start.
        SwitchedPath{
            "HandleSlotsFitCache", &TZEMPageManager::HandlesFitCacheAllowed, {20261218u, 43u}},
        // Sessions without modified pages passed over by their counts, against looking them up.
        SwitchedPath{
            "ModifiedCountsFirst", &TZEMPageManager::ModifiedCountsFirstAllowed, {20261216u, 23u}},
        // The map check skipped for numbers the handles hold, against it made every time.
        SwitchedPath{"HandledNumbersUnchecked",
                     &TZEMPageManager::HandledNumbersUncheckedAllowed,
                     {20261216u, 33u}},
        // The cache's pages found through an open-addressed table, against the hash map.
        SwitchedPath{"CachePlacesOpenAddressed",
                     &TZEMSortedPageList::OpenAddressedPlacesAllowed,
                     {20261216u, 29u}},
        // That table asked alone, against the recent finds tried first.
        SwitchedPath{
            "CacheTableAskedAlone", &TZEMSortedPageList::TableFindsAloneAllowed, {20261216u, 31u}},
        // Key paths copied and made as far as their levels are read, against whole paths.
        SwitchedPath{
            "UsedPathLevels", &TZEMBTreeRecordIndex::UsedPathLevelsAllowed, {20261216u, 25u}},
        // One view turned down the levels of a descent, against a view per level.
        SwitchedPath{
            "OneViewDescents", &TZEMBTreeNodeController::OneViewDescentsAllowed, {20261217u, 37u}},
        // The root viewed on the search's stack, against a view made per search.
        SwitchedPath{"RootInPlace", &TZEMBTreeRecordIndex::RootInPlaceAllowed, {20261219u, 41u}}),
    [](const ::testing::TestParamInfo<SwitchedPath>& info) { return info.param.name; });

// A key of no bytes answers, or is refused, as the planned search answers or refuses it.
TEST(KeyRangeFirstEntry, KeyOfNoBytesAnswersAsPlannedTableSearch) {
    GlobalDatabases globals;
    auto search = [] {
        CursorDatabase database;
        auto session = database.Connect(false, "setup");
        CursorDatabase::CreateTable(*session, "Searched", {}, true);
        OpenCursor open(*session, "Searched");
        for (const std::int64_t number : {2, 4, 6}) EXPECT_EQ(open.Insert(number, "elm"), 0);
        open.cursor.SetIndexName("PK");
        std::uint8_t* key = open.cursor.AllocRecordBuffer();
        open.cursor.InitRecord(key, false);
        open.cursor.SearchKey = key;
        open.cursor.SearchKeySize = 0;
        open.cursor.SearchKeyFieldCount = 1;
        std::string answer;
        try {
            answer = open.cursor.FindKey(scoEqual) ? "found" : "none";
            answer += " " + std::to_string(open.cursor.LastResult);
        } catch (const EZEMException& error) {
            answer = "error " + std::to_string(error.NativeError());
        }
        open.cursor.FreeRecordBuffer(key);
        return answer;
    };
    const std::string walked = search();
    const orlo::test::ScopedSwitch off(TZEMTableData::KeyRangeFirstEntryAllowed, false);
    EXPECT_EQ(walked, search());
}

}  // namespace
}  // namespace orlo::engine::testing
