// The field manager: auto-increment sequences (step, maximum, cycling, the column type's
// range, explicit values), the session's last values, defaults, the counter stream form,
// record comparison, the memory-disk-memory round trip of every base type, and what the manager
// keeps about its columns while the copy the cursors share stands, through every change of
// the definitions.
#include "engine/storage/records/field_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/streams/memory_stream.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/variant.h"
#include "engine/storage/records/base_session.h"
#include "engine/storage/records/record_buffer.h"
#include "tests/engine/storage/field_test_util.h"
#include "tests/engine/storage/storage_test_util.h"

namespace orlo::engine::testing {
namespace {

// Puts field managers through small column lists and checks the values, counters and bytes that
// come out. A test builds its definitions with AddColumns or MakeSequence, hands them over,
// usually through SetFieldDefs, and then works on a NewRecord buffer whose slots lie at offsets
// computed by the layout. PlainSession stands for the session that remembers last values, and its
// Rollback is empty because no test here has changes to undo. Where a result can be reached in two
// ways, both run over the same seeded random bytes and must agree.
class PlainSession : public TZEMBaseSession {
  public:
    void Rollback() override {}
};

// One auto-increment column "ID" of the given type and settings.
struct Sequence {
    std::uint8_t type = aftAutoInc;
    std::int64_t increment = 1;
    // The counter starts here, so the first value handed out is already one step further: initial
    // 10 with increment 5 gives 15, not 10.
    std::int64_t initial = 0;
    // Used as the restart point when a cycled sequence passes its maximum. It is no floor for a
    // sequence that counts down, which runs from 0 to -2 and -4 although the minimum is 0.
    std::int64_t minimum = 0;
    // With this default the limit that takes effect is the range of the column type: a SHORTINT
    // starting at 125 still stops after 127. A maximum of 0 also means no limit.
    std::int64_t maximum = std::numeric_limits<std::int64_t>::max();
    bool cycled = false;
};

// Gives the manager a single auto-increment column at index 0. The local definitions end with this
// function, so every setting has to be in place before SetFieldDefs takes them. ObjectID 41 is
// arbitrary, but the session test looks for the same number in the session's remembered value.
void MakeSequence(TZEMBaseFieldManager& manager, const Sequence& s) {
    TZEMFieldDefs defs;
    AddColumns(defs, {{"ID", s.type}});
    TZEMFieldDef* field = defs.GetFieldDef(0);
    field->ObjectID = 41;
    field->AutoincIncrement = s.increment;
    field->AutoincInitialValue = s.initial;
    field->AutoincMinValue = s.minimum;
    field->AutoincMaxValue = s.maximum;
    field->AutoincCycled = s.cycled;
    manager.SetFieldDefs(defs);
}

// A marker kept apart from real values by being the lowest 64-bit integer, which no case expects
// from a sequence. In the expected lists it stands for an error; in the posted-record cases the
// same marker means that no value is given.
constexpr std::int64_t kRaises = std::numeric_limits<std::int64_t>::min();

// Calls GetNextAutoincValue once per expected entry, so the list is the sequence as a caller sees
// it. With initial 11, minimum 5, maximum 12 and cycling, the first call gives 12, the next would
// give 13 and so restarts at 5, and the third gives 6.
TEST(FieldManager, AutoincSequencesFollowStepMaximumCyclingAndTheColumnType) {
    constexpr auto kMax64 = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* what;
        Sequence sequence;
        std::vector<std::int64_t> expected;  // kRaises: 20160 at that step
    } cases[] = {
        {"defaults count from 1", {}, {1, 2, 3}},
        {"step 5 from 10", {.increment = 5, .initial = 10}, {15, 20, 25}},
        {"step 0 counts by 1", {.increment = 0}, {1, 2}},
        {"maximum 3", {.maximum = 3}, {1, 2, 3, kRaises}},
        {"maximum 3 cycled", {.maximum = 3, .cycled = true}, {1, 2, 3, 0, 1}},
        {"cycling restarts at the minimum",
         {.initial = 11, .minimum = 5, .maximum = 12, .cycled = true},
         {12, 5, 6}},
        {"maximum 0 means none", {.initial = 7, .maximum = 0}, {8, 9}},
        {"counting down has no lower bound",
         {.type = aftAutoIncInteger, .increment = -2},
         {-2, -4}},
        {"SHORTINT stops at 127",
         {.type = aftAutoIncShortInt, .initial = 125},
         {126, 127, kRaises}},
        {"SHORTINT cycles at 127",
         {.type = aftAutoIncShortInt, .initial = 126, .cycled = true},
         {127, 0, 1}},
        {"BYTE stops at 255", {.type = aftAutoIncByte, .initial = 254}, {255, kRaises}},
        {"WORD never goes below 0",
         {.type = aftAutoIncWord, .increment = -1, .initial = 1},
         {0, kRaises}},
        {"CARDINAL stops at 2^32 - 1",
         {.type = aftAutoIncCardinal, .initial = 4294967294},
         {4294967295, kRaises}},
        {"INTEGER stops at 2^31 - 1",
         {.type = aftAutoIncInteger, .initial = 2147483646},
         {2147483647, kRaises}},
        {"LARGEINT never wraps",
         {.type = aftAutoIncLargeInt, .initial = kMax64 - 1},
         {kMax64, kRaises}},
        {"cycling to a minimum the type cannot hold raises",
         {.type = aftAutoIncByte, .initial = 254, .minimum = -1, .cycled = true},
         {255, kRaises}},
    };
    for (const auto& c : cases) {
        // A manager per case keeps the counter reached by one sequence from becoming the start of
        // the next.
        TZEMBaseFieldManager manager(nullptr);
        MakeSequence(manager, c.sequence);
        for (std::size_t step = 0; step < c.expected.size(); ++step) {
            if (c.expected[step] == kRaises) {
                EXPECT_ENGINE_ERROR(20160, manager.GetNextAutoincValue(0));
                // The raise ends the case, so kRaises belongs last in a list; entries behind it
                // would not be checked.
                break;
            }
            EXPECT_EQ(manager.GetNextAutoincValue(0), c.expected[step])
                << c.what << ", step " << step;
        }
    }
}

// Puts one value, or none, into the record and lets ApplyAutoincValues decide between filling the
// slot and adjusting the counter. With the counter at 5, a given 100 moves it to 100 and the next
// value is 101, while a given 3 stays in the record, the counter stays at 5 and the next value is
// 6.
TEST(FieldManager, PostedRecordsTakeNextValuesOrRaiseTheCounter) {
    struct Case {
        const char* what;
        std::uint8_t type;
        // Handed to MakeSequence as the initial value, which is where a new manager's counter
        // starts.
        std::int64_t counter;
        std::int64_t given;  // written into the slot; kRaises leaves the column NULL
        std::int64_t counterAfter;
        std::int64_t nextAfter;
    } cases[] = {
        {"NULL takes the next value", aftAutoInc, 5, kRaises, 6, 7},
        {"a larger value raises the counter", aftAutoInc, 5, 100, 100, 101},
        {"a smaller value leaves it", aftAutoInc, 5, 3, 5, 6},
        {"INTEGER -5 is negative, not 2^32 - 5", aftAutoIncInteger, 5, -5, 5, 6},
        {"SHORTINT -1 is negative", aftAutoIncShortInt, 0, -1, 0, 1},
        {"SMALLINT -300 is negative", aftAutoIncSmallInt, 2, -300, 2, 3},
        {"CARDINAL above 2^31 is positive", aftAutoIncCardinal, 5, 4000000000, 4000000000,
         4000000001},
        {"BYTE 200 is positive", aftAutoIncByte, 5, 200, 200, 201},
        {"LARGEINT beyond 32 bits", aftAutoIncLargeInt, 5, 1LL << 40, 1LL << 40, (1LL << 40) + 1},
    };
    for (const auto& c : cases) {
        TZEMBaseFieldManager manager(nullptr);
        MakeSequence(manager, {.type = c.type, .initial = c.counter});
        PlainSession session;
        const TZEMFieldDef& field = *manager.FieldDefs.GetFieldDef(0);
        auto record = NewRecord(manager.FieldDefs);
        if (c.given != kRaises) {
            StoreSlotInteger(record.data() + field.MemoryOffset, field.MemorySize, c.given);
            // NewRecord sets every null bit, so without this step the column would still count as
            // NULL and the value just stored would be replaced by the next one of the sequence.
            SetRecordFieldNull(record.data(), 0, false);
        }
        manager.ApplyAutoincValues(&session, record.data());
        EXPECT_FALSE(IsRecordFieldNull(record.data(), 0)) << c.what;
        // Read before the GetNextAutoincValue call below, because that call moves the counter on
        // by one step.
        EXPECT_EQ(manager.AutoincCounters[0], c.counterAfter) << c.what;
        // The base type decides how the slot's bits are read. In four bytes, -5 has the same bits
        // as 4294967291, and taken as unsigned it would look larger than the counter 5 and raise
        // it.
        const std::int64_t stored =
            LoadSlotInteger(field.BaseType, record.data() + field.MemoryOffset);
        // A given value must come through unchanged even when it is below the counter; a NULL
        // column holds the value the counter has just reached.
        EXPECT_EQ(stored, c.given == kRaises ? c.counterAfter : c.given) << c.what;
        EXPECT_EQ(manager.GetNextAutoincValue(0), c.nextAfter) << c.what;
    }
}

// Two sessions draw from one counter, taking 11 and 12, and each must then get back its own number
// rather than the counter's latest. The later steps depend on the earlier ones, since the counter
// keeps moving through the whole test.
TEST(FieldManager, SessionRemembersItsLastValue) {
    TZEMBaseFieldManager manager(nullptr);
    MakeSequence(manager, {.initial = 10});
    PlainSession single, other;
    EXPECT_EQ(manager.GetSessionLastAutoincValue(&single, 0), 10) << "no value yet: the counter";
    EXPECT_EQ(manager.TakeNextAutoincValue(&single, 0), 11);
    EXPECT_EQ(manager.TakeNextAutoincValue(&other, 0), 12);
    EXPECT_EQ(manager.GetSessionLastAutoincValue(&single, 0), 11);
    EXPECT_EQ(manager.GetSessionLastAutoincValue(&other, 0), 12);
    // An ASSERT, because the next line indexes the first entry and must not run on an empty list.
    ASSERT_EQ(single.NamedObjects.size(), 1u) << "the newer value replaces the older";
    EXPECT_EQ(single.NamedObjects[0]->ObjectID, 41);

    PlainSession shared;
    // A session marked as multi-user that has no value of its own gets an error, where the first
    // session above was given the counter instead.
    shared.MultiUser = true;
    EXPECT_ENGINE_ERROR(30012, manager.GetSessionLastAutoincValue(&shared, 0));
    // An explicit value that raises the counter becomes the session's last value too.
    auto record = NewRecord(manager.FieldDefs);
    // The counter stands at 12 after the two takes, so 50 is larger and raises it. The 4 is the
    // slot size of this column type in bytes.
    StoreSlotInteger(record.data() + manager.FieldDefs.GetFieldDef(0)->MemoryOffset, 4, 50);
    SetRecordFieldNull(record.data(), 0, false);
    manager.ApplyAutoincValues(&shared, record.data());
    EXPECT_EQ(manager.GetSessionLastAutoincValue(&shared, 0), 50);

    EXPECT_ENGINE_ERROR(30402, manager.GetNextAutoincValue(1));
    EXPECT_ENGINE_ERROR(30402, manager.GetNextAutoincValue(-1));
    // The column still exists but its counter does not, which is a different error from the column
    // index out of range tested just above.
    manager.AutoincCounters.clear();
    EXPECT_ENGINE_ERROR(30403, manager.GetNextAutoincValue(0));
    // Rebuilds the counters from the definitions, so the 50 reached earlier is forgotten and the
    // next value is 10 + 1 = 11.
    manager.ResetAutoincCounters();
    EXPECT_EQ(manager.GetNextAutoincValue(0), 11) << "after a reset: initial + increment";
}

// The stream form is a 32-bit count followed by one 64-bit value per column, the string column B
// included. Three columns take 4 + 3 * 8 = 28 bytes, and saving or loading moves the position by
// that much.
TEST(FieldManager, CounterStreamFormIsBoundedByItsBuffer) {
    TZEMBaseFieldManager manager(nullptr);
    TZEMFieldDefs defs;
    AddColumns(defs, {{"A", aftAutoInc}, {"B", aftString, 10}, {"C", aftAutoIncLargeInt}});
    manager.SetFieldDefs(defs);
    manager.AutoincCounters = {7, 0, -9};
    // Starting at offset 3 shows that writing begins at the position passed in and not at the
    // start of the buffer.
    std::vector<std::uint8_t> buffer(3 + manager.AutoincCountersSize(), 0xCC);
    std::int64_t position = 3;
    manager.SaveAutoincCounters(buffer.data(), static_cast<std::int64_t>(buffer.size()), position);
    EXPECT_EQ(position, static_cast<std::int64_t>(buffer.size()));
    EXPECT_EQ(LoadLE<std::int32_t>(buffer.data() + 3), 3);
    // The count ends at offset 3 + 4 = 7 and two 8-byte counters come before the third, so C lies
    // at 23. Its negative value shows that the sign is kept.
    EXPECT_EQ(LoadLE<std::int64_t>(buffer.data() + 7 + 16), -9);

    // This manager has no columns, so the number of counters it ends up with comes from the stream
    // alone.
    TZEMBaseFieldManager loaded(nullptr);
    position = 3;
    loaded.LoadAutoincCounters(buffer.data(), static_cast<std::int64_t>(buffer.size()), position);
    EXPECT_EQ(loaded.AutoincCounters, (std::vector<std::int64_t>{7, 0, -9}));

    struct Bad {
        const char* what;
        std::int32_t count;
        // The limit told to the loader, not the real size of the vector, which is 64 bytes
        // throughout. Three counters need 28 bytes, so a limit of 20 must be refused, and the huge
        // count would need about 17 billion bytes, more than 32-bit arithmetic can hold.
        std::int64_t bufferSize;
    } bad[] = {{"negative count", -1, 64},
               {"count past the buffer", 3, 4 + 16},
               {"huge count", 0x7FFFFFFF, 64},
               {"no room for the count", 0, 2}};
    for (const auto& b : bad) {
        std::vector<std::uint8_t> raw(64, 0);
        StoreLE<std::int32_t>(raw.data(), b.count);
        std::int64_t at = 0;
        SCOPED_TRACE(b.what);
        EXPECT_ENGINE_ERROR(10423, loaded.LoadAutoincCounters(raw.data(), b.bufferSize, at));
    }
    std::int64_t at = 1;
    // The buffer itself has 31 bytes, but a stated size of 8 leaves 7 after position 1 where 28
    // are needed, so the stated size must decide.
    EXPECT_ENGINE_ERROR(10423, manager.SaveAutoincCounters(buffer.data(), 8, at));
}

// Applies the defaults to a record whose columns all start NULL, so a cleared null bit shows that
// a default was used and a set one that the column was passed over.
TEST(FieldManager, DefaultsFillTheirSlotsAndClearTheNullBit) {
    TZEMFieldDefs defs;
    AddColumns(defs, {{"NAME", aftString, 5},
                      {"COUNT", aftInteger},
                      {"PICTURE", aftBlob},
                      {"PLAIN", aftInteger},
                      {"WIDE", aftWideString, 3}});
    defs.GetFieldDef(0)->DefaultValue.SetAsString("guest");
    defs.GetFieldDef(1)->DefaultValue.SetAsString("42");  // converted to the column's type
    defs.GetFieldDef(2)->DefaultValue.SetAsString("never");
    defs.GetFieldDef(4)->DefaultValue.SetAsWideString(u"abcdef");  // longer than the slot
    TZEMBaseFieldManager manager(nullptr);
    manager.SetFieldDefs(defs);
    auto record = NewRecord(manager.FieldDefs);
    manager.ApplyDefaultValues(nullptr, record.data());

    const auto& f = manager.FieldDefs;
    EXPECT_FALSE(IsRecordFieldNull(record.data(), 0));
    EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + f.GetFieldDef(0)->MemoryOffset),
                 "guest");
    EXPECT_FALSE(IsRecordFieldNull(record.data(), 1));
    EXPECT_EQ(LoadLE<std::int32_t>(record.data() + f.GetFieldDef(1)->MemoryOffset), 42);
    EXPECT_TRUE(IsRecordFieldNull(record.data(), 2)) << "a BLOB default is never applied";
    EXPECT_TRUE(IsRecordFieldNull(record.data(), 3)) << "no default: NULL";
    EXPECT_FALSE(IsRecordFieldNull(record.data(), 4));
    const std::uint8_t* wide = record.data() + f.GetFieldDef(4)->MemoryOffset;
    // Characters take two bytes each, so offset 4 holds the third character, the last that fits a
    // size of 3, and offset 6 holds the terminator.
    EXPECT_EQ(LoadLE<std::uint16_t>(wide + 4), u'c') << "cut to the slot";
    EXPECT_EQ(LoadLE<std::uint16_t>(wide + 6), 0) << "the terminator stays inside the slot";
    // WIDE is the last column, so the end of its slot is also the end of the record and an uncut
    // default would run out of the buffer.
    const std::size_t end = f.GetFieldDef(4)->MemoryOffset + f.GetFieldDef(4)->MemorySize;
    EXPECT_EQ(end, record.size()) << "nothing written past the record";
}

