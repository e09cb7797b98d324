#include "engine/storage/metadata/field_def.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/streams/memory_stream.h"
#include "engine/foundation/values/data_types.h"
#include "platform/os/code_page.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

// n INTEGER columns, with a BLOB column in place of every `blobEvery`-th one (0: none).
void Fill(TZEMFieldDefs& fields, int n, int blobEvery) {
    for (int i = 0; i < n; ++i) {
        TZEMFieldDef* field = fields.AddFieldDef();
        field->Name = "F" + std::to_string(i);
        const bool blob = blobEvery > 0 && i % blobEvery == blobEvery - 1;
        field->SetDataType(blob ? aftBlob : aftInteger, 0);
    }
    fields.ComputeLayout();
}

TEST(FieldDefs, RecordLayoutsPackTheBitmapAndTheColumnsWithoutPadding) {
    const struct {
        int columns, blobEvery;
        std::int32_t bitmap, memory, disk;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {8, 0, 1, 1 + 32, 1 + 32},
        {9, 0, 2, 2 + 36, 2 + 36},
        {10, 0, 2, 2 + 40, 2 + 40},
        {8, 4, 1, 1 + 6 * 4 + 2 * 10, 1 + 6 * 4 + 2 * 6},
        {9, 3, 2, 2 + 6 * 4 + 3 * 10, 2 + 6 * 4 + 3 * 6},
        {10, 10, 2, 2 + 9 * 4 + 10, 2 + 9 * 4 + 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " columns, BLOB every " +
                     std::to_string(c.blobEvery));
        TZEMFieldDefs fields;
        Fill(fields, c.columns, c.blobEvery);
        EXPECT_EQ(fields.GetNullBitmapSize(), c.bitmap);
        EXPECT_EQ(fields.GetMemoryRecordSize(), c.memory);
        EXPECT_EQ(fields.GetDiskRecordSize(), c.disk);
        // Each column starts where the one before it ends, in both forms.
        std::int32_t memory = c.bitmap, disk = c.bitmap;
        for (int i = 0; i < c.columns; ++i) {
            const TZEMFieldDef& f = *fields.GetFieldDef(i);
            EXPECT_EQ(f.MemoryOffset, memory);
            EXPECT_EQ(f.DiskOffset, disk);
            memory += f.MemorySize;
            disk += f.DiskSize;
        }
    }
}

TEST(FieldDefs, TypesGiveSizesAndUnsupportedOnesAreRefused) {
    TZEMFieldDef field;
    field.SetDataType(aftString, 20);
    EXPECT_EQ(field.BaseType, dtString);
    EXPECT_EQ(field.MemorySize, 21);
    field.SetDataType(aftWideMemo, 0);
    EXPECT_EQ(field.MemorySize, 10);
    EXPECT_EQ(field.DiskSize, 6);
    EXPECT_ENGINE_ERROR(30007, field.SetDataType(0, 0));
    EXPECT_ENGINE_ERROR(30007, field.SetDataType(200, 0));
    EXPECT_ENGINE_ERROR(30007, field.SetDataType(aftWideString, INT32_MAX));  // no such slot
    EXPECT_ENGINE_ERROR(30007, field.SetDataType(aftString, -5));
}

TEST(FieldDefs, OnlyBlobColumnsStoreTheirCompressionSettings) {
    auto storedSize = [](std::uint8_t type) {
        TZEMFieldDef field;
        field.SetDataType(type, 0);
        TZEMMemoryStream stream;
        field.SaveToStream(stream);
        return stream.Size();
    };
    EXPECT_EQ(storedSize(aftBlob) - storedSize(aftInteger), 6);
    EXPECT_EQ(storedSize(aftMemo), storedSize(aftBlob));
}

TEST(FieldDefs, AssignmentCopiesDeeplyAndKeepsListsIntact) {
    TZEMFieldDefs source;
    Fill(source, 3, 3);
    source.GetFieldDef(0)->DefaultValue.SetAsInteger(42);
    source.GetFieldDef(0)->PhysicalFieldNo = 9;
    TZEMFieldDefs copy;
    copy.Assign(source);
    ASSERT_EQ(copy.GetCount(), 3);
    source.GetFieldDef(0)->DefaultValue.SetAsInteger(1);
    EXPECT_EQ(copy.GetFieldDef(0)->DefaultValue.GetAsInteger(), 42);
    EXPECT_EQ(copy.GetFieldDef(0)->PhysicalFieldNo, 0) << "not copied";
    EXPECT_EQ(copy.GetFieldDef(2)->DiskOffset, source.GetFieldDef(2)->DiskOffset);

    copy.Assign(copy);
    EXPECT_EQ(copy.GetCount(), 3) << "a list assigned to itself stays";

    source.GetFieldDef(2)->Name = "f0";
    EXPECT_ENGINE_ERROR(10424, copy.Assign(source));

    TZEMMetaObjectDefs base;
    EXPECT_ENGINE_ERROR(30339, base.AddNew());
}

