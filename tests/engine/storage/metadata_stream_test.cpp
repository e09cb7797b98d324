// The stored form of column, index and constraint lists, checked against a fixture built
// byte by byte: read back field by field, written again identically, and cut at every item
// boundary to find each item's own read code.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/streams/memory_stream.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/metadata/constraint_def.h"
#include "engine/storage/metadata/field_def.h"
#include "engine/storage/metadata/index_def.h"
#include "tests/engine/storage/storage_test_util.h"

namespace orlo::engine {
namespace {

// Bytes of a stream form with, for every item, where it starts and its read code.
struct Fixture {
    // Grows only at the end, so the offsets in items rise strictly and each one marks the first
    // byte of its item.
    std::vector<std::uint8_t> bytes;
    // An offset serves two uses: as a cut point, where the paired code is the error expected when
    // the bytes end there, and as the place where a test overwrites a value.
    std::vector<std::pair<std::size_t, std::int32_t>> items;

    // The stored width is the size of T. Callers passing plain literals therefore have to name T:
    // Put<std::uint8_t>(6, ...) adds one byte, while a bare 6 would be deduced as int and add
    // four.
    template <typename T>
    Fixture& Put(T value, std::int32_t readCode) {
        // Taken before the resize, while the size is still the item's start.
        items.push_back({bytes.size(), readCode});
        bytes.resize(bytes.size() + sizeof(T));
        StoreLE<T>(bytes.data() + bytes.size() - sizeof(T), value);
        return *this;
    }
    Fixture& Raw(const std::string& text, std::int32_t readCode) {
        // An empty item would share its offset with the item after it, and one cut cannot be
        // expected to raise two codes.
        if (text.empty()) return *this;  // nothing to cut
        items.push_back({bytes.size(), readCode});
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    // Two items, so a cut can fall before the length or between length and characters: "ID" gives
    // 02 49 44. The length is a single byte, so text must not exceed 255 characters.
    Fixture& Name(const std::string& text, std::int32_t lengthCode, std::int32_t charsCode) {
        Put<std::uint8_t>(static_cast<std::uint8_t>(text.size()), lengthCode);
        return Raw(text, charsCode);
    }
    // A count of length + 1 (one byte or int32), then the short string with its length byte.
    template <typename Count>
    Fixture& Counted(const std::string& text, std::int32_t countCode, std::int32_t stringCode) {
        // "T" with an int32 count gives 02 00 00 00, then 01 54. An empty text still gives a count
        // of 1 and a length byte of 0, so the second item is never empty and Raw does not skip it.
        Put<Count>(static_cast<Count>(text.size() + 1), countCode);
        return Raw(std::string(1, static_cast<char>(text.size())) + text, stringCode);
    }
    Fixture& Common(const std::string& name, std::int32_t id) {
        Name(name, 10166, 10167);
        return Put<std::int32_t>(id, 10169);
    }
    // A null value ends after its flag byte of 0xFF, with no size or data behind it. A flag of 0
    // is followed by both, as in IntegerValue.
    Fixture& NullValue(std::uint8_t type) {
        Put<std::uint8_t>(type, 10183);
        return Put<std::uint8_t>(0xFF, 10184);
    }
    // A value checks its size against the bytes left, so cut bytes fail as a bad size.
    Fixture& IntegerValue(std::int32_t value) {
        Put<std::uint8_t>(dtInteger, 10183).Put<std::uint8_t>(0, 10184);
        return Put<std::int32_t>(4, 10185).Put<std::int32_t>(value, 10185);
    }
    Fixture& Autoinc(std::int64_t increment, std::int64_t initial, std::int64_t min,
                     std::int64_t max, std::uint8_t cycled) {
        // T is deduced from the parameter types here, which makes four items of eight bytes and
        // one of a single byte, 33 bytes in all. Changing a parameter type changes the stored
        // form.
        Put(increment, 30407).Put(initial, 30408).Put(min, 30409).Put(max, 30410);
        return Put(cycled, 30411);
    }
};

// Two columns, one index, and one constraint of each kind, as the engine stores them.
Fixture TableFixture() {
    Fixture f;
    // All three lists read their count with code 10159. The occurrences in the fixture are
    // therefore columns, indexes, constraints, in that order, and itemAt in the damage test relies
    // on it.
    f.Put<std::int32_t>(2, 10159);
    f.Common("ID", 11).Put<std::uint8_t>(dtInteger, 10187).Put<std::uint8_t>(aftInteger, 10188);
    f.Put<std::int32_t>(0, 10189).Autoinc(1, 0, 0, INT64_MAX, 0).IntegerValue(5);
    f.Common("DATA", 12).Put<std::uint8_t>(dtBlob, 10187).Put<std::uint8_t>(aftBlob, 10188);
    // The three items 10192 to 10194 are present for the BLOB column only; the INTEGER column
    // above goes from 10189 straight to its autoincrement values.
    f.Put<std::int32_t>(0, 10189).Put<std::uint8_t>(1, 10192).Put<std::uint8_t>(6, 10193);
    f.Put<std::int32_t>(102400, 10194).Autoinc(2, 10, -5, 0, 255).NullValue(0);

    f.Put<std::int32_t>(1, 10159);
    // True flags are stored as 255. A writer that put 1 instead would still read back as true, but
    // would fail the byte comparison with the fixture.
    f.Common("PK_ID", 13).Put<std::uint8_t>(0, 10349).Put<std::uint8_t>(255, 10350);
    f.Put<std::uint8_t>(255, 10351).Put<std::int32_t>(1, 10352).Put<std::int32_t>(7, 10353);
    f.Name("ID", 10358, 10359).Put<std::uint8_t>(255, 10360).Put<std::uint8_t>(0, 10361);
    f.Put<std::int32_t>(20, 20168);

    // The order of the four definitions matters, because the field test picks them by position: 1
    // is the CHECK, 2 the UNIQUE and 3 the primary key.
    f.Put<std::int32_t>(4, 10159);
    f.Put<std::uint8_t>(kConstraintNotNull, 10220).Common("NN_ID", 14);
    // The 11 repeats the id given to column ID above; the 13 in the UNIQUE and primary key
    // definitions repeats the id of index PK_ID.
    f.Put<std::int32_t>(0, 10249).Put<std::int32_t>(9, 10250).Put<std::int32_t>(11, 10251);
    f.Counted<std::uint8_t>("", 10252, 10253).Counted<std::uint8_t>("T", 10254, 10255);
    f.Counted<std::uint8_t>("ID", 10256, 10257);
    f.Put<std::uint8_t>(kConstraintCheck, 10220).Common("CK_ID", 15);
    f.Put<std::int32_t>(0, 10230).Put<std::int32_t>(9, 10231).Put<std::int32_t>(11, 10232);
    f.Counted<std::uint8_t>("", 10233, 10234).Counted<std::uint8_t>("T", 10235, 10236);
    f.Counted<std::uint8_t>("ID", 10237, 10238).IntegerValue(1).NullValue(dtInteger);
    f.Put<std::uint8_t>(kConstraintUnique, 10220).Common("C_Unique$ID", 16);
    // From here the name counts are int32, where NOT NULL and CHECK use one byte. That difference
    // decides which name lengths each kind can store.
    f.Put<std::int32_t>(0, 30303).Put<std::int32_t>(9, 30304).Put<std::int32_t>(13, 30317);
    f.Counted<std::int32_t>("", 30305, 30306).Counted<std::int32_t>("T", 30307, 30308);
    f.Counted<std::int32_t>("PK_ID", 30321, 30322).Put<std::int32_t>(1, 30309);
    f.Put<std::int32_t>(11, 30310).Counted<std::int32_t>("ID", 30311, 30312);
    f.Put<std::uint8_t>(kConstraintPrimaryKey, 10220).Common("C_PK$ID", 17);
    f.Put<std::int32_t>(0, 30303).Put<std::int32_t>(9, 30304).Put<std::int32_t>(13, 30317);
    f.Counted<std::int32_t>("", 30305, 30306).Counted<std::int32_t>("T", 30307, 30308);
    // A column count of 0 ends the definition, so the fixture covers both an empty column list
    // and, in the UNIQUE above, one with a single entry.
    f.Counted<std::int32_t>("PK_ID", 30321, 30322).Put<std::int32_t>(0, 30309);
    return f;
}

struct Table {
    TZEMFieldDefs fields;
    TZEMIndexDefs indexes;
    TZEMConstraintDefs constraints;