// Changes one thing at a time between two records. Both columns are NULL at first, yet different
// slot bytes already make the records unequal, so the slots of NULL columns must hold the same
// bytes too.
TEST(FieldManager, RecordsEqualComparesNullBitsAndStoredBytes) {
    TZEMFieldDefs defs;
    AddColumns(defs, {{"A", aftInteger}, {"B", aftBlob}});
    TZEMBaseFieldManager manager(nullptr);
    manager.SetFieldDefs(defs);
    auto one = NewRecord(manager.FieldDefs), two = NewRecord(manager.FieldDefs);
    const std::int32_t a = manager.FieldDefs.GetFieldDef(0)->MemoryOffset;
    const std::int32_t b = manager.FieldDefs.GetFieldDef(1)->MemoryOffset;
    EXPECT_TRUE(manager.RecordsEqual(one.data(), two.data()));
    // Both numbers begin with a zero byte in memory, so a comparison that stopped at the first
    // zero, as for a string, would wrongly find them equal.
    StoreLE<std::int32_t>(one.data() + a, 256);
    StoreLE<std::int32_t>(two.data() + a, 512);
    EXPECT_FALSE(manager.RecordsEqual(one.data(), two.data())) << "00 01 00 00 vs 00 02 00 00";
    StoreLE<std::int32_t>(two.data() + a, 256);
    two[b + 7] = 0x55;  // engine bytes of the BLOB slot do not count
    EXPECT_TRUE(manager.RecordsEqual(one.data(), two.data()));
    two[b + 5] = 0x55;  // the stored reference does
    EXPECT_FALSE(manager.RecordsEqual(one.data(), two.data()));
    // Makes the bytes alike again, so that the null bit changed next is the one difference left.
    two = one;
    SetRecordFieldNull(two.data(), 0, false);
    EXPECT_FALSE(manager.RecordsEqual(one.data(), two.data()));
}

