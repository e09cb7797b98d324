/*
 * Exercises TZEMVariant, a value that carries a type code, a NULL flag and a data block which it
 * either owns or borrows. The tests set values through typed setters or raw SetData, then check
 * type, size, bytes, error codes and, where block reuse matters, the data pointer and the memory
 * manager's total. Several tests run one operation twice, with a scoped switch choosing the fast
 * or the general path, and require identical results. Stream helpers turn a variant into bytes and
 * back, which also gives a compact way to compare two variants.
 */
#include "engine/foundation/values/variant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/streams/memory_stream.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/value_comparison.h"
#include "engine/foundation/values/value_conversion.h"
#include "engine/foundation/values/variant_assign.h"
#include "engine/foundation/values/variant_reads.h"
#include "platform/os/user_locale.h"
#include "tests/engine/foundation/fixed_size_patterns.h"
#include "tests/support/engine_error.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

using Bytes = std::vector<unsigned char>;

// The bytes are copied out because the stream, and the memory it hands over, ends with this
// function. The result covers type, NULL flag and data together, so comparing two results compares
// whole variants.
Bytes Saved(const TZEMVariant& value) {
    TZEMMemoryStream stream;
    value.SaveToStream(stream);
    auto* p = static_cast<unsigned char*>(stream.Memory());
    return Bytes(p, p + stream.Size());
}

// An empty vector may have a null data pointer, so nothing is written for it and the load meets a
// stream of length zero. The position goes back to 0 because loading must start at the first byte,
// not behind the bytes just written.
void Load(TZEMVariant& value, const Bytes& bytes) {
    TZEMMemoryStream stream;
    if (!bytes.empty()) stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    stream.SetPosition(0);
    value.LoadFromStream(stream);
}

// Takes a callable rather than a result so that the failing call runs inside RaisedEngineError,
// which hands back the engine error whose native code is compared.
int ErrorOf(auto action) {
    return test::RaisedEngineError(action).NativeError();
}

// An untyped variant takes the type of its first setter. A typed one keeps its own type and
// converts the input, so "42" set into an INTEGER is stored as four bytes.
TEST(Variant, SettersKeepTheValuesType) {
    TZEMVariant untyped;
    untyped.SetAsString("");
    EXPECT_EQ(untyped.DataType(), dtString);
    EXPECT_TRUE(untyped.IsNull());

    TZEMVariant integer(dtInteger);
    integer.SetAsString("");
    EXPECT_EQ(integer.DataType(), dtInteger);
    EXPECT_TRUE(integer.IsNull());
    integer.SetAsString("42");
    EXPECT_EQ(integer.GetAsInteger(), 42);
    EXPECT_EQ(integer.DataSize(), 4);
    // A failed conversion does not leave the former 42 in place: the variant stays INTEGER but
    // becomes NULL. That is why the integer read and CheckNotNull raise 30016 next, while the
    // string read still answers without raising.
    EXPECT_EQ(ErrorOf([&] { integer.SetAsString("4x"); }), 30051);
    EXPECT_TRUE(integer.IsNull());
    EXPECT_EQ(ErrorOf([&] { integer.GetAsInteger(); }), 30016);
    EXPECT_EQ(ErrorOf([&] { integer.CheckNotNull(); }), 30016);
    EXPECT_EQ(integer.GetAsString(), "");

    TZEMVariant text;
    // The length counts UTF-16 units without the terminator, the size counts bytes with it: (4 +
    // 1) * 2 = 10.
    text.SetAsWideString(u"žluť");
    EXPECT_EQ(text.GetStringLength(), 4);
    EXPECT_EQ(text.DataSize(), 10);
    EXPECT_EQ(text.GetAsWideString(), u"žluť");
}

TEST(Variant, DateTimeOfEachTemporalType) {
    constexpr double kJan1st2020 = 43831;  // days after 1899-12-30
    const struct {
        const char* shows;
        // Lambdas without captures convert to plain function pointers, which lets a row choose its
        // own setter.
        void (*set)(TZEMVariant&, TDateTime);
        // The first number is handed to the setter, the second is what GetAsDateTime must give
        // back. They differ where the type drops a part: 43831.5 set as a DATE reads 43831.
        TDateTime value, dateTime;
    } cases[] = {
        {"a TIME is its day fraction", [](TZEMVariant& v, TDateTime t) { v.SetAsTime(t); }, 0.75,
         0.75},
        {"midnight is zero", [](TZEMVariant& v, TDateTime t) { v.SetAsTime(t); }, 0, 0},
        {"a TIME drops the day it was given", [](TZEMVariant& v, TDateTime t) { v.SetAsTime(t); },
         kJan1st2020 + 0.25, 0.25},
        {"a DATE is its whole day", [](TZEMVariant& v, TDateTime t) { v.SetAsDate(t); },
         kJan1st2020 + 0.5, kJan1st2020},
        {"a DATETIME keeps both", [](TZEMVariant& v, TDateTime t) { v.SetAsDateTime(t); },
         kJan1st2020 + 0.75, kJan1st2020 + 0.75},
        {"a day before 1899-12-30", [](TZEMVariant& v, TDateTime t) { v.SetAsDate(t); }, -2, -2},
    };
    for (const auto& c : cases) {
        TZEMVariant value;
        c.set(value, c.value);
        // One millisecond is 1 / 86400000 of a day, about 1.16e-8, so this tolerance absorbs
        // floating-point noise but not an error of a whole millisecond.
        EXPECT_NEAR(value.GetAsDateTime(), c.dateTime, 1e-8) << c.shows;
    }
}

