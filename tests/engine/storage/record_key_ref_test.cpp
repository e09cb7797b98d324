#include "engine/storage/index/record_key_ref.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "engine/foundation/memory/bits_array.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/metadata/index_def.h"
#include "platform/os/code_page.h"
#include "tests/engine/storage/record_store_util.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/locale_scope.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

using testing::MakeRecordID;
using testing::SetInteger;
using testing::SetText;
using testing::SetWideText;

// Lays keyRef out over `columns` of `fields`, with record ids of six bytes.
void InitKeyRef(TZEMRecordKeyRef& keyRef, std::vector<TZEMIndexColumn> columns,
                const TZEMFieldDefs& fields, testing::MapRecordManager& records) {
    TZEMIndexDef def;
    def.Columns = std::move(columns);
    keyRef.Init(def, fields, &records);
    keyRef.RefSize = 6;
}

// ID INTEGER, NAME STRING(50), TAG WIDESTRING(4), LONGW WIDESTRING(30).
class RecordKeyRefTest : public ::testing::Test {
  protected:
    RecordKeyRefTest() {
        testing::DefineFields(fields, {{"ID", aftInteger, 0},
                                       {"NAME", aftString, 50},
                                       {"TAG", aftWideString, 4},
                                       {"LONGW", aftWideString, 30}});
        records.RecordSize = fields.GetMemoryRecordSize();
    }

    void Index(std::vector<TZEMIndexColumn> columns) {
        InitKeyRef(keyRef, std::move(columns), fields, records);
    }
    std::vector<std::uint8_t> Record() { return testing::NullRecord(fields); }
    // A key of exactly KeySize bytes, so that reading past it is caught.
    std::vector<std::uint8_t> Key(const std::vector<std::uint8_t>& record) {
        std::vector<std::uint8_t> key(static_cast<std::size_t>(keyRef.KeySize));
        keyRef.BuildKey(record.data(), key.data());
        return key;
    }
    TZEMRecordID Store(const std::vector<std::uint8_t>& record) {
        TZEMRecordID id;
        records.InsertRecord(0, record.data(), id);
        return id;
    }

    TZEMFieldDefs fields;
    testing::MapRecordManager records;
    TZEMRecordKeyRef keyRef;
};

TEST_F(RecordKeyRefTest, KeyImageOfAFixtureRecord) {
    Index({{"name", false, false, 20}, {"ID", true, false, 20}, {"TAG", false, false, 20}});
    ASSERT_EQ(keyRef.KeySize, 23 + 5 + 11);  // prefix of 20 + null flag + 2
    ASSERT_EQ(keyRef.FullKeySize, 52 + 5 + 11);
    auto record = Record();
    SetInteger(fields, record, 0, 0x01020304);
    SetText(fields, record, 1, "Hello");
    SetWideText(fields, record, 2, u"ab");
    const auto key = Key(record);
    std::vector<std::uint8_t> expected(key.size(), 0);
    std::memcpy(&expected[1], "Hello", 5);
    const std::uint8_t id[] = {0, 4, 3, 2, 1};
    std::memcpy(&expected[23], id, 5);
    const std::uint8_t tag[] = {0, 'a', 0, 'b', 0};
    std::memcpy(&expected[28], tag, 5);
    EXPECT_EQ(key, expected);

    const auto nulls = Key(Record());
    std::vector<std::uint8_t> nullImage(key.size(), 0);
    nullImage[0] = nullImage[23] = nullImage[28] = 1;
    EXPECT_EQ(nulls, nullImage);
}