// RecordsEqual over runs of slots gives the answer of the slot by slot comparison for a
// change of any one byte, on layouts with BLOB slots (whose engine bytes do not count) in
// every place, and after the definitions change to a layout of the same sizes.
TEST(FieldManager, RecordsEqualByRunsAgreesWithSlotBySlot) {
    struct Case {
        const char* what;
        std::initializer_list<Column> columns;
    };
    const Case cases[] = {
        {"numbers only", {{"A", aftInteger}, {"B", aftLargeInt}, {"C", aftFloat}}},
        {"BLOB first", {{"A", aftBlob}, {"B", aftInteger}, {"C", aftString, 7}}},
        {"BLOB between", {{"A", aftSmallInt}, {"B", aftMemo}, {"C", aftDate}, {"D", aftBlob}}},
        {"BLOB last", {{"A", aftString, 3}, {"B", aftWideString, 5}, {"C", aftBlob}}},
        {"BLOBs only", {{"A", aftBlob}, {"B", aftBlob}}},
    };
    // The switch is a static member shared by all managers, so it is put back on destruction,
    // which also covers leaving the test early through an ASSERT.
    struct SwitchBack {
        ~SwitchBack() { TZEMBaseFieldManager::EqualByRunsAllowed = true; }
    } switchBack;
    // Asks the same question with the switch off and then on. The slot by slot answer serves as
    // the reference, and the pair returns the answer by runs first.
    auto answers = [](const TZEMBaseFieldManager& manager, const std::vector<std::uint8_t>& one,
                      const std::vector<std::uint8_t>& two) {
        TZEMBaseFieldManager::EqualByRunsAllowed = false;
        const bool bySlots = manager.RecordsEqual(one.data(), two.data());
        TZEMBaseFieldManager::EqualByRunsAllowed = true;
        const bool byRuns = manager.RecordsEqual(one.data(), two.data());
        return std::pair{byRuns, bySlots};
    };
    TZEMBaseFieldManager manager(nullptr);
    for (const Case& c : cases) {
        TZEMFieldDefs defs;
        AddColumns(defs, c.columns);
        manager.SetFieldDefs(defs);
        std::mt19937 random(7);
        auto one = NewRecord(manager.FieldDefs);
        for (std::uint8_t& byte : one) byte = static_cast<std::uint8_t>(random());
        int unequal = 0;
        for (std::size_t at = 0; at < one.size(); ++at) {
            auto two = one;
            // An exclusive or with a nonzero mask changes the byte whatever it held, so the two
            // records differ in exactly one place, which may also lie in the null bitmap.
            two[at] ^= 0x10;
            const auto [byRuns, bySlots] = answers(manager, one, two);
            EXPECT_EQ(byRuns, bySlots) << c.what << ", byte " << at;
            // Counts the differences the reference sees; without this, two comparisons that both
            // answered equal every time would pass the loop.
            unequal += bySlots ? 0 : 1;
        }
        EXPECT_GT(unequal, 0) << c.what;
        EXPECT_EQ(answers(manager, one, one), std::pair(true, true)) << c.what;
    }
    // The same count and sizes with the slots in another order: the runs are made again.
    TZEMFieldDefs first, swapped;
    AddColumns(first, {{"A", aftInteger}, {"B", aftBlob}});
    AddColumns(swapped, {{"B", aftBlob}, {"A", aftInteger}});
    manager.SetFieldDefs(first);
    auto one = NewRecord(manager.FieldDefs);
    // Makes the manager work out its runs for the first layout, so that there is something
    // outdated to be caught after the swap. With a one-byte bitmap and a ten-byte BLOB slot, the
    // bytes to skip move from 11-14 to 7-10, and the old runs would skip column A.
    EXPECT_TRUE(manager.RecordsEqual(one.data(), one.data()));
    manager.SetFieldDefs(swapped);
    // The old record is compared under the new layout, so the sizes have to match or the
    // comparison would read outside it.
    ASSERT_EQ(manager.FieldDefs.GetMemoryRecordSize(), static_cast<std::int32_t>(one.size()));
    for (std::size_t at = 0; at < one.size(); ++at) {
        auto two = one;
        two[at] ^= 0x10;
        const auto [byRuns, bySlots] = answers(manager, one, two);
        EXPECT_EQ(byRuns, bySlots) << "swapped, byte " << at;
    }
}