TEST(Variant, SameTypeStoresReuseTheBlock) {
    TZEMVariant value;
    value.SetAsInteger(1);
    const void* block = value.Data();
    // The total is taken once the first store has made its block. The pointer check shows that the
    // block stayed in use, the total that the hundred stores allocated nothing lasting beside it.
    std::int64_t allocated = MemoryManager().AllocatedSize();
    for (int i = 0; i < 100; ++i) value.SetAsInteger(i);
    EXPECT_EQ(value.Data(), block);
    EXPECT_EQ(MemoryManager().AllocatedSize(), allocated);
    EXPECT_EQ(value.GetAsInteger(), 99);

    // A block smaller than the type (set raw) is not written past.
    std::int16_t small = 7;
    // Declares an INTEGER with only two bytes behind it. The next setter has to end up with a full
    // four-byte block, since writing 123456 into this one would run past its end.
    value.SetData(&small, 2, dtInteger, true);
    value.SetAsInteger(123456);
    EXPECT_EQ(value.DataSize(), 4);
    EXPECT_EQ(value.GetAsInteger(), 123456);
    EXPECT_NO_THROW(value.Clear(0));
}

TEST(Variant, RawValuesOfOtherSizesReuseABlockThatFits) {
    TZEMVariant value;
    const std::int64_t number = 0x1122334455667788;
    // Starts from an eight-byte block, against which the sizes in the table are chosen. The
    // terminator counts: "abc" needs 4 bytes, "abcdefg" exactly 8, and the seventeen-letter text
    // 18.
    value.SetData(&number, 8, dtLargeInt, true);
    const std::int64_t allocated = MemoryManager().AllocatedSize();
    const std::string wide(1000, 'w');
    const struct {
        std::string bytes;
        bool sameBlock;
        const char* shows;
    } cases[] = {
        {"abc", true, "a smaller value is written into the block"},
        {"abcdefg", true, "so is one of the block's own size"},
        {"abcdefghijklmnopq", false, "a larger one takes a new block"},
        {wide, false, "a far larger one too"},
        {"xy", false, "a small value does not keep a far larger block"},
    };
    // The rows depend on their order, because each works on the block the previous one left. The
    // final "xy" is a test of giving up a large block only because the 1001-byte text came just
    // before it.
    for (const auto& c : cases) {
        const void* before = value.Data();
        value.SetData(c.bytes.c_str(), static_cast<std::int32_t>(c.bytes.size() + 1), dtString,
                      true);
        EXPECT_EQ(value.Data() == before, c.sameBlock) << c.shows;
        EXPECT_EQ(value.GetAsString(), c.bytes) << c.shows;
        EXPECT_EQ(value.DataSize(), static_cast<std::int32_t>(c.bytes.size() + 1)) << c.shows;
    }
    // Returns to the same eight-byte number the baseline was measured with; otherwise the totals
    // would differ by the size of the last value rather than by a leak.
    value.SetData(&number, 8, dtLargeInt, true);
    EXPECT_EQ(value.GetAsLargeInt(), number);
    EXPECT_EQ(MemoryManager().AllocatedSize(), allocated) << "no block was left behind";
}

TEST(Variant, AssignedCopiesGoIntoABlockThatFitsAndShowWhatNewBlocksShow) {
    const std::int64_t number = 0x1122334455667788;
    const std::string wide(1000, 'w');
    TZEMVariant text, large, nothing, floating;
    text.SetAsString("abcdefg");
    large.SetData(&number, 8, dtLargeInt, true);
    nothing.Clear(dtInteger);
    floating.SetAsFloat(2.5);
    // The text in "before" fixes the target's block size, terminator included. "0123456" gives 8
    // bytes, the size of the "abcdefg" source; "ab" gives only 3, so the same source cannot fit.
    const struct {
        const char* shows;
        std::string before;  // the target's text before
        // Turned around when passed to SetData, whose last argument is true for a copy and false
        // for a borrowed block.
        bool borrowedBefore;
        const TZEMVariant* source;
        bool sameBlock;
    } cases[] = {
        {"a value of the block's size is written into it", "0123456", false, &text, true},
        {"so is a smaller one of another type", "0123456789ab", false, &large, true},
        {"a larger one takes a new block", "ab", false, &text, false},
        {"a small one does not keep a far larger block", wide, false, &floating, false},
        {"a NULL source leaves no block", "0123456", false, &nothing, false},
        {"a borrowed block is never written", "0123456", true, &text, false},
    };
    // Measured after the four sources are built, so their blocks belong to the baseline and only
    // blocks left by the targets would show.
    const std::int64_t allocated = MemoryManager().AllocatedSize();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        Bytes seen[2];
        bool sameBlock[2] = {};
        // The flag also indexes the two result arrays, false as 0 and true as 1. Each pass builds
        // a fresh target, so the second does not start from what the first left.
        for (const bool intoOwnBlock : {true, false}) {
            test::ScopedSwitch path(VariantAssign::IntoOwnBlockAllowed, intoOwnBlock);
            TZEMVariant value;
            value.SetData(c.before.c_str(), static_cast<std::int32_t>(c.before.size() + 1),
                          dtString, !c.borrowedBefore);
            const void* before = value.Data();
            value.Assign(*c.source, true);
            sameBlock[intoOwnBlock] = value.Data() == before;
            seen[intoOwnBlock] = Saved(value);
        }
        // Both paths must yield the same saved form, and that form must equal the source's. Block
        // identity is checked only for the pass that allows reuse, as the other is there for its
        // contents.
        EXPECT_EQ(seen[true], seen[false]);
        EXPECT_EQ(seen[true], Saved(*c.source));
        EXPECT_EQ(sameBlock[true], c.sameBlock);
    }
    EXPECT_EQ(MemoryManager().AllocatedSize(), allocated) << "no block was left behind";
}