    void Load(const std::vector<std::uint8_t>& bytes) {
        TZEMMemoryStream stream;
        stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        // Writing leaves the position behind the last byte, so without this the first count would
        // already meet the end of the stream.
        stream.SetPosition(0);
        // The lists follow each other with no separator, so each load starts where the one before
        // stopped. The order must match Save and TableFixture.
        fields.LoadFromStream(stream);
        indexes.LoadFromStream(stream);
        constraints.LoadFromStream(stream);
    }
    std::vector<std::uint8_t> Save() const {
        TZEMMemoryStream stream;
        fields.SaveToStream(stream);
        indexes.SaveToStream(stream);
        constraints.SaveToStream(stream);
        const auto* p = static_cast<const std::uint8_t*>(stream.Memory());
        // Copies the bytes out, since the stream and its memory end with this function.
        return {p, p + stream.Size()};
    }
};

TEST(MetadataStream, AHandBuiltTableReadsFieldByFieldAndIsRewrittenIdentically) {
    const Fixture f = TableFixture();
    Table t;
    t.Load(f.bytes);

    ASSERT_EQ(t.fields.GetCount(), 2);
    const TZEMFieldDef& id = *t.fields.GetFieldDef(0);
    EXPECT_EQ(id.Name, "ID");
    EXPECT_EQ(id.ObjectID, 11);
    EXPECT_EQ(id.MemorySize, 4);
    EXPECT_EQ(id.DefaultValue.GetAsInteger(), 5);
    EXPECT_EQ(id.DefaultExpression, nullptr) << "a constant default";
    const TZEMFieldDef& data = *t.fields.GetFieldDef(1);
    EXPECT_EQ(data.BlobCompressionAlgorithm, 1);
    EXPECT_EQ(data.BlobCompressionMode, 6);
    EXPECT_EQ(data.MemorySize, 10);
    EXPECT_EQ(data.DiskSize, 6);
    EXPECT_EQ(data.AutoincIncrement, 2);
    EXPECT_EQ(data.AutoincMinValue, -5);
    EXPECT_TRUE(data.AutoincCycled);
    EXPECT_TRUE(data.DefaultValue.IsNull());

    ASSERT_EQ(t.indexes.GetCount(), 1);
    const TZEMIndexDef& pk = *t.indexes.GetIndexDef(0);
    EXPECT_TRUE(pk.Unique && pk.Primary && !pk.Temporary);
    EXPECT_EQ(pk.RootPageNo, 7);
    ASSERT_EQ(pk.GetColumnCount(), 1);
    EXPECT_TRUE(pk.GetColumn(0).Descending);
    EXPECT_FALSE(pk.GetColumn(0).CaseInsensitive);
    EXPECT_EQ(pk.GetColumn(0).Length, 20);

    ASSERT_EQ(t.constraints.GetCount(), 4);
    // The type byte in the stream selects the class created, so the cast checks that choice before
    // the members of the derived class are read.
    const auto* check = dynamic_cast<TZEMConstraintDefCheck*>(t.constraints.GetConstraintDef(1));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->TableName, "T");
    EXPECT_EQ(check->TargetName, "ID");
    EXPECT_EQ(check->MinValue.GetAsInteger(), 1);
    EXPECT_TRUE(check->MaxValue.IsNull());
    const auto* unique = dynamic_cast<TZEMConstraintDefUnique*>(t.constraints.GetConstraintDef(2));
    ASSERT_NE(unique, nullptr);
    ASSERT_EQ(unique->Columns.size(), 1u);
    EXPECT_EQ(unique->Columns[0].ColumnID, 11);
    EXPECT_EQ(t.constraints.GetConstraintDef(3)->ConstraintType, kConstraintPrimaryKey);