// The block size is checked when the question is asked, not when the definitions are set: the same
// manager first answers true and then raises once its own definition holds 0.
TEST(FieldManager, HasBlobFieldsChecksTheFirstBlobBlockSize) {
    TZEMBaseFieldManager none(nullptr);
    TZEMFieldDefs plain;
    AddColumns(plain, {{"A", aftInteger}});
    none.SetFieldDefs(plain);
    EXPECT_FALSE(none.HasBlobFields());

    TZEMFieldDefs blobs;
    AddColumns(blobs, {{"A", aftInteger}, {"M", aftMemo}});
    TZEMBaseFieldManager manager(nullptr);
    manager.SetFieldDefs(blobs);
    EXPECT_TRUE(manager.HasBlobFields());
    manager.FieldDefs.GetFieldDef(1)->BlobBlockSize = 0;
    EXPECT_ENGINE_ERROR(10421, manager.HasBlobFields());
}

// Every base type once, with a BLOB-kind column in the middle so that the layouts differ.
TEST(FieldManager, MemoryToDiskToMemoryKeepsEveryBaseType) {
    TZEMFieldDefs defs;
    AddColumns(
        defs,
        {{"C", aftChar, 4},   {"WC", aftWideChar, 3}, {"S", aftString, 9}, {"WS", aftWideString, 5},
         {"SI", aftShortInt}, {"SM", aftSmallInt},    {"I", aftInteger},   {"L", aftLargeInt},
         {"B", aftByte},      {"W", aftWord},         {"CA", aftCardinal}, {"SG", aftSingle},
         {"F", aftFloat},     {"E", aftExtended},     {"D", aftDate},      {"T", aftTime},
         {"DT", aftDateTime}, {"BL", aftBlob},        {"M", aftMemo},      {"WM", aftWideMemo},
         {"LG", aftLogical},  {"CU", aftCurrency},    {"BY", aftBytes, 6}, {"VB", aftVarBytes, 7}});
    TZEMBaseFieldManager manager(nullptr);
    manager.SetFieldDefs(defs);
    const auto& f = manager.FieldDefs;
    ASSERT_EQ(f.GetCount(), 24);
    // Base type t has to sit in column t - 1, so the order of the list above matters, and a new
    // base type needs its own column there or this index runs past the end.
    for (std::uint8_t t = dtChar; t <= kLastBaseDataType; ++t) {
        EXPECT_EQ(f.GetFieldDef(t - 1)->BaseType, t) << "column " << int(t - 1);
    }
    const std::uint32_t seed = 20260412;
    std::mt19937 random(seed);
    std::vector<std::uint8_t> disk(static_cast<std::size_t>(f.GetDiskRecordSize()));
    std::vector<std::uint8_t> back(static_cast<std::size_t>(f.GetMemoryRecordSize()));
    for (int round = 0; round < 50; ++round) {
        auto record = NewRecord(f);
        // The null bitmap is random too, so the slots of NULL columns hold arbitrary bytes that
        // must survive the trip as well.
        for (auto& byte : record) byte = static_cast<std::uint8_t>(random());
        // Refilled each round so that a stored byte which MemoryToDisk fails to write shows up as
        // 0xAB and not as a leftover from the round before.
        std::fill(disk.begin(), disk.end(), std::uint8_t{0xAB});
        manager.MemoryToDisk(record.data(), disk.data());
        manager.DiskToMemory(disk.data(), back.data());
        EXPECT_TRUE(manager.RecordsEqual(record.data(), back.data())) << "seed " << seed;
        for (std::int32_t i = 0; i < f.GetCount(); ++i) {
            const TZEMFieldDef& field = *f.GetFieldDef(i);
            const std::uint8_t* in = record.data() + field.MemoryOffset;
            const std::uint8_t* out = back.data() + field.MemoryOffset;
            ASSERT_EQ(std::memcmp(in, out, field.DiskSize), 0) << field.Name << ", seed " << seed;
            // The source bytes here are random while the target buffer began as zeros, so a
            // nonzero byte would mean that engine bytes were carried across.
            for (std::int32_t k = field.DiskSize; k < field.MemorySize; ++k) {
                ASSERT_EQ(out[k], 0) << field.Name << ": engine bytes never travel";
            }
        }
        ASSERT_EQ(std::memcmp(record.data(), back.data(), f.GetNullBitmapSize()), 0);
    }

    // New columns make a new copy plan.
    TZEMFieldDefs other;
    AddColumns(other, {{"M", aftMemo}, {"I", aftInteger}});
    manager.SetFieldDefs(other);
    auto record = NewRecord(manager.FieldDefs);
    StoreLE<std::int32_t>(record.data() + 11, 77);
    std::vector<std::uint8_t> small(1 + 6 + 4), again(record.size());
    manager.MemoryToDisk(record.data(), small.data());
    EXPECT_EQ(LoadLE<std::int32_t>(small.data() + 7), 77);
    manager.DiskToMemory(small.data(), again.data());
    // Whole records can be compared because NewRecord left the engine bytes of M zero, as they are
    // after the trip.
    EXPECT_EQ(again, record);
}