TEST(Variant, ValuesOfChangingSizesMatchAModel) {
    // Copies, borrows, typed stores, conversions and assignments in random turns: each
    // value must read back whole, whichever block it was written into (a block reused
    // beyond its size overruns, which the memory manager's end guard and the sanitizer
    // report).
    const unsigned seed = 2911;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    // Taken before the inner scope opens. Both variants are destroyed when that scope closes, so
    // the total must then be back at this figure.
    const std::int64_t allocated = MemoryManager().AllocatedSize();
    {
        TZEMVariant value;
        TZEMVariant other;
        std::string borrowed;
        for (int step = 0; step < 3000; ++step) {
            // About one step in three may draw up to 299 characters, the others at most 39, so
            // blocks keep growing and shrinking. The letter changes with the step, which makes
            // leftovers of an earlier value visible.
            std::string text(rng() % 3 == 0 ? rng() % 300 : rng() % 40,
                             static_cast<char>('a' + step % 26));
            std::string expected = text;
            switch (rng() % 6) {
                case 0:
                    value.SetData(text.c_str(), static_cast<std::int32_t>(text.size() + 1),
                                  dtString, true);
                    break;
                case 1:
                    // The text is moved to a string that outlives the step before it is lent.
                    // Lending the step's own text would leave the variant pointing at freed memory
                    // in the next turn.
                    borrowed = text;
                    value.SetData(borrowed.c_str(), static_cast<std::int32_t>(borrowed.size() + 1),
                                  dtString, false);
                    break;
                case 2:
                    // Clearing to STRING first is needed because setters keep the type held. After
                    // a LARGEINT turn the text would otherwise be converted to a number.
                    value.Clear(dtString);
                    value.SetAsString(text);
                    break;
                case 3: {
                    const auto number = static_cast<std::int32_t>(rng());
                    value.Clear(dtInteger);
                    value.SetAsInteger(number);
                    // Stores a number and turns it into text in place, so the block has to change
                    // from four bytes to the length of the decimal form plus its terminator.
                    value.ConvertTo(dtString);
                    expected = std::to_string(number);
                    break;
                }
                case 4:
                    other.Clear(dtString);
                    other.SetAsString(text);
                    // Draws either value of the second argument, as the text must read back the
                    // same with both.
                    value.Assign(other, rng() % 2 == 0);
                    break;
                default: {
                    // Shifting a 32-bit draw by 20 gives values of up to 52 bits, so a read that
                    // kept only 32 bits would fail.
                    const std::int64_t number = static_cast<std::int64_t>(rng()) << 20;
                    value.SetData(&number, 8, dtLargeInt, true);
                    ASSERT_EQ(value.GetAsLargeInt(), number) << "step " << step;
                    // Goes on with the next step of the loop, skipping the text comparison below,
                    // which does not apply to this number.
                    continue;
                }
            }
            ASSERT_EQ(value.GetAsString(), expected) << "step " << step;
        }
    }
    EXPECT_EQ(MemoryManager().AllocatedSize(), allocated) << "no block was left behind";
}

TEST(Variant, IntegerReadsAsIntegersAndFloatFollowTheConverter) {
    // Every integer type read through every integer getter gives what the general
    // converter makes of it (the low bits of the value, sign- or zero-extended by the
    // source type); read as FLOAT, the converter's double, also where it rounds (past 2^53).
    const std::int64_t samples[] = {0,
                                    1,
                                    -1,
                                    127,
                                    -128,
                                    255,
                                    32767,
                                    -32768,
                                    65535,
                                    INT32_MAX,
                                    INT32_MIN,
                                    UINT32_MAX,
                                    INT64_MAX,
                                    INT64_MIN,
                                    0x123456789ABCDEF0,
                                    -0x123456789ABCDEF,
                                    (1LL << 53) + 1,
                                    -(1LL << 53) - 3,
                                    (1LL << 62) + 0x7FF};
    const std::uint8_t types[] = {dtShortInt, dtSmallInt, dtInteger, dtLargeInt,
                                  dtByte,     dtWord,     dtCardinal};
    // Calls the general converter directly, without the getters, to obtain the expected bits.
    // Starting from zero matters because narrow results fill only the first bytes and the rest
    // would otherwise be random.
    const auto converted = [](const TZEMVariant& value, std::uint8_t type) {
        TZEMConvertedValue result;
        ConvertInto(value.Data(), value.DataSize(), value.DataType(), type, result);
        std::uint64_t bits = 0;
        std::memcpy(&bits, result.Data(), static_cast<std::size_t>(result.Size()));
        return bits;
    };
    // Copies the bytes instead of casting, so a negative number is not sign-extended: an 8-bit -1
    // gives 0xFF, which matches the zero-filled form built from the converter's result.
    const auto asBits = [](auto number) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &number, sizeof number);
        return bits;
    };
    for (const std::uint8_t source : types) {
        for (const std::int64_t sample : samples) {
            TZEMVariant value;
            // The sample's low bytes, as a value of the source type.
            value.SetData(&sample, GetDataTypeSize(source, 0), source, true);
            // The braces turn the 8-bit type code into an int; streamed as it is, it would print
            // as a character.
            SCOPED_TRACE(::testing::Message() << "type " << int{source} << " sample " << sample);
            EXPECT_EQ(asBits(value.GetAsShortInt()), converted(value, dtShortInt));
            EXPECT_EQ(asBits(value.GetAsSmallInt()), converted(value, dtSmallInt));
            EXPECT_EQ(asBits(value.GetAsInteger()), converted(value, dtInteger));
            EXPECT_EQ(asBits(value.GetAsLargeInt()), converted(value, dtLargeInt));
            EXPECT_EQ(asBits(value.GetAsByte()), converted(value, dtByte));
            EXPECT_EQ(asBits(value.GetAsWord()), converted(value, dtWord));
            EXPECT_EQ(asBits(value.GetAsCardinal()), converted(value, dtCardinal));
            // Doubles hold 53 significant bits, so 2^53 + 1 rounds to 2^53. At 2^62 they lie 1024
            // apart, so 2^62 + 2047 becomes 2^62 + 2048. The getter has to round just as the
            // converter does.
            EXPECT_EQ(asBits(value.GetAsFloat()), converted(value, dtFloat));
        }
        const TZEMVariant null(source);
        EXPECT_EQ(ErrorOf([&] { null.GetAsFloat(); }), 30016) << "type " << int{source};
    }
    TZEMVariant shortBlock;
    const std::int64_t big = 0x0102030405060708;
    // Only the first two bytes, 08 and 07, are stored. Read as a LARGEINT with the rest zero they
    // give 0x0708, or 1800.
    shortBlock.SetData(&big, 2, dtLargeInt, true);
    EXPECT_EQ(shortBlock.GetAsLargeInt(), 0x0708) << "a short raw block reads as far as it goes";
}