TEST(FieldDefs, LookupsIgnoreCaseByTheCodePageLetters) {
    const std::string oldCodePage = platform::SystemCodePage();
    platform::SetSystemCodePage("windows-1250");
    TZEMFieldDefs fields;
    fields.AddFieldDef()->Name = "Price";
    fields.AddFieldDef()->Name = "\xC8\xED\x73lo";  // "Číslo" in windows-1250
    fields.GetFieldDef(1)->ObjectID = 7;
    EXPECT_EQ(fields.IndexOfName("PRICE"), 0);
    EXPECT_EQ(fields.IndexOfName("\xE8\xCD\x53LO"), 1) << "čÍSLO";
    EXPECT_EQ(fields.IndexOfName("Cislo"), -1);
    EXPECT_EQ(fields.FindFieldDef("price"), fields.GetFieldDef(0));
    EXPECT_EQ(fields.FindByObjectID(7), fields.GetFieldDef(1));
    EXPECT_EQ(fields.IndexOfObjectID(8), -1);
    fields.Move(1, 0);
    EXPECT_EQ(fields.GetFieldDef(0)->ObjectID, 7);
    fields.Delete(0);
    EXPECT_EQ(fields.GetCount(), 1);
    platform::SetSystemCodePage(oldCodePage);
}

TEST(FieldDefs, NameMatchesAgreeWithComparingUpperCasedCopies) {
    // Every pair of names, in code pages where a letter beyond ASCII upper-cases to an ASCII
    // one (Turkish dotless i to I) or the locale's rules apply (a sharp s, accented letters):
    // matching in place agrees with comparing the upper-cased copies, at every position.
    const struct {
        const char* codePage;
        std::vector<std::string> names;
    } cases[] = {
        // Octal escapes: 375 dotless i, 335 dotted I, 337 sharp s, 351 e acute, 311 E acute.
        {"windows-1254",
         {"I", "i", "\375", "\335", "PRICE", "price", "Pr\375ce", "PRICE ", "PRIC", "", "a_1",
          "A_1", "A-1"}},
        {"windows-1252",
         {"stra\337e", "STRASSE", "STRA\337E", "caf\351", "CAF\311", "CAFE", "cafe", "\377", "Zz",
          "zZ", "z"}},
    };
    const std::string oldCodePage = platform::SystemCodePage();
    for (const auto& c : cases) {
        platform::SetSystemCodePage(c.codePage);
        TZEMFieldDefs fields;
        for (const std::string& name : c.names) fields.AddFieldDef()->Name = name;
        for (const std::string& a : c.names) {
            std::int32_t first = -1;
            for (std::size_t i = 0; i < c.names.size(); ++i) {
                const std::string& b = c.names[i];
                const bool same = AnsiUpperCase(a) == AnsiUpperCase(b);
                if (same && first < 0) first = static_cast<std::int32_t>(i);
                EXPECT_EQ(SameUpperCase(a, b), same) << c.codePage << " " << a << " " << b;
                EXPECT_EQ(SameMetaName(a, b), same && a.size() == b.size()) << a << " " << b;
            }
            EXPECT_EQ(fields.IndexOfName(a), first) << c.codePage << " " << a;
        }
    }
    platform::SetSystemCodePage(oldCodePage);
}

