// Positions in a node page found with the search key's leading ASCII text settled once per
// search, against the key comparison on every entry: over S STRING(12) then I INTEGER, in
// layouts whole, descending and case-insensitive, and with a prefix of S; entries with null,
// empty, equal, case-only different and beyond-ASCII texts; every mode, hint and low bound,
// with and without a record id, over one or both columns, with partial lengths, and a search
// for one key while another is measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/values/data_types.h"
#include "engine/storage/index/btree_page.h"
#include "engine/storage/index/record_key_ref.h"
#include "engine/storage/metadata/index_def.h"
#include "tests/engine/storage/record_store_util.h"
#include "tests/support/locale_scope.h"
#include "tests/support/memory_page_store.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

using testing::SetInteger;
using testing::SetText;

struct Row {
    const char* text;  // nullptr: null
    std::int32_t number;
};

// Entry texts, in no order: a null (whose stored bytes are not zero here, which must not
// count), an empty text, texts sharing starts, equal texts told apart by the number, texts
// differing in case only, texts beyond ASCII, and texts that first differ in a digit.
const Row kEntries[] = {
    {nullptr, 1},    {"", 1},
    {"a", 1},        {"ab", 1},
    {"abc", 1},      {"abc", 2},
    {"abcd", 1},     {"Abc", 3},
    {"abcdef", 4},   {"b", 1},
    {"\xe1", 1},     {"b\xe9", 2},
    {"c", 1},        {"ch", 1},
    {"h", 1},        {"name 12", 1},
    {"name 5", 1},   {"name 5", 7},
    {"name 123", 2}, {"ZZ", 1},
    {"zz", 1},       {"zzzzzzzzzzzz", 5},
};

// Search texts: every entry's, and ones between and beyond them.
const Row kProbes[] = {
    {nullptr, 0},  {"", 0},         {"a", 0},    {"abc", 1},  {"abc", 2},
    {"abc", 3},    {"Abc", 1},      {"abcd", 0}, {"aa", 0},   {"b", 9},
    {"c", 0},      {"cz", 0},       {"f", 0},    {"\xe1", 0}, {"name 1", 0},
    {"name 5", 3}, {"name 6", 0},   {"zz", 0},   {"ZZ", 9},   {"zzzzzzzzzzzz", 5},
    {"{", 0},      {"name 123", 2},
};

class LeadingTextSearch {
  public:
    explicit LeadingTextSearch(std::vector<TZEMIndexColumn> columns) {
        testing::DefineFields(fields_, {{"S", aftString, 12}, {"I", aftInteger, 0}});
        records_.RecordSize = fields_.GetMemoryRecordSize();
        TZEMIndexDef def;
        def.Columns = std::move(columns);
        keyRef_.Init(def, fields_, &records_);
        keyRef_.RefSize = 6;
    }

    std::vector<std::uint8_t> Record(const Row& row) const {
        auto record = testing::NullRecord(fields_);
        if (row.text != nullptr) SetText(fields_, record, 0, row.text);
        SetInteger(fields_, record, 1, row.number);
        return record;
    }
    // The key of a record, which stays the side-1 record of full comparisons.
    std::vector<std::uint8_t> Key(const std::vector<std::uint8_t>& record) {
        std::vector<std::uint8_t> key(static_cast<std::size_t>(keyRef_.KeySize));
        keyRef_.BuildKey(record.data(), key.data());
        // The bytes after a null flag do not count.
        if (key[keyRef_.Columns[0].KeyOffset] == 1) {
            std::memset(key.data() + keyRef_.Columns[0].KeyOffset + 1, 'z', 4);
        }
        return key;
    }
    // A leaf holding every entry in the order of the full comparison, its records stored
    // under their record ids in that order for the ties of equal prefixes.
    std::unique_ptr<TZEMBTreePage> Leaf() {
        struct Built {
            std::vector<std::uint8_t> record, key, full;
        };
        std::vector<Built> built;
        for (const Row& row : kEntries) {
            Built entry{Record(row), {}, std::vector<std::uint8_t>(keyRef_.FullKeySize)};
            entry.key = Key(entry.record);
            keyRef_.BuildFullKey(entry.record.data(), entry.full.data());
            built.push_back(std::move(entry));
        }
        std::stable_sort(built.begin(), built.end(), [&](const Built& a, const Built& b) {
            return keyRef_.CompareKeysWithFullKeys(a.key.data(), a.full.data(), b.key.data(),
                                                   b.full.data()) < 0;
        });
        auto leaf = TZEMBTreePage::NewPage(&store_, &keyRef_, 0);
        leaf->InitRootLeaf();
        for (std::size_t i = 0; i < built.size(); ++i) {
            TZEMRecordID id;
            records_.InsertRecord(0, built[i].record.data(), id);
            leaf->Controller().InsertAt(built[i].key.data(), id.data(),
                                        static_cast<std::int32_t>(i));
        }
        return leaf;
    }