// What the manager keeps while the copy the cursors share stands (which kinds of column it
// has, its copy plan between the layouts) follows every way the definitions change: set,
// taken over, loaded, and set back. After each, its conversions and auto-increment values
// equal those of a fresh manager of the same columns, which keeps nothing.
TEST(FieldManager, WhatIsKeptWithTheSharedCopyFollowsEveryChangeOfTheDefinitions) {
    auto plain = [](TZEMFieldDefs& defs) {
        AddColumns(defs, {{"I", aftInteger}, {"S", aftString, 9}, {"L", aftLargeInt}});
    };
    // An auto-increment and a BLOB column: the layouts differ and a NULL ID takes a value.
    auto counted = [](TZEMFieldDefs& defs) {
        AddColumns(defs, {{"ID", aftAutoInc}, {"M", aftMemo}, {"I", aftInteger}});
    };
    // As many columns as the first list, of other sizes.
    auto other = [](TZEMFieldDefs& defs) {
        AddColumns(defs, {{"S", aftString, 5}, {"ID", aftAutoIncSmallInt}, {"W", aftWord}});
    };
    enum class How { Set, Take, Load };
    struct Step {
        const char* what;
        void (*columns)(TZEMFieldDefs&);
        How how;
    } const steps[] = {
        {"set", plain, How::Set},
        {"taken over with new kinds", counted, How::Take},
        {"loaded, same column count", other, How::Load},
        {"set back", plain, How::Set},
    };
    const std::uint32_t seed = 20261217;
    std::mt19937 random(seed);
    // Lives through all the steps on purpose; making it inside the loop would leave nothing old to
    // go wrong.
    TZEMBaseFieldManager kept(nullptr);
    PlainSession session;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        TZEMFieldDefs defs;
        step.columns(defs);
        if (step.how == How::Set) {
            kept.SetFieldDefs(defs);
        } else if (step.how == How::Take) {
            kept.TakeFieldDefs(defs);
        } else {
            TZEMMemoryStream stream;
            defs.SaveToStream(stream);
            // Saving leaves the stream at its end, so it has to be rewound before the definitions
            // can be read back.
            stream.Seek(0, TSeekOrigin::soBeginning);
            kept.LoadFromStream(stream);
        }
        // Built again and not taken from the first list, so the comparison does not depend on what
        // the takeover leaves in it.
        TZEMFieldDefs same;
        step.columns(same);
        TZEMBaseFieldManager fresh(nullptr);
        fresh.SetFieldDefs(same);
        // Converted once before the shared copy is made and twice while it stands.
        for (int round = 0; round < 3; ++round) {
            // Called in round 1 alone: round 0 converts before the shared copy is asked for, and
            // rounds 1 and 2 use what is kept beside it.
            if (round == 1) kept.SharedFieldDefs();
            auto record = NewRecord(same);
            for (auto& byte : record) byte = static_cast<std::uint8_t>(random());
            // ID, where there is one, NULL.
            for (std::int32_t i = 0; i < same.GetCount(); ++i) {
                // The random bits could leave ID with an arbitrary explicit value. Setting it NULL
                // makes both managers take a next value in every round.
                if (same.GetFieldDef(i)->Name == "ID") SetRecordFieldNull(record.data(), i, true);
            }
            // Copied before any values are applied, so both managers start from the same bytes.
            auto expected = record;
            kept.ApplyAutoincValues(&session, record.data());
            fresh.ApplyAutoincValues(&session, expected.data());
            EXPECT_EQ(record, expected) << "seed " << seed;
            EXPECT_EQ(kept.AutoincCounters, fresh.AutoincCounters);
            // Both buffers of a pair start with the same fill, so bytes that a conversion leaves
            // alone compare equal and a difference can come only from what the two managers write.
            std::vector<std::uint8_t> disk(static_cast<std::size_t>(same.GetDiskRecordSize()), 1),
                expectedDisk = disk, back(record.size(), 2), expectedBack = back;
            kept.MemoryToDisk(record.data(), disk.data());
            fresh.MemoryToDisk(record.data(), expectedDisk.data());
            EXPECT_EQ(disk, expectedDisk) << "seed " << seed;
            kept.DiskToMemory(disk.data(), back.data());
            // Reads the same disk bytes as the kept manager, so a mismatch here points to the way
            // back and not to the way out.
            fresh.DiskToMemory(disk.data(), expectedBack.data());
            EXPECT_EQ(back, expectedBack) << "seed " << seed;
        }
    }
}

}  // namespace
}  // namespace orlo::engine::testing