TEST_F(RecordKeyRefTest, OrderOfValuesNullsAndDirections) {
    Index({{"NAME", false, true, 20}, {"ID", true, false, 20}});
    struct Case {
        const char* name;
        const char *text1, *text2;  // nullptr: null
        std::int32_t id1, id2;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"text decides first", "apple", "banana", 9, 1, -1},
        {"case ignored", "APPLE", "apple", 5, 5, 0},
        {"equal short texts go on to the descending column", "kiwi", "kiwi", 5, 7, 1},
        {"null before every value", nullptr, "a", 1, 1, -1},
        {"two nulls are equal", nullptr, nullptr, 3, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r1 = Record(), r2 = Record();
        if (c.text1) SetText(fields, r1, 1, c.text1);
        if (c.text2) SetText(fields, r2, 1, c.text2);
        SetInteger(fields, r1, 0, c.id1);
        SetInteger(fields, r2, 0, c.id2);
        const TZEMRecordID id1 = Store(r1), id2 = Store(r2);
        const auto k1 = Key(r1), k2 = Key(r2);
        EXPECT_EQ(keyRef.CompareKeys(k1.data(), k2.data(), true, 0, id1.data(), id2.data()),
                  c.expected);
        EXPECT_EQ(keyRef.CompareKeys(k2.data(), k1.data(), true, 0, id2.data(), id1.data()),
                  -c.expected);
    }
    // A null in the descending column sorts after every value.
    auto r1 = Record(), r2 = Record();
    SetText(fields, r1, 1, "same");
    SetText(fields, r2, 1, "same");
    SetInteger(fields, r2, 0, -100);
    const TZEMRecordID id2 = Store(r2);
    const auto k1 = Key(r1), k2 = Key(r2);
    EXPECT_EQ(keyRef.CompareKeys(k1.data(), k2.data(), true, 0, nullptr, id2.data()), 1);
    // Without a full comparison equal prefixes end the comparison.
    EXPECT_EQ(keyRef.CompareKeys(k1.data(), k2.data(), false, 0, nullptr, id2.data()), 0);
}

TEST_F(RecordKeyRefTest, EqualPrefixesAreSettledByTheRecords) {
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide text, prefix of 10 characters" : "text, prefix of 20");
        Index({{wide ? "LONGW" : "NAME", false, false, 20}});
        auto r1 = Record(), r2 = Record();
        const std::string common = "abcdefghijklmnopqrstuvwxyz";
        const std::string v1 = common + "X", v2 = common + "Y";
        if (wide) {
            SetWideText(fields, r1, 3, std::u16string(v1.begin(), v1.end()));
            SetWideText(fields, r2, 3, std::u16string(v2.begin(), v2.end()));
        } else {
            SetText(fields, r1, 1, v1);
            SetText(fields, r2, 1, v2);
        }
        const TZEMRecordID id1 = Store(r1), id2 = Store(r2);
        const auto k1 = Key(r1), k2 = Key(r2);
        EXPECT_EQ(keyRef.CompareKeys(k1.data(), k2.data(), false, 0, nullptr, id2.data()), 0);
        records.reads = 0;
        EXPECT_EQ(keyRef.CompareKeys(k1.data(), k2.data(), true, 0, id1.data(), id2.data()), -1);
        EXPECT_EQ(keyRef.CompareKeys(k2.data(), k1.data(), true, 0, id2.data(), id1.data()), 1);
        EXPECT_EQ(records.reads, 4);
        // Side 1 from the record last given to BuildKey.
        Key(r2);
        EXPECT_EQ(keyRef.CompareKeys(k2.data(), k1.data(), true, 0, nullptr, id1.data()), 1);
        // Values shorter than the prefix never read records.
        auto s1 = Record(), s2 = Record();
        if (wide) {
            SetWideText(fields, s1, 3, u"short");
            SetWideText(fields, s2, 3, u"short");
        } else {
            SetText(fields, s1, 1, "short");
            SetText(fields, s2, 1, "short");
        }
        const TZEMRecordID sid = Store(s2);
        records.reads = 0;
        EXPECT_EQ(keyRef.CompareKeys(Key(s1).data(), Key(s2).data(), true, 0, nullptr, sid.data()),
                  0);
        EXPECT_EQ(records.reads, 0);
        EXPECT_ENGINE_ERROR(20170, keyRef.CompareKeys(k1.data(), k2.data(), true, 0, id1.data(),
                                                      MakeRecordID(77, 0).data()));
    }
}