TEST(Variant, ReadsAsTheirOwnTypeGiveWhatTheClearingCopyGives) {
    // Each fixed-size getter on a value of its own type, loaded from the block, gives the bits
    // the clearing copy gives, and on a value of another type what the converter gives: random
    // bit patterns (NaN payloads too), blocks shorter than the type, NULL (30016).
    // Seed 20261215.
    const struct {
        std::uint8_t type;
        // Gives the value's bits rather than the value, because NaN compares unequal to itself and
        // would hide equal results. DATE and TIME pass through an unsigned 32-bit cast so that
        // negative ones are not sign-extended.
        std::uint64_t (*read)(const TZEMVariant&);
    } getters[] = {
        {dtSingle,
         [](const TZEMVariant& v) {
             return std::uint64_t{std::bit_cast<std::uint32_t>(v.GetAsSingle())};
         }},
        {dtFloat,
         [](const TZEMVariant& v) { return std::bit_cast<std::uint64_t>(v.GetAsFloat()); }},
        {dtCurrency,
         [](const TZEMVariant& v) { return std::bit_cast<std::uint64_t>(v.GetAsCurrency()); }},
        {dtDate,
         [](const TZEMVariant& v) { return std::uint64_t(std::uint32_t(v.GetAsStoredDate())); }},
        {dtTime,
         [](const TZEMVariant& v) { return std::uint64_t(std::uint32_t(v.GetAsStoredTime())); }},
        {dtLogical, [](const TZEMVariant& v) { return std::uint64_t{v.GetAsBoolean()}; }},
    };
    std::mt19937_64 random(20261215);
    for (const auto& getter : getters) {
        const std::int32_t size = GetDataTypeSize(getter.type, 0);
        for (int round = 0; round < 200; ++round) {
            // Rounds 0 and 1 use all zero bits, rounds 2 and 3 all ones, later rounds random bits.
            // As round 3 is also a short one, the all-ones pattern is tried both whole and cut by
            // a byte.
            const std::uint64_t pattern = round < 4 ? (round < 2 ? 0 : ~0ULL) : random();
            TZEMVariant value;
            // Every fourth value a block shorter than the type.
            value.SetData(&pattern, round % 4 == 3 ? size - 1 : size, getter.type, true);
            SCOPED_TRACE(::testing::Message() << "type " << int{getter.type} << " bits " << pattern
                                              << " size " << value.DataSize());
            // Through every getter: its own loads, the others convert (or raise) as before.
            const auto reads = [&](bool load) {
                const test::ScopedSwitch path(VariantReads::OwnTypeLoadsAllowed, load);
                // Answers are kept as text so that numbers and error messages fit in one list.
                // Comparing the lists then also checks that both paths raise the same message for
                // the same getter.
                std::vector<std::string> answers;
                for (const auto& other : getters) {
                    try {
                        answers.push_back(std::to_string(other.read(value)));
                    } catch (const std::exception& e) {
                        answers.push_back(e.what());
                    }
                }
                return answers;
            };
            EXPECT_EQ(reads(true), reads(false));
        }
        const TZEMVariant null(getter.type);
        EXPECT_EQ(ErrorOf([&] { getter.read(null); }), 30016) << "type " << int{getter.type};
        // Set NULL over bytes it keeps.
        TZEMVariant nulled;
        const std::uint64_t pattern = random();
        nulled.SetData(&pattern, size, getter.type, true);
        // Here the type and bytes were set before the NULL flag, so a getter that loaded from the
        // block without looking at the flag would return the old value instead of raising.
        nulled.SetNull();
        EXPECT_EQ(ErrorOf([&] { getter.read(nulled); }), 30016) << "type " << int{getter.type};
    }
}