// Names compared eight bytes at a time answer as when compared byte by byte and as their
// upper-cased copies: random pairs of every length up to 40, each in a heap block of its
// own size (a read past its end fails under ASan), built from the bytes around the bounds
// of the letters ('@', '[', '`', '{', 0x7F), NULs and bytes beyond ASCII; mostly one name
// with the case of its letters flipped, perhaps one byte changed, one more or fewer, or a
// sharp s written as the two letters it upper-cases to.
TEST(FieldDefs, NamesComparedByWordsAnswerAsByteByByte) {
    constexpr std::uint32_t kSeed = 20261215;
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    std::mt19937 random(kSeed);
    constexpr char kAscii[] = "@AZ[`az{\x7F_09 Mm\0";
    const std::string ascii(kAscii, sizeof kAscii - 1);
    // 0xDF, a sharp s, upper-cases to two letters in windows-1252.
    const std::string beyond = "\x80\xC8\xFD\xDD\xFF\xE8\xDF";
    const auto pick = [&](const std::string& from) { return from[random() % from.size()]; };
    const auto flipped = [](char c) {
        if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
        return c;
    };
    const std::string oldCodePage = platform::SystemCodePage();
    for (const char* codePage : {"windows-1254", "windows-1252"}) {
        platform::SetSystemCodePage(codePage);
        int same = 0, different = 0;
        for (int pair = 0; pair < 20000; ++pair) {
            std::string a(random() % 41, ' ');
            for (char& c : a) c = pick(ascii);
            if (!a.empty() && random() % 6 == 0) a[random() % a.size()] = pick(beyond);
            std::string b = a;
            for (char& c : b) {
                if (random() % 2 == 0) c = flipped(c);
            }
            if (!b.empty() && random() % 3 == 0) b[random() % b.size()] = pick(ascii + beyond);
            if (const std::size_t s = b.find('\xDF'); s != std::string::npos && random() % 2 == 0) {
                b.replace(s, 1, random() % 2 == 0 ? "SS" : "ss");
            }
            if (random() % 8 == 0) b.push_back(pick(ascii));
            if (!b.empty() && random() % 8 == 0) b.pop_back();
            const std::vector<char> blockA(a.begin(), a.end()), blockB(b.begin(), b.end());
            const std::string_view x(blockA.data(), blockA.size()), y(blockB.data(), blockB.size());
            const bool expected = AnsiUpperCase(a) == AnsiUpperCase(b);
            bool byBytes = false;
            {
                const test::ScopedSwitch off(UpperCaseNames::WordsAllowed, false);
                byBytes = SameUpperCase(x, y);
            }
            ASSERT_EQ(SameUpperCase(x, y), expected) << codePage << " [" << a << "] [" << b << "]";
            ASSERT_EQ(byBytes, expected) << codePage << " [" << a << "] [" << b << "]";
            ASSERT_EQ(SameMetaName(x, y), expected && a.size() == b.size());
            ++(expected ? same : different);
        }
        EXPECT_GT(same, 4000) << codePage;
        EXPECT_GT(different, 4000) << codePage;
    }
    platform::SetSystemCodePage(oldCodePage);
}

TEST(FieldDefs, AssignRefusesTheFirstNameMetTwiceAsComparingEveryPairDoes) {
    // Lists with and without names equal after upper-casing (in code pages where a letter
    // beyond ASCII upper-cases to ASCII or to more letters), in several orders, and a long
    // list whose names collide in a small table: the copy stops at the name that pairwise
    // matching finds first, names it, and keeps the names before it.
    const struct {
        const char* codePage;
        std::vector<std::string> names;
    } cases[] = {
        // Octal escapes: 375 dotless i, 335 dotted I, 337 sharp s, 351 e acute, 311 E acute.
        {"windows-1254", {"PRICE", "Pr\375ce", "PRICE ", "PRIC", "A_1", "a_1"}},
        {"windows-1254", {"i", "\375", "I", "\335"}},
        {"windows-1252", {"stra\337e", "STRASSE", "caf\351", "CAF\311", "CAFE", "Zz"}},
        {"windows-1252", {"caf\351", "CAFE", "cafe", "\377", "z"}},
        {"windows-1252", {"A", "B", "C"}},
        {"windows-1252", {}},
    };
    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i) many.push_back("Col" + std::to_string(i * 7919 % 1000));
    many.push_back("cOL4711");
    many.push_back(AsciiUpperCase(many[123]));

    const std::string oldCodePage = platform::SystemCodePage();
    const auto check = [](const std::string& codePage, const std::vector<std::string>& names) {
        TZEMFieldDefs source;
        for (const std::string& name : names) source.AddFieldDef()->Name = name;
        std::size_t firstTwice = names.size();
        for (std::size_t i = 0; i < names.size() && firstTwice == names.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (SameUpperCase(names[j], names[i])) firstTwice = i;
            }
        }
        TZEMFieldDefs copy;
        copy.AddFieldDef()->Name = "old";
        try {
            copy.Assign(source);
            EXPECT_EQ(firstTwice, names.size()) << codePage << ": no duplicate raised";
        } catch (const EZEMException& e) {
            EXPECT_EQ(e.NativeError(), 10424);
            ASSERT_LT(firstTwice, names.size()) << codePage << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).find(names[firstTwice]) != std::string::npos, true)
                << codePage << ": " << e.what() << " names not " << names[firstTwice];
        }
        ASSERT_EQ(copy.GetCount(), static_cast<std::int32_t>(firstTwice)) << codePage;
        for (std::size_t i = 0; i < firstTwice; ++i) {
            EXPECT_EQ(copy.GetFieldDef(static_cast<std::int32_t>(i))->Name, names[i]);
        }
    };
    for (const auto& c : cases) {
        platform::SetSystemCodePage(c.codePage);
        std::vector<std::string> names = c.names;
        for (std::size_t turn = 0; turn <= names.size(); ++turn) {
            check(c.codePage, names);
            std::reverse(names.begin(), names.end());
            check(c.codePage, names);
            std::reverse(names.begin(), names.end());
            if (!names.empty()) std::rotate(names.begin(), names.begin() + 1, names.end());
        }
    }
    platform::SetSystemCodePage("windows-1252");
    check("long list", many);
    many.resize(301);
    check("long list without a duplicate", many);
    platform::SetSystemCodePage(oldCodePage);
}

}  // namespace
}  // namespace orlo::engine