TEST_F(RecordKeyRefTest, PartialLengthsCompareOverTheSearchValue) {
    Index({{"NAME", false, false, 20}});
    auto search = Record(), abc = Record(), abd = Record(), b = Record();
    SetText(fields, search, 1, "ab");
    SetText(fields, abc, 1, "abc");
    SetText(fields, abd, 1, "abd");
    SetText(fields, b, 1, "b");
    keyRef.SetPartialLengths(search.data(), true);
    const auto key = Key(search);
    EXPECT_EQ(keyRef.CompareKeys(key.data(), Key(abc).data(), false, 0, nullptr, nullptr), 0);
    EXPECT_EQ(keyRef.CompareKeys(key.data(), Key(abd).data(), false, 0, nullptr, nullptr), 0);
    EXPECT_EQ(keyRef.CompareKeys(key.data(), Key(b).data(), false, 0, nullptr, nullptr), -1);
    keyRef.SetPartialLengths(search.data(), false);
    EXPECT_EQ(keyRef.CompareKeys(key.data(), Key(abc).data(), false, 0, nullptr, nullptr), -1);
}

TEST_F(RecordKeyRefTest, DefinitionsThatCannotMakeKeysAreRefused) {
    TZEMFieldDefs withBlob;
    testing::DefineFields(withBlob, {{"ID", aftInteger, 0}, {"DATA", aftBlob, 0}});
    struct Case {
        const char* name;
        const TZEMFieldDefs* fields;
        TZEMIndexColumn column;
        std::int32_t code;
    };
    const Case cases[] = {
        {"missing field", &fields, {"NOPE", false, false, 20}, 20043},
        {"zero key length", &fields, {"NAME", false, false, 0}, 20296},
        {"negative key length", &fields, {"ID", false, false, -4}, 20296},
        {"BLOB field", &withBlob, {"DATA", false, false, 20}, 20295},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TZEMIndexDef def;
        def.Columns = {c.column};
        EXPECT_ENGINE_ERROR(c.code, keyRef.Init(def, *c.fields, &records));
    }
}