// The fixed-size setters, each taking its value from the bits of a 64-bit pattern.
struct FixedSizeSetter {
    // The type the setter stores by nature, which the test shows in its trace. It may differ from
    // the type of the variant being set.
    std::uint8_t type;
    void (*set)(TZEMVariant&, std::uint64_t);
};
// Narrow setters keep the low bits of the pattern, so 0x1FF reaches SetAsByte as 0xFF. Floating
// types reinterpret the bits rather than convert the number, which lets NaN and infinity through.
const FixedSizeSetter kFixedSizeSetters[] = {
    {dtShortInt, [](TZEMVariant& v, std::uint64_t x) { v.SetAsShortInt(std::int8_t(x)); }},
    {dtSmallInt, [](TZEMVariant& v, std::uint64_t x) { v.SetAsSmallInt(std::int16_t(x)); }},
    {dtInteger, [](TZEMVariant& v, std::uint64_t x) { v.SetAsInteger(std::int32_t(x)); }},
    {dtLargeInt, [](TZEMVariant& v, std::uint64_t x) { v.SetAsLargeInt(std::int64_t(x)); }},
    {dtByte, [](TZEMVariant& v, std::uint64_t x) { v.SetAsByte(std::uint8_t(x)); }},
    {dtWord, [](TZEMVariant& v, std::uint64_t x) { v.SetAsWord(std::uint16_t(x)); }},
    {dtCardinal, [](TZEMVariant& v, std::uint64_t x) { v.SetAsCardinal(std::uint32_t(x)); }},
    {dtSingle, [](TZEMVariant& v,
                  std::uint64_t x) { v.SetAsSingle(std::bit_cast<float>(std::uint32_t(x))); }},
    {dtFloat, [](TZEMVariant& v, std::uint64_t x) { v.SetAsFloat(std::bit_cast<double>(x)); }},
    {dtCurrency,
     [](TZEMVariant& v, std::uint64_t x) { v.SetAsCurrency(std::bit_cast<double>(x)); }},
    {dtDate, [](TZEMVariant& v, std::uint64_t x) { v.SetAsStoredDate(std::int32_t(x)); }},
    {dtTime, [](TZEMVariant& v, std::uint64_t x) { v.SetAsStoredTime(std::int32_t(x)); }},
    {dtDateTime,
     [](TZEMVariant& v, std::uint64_t x) {
         // The low half of the pattern becomes the date, the high half the time, with no range
         // check, so impossible days and times are tried too.
         v.SetAsStoredDateTime({std::int32_t(x), std::int32_t(x >> 32)});
     }},
    {dtLogical, [](TZEMVariant& v, std::uint64_t x) { v.SetAsBoolean((x & 1) != 0); }},
};
TEST(Variant, FixedSizeValuesSetIntoAnotherTypeGiveWhatTheConverterGives) {
    // Every fixed-size setter into a variant of every fixed-size type, converted in place and
    // through the converter's copy, gives the same type, size, bytes, null flag and error; from
    // a variant holding its type's whole block, a shorter raw block, a borrowed block (left as
    // it was) and NULL.
    enum Start { kWhole, kShort, kBorrowed, kNull };
    // Wider than the setter table: EXTENDED has no setter there but still takes part as the type
    // being set into.
    const std::uint8_t holders[] = {dtShortInt, dtSmallInt, dtInteger,  dtLargeInt, dtByte,
                                    dtWord,     dtCardinal, dtSingle,   dtFloat,    dtExtended,
                                    dtDate,     dtTime,     dtDateTime, dtLogical,  dtCurrency};
    const std::vector<std::uint64_t> patterns = testing::FixedSizePatterns();
    for (const std::uint8_t holder : holders) {
        const std::int32_t size = FixedBaseTypeSize(holder);
        for (const Start start : {kWhole, kShort, kBorrowed, kNull}) {
            // A block one byte shorter than a one-byte type would be empty, so this start does not
            // exist for such types.
            if (start == kShort && size == 1) continue;
            for (const FixedSizeSetter& setter : kFixedSizeSetters) {
                for (const std::uint64_t x : patterns) {
                    SCOPED_TRACE(::testing::Message()
                                 << "variant " << int{holder} << " start " << start << " setter "
                                 << int{setter.type} << " bits " << x);
                    // Builds the lender's bytes and the variant anew on each call, so both runs
                    // begin from the same state and differ only in the switch.
                    const auto set = [&](bool inPlace) {
                        const test::ScopedSwitch path(FixedSizeConversions::InPlaceAllowed,
                                                      inPlace);
                        unsigned char borrowed[16];
                        std::memset(borrowed, 0xA5, sizeof borrowed);
                        // Eleven bytes are given and the remaining five are zero, so a start block
                        // of up to 16 bytes has fixed contents in both runs.
                        const unsigned char pattern[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                                           0x77, 0x88, 0x99, 0xAA, 0xBB};
                        // As constructed the variant is NULL with the holder's type, which is all
                        // that the kNull start needs.
                        TZEMVariant value(holder);
                        if (start == kWhole) value.SetData(pattern, size, holder, true);
                        if (start == kShort) value.SetData(pattern, size - 1, holder, true);
                        if (start == kBorrowed) value.SetData(borrowed, size, holder, false);
                        int error = 0;
                        // A raised code becomes part of the result instead of ending the run. The
                        // error stays 0 when nothing is raised, so one path failing where the
                        // other succeeds shows as a difference.
                        try {
                            setter.set(value, x);
                        } catch (const EZEMException& e) {
                            error = e.NativeError();
                        }
                        // Counts all sixteen bytes, not just those lent, so a write beyond the
                        // lent part is noticed as well.
                        EXPECT_EQ(std::count(borrowed, borrowed + 16, 0xA5), 16)
                            << "a borrowed block was written";
                        const auto* data = static_cast<const unsigned char*>(value.Data());
                        return std::tuple(int{value.DataType()}, value.DataSize(), value.IsNull(),
                                          Bytes(data, data + value.DataSize()), error);
                    };
                    EXPECT_EQ(set(true), set(false));
                }
            }
        }
    }
}