    // Also covers the stored items that have no check of their own above, such as the 102400 of
    // the BLOB column and the constraint ids.
    EXPECT_EQ(t.Save(), f.bytes);
}

// Keeping the bytes before an offset makes the item there the first one missing. Offset 0 leaves
// an empty stream and expects 10159; offset 4 keeps only the column count and expects 10166, the
// length of the first name; offset 5 expects 10167, its characters.
TEST(MetadataStream, AStreamCutAtEachItemRaisesThatItemsReadCode) {
    const Fixture f = TableFixture();
    for (const auto& [offset, code] : f.items) {
        std::vector<std::uint8_t> cut(f.bytes.begin(), f.bytes.begin() + offset);
        // A new table for each cut, so that lists partly filled by a failed load do not reach the
        // next one.
        Table t;
        SCOPED_TRACE("cut at " + std::to_string(offset));
        EXPECT_ENGINE_ERROR(code, t.Load(cut));
    }
}

TEST(MetadataStream, DamagedCountsFailBeforeAnythingIsAllocated) {
    const Fixture good = TableFixture();
    // Offsets (into the fixture) of counts and the value that damages each.
    const auto itemAt = [&](std::int32_t code, int nth) {
        int seen = 0;
        for (const auto& [offset, c] : good.items) {
            // The code is compared first, so seen advances on matching items only.
            if (c == code && seen++ == nth) return offset;
        }
        // ADD_FAILURE does not leave the function, so a value still has to be returned.
        ADD_FAILURE() << "no item " << code;
        return std::size_t{0};
    };
    // A huge count followed by the end of the stream must fail at the first missing item,
    // having allocated nothing for the count.
    const struct {
        // Each offset must belong to an int32 item, because four bytes are overwritten there. The
        // last two rows damage the table name "T" of the UNIQUE definition, whose correct count is
        // 2: 300 exceeds the largest possible count of 256, while 3 is possible but disagrees with
        // the length byte of 1. The huge index column count expects 10353 because the root page
        // number is stored between that count and the columns.
        const char* what;
        std::size_t offset;
        std::int32_t value;
        bool cutAfter;
        std::int32_t code;
    } cases[] = {
        {"negative column count", itemAt(10159, 0), -1, false, 10159},
        {"negative index column count", itemAt(10352, 0), -5, false, 10352},
        {"huge index column count", itemAt(10352, 0), INT32_MAX, true, 10353},
        {"huge unique column count", itemAt(30309, 0), INT32_MAX, true, 30310},
        {"huge constraint count", itemAt(10159, 2), INT32_MAX, true, 10220},
        {"name count beyond a short string", itemAt(30307, 0), 300, false, 30307},
        {"name count against its length byte", itemAt(30307, 0), 3, false, 30308},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes = good.bytes;
        StoreLE<std::int32_t>(bytes.data() + c.offset, c.value);
        // Keeps the four bytes of the damaged count and drops everything behind them.
        if (c.cutAfter) bytes.resize(c.offset + 4);
        Table t;
        SCOPED_TRACE(c.what);
        EXPECT_ENGINE_ERROR(c.code, t.Load(bytes));
    }
}

// The stream ends right after the type byte. Expecting 30316 and not 10166, the code for a missing
// name length, shows that the type is judged before the name is read.
TEST(MetadataStream, UnknownConstraintTypesAreRefused) {
    for (std::uint8_t type : {1, 5, 255}) {
        Fixture f;
        f.Put<std::int32_t>(1, 10159).Put<std::uint8_t>(type, 10220);
        TZEMConstraintDefs list;
        TZEMMemoryStream stream;
        stream.Write(f.bytes.data(), static_cast<std::int32_t>(f.bytes.size()));
        stream.SetPosition(0);
        EXPECT_ENGINE_ERROR(30316, list.LoadFromStream(stream));
    }
}

TEST(MetadataStream, NamesTheFormCannotHoldAreRefusedBeforeAnyByteIsWritten) {
    const std::string n254(254, 'N'), n255(255, 'N'), n256(256, 'N');
    // The limits follow from the stored counts. NOT NULL and CHECK keep length + 1 in one byte, so
    // 254 gives 255 and fits, while 255 would need 256. UNIQUE keeps it in an int32, which leaves
    // the string's own length byte as the limit: 255 is stored and 256 refused. A definition name
    // has just the length byte, so 256 is refused there too.
    const struct {
        const char* what;
        std::function<void(TZEMConstraintDefs&)> fill;
        std::int32_t code;  // 0: stored and read back
    } cases[] = {
        {"NOT NULL target of 254", [&](auto& l) { l.AddNotNull()->TargetName = n254; }, 0},
        {"NOT NULL target of 255", [&](auto& l) { l.AddNotNull()->TargetName = n255; }, 10247},
        {"CHECK table name of 255", [&](auto& l) { l.AddCheck()->TableName = n255; }, 10223},
        {"CHECK reserved name of 255", [&](auto& l) { l.AddCheck()->ReservedName = n255; }, 10221},
        {"UNIQUE target of 255", [&](auto& l) { l.AddUnique()->TargetName = n255; }, 0},
        {"UNIQUE column of 256",
         [&](auto& l) {
             l.AddUnique()->Columns.push_back({n256, 1});
         },
         30321},
        {"definition name of 256", [&](auto& l) { l.AddPrimaryKey()->Name = n256; }, 10164},
        {"good, then a bad second one",
         [&](auto& l) {
             l.AddNotNull();
             l.AddNotNull()->TableName = n255;
         },
         10245},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TZEMConstraintDefs list;
        c.fill(list);
        TZEMMemoryStream stream;
        if (c.code != 0) {
            EXPECT_ENGINE_ERROR(c.code, list.SaveToStream(stream));
            // Holds for the last case as well, so the whole list has to be checked before its
            // count is written, not one definition at a time.
            EXPECT_EQ(stream.Size(), 0) << "nothing written";
            continue;
        }
        list.SaveToStream(stream);
        stream.SetPosition(0);
        TZEMConstraintDefs back;
        back.LoadFromStream(stream);
        TZEMMemoryStream again;
        back.SaveToStream(again);
        // Has to stop the test on a mismatch, because memcmp reads stream.Size() bytes from both
        // buffers.
        ASSERT_EQ(again.Size(), stream.Size());
        EXPECT_EQ(std::memcmp(again.Memory(), stream.Memory(), stream.Size()), 0);
    }
    // A 255-character index column name keeps its length byte of 255.
    TZEMIndexDefs indexes;
    indexes.AddIndexDef()->SetFromLists({n255}, {"ASC"}, {"CASE"});
    TZEMMemoryStream stream;
    indexes.SaveToStream(stream);
    stream.SetPosition(0);
    TZEMIndexDefs back;
    back.LoadFromStream(stream);
    EXPECT_EQ(back.GetIndexDef(0)->GetColumn(0).FieldName, n255);
}

}  // namespace
}  // namespace orlo::engine