// The comparison of keys on integer columns alone against the general one: SMALLINT,
// INTEGER, LARGEINT and DATE columns, either direction, values near both ends of each
// type, nulls (which the shortcut leaves to the general comparison unless an earlier
// column differs) and every compared
// column count; a text column after them ends the shortcut. Seed printed on failure.
TEST(RecordKeyRefIntegers, ShortcutAnswersAsTheGeneralComparison) {
    TZEMFieldDefs fields;
    testing::DefineFields(fields, {{"S", aftSmallInt, 0},
                                   {"I", aftInteger, 0},
                                   {"L", aftLargeInt, 0},
                                   {"D", aftDate, 0},
                                   {"NAME", aftString, 10}});
    testing::MapRecordManager records;
    const std::uint32_t seed = 20261214;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937_64 random(seed);
    // Values of each width: small ones (often equal) and ones near the type's ends.
    auto value = [&](std::int32_t width) -> std::int64_t {
        const std::int64_t edge = width == 2 ? INT16_MAX : width == 4 ? INT32_MAX : INT64_MAX;
        switch (random() % 4) {
            case 0:
                return -edge - 1 + static_cast<std::int64_t>(random() % 3);
            case 1:
                return edge - static_cast<std::int64_t>(random() % 3);
            default:
                return static_cast<std::int64_t>(random() % 5) - 2;
        }
    };
    const std::int32_t widths[] = {2, 4, 8, 4};
    auto record = [&] {
        auto r = testing::NullRecord(fields);
        for (std::int32_t f = 0; f < 4; ++f) {
            if (random() % 8 == 0) continue;  // null
            std::uint8_t* at = r.data() + fields.GetFieldDef(f)->MemoryOffset;
            const std::int64_t v = value(widths[f]);
            if (widths[f] == 2) StoreLE<std::int16_t>(at, static_cast<std::int16_t>(v));
            if (widths[f] == 4) StoreLE<std::int32_t>(at, static_cast<std::int32_t>(v));
            if (widths[f] == 8) StoreLE<std::int64_t>(at, v);
            SetBufferBit(false, f, r.data());
        }
        testing::SetText(fields, r, 4, random() % 2 ? "b" : "a");
        return r;
    };
    struct Case {
        const char* shows;
        std::vector<TZEMIndexColumn> columns;
        std::int32_t integerColumns;
    };
    const Case cases[] = {
        {"four integer columns, mixed directions",
         {{"S", false, false, 20},
          {"I", true, false, 20},
          {"L", false, false, 20},
          {"D", true, false, 20}},
         4},
        {"a text column ends the shortcut",
         {{"L", true, false, 20}, {"NAME", false, false, 20}},
         1},
        {"a text column first leaves none",
         {{"NAME", false, false, 20}, {"I", false, false, 20}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        TZEMRecordKeyRef keyRef;
        InitKeyRef(keyRef, c.columns, fields, records);
        ASSERT_EQ(keyRef.IntegerColumns, c.integerColumns);
        std::vector<std::uint8_t> key1(static_cast<std::size_t>(keyRef.KeySize));
        std::vector<std::uint8_t> key2(key1.size());
        std::int32_t answered = 0;
        for (int i = 0; i < 3000; ++i) {
            const auto a = record();
            const auto b = random() % 4 == 0 ? a : record();
            keyRef.BuildKey(a.data(), key1.data());
            keyRef.BuildKey(b.data(), key2.data());
            keyRef.CompareColumnCount = 1 + static_cast<std::int32_t>(random() % c.columns.size());
            std::int32_t shortcut = 5;
            const bool answers = keyRef.CompareIntegerKeys(key1.data(), key2.data(), shortcut);
            bool nulls = false;
            for (std::int32_t col = 0; col < keyRef.CompareColumnCount; ++col) {
                const TZEMKeyColumn& column = keyRef.Columns[static_cast<std::size_t>(col)];
                nulls = nulls || key1[column.KeyOffset] != 0 || key2[column.KeyOffset] != 0;
            }
            // A null after the first differing column does not stop it.
            if (keyRef.CompareColumnCount <= c.integerColumns && !nulls) {
                ASSERT_TRUE(answers) << "case " << i;
            }
            if (keyRef.CompareColumnCount > c.integerColumns) {
                ASSERT_FALSE(answers) << "case " << i;
            }
            if (!answers) {
                EXPECT_EQ(shortcut, 5) << "case " << i;
                continue;
            }
            ++answered;
            ASSERT_EQ(shortcut,
                      keyRef.CompareKeys(key1.data(), key2.data(), true, 0, nullptr, nullptr))
                << "case " << i;
        }
        if (c.integerColumns > 0) {
            EXPECT_GT(answered, 300);
        }
    }
}

// Random pairs of keys over C CHAR(6), S STRING(12) and I INTEGER in layouts of single-byte
// text parts whole and prefixed (a prefix shorter than the field), ascending and descending,
// either case rule, before and after a number (where the text part ends the key, a read past
// it is caught): texts of up to their size made by text(size), one in eight null, one in ten
// filling its whole slot with no zero; partial lengths from either record; a random column
// count; full comparison or not. check(keyRef, key1, key2, full, pair) judges each pair.
template <typename Text, typename Check>
void ForRandomTextKeys(std::mt19937& random, Text text, int pairs, Check check) {
    TZEMFieldDefs fields;
    testing::DefineFields(fields, {{"C", aftChar, 6}, {"S", aftString, 12}, {"I", aftInteger, 0}});
    testing::MapRecordManager records;
    auto record = [&] {
        auto r = testing::NullRecord(fields);
        for (std::int32_t field = 0; field < 2; ++field) {
            if (random() % 8 == 0) continue;
            const TZEMFieldDef& def = *fields.GetFieldDef(field);
            testing::SetText(fields, r, field, text(static_cast<std::size_t>(def.Size)));
            if (random() % 10 == 0) {
                std::memset(r.data() + def.MemoryOffset, 'b',
                            static_cast<std::size_t>(def.MemorySize));
            }
        }
        testing::SetInteger(fields, r, 2, static_cast<std::int32_t>(random() % 3));
        return r;
    };
    struct Layout {
        const char* shows;
        std::vector<TZEMIndexColumn> columns;
    };
    const Layout layouts[] = {
        {"whole columns", {{"C", false, false, 20}, {"S", false, false, 20}}},
        {"descending, case-insensitive", {{"S", true, true, 20}, {"C", false, true, 20}}},
        {"prefixed text, then a number", {{"S", false, false, 4}, {"I", false, false, 20}}},
        {"a number, then a prefixed descending case-insensitive text",
         {{"I", false, false, 20}, {"S", true, true, 5}}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.shows);
        TZEMRecordKeyRef keyRef;
        InitKeyRef(keyRef, layout.columns, fields, records);
        std::vector<std::uint8_t> key1(static_cast<std::size_t>(keyRef.KeySize));
        std::vector<std::uint8_t> key2(key1.size());
        for (int pair = 0; pair < pairs; ++pair) {
            const auto a = record();
            const auto b = random() % 4 == 0 ? a : record();
            keyRef.BuildKey(a.data(), key1.data());
            keyRef.BuildKey(b.data(), key2.data());
            keyRef.SetPartialLengths(random() % 2 == 0 ? a.data() : b.data(), random() % 3 == 0);
            keyRef.CompareColumnCount =
                1 + static_cast<std::int32_t>(random() % layout.columns.size());
            check(keyRef, key1, key2, random() % 2 == 0, pair);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// Random texts of up to `most` characters (one more is cut by the field) from `letters`, in
// the code page in force.
auto RandomTexts(std::mt19937& random, std::u16string letters) {
    return [&random, letters](std::size_t most) {
        std::u16string wide;
        for (std::size_t n = random() % (most + 2); n > 0; --n) {
            wide += letters[random() % letters.size()];
        }
        return platform::WideToAnsi(wide);
    };
}

// Keys on single-byte text columns compared straight through the collation against the
// general value comparison, with Czech letters (with "ch" after "h") beside ASCII and
// punctuation. Seed printed on failure.
TEST(RecordKeyRefTexts, InPlaceAnswersAsTheGeneralComparison) {
    test::LocaleScope czech("cs_CZ", "windows-1250");
    const std::uint32_t seed = 20261215;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    ForRandomTextKeys(
        random, RandomTexts(random, u"aAbchHiIčČ .-9"), 3000,
        [](TZEMRecordKeyRef& keyRef, const std::vector<std::uint8_t>& key1,
           const std::vector<std::uint8_t>& key2, bool full, int pair) {
            std::int32_t general = 0;
            {
                orlo::test::ScopedSwitch off(TZEMRecordKeyRef::AnsiTextsInPlaceAllowed, false);
                general = keyRef.CompareKeys(key1.data(), key2.data(), full, 0, nullptr, nullptr);
            }
            ASSERT_EQ(keyRef.CompareKeys(key1.data(), key2.data(), full, 0, nullptr, nullptr),
                      general)
                << "pair " << pair;
        });
}

// Keys measured once for a search, insert or delete against texts measured at every
// comparison, in four pairs of locale (Czech with "ch" after "h", English) and code page
// (windows-1250, -1252), with texts mostly ASCII and one in four with letters of the code
// page beyond it. While the measured key lives, a comparison with another key on side 1
// answers as before, with the key's leading text compared first and in the column loop.
// Seed printed on failure.
TEST(RecordKeyRefTexts, MeasuredKeysAnswerAsTextsMeasuredAtEachComparison) {
    struct Setting {
        const char* locale;
        const char* codePage;
        std::u16string beyondAscii;
    };
    const Setting settings[] = {
        {"cs_CZ", "windows-1250", u"čČřŘšžá"},
        {"en_US", "windows-1252", u"éÉäÄñüß"},
        {"en_US", "windows-1250", u"čČřŘšžá"},
        {"cs_CZ", "windows-1252", u"éÉäÄñüß"},
    };
    const std::uint32_t seed = 20261217;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    const std::u16string ascii = u"aAbchHiIz .-9";
    for (const Setting& setting : settings) {
        SCOPED_TRACE(::testing::Message() << setting.locale << ' ' << setting.codePage);
        test::LocaleScope scope(setting.locale, setting.codePage);
        auto asciiTexts = RandomTexts(random, ascii);
        auto mixedTexts = RandomTexts(random, ascii + setting.beyondAscii);
        auto text = [&](std::size_t most) {
            return random() % 4 == 0 ? mixedTexts(most) : asciiTexts(most);
        };
        ForRandomTextKeys(
            random, text, 1500,
            [](TZEMRecordKeyRef& keyRef, const std::vector<std::uint8_t>& key1,
               const std::vector<std::uint8_t>& key2, bool full, int pair) {
                auto both = [&] {
                    return std::pair{
                        keyRef.CompareKeys(key1.data(), key2.data(), full, 0, nullptr, nullptr),
                        keyRef.CompareKeys(key2.data(), key1.data(), full, 0, nullptr, nullptr)};
                };
                std::pair<std::int32_t, std::int32_t> each;
                {
                    orlo::test::ScopedSwitch off(TZEMRecordKeyRef::MeasuredKeysAllowed, false);
                    each = both();
                }
                for (bool leadingFirst : {true, false}) {
                    orlo::test::ScopedSwitch path(TZEMRecordKeyRef::LeadingTextFirstAllowed,
                                                  leadingFirst);
                    TZEMRecordKeyRef::TMeasuredKey measured(keyRef, key1.data());
                    ASSERT_EQ(both(), each)
                        << "pair " << pair << (leadingFirst ? ", leading text first" : "");
                }
            });
    }
}
// A measured key whose first part is an ASCII text, compared by that part first, against the
// column loop: over S STRING(12) then I INTEGER, pairs that the first parts answer and pairs
// whose answer they must leave to the loop. Each answer is also the one written down.
TEST(RecordKeyRefTexts, LeadingTextsComparedFirstAnswerAsTheColumnLoop) {
    test::LocaleScope english("en_US", "windows-1252");
    TZEMFieldDefs fields;
    testing::DefineFields(fields, {{"S", aftString, 12}, {"I", aftInteger, 0}});
    testing::MapRecordManager records;
    struct Case {
        const char* shows;
        bool descending;
        bool caseInsensitive;
        const char* text1;
        const char* text2;  // nullptr: null
        std::int32_t columnCount;
        bool partial;  // partial lengths from the second record
        std::int32_t expected;
    };
    const Case cases[] = {
        {"the texts decide", false, false, "name 12", "name 5", 2, false, -1},
        {"the texts decide a descending part", true, false, "name 12", "name 5", 2, false, 1},
        {"texts equal but for case, and the number decides", false, true, "Name", "name", 2, false,
         -1},
        {"equal texts, and the number decides", false, false, "abc", "abc", 2, false, -1},
        {"no column compared", false, false, "b", "a", 0, false, 0},
        {"a partial length cuts the texts to equal ones", false, false, "abcd", "ab", 2, true, -1},
        {"a null text on the other side, its bytes not zero", false, false, "a", nullptr, 2, false,
         1},
        {"a text beyond ASCII on the other side", false, false, "f", "\xe9", 2, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        TZEMRecordKeyRef keyRef;
        InitKeyRef(keyRef, {{"S", c.descending, c.caseInsensitive, 20}, {"I", false, false, 20}},
                   fields, records);
        auto record1 = testing::NullRecord(fields), record2 = record1;
        SetText(fields, record1, 0, c.text1);
        if (c.text2 != nullptr) SetText(fields, record2, 0, c.text2);
        SetInteger(fields, record1, 1, 1);
        SetInteger(fields, record2, 1, 2);
        std::vector<std::uint8_t> key1(static_cast<std::size_t>(keyRef.KeySize)), key2(key1);
        keyRef.BuildKey(record1.data(), key1.data());
        keyRef.BuildKey(record2.data(), key2.data());
        // The bytes after a null flag do not count.
        if (c.text2 == nullptr) std::memset(key2.data() + keyRef.Columns[0].KeyOffset + 1, 'z', 4);
        keyRef.CompareColumnCount = c.columnCount;
        keyRef.SetPartialLengths(record2.data(), c.partial);
        for (bool leadingFirst : {true, false}) {
            orlo::test::ScopedSwitch path(TZEMRecordKeyRef::LeadingTextFirstAllowed, leadingFirst);
            TZEMRecordKeyRef::TMeasuredKey measured(keyRef, key1.data());
            EXPECT_EQ(keyRef.CompareKeys(key1.data(), key2.data(), true, 0, nullptr, nullptr),
                      c.expected)
                << (leadingFirst ? "leading text first" : "in the column loop");
        }
    }
}

}  // namespace
}  // namespace orlo::engine