TEST(Variant, RawDataCopiedOrBorrowed) {
    char text[] = "abc";
    TZEMVariant value;
    // With false as the last argument no copy is made: Data() is the lender's own pointer, and
    // later changes to the array show through the variant.
    value.SetData(text, 4, dtString, false);
    EXPECT_TRUE(value.DataBorrowed());
    EXPECT_EQ(value.Data(), text);
    char buffer[8];
    EXPECT_TRUE(value.GetData(buffer, 8));
    EXPECT_STREQ(buffer, "abc");
    // The value takes 4 bytes with its terminator, so a limit of 3 raises instead of cutting the
    // text short.
    EXPECT_EQ(ErrorOf([&] { value.GetData(buffer, 3); }), 20056);

    TZEMVariant copy;
    // Assigning with true gives the target its own bytes even though the source only borrows. The
    // change to text[0] therefore reaches the source but not the copy.
    copy.Assign(value, true);
    EXPECT_FALSE(copy.DataBorrowed());
    text[0] = 'x';
    EXPECT_EQ(copy.GetAsString(), "abc");
    EXPECT_EQ(value.GetAsString(), "xbc");

    std::int32_t number = 5;
    TZEMVariant borrowed;
    borrowed.SetData(&number, 4, dtInteger, false);
    borrowed.Negate();  // changes its own copy, never the lender's bytes
    EXPECT_EQ(borrowed.GetAsInteger(), -5);
    EXPECT_EQ(number, 5);

    TZEMVariant empty;
    empty.SetData("", 1, dtString, true);
    EXPECT_FALSE(empty.GetData(buffer, -1));
}

TEST(Variant, TypeChanges) {
    TZEMVariant value;
    value.SetAsString("abc");
    // The type changes even though "abc" is no number; the value is lost and becomes NULL without
    // an exception. A setter given text it cannot convert raises instead.
    value.SetDataType(dtInteger);  // fails quietly
    EXPECT_EQ(value.DataType(), dtInteger);
    EXPECT_TRUE(value.IsNull());

    // The variant is still INTEGER here, so "12" is stored as a number, and ConvertTo then goes
    // from INTEGER to FLOAT rather than from text.
    value.SetAsString("12");
    value.ConvertTo(dtFloat);
    EXPECT_EQ(value.GetAsFloat(), 12.0);

    TZEMVariant memo;
    // The MEMO holds two bytes and no terminator. Conversion to STRING adds one, hence a size of 3
    // with a length of 2.
    memo.SetData("ab", 2, dtMemo, true);
    memo.ConvertTo(dtString);
    EXPECT_EQ(memo.DataSize(), 3);
    EXPECT_EQ(memo.GetAsString(), "ab");
    EXPECT_EQ(memo.GetStringLength(), 2);
}

TEST(Variant, StreamFormByteByByte) {
    TZEMVariant nullFloat(dtFloat);
    // A NULL value ends after the type byte and the NULL flag; neither size nor data follows.
    EXPECT_EQ(Saved(nullFloat), (Bytes{13, 255}));
    TZEMVariant five;
    five.SetAsInteger(5);
    // In order: type 7, flag 0 for a value present, the size 4 as four bytes with the lowest
    // first, then the number 5 in the same byte order.
    EXPECT_EQ(Saved(five), (Bytes{7, 0, 4, 0, 0, 0, 5, 0, 0, 0}));
    TZEMVariant text;
    text.SetAsString("ab");
    EXPECT_EQ(Saved(text), (Bytes{3, 0, 3, 0, 0, 0, 'a', 'b', 0}));

    for (const TZEMVariant* original : {&nullFloat, &five, &text}) {
        TZEMVariant back;
        Load(back, Saved(*original));
        EXPECT_EQ(back.DataType(), original->DataType());
        EXPECT_EQ(back.IsNull(), original->IsNull());
        EXPECT_EQ(Saved(back), Saved(*original));
    }
    TZEMVariant anyNonZeroIsNull;
    // Saving writes 255 for NULL, but loading accepts 1 just as well, so a reader must test the
    // flag against zero and not against 255.
    Load(anyNonZeroIsNull, {7, 1});
    EXPECT_TRUE(anyNonZeroIsNull.IsNull());
}