    TZEMRecordKeyRef& keyRef() { return keyRef_; }

  private:
    TZEMFieldDefs fields_;
    testing::MapRecordManager records_;
    TZEMRecordKeyRef keyRef_;
    test::MemoryPageStore store_;
};

// Every position and outcome FindPosition gives for the probe key, the key measured or
// (measuredOther) another key measured meanwhile.
std::vector<std::int32_t> Positions(TZEMBTreePage& leaf, TZEMRecordKeyRef& keyRef,
                                    const std::vector<std::uint8_t>& key,
                                    const std::vector<std::uint8_t>* measuredOther) {
    TZEMRecordKeyRef::TMeasuredKey measured(
        keyRef, measuredOther != nullptr ? measuredOther->data() : key.data());
    TZEMBTreePageController& controller = leaf.Controller();
    const TZEMRecordID ref = testing::MakeRecordID(9, 0);
    std::vector<std::int32_t> answers;
    for (const std::uint8_t* recordId : {static_cast<const std::uint8_t*>(nullptr), ref.data()}) {
        for (std::int32_t lowBound : {0, 1}) {
            for (std::int32_t mode : {fpmFirst, fpmLast, fpmAny}) {
                for (std::int32_t hint = -1; hint <= leaf.EntryCount(); ++hint) {
                    if (mode != fpmAny && hint > -1) break;
                    std::int32_t outcome = 0;
                    answers.push_back(controller.FindPosition(true, 0, key.data(), recordId,
                                                              lowBound, outcome, mode, hint));
                    answers.push_back(outcome);
                }
            }
        }
    }
    return answers;
}

TEST(LeadingTextSearch, PositionsAnswerAsTheKeyComparisonOnEveryEntry) {
    struct Layout {
        const char* shows;
        std::vector<TZEMIndexColumn> columns;
    };
    const Layout layouts[] = {
        {"whole text, then the number", {{"S", false, false, 20}, {"I", false, false, 20}}},
        {"descending case-insensitive text, then the number",
         {{"S", true, true, 20}, {"I", false, false, 20}}},
        {"a prefix of the text, then the number", {{"S", false, false, 4}, {"I", true, false, 20}}},
    };
    struct Setting {
        const char* locale;
        const char* codePage;
    };
    for (const Setting setting : {Setting{"en_US", "windows-1252"}, {"cs_CZ", "windows-1250"}}) {
        test::LocaleScope scope(setting.locale, setting.codePage);
        for (const Layout& layout : layouts) {
            LeadingTextSearch search(layout.columns);
            TZEMRecordKeyRef& keyRef = search.keyRef();
            auto leaf = search.Leaf();
            const auto otherRecord = search.Record({"name 5", 7});
            const std::vector<std::uint8_t> other = search.Key(otherRecord);
            for (const Row& probe : kProbes) {
                const auto record = search.Record(probe);
                const std::vector<std::uint8_t> key = search.Key(record);
                for (std::int32_t columns : {0, 1, 2}) {
                    for (bool partial : {false, true}) {
                        for (bool otherMeasured : {false, true}) {
                            SCOPED_TRACE(::testing::Message()
                                         << setting.locale << ", " << layout.shows << ", probe "
                                         << (probe.text != nullptr ? probe.text : "null") << " "
                                         << probe.number << ", " << columns << " columns"
                                         << (partial ? ", partial" : "")
                                         << (otherMeasured ? ", another key measured" : ""));
                            keyRef.CompareColumnCount = columns;
                            keyRef.SetPartialLengths(record.data(), partial);
                            const auto* measuredOther = otherMeasured ? &other : nullptr;
                            std::vector<std::int32_t> everyEntry;
                            {
                                const test::ScopedSwitch off(
                                    TZEMBTreePageController::LeadingTextPerSearchAllowed, false);
                                everyEntry = Positions(*leaf, keyRef, key, measuredOther);
                            }
                            ASSERT_EQ(Positions(*leaf, keyRef, key, measuredOther), everyEntry);
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace orlo::engine