TEST(Variant, MalformedStreamFormsRaiseTheirCodes) {
    // The codes follow the stage at which loading stops: 10183 for the type byte, 10184 for the
    // NULL flag, 10185 for a size that is missing, impossible or unfit for the type, and 10186 for
    // text without its terminator.
    struct Case {
        const char* what;
        Bytes bytes;
        int code;
    } cases[] = {
        {"empty stream", {}, 10183},
        {"type beyond 24", {30, 0, 1, 0, 0, 0, 1}, 10183},
        {"untyped value", {0, 0, 1, 0, 0, 0, 1}, 10183},
        {"no null byte", {7}, 10184},
        {"short size", {7, 0, 4, 0}, 10185},
        {"size past the end", {3, 0, 100, 0, 0, 0, 'a', 0}, 10185},
        {"negative size", {3, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 10185},
        {"zero size", {3, 0, 0, 0, 0, 0}, 10185},
        {"INTEGER of two bytes", {7, 0, 2, 0, 0, 0, 1, 0}, 10185},
        {"odd UTF-16 size", {4, 0, 3, 0, 0, 0, 'a', 0, 0}, 10185},
        {"text without terminator", {3, 0, 2, 0, 0, 0, 'a', 'b'}, 10186},
        {"UTF-16 without terminator", {4, 0, 2, 0, 0, 0, 'a', 0}, 10186},
    };
    for (const Case& c : cases) {
        TZEMVariant value;
        // Gives the variant a value first, so the malformed form is loaded over existing data and
        // not into an untouched variant.
        value.SetAsInteger(1);
        EXPECT_EQ(ErrorOf([&] { Load(value, c.bytes); }), c.code) << c.what;
    }
}

TEST(Variant, Addition) {
    TZEMVariant a, b;
    a.SetAsString("abc");
    b.SetAsInteger(1);
    // A text operand makes the sum a text whichever side it is on: the number is appended here and
    // leads in the next case.
    a.Add(b);
    EXPECT_EQ(a.DataType(), dtString);
    EXPECT_EQ(a.GetAsString(), "abc1");

    TZEMVariant one, abc;
    one.SetAsInteger(1);
    abc.SetAsString("abc");
    one.Add(abc);
    EXPECT_EQ(one.DataType(), dtString);
    EXPECT_EQ(one.GetAsString(), "1abc");

    TZEMVariant nullText(dtString), seven;
    seven.SetAsInteger(7);
    // NULL is not symmetrical in these two sums. A NULL STRING on the left takes over the right
    // operand's type and value, while a NULL on the right turns the left one NULL and leaves its
    // type.
    nullText.Add(seven);
    EXPECT_EQ(nullText.DataType(), dtInteger);
    EXPECT_EQ(nullText.GetAsInteger(), 7);

    TZEMVariant nullInteger(dtInteger);
    seven.Add(nullInteger);
    EXPECT_TRUE(seven.IsNull());
    EXPECT_EQ(seven.DataType(), dtInteger);

    const std::int32_t d = 730000;
    TZEMVariant moment, shift;
    // Times are milliseconds of the day: 86000000 + 1000000 = 87000000, which is 600000 past the
    // 86400000 of a full day, so the date moves on by one.
    moment.SetAsStoredDateTime({d, 86000000});
    shift.SetAsStoredDateTime({0, 1000000});
    moment.Add(shift);
    EXPECT_EQ(moment.GetAsStoredDateTime().Date, d + 1);
    EXPECT_EQ(moment.GetAsStoredDateTime().Time, 600000);

    TZEMVariant big, more;
    big.SetAsInteger(INT32_MAX);
    more.SetAsInteger(1);
    big.Add(more);  // wraps, without undefined behaviour
    EXPECT_EQ(big.GetAsInteger(), INT32_MIN);

    TZEMVariant blob, other;
    blob.SetData("x", 2, dtBlob, true);
    other.SetData("y", 2, dtBlob, true);
    EXPECT_EQ(ErrorOf([&] { blob.Add(other); }), 30052);
}

TEST(Variant, MultiplicationAndDivision) {
    // SetAsLargeInt converts into the type given to the constructor, so one helper serves INTEGER,
    // SHORTINT, LARGEINT and DATE operands. A temporary it returns lives until the end of the full
    // expression, long enough to be an operand.
    auto integer = [](std::int64_t v, std::uint8_t type) {
        auto value = std::make_unique<TZEMVariant>(type);
        value->SetAsLargeInt(v);
        return value;
    };
    // 65536 * 65536 is 2^32, whose low 32 bits are zero: the product wraps and does not raise.
    auto product = integer(65536, dtInteger);
    product->Multiply(*integer(65536, dtInteger));
    EXPECT_EQ(product->GetAsInteger(), 0);

    struct DivisionCase {
        const char* what;
        std::int64_t a, b;
        std::uint8_t type;
        // Zero means the division succeeds and the quotient is checked; otherwise the quotient is
        // not looked at. INT32_MIN / -1 would be 2147483648, one more than an INTEGER holds, and
        // raises, whereas SHORTINT wraps 128 back to -128.
        int code;
        std::int64_t quotient;
    } cases[] = {
        {"7 / 0", 7, 0, dtInteger, 30128, 0},
        {"INT_MIN / -1", INT32_MIN, -1, dtInteger, 30128, 0},
        {"LARGEINT min / -1", INT64_MIN, -1, dtLargeInt, 30128, 0},
        {"SHORTINT -128 / -1 wraps", -128, -1, dtShortInt, 0, -128},
        {"truncates toward zero", -7, 2, dtInteger, 0, -3},
        {"DATE days", 10, 3, dtDate, 0, 3},
    };
    for (const DivisionCase& c : cases) {
        auto a = integer(c.a, c.type);
        if (c.code != 0) {
            EZEMException e = test::RaisedEngineError([&] { a->Divide(*integer(c.b, c.type)); });
            EXPECT_EQ(e.NativeError(), c.code) << c.what;
            // Searching backwards from position 0 can only match at the very start, so this tests
            // for a prefix and leaves the rest of the message open.
            EXPECT_EQ(std::string(e.what()).rfind("Division error: ", 0), 0u) << c.what;
        } else {
            a->Divide(*integer(c.b, c.type));
            EXPECT_EQ(a->GetAsLargeInt(), c.quotient) << c.what;
        }
    }
    TZEMVariant x, zero;
    x.SetAsFloat(1);
    zero.SetAsFloat(0);
    // Floating-point division by zero raises the same code as integer division and does not
    // produce an infinity.
    EXPECT_EQ(ErrorOf([&] { x.Divide(zero); }), 30128);
    TZEMVariant text, two;
    text.SetAsString("4");
    two.SetAsString("2");
    // Both texts look like numbers, yet they are not converted for arithmetic. Division and
    // multiplication each have their own code for an unsupported type.
    EXPECT_EQ(ErrorOf([&] { text.Divide(two); }), 30127);
    EXPECT_EQ(ErrorOf([&] { text.Multiply(two); }), 30126);
    TZEMVariant nullValue(dtFloat);
    x.Multiply(nullValue);
    EXPECT_TRUE(x.IsNull());
}

TEST(Variant, Negation) {
    TZEMVariant flag;
    flag.SetAsBoolean(true);
    flag.Negate();
    EXPECT_FALSE(flag.GetAsBoolean());

    TZEMVariant byte, word, smallest, cardinal, integer, text;
    byte.SetAsByte(1);
    // Unsigned bytes and words wrap: 0 - 1 is 255 in 8 bits and 65535 in 16. SMALLINT wraps too,
    // so -(-32768) stays -32768.
    byte.Negate();
    EXPECT_EQ(byte.GetAsByte(), 255);
    word.SetAsWord(1);
    word.Negate();
    EXPECT_EQ(word.GetAsWord(), 65535);
    smallest.SetAsSmallInt(INT16_MIN);
    smallest.Negate();
    EXPECT_EQ(smallest.GetAsSmallInt(), INT16_MIN);
    cardinal.SetAsCardinal(5);
    // CARDINAL and INTEGER do not wrap like the narrower types. They throw std::overflow_error, so
    // a caller that catches only engine errors would miss it.
    EXPECT_THROW(cardinal.Negate(), std::overflow_error);
    integer.SetAsInteger(INT32_MIN);
    EXPECT_THROW(integer.Negate(), std::overflow_error);
    text.SetAsString("a");
    EXPECT_EQ(ErrorOf([&] { text.Negate(); }), 30123);
}

TEST(Variant, ComparisonAndBridge) {
    // Pins the user locale before any text is compared, so the results below do not hang on the
    // machine's own setting.
    platform::SetUserLocale("en_US");
    TZEMVariant a(dtInteger), b(dtString);
    // The first flag decides how two NULLs compare: plainly equal when false, or the separate
    // result cmpBothNull when true. Their differing types play no part.
    EXPECT_EQ(a.Compare(b, false, false, false), cmpEqual);
    EXPECT_EQ(a.Compare(b, true, false, false), cmpBothNull);
    TZEMVariant longer, shorter;
    longer.SetAsString("abcdef");
    shorter.SetAsString("abc");
    // With the last flag set, a shorter right operand that matches the beginning is enough for
    // equality; without it "abcdef" is greater than "abc".
    EXPECT_EQ(longer.Compare(shorter, false, false, true), cmpEqual);
    EXPECT_EQ(longer.Compare(shorter, false, false, false), cmpGreater);
    // A NULL compares as less than a value, here across an INTEGER and a STRING.
    EXPECT_EQ(a.Compare(longer, false, false, false), cmpLess);

    TZEMVariant value;
    TVariantValue in;
    in.VType = varInt64;
    // 2^40 does not fit in 32 bits, so losing the upper half on the way in or out would show.
    in.Integer = 1LL << 40;
    value.SetAsVariant(in);
    EXPECT_EQ(value.DataType(), dtLargeInt);
    EXPECT_EQ(value.GetAsVariant().Integer, 1LL << 40);
    in.VType = 9;
    // Going in, the message names the unknown code by number; going out, it names the variant's
    // own type, MEMO. The two directions also have separate error codes.
    EZEMException e = test::RaisedEngineError([&] { value.SetAsVariant(in); });
    EXPECT_EQ(e.NativeError(), 30113);
    EXPECT_EQ(std::string(e.what()).rfind("Unsupported Variant Type 9", 0), 0u);
    TZEMVariant memo;
    memo.SetData("a", 1, dtMemo, true);
    e = test::RaisedEngineError([&] { memo.GetAsVariant(); });
    EXPECT_EQ(e.NativeError(), 30114);
    EXPECT_EQ(std::string(e.what()).rfind("Unsupported Variant Type MEMO", 0), 0u);
    TZEMVariant blob;
    blob.SetData("a", 2, dtBlob, true);
    EXPECT_EQ(ErrorOf([&] { blob.GetAsVariant(); }), 30052);
    // A code that is not varString itself but lies two above it is still read as text through the
    // Ansi member.
    in.VType = varString + 2;
    in.Ansi = "xy";
    TZEMVariant fromString;
    fromString.SetAsVariant(in);
    EXPECT_EQ(fromString.GetAsString(), "xy");
}

}  // namespace
}  // namespace orlo::engine
