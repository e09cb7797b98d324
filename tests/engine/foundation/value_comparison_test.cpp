/*
 * Checks how two typed values are compared: which common type a pair is brought to, the resulting
 * order, the errors for pairs that cannot be compared, and case mapping of wide text. Operands are
 * raw bytes with a type code and a null flag, wrapped in Value and passed on by Compare. Tables of
 * fixed cases come first; random tests then hold the comparison against a model order, or hold its
 * shortcuts against the general path with a switch turned off. Narrow text is bytes in the system
 * code page, so that page has to be set before such texts are made or compared.
 */
#include "engine/foundation/values/value_comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/date_time.h"
#include "platform/os/code_page.h"
#include "tests/support/engine_error.h"
#include "tests/support/locale_scope.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/typed_bytes.h"

namespace orlo::engine {
namespace {

using test::Bytes;
using test::DateTimeBytes;
using test::Ext;
using test::Logical;
using test::Raw;
using test::Str;
using test::WStr;

// The size of `bytes` is passed on as the operand's size. Null is a flag of its own, and a null
// value may have no bytes at all.
struct Value {
    std::uint8_t type;
    Bytes bytes;
    bool null = false;
};

const Collation& English() {
    return Collation::ForLocale("en_US");
}

// Compares whole values by default: a `partial` of -1 sets no prefix length. The sizes come from
// the byte vectors, so texts and memos without a closing zero can be compared too.
std::uint8_t Compare(const Value& a, const Value& b, std::int32_t partial = -1, bool ci = false,
                     const Collation& locale = English()) {
    return CompareValues(a.bytes.data(), b.bytes.data(), a.type, b.type, a.null, b.null, partial,
                         ci, locale, static_cast<std::int32_t>(a.bytes.size()),
                         static_cast<std::int32_t>(b.bytes.size()));
}

TEST(ValueComparison, CommonTypes) {
    // The order of operands matters: SMALLINT with WORD gives WORD, while WORD with SMALLINT gives
    // INTEGER, and of SINGLE and CURRENCY the second one wins. Text with a date stays text, unless
    // the type is wanted for a comparison.
    struct Case {
        std::uint8_t a, b;
        bool forComparison;
        std::uint8_t expected;
    } cases[] = {
        {dtSmallInt, dtWord, false, dtWord},
        {dtWord, dtSmallInt, false, dtInteger},
        {dtShortInt, dtCardinal, true, dtCardinal},
        {dtCardinal, dtShortInt, true, dtLargeInt},
        {dtSingle, dtCurrency, false, dtCurrency},
        {dtCurrency, dtSingle, false, dtSingle},
        {dtMemo, dtMemo, true, dtChar},
        {dtWideMemo, dtMemo, true, dtWideChar},
        {dtString, dtWideMemo, true, dtWideString},
        {dtString, dtDate, false, dtString},
        {dtString, dtDate, true, dtDate},
        {dtDateTime, dtWideChar, true, dtDateTime},
        {dtDate, dtTime, true, dtDateTime},
        {dtLogical, dtInteger, false, dtInteger},
        {dtInteger, dtLogical, false, dtInteger},
        {dtLogical, dtCurrency, false, dtUnknown},
        {dtBlob, dtBlob, true, dtUnknown},
        {dtBytes, dtBytes, true, dtUnknown},
        {dtInteger, dtString, true, dtString},
        {0, dtInteger, true, dtUnknown},
        {30, dtInteger, true, dtUnknown},
    };
    // The codes 0 and 30 in the table must answer dtUnknown like any pair without a common type,
    // not raise.
    for (const Case& c : cases) {
        EXPECT_EQ(GetResultDataType(c.a, c.b, c.forComparison), c.expected)
            << int(c.a) << ", " << int(c.b) << (c.forComparison ? " comparing" : "");
    }
    // Text meets dates differently in the two modes and nowhere else.
    for (int a = 0; a <= 24; ++a) {
        for (int b = 0; b <= 24; ++b) {
            auto x = std::uint8_t(a), y = std::uint8_t(b);
            bool textDate = (IsStringBaseType(x) && IsDateTimeBaseType(y)) ||
                            (IsDateTimeBaseType(x) && IsStringBaseType(y));
            // Checks both directions at once: a text and date pair must differ between the modes,
            // and any other pair must not.
            EXPECT_EQ(GetResultDataType(x, y, false) != GetResultDataType(x, y, true), textDate)
                << a << ", " << b;
        }
    }
    // AutoInc survives next to SmallInt from either side, while Word with SmallInt widens to
    // Integer.
    EXPECT_EQ(GetResultAdvancedType(aftAutoInc, aftSmallInt, false), aftAutoInc);
    EXPECT_EQ(GetResultAdvancedType(aftSmallInt, aftAutoInc, false), aftAutoInc);
    EXPECT_EQ(GetResultAdvancedType(aftWord, aftSmallInt, false), aftInteger);
    EXPECT_EQ(GetResultAdvancedType(aftUnknown, aftBlob, false), aftUnknown);
}

TEST(ValueComparison, Cases) {
    // The date 2004-01-05 in stored form, which the text "2004-01-05" has to equal once it is read
    // as a date.
    const std::int32_t d = EncodeStoredDate(2004, 1, 5);
    // Results follow from the common type. SMALLINT -1 against WORD 1 is compared in WORD, where
    // -1 reads as 65535 and is greater; with the operands swapped it is INTEGER, and 1 is greater
    // than -1. So both orders answer cmpGreater. Number 10 against the text "9" is compared as
    // text, where "1" sorts before "9".
    struct Case {
        const char* what;
        Value a, b;
        // Number of leading characters to compare: "abc" and "ab" are equal over 2. With 50,
        // longer than both, the whole texts count and "abc" is greater.
        std::int32_t partial;
        bool ci;
        std::uint8_t expected;
    } cases[] = {
        {"two nulls", {dtInteger, {}, true}, {dtString, {}, true}, -1, false, cmpBothNull},
        {"first null", {dtInteger, {}, true}, {dtInteger, Raw(1)}, -1, false, cmpFirstNull},
        {"second null", {dtBlob, Str("x")}, {dtInteger, {}, true}, -1, false, cmpSecondNull},
        {"case-insensitive", {dtString, Str("abc")}, {dtString, Str("ABD")}, -1, true, cmpLess},
        {"prefix", {dtString, Str("abc")}, {dtString, Str("ab")}, 2, false, cmpEqual},
        {"prefix longer than both texts",
         {dtString, Str("abc")},
         {dtString, Str("ab")},
         50,
         false,
         cmpGreater},
        {"wide prefix",
         {dtWideString, WStr(u"abc")},
         {dtWideChar, WStr(u"abd")},
         2,
         false,
         cmpEqual},
        {"SMALLINT -1 against WORD 1 is made in WORD",
         {dtSmallInt, Raw<std::int16_t>(-1)},
         {dtWord, Raw<std::uint16_t>(1)},
         -1,
         false,
         cmpGreater},
        {"WORD 1 against SMALLINT -1 is made in INTEGER",
         {dtWord, Raw<std::uint16_t>(1)},
         {dtSmallInt, Raw<std::int16_t>(-1)},
         -1,
         false,
         cmpGreater},
        {"a number against text compares as text",
         {dtInteger, Raw(10)},
         {dtString, Str("9")},
         -1,
         false,
         cmpLess},
        {"text against a date compares as a date",
         {dtString, Str("2004-01-05")},
         {dtDate, Raw(d)},
         -1,
         false,
         cmpEqual},
        {"every date is after every time",
         {dtDate, Raw(1)},
         {dtTime, Raw(86399999)},
         -1,
         false,
         cmpGreater},
        {"datetime times",
         {dtDateTime, DateTimeBytes(d, 1000)},
         {dtDateTime, DateTimeBytes(d, 999)},
         -1,
         false,
         cmpGreater},
        {"empty date first", {dtDate, Raw(EmptyDateValue)}, {dtDate, Raw(1)}, -1, false, cmpLess},
        {"logical bits",
         {dtLogical, Raw<std::int16_t>(1)},
         {dtLogical, Logical(true)},
         -1,
         false,
         cmpEqual},
        {"false before true",
         {dtLogical, Logical(false)},
         {dtLogical, Logical(true)},
         -1,
         false,
         cmpLess},
        {"unsigned order",
         {dtCardinal, Raw<std::uint32_t>(4000000000u)},
         {dtCardinal, Raw<std::uint32_t>(1)},
         -1,
         false,
         cmpGreater},
        {"extended", {dtExtended, Ext(1.5L)}, {dtFloat, Raw(1.25)}, -1, false, cmpGreater},
        {"two memos as text",
         {dtMemo, Bytes{'a', 'b'}},
         {dtMemo, Bytes{'a', 'c'}},
         -1,
         false,
         cmpLess},
        {"BYTES over their size",
         {dtBytes, Bytes{'a', 0, 'b'}},
         {dtBytes, Bytes{'a', 0, 'c'}},
         -1,
         false,
         cmpLess},
        {"shorter BYTES first",
         {dtBytes, Bytes{'a', 0}},
         {dtBytes, Bytes{'a', 0, 0}},
         -1,
         false,
         cmpLess},
    };
    // Some cases depend on the sizes. The memos have no closing zero, and the BYTES values hold a
    // zero in the middle that must not end them: {a, 0} sorts before {a, 0, 0} only because it is
    // shorter. 4000000000 as CARDINAL would be negative if it were read as signed.
    for (const Case& c : cases) {
        EXPECT_EQ(Compare(c.a, c.b, c.partial, c.ci), c.expected) << c.what;
    }
    // With the null flags set, the data pointers may be null as well. Two nulls give 0, and a null
    // sorts before a value.
    EXPECT_EQ(
        CompareValuesSign(nullptr, nullptr, dtInteger, dtInteger, true, true, -1, false, English()),
        0);
    EXPECT_EQ(
        CompareValuesSign(nullptr, "", dtInteger, dtString, true, false, -1, false, English()), -1);
}

TEST(ValueComparison, Errors) {
    // A BLOB fails in two ways: against its own type the type itself is refused with 30047,
    // against STRING the pair is refused with 30044. Text with a date is an allowed pair, so there
    // the error, 30051, comes from the content that does not read as a date.
    struct Case {
        const char* what;
        Value a, b;
        int code;
        const char* message;
    } cases[] = {
        {"BLOB with BLOB",
         {dtBlob, Str("a")},
         {dtBlob, Str("a")},
         30047,
         "Unknown DataType: 'BLOB'"},
        {"VARBYTES with VARBYTES",
         {dtVarBytes, Str("a")},
         {dtVarBytes, Str("a")},
         30047,
         "Unknown DataType: 'VARBYTES'"},
        {"BLOB with STRING",
         {dtBlob, Str("a")},
         {dtString, Str("a")},
         30044,
         "Cannot compare Incompatible DataTypes: 'BLOB' and 'STRING'"},
        {"unreadable text as a date",
         {dtString, Str("x")},
         {dtDate, Raw(1)},
         30051,
         "Cannot cast from 'STRING' to 'DATE'"},
    };
    for (const Case& c : cases) {
        EZEMException e = test::RaisedEngineError([&] { Compare(c.a, c.b); });
        EXPECT_EQ(e.NativeError(), c.code) << c.what;
        // Finding the message at position 0 makes this a test of the beginning only; what() may go
        // on after it.
        EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    // A null pointer whose null flag is false is an error, unlike the flagged nulls in the case
    // table.
    EZEMException e = test::RaisedEngineError([] {
        CompareValues(nullptr, "a", dtString, dtString, false, false, -1, false, English());
    });
    EXPECT_EQ(e.NativeError(), 30140);
}

TEST(ValueComparison, CzechCollationOrder) {
    platform::SetSystemCodePage("windows-1250");
    const Collation& czech = Collation::ForLocale("cs_CZ");
    Value h{dtString, Str("h")}, ch{dtString, Str("ch")}, i{dtString, Str("i")};
    // Czech treats "ch" as one letter between "h" and "i". Letter by letter, "ch" would come
    // before "h", because c does.
    EXPECT_EQ(Compare(h, ch, -1, false, czech), cmpLess);
    EXPECT_EQ(Compare(ch, i, -1, false, czech), cmpLess);
    // The same order must hold when a wide text meets a narrow one and case is ignored.
    Value wideCh{dtWideString, WStr(u"CH")};
    EXPECT_EQ(Compare(h, wideCh, -1, true, czech), cmpLess);
    EXPECT_EQ(Compare(wideCh, i, -1, true, czech), cmpLess);
    // The code page is set for the whole process, so the tests that follow would otherwise read
    // narrow text as windows-1250.
    platform::SetSystemCodePage("windows-1252");
}

// Random values of mixed types within each family that orders consistently
// (non-negative numbers, texts, dates and times): the comparison agrees with a
// model order, hence is antisymmetric and transitive.
TEST(ValueComparison, MixedTypesOrderLikeTheirModel) {
    platform::SetSystemCodePage("windows-1250");
    const Collation& czech = Collation::ForLocale("cs_CZ");
    const unsigned seed = 424242;
    std::mt19937 random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);

    // Numbers: a quarter-step value 0 to 100 in any numeric type that holds it.
    struct Number {
        // `model` holds the same number as a double, which is what the expected order is worked
        // out from.
        Value value;
        double model;
    };
    auto number = [&]() {
        // Quarters up to 100 are exact in float and double, so no rounding can upset the model.
        // 100 also fits a signed byte, and with no negative numbers the signed and unsigned types
        // of one width can share a bit pattern.
        int quarters = int(random() % 401);
        double x = quarters / 4.0;
        bool whole = quarters % 4 == 0;
        static const std::uint8_t wholeTypes[] = {dtShortInt, dtSmallInt, dtInteger, dtLargeInt,
                                                  dtByte,     dtWord,     dtCardinal};
        static const std::uint8_t realTypes[] = {dtSingle, dtFloat, dtExtended, dtCurrency};
        // Numbers with a fraction go only to the real types; whole ones go to an integer type
        // about half the time.
        std::uint8_t type =
            whole && random() % 2 ? wholeTypes[random() % 7] : realTypes[random() % 4];
        auto n = static_cast<std::int64_t>(x);
        switch (type) {
            case dtShortInt:
            case dtByte:
                return Number{{type, Raw<std::int8_t>(std::int8_t(n))}, x};
            case dtSmallInt:
            case dtWord:
                return Number{{type, Raw<std::int16_t>(std::int16_t(n))}, x};
            case dtInteger:
            case dtCardinal:
                return Number{{type, Raw<std::int32_t>(std::int32_t(n))}, x};
            case dtLargeInt:
                return Number{{type, Raw<std::int64_t>(n)}, x};
            case dtSingle:
                return Number{{type, Raw<float>(float(x))}, x};
            case dtExtended:
                return Number{{type, Ext(x)}, x};
            // FLOAT and CURRENCY both get here and are both stored as a double.
            default:
                return Number{{type, Raw<double>(x)}, x};
        }
    };
    // Dates and times: a moment as {date, ms}, held by the types that can.
    auto moment = [&](std::pair<std::int64_t, std::int64_t>& model) {
        // Three dates and three times only, so that equal moments turn up often.
        std::int32_t date = 730000 + int(random() % 3), time = int(random() % 3) * 1000;
        switch (random() % 3) {
            case 0:
                // A date alone counts as its midnight, so it must equal a DATETIME of that date
                // with time 0.
                model = {date, 0};
                return Value{dtDate, Raw(date)};
            case 1:
                // A time alone carries the empty date, which sorts before the dates used here.
                model = {EmptyDateValue, time};
                return Value{dtTime, Raw(time)};
            default:
                model = {date, time};
                return Value{dtDateTime, DateTimeBytes(date, time)};
        }
    };
    // Texts in any of the four text types.
    const std::u16string letters = u"aAchHiIčČ";
    auto text = [&](std::u16string& model) {
        model.clear();
        // Up to three letters, drawn from few enough that "ch" in its various cases comes up
        // often. An empty text is possible too.
        for (std::size_t n = random() % 4; n > 0; --n) model += letters[random() % letters.size()];
        switch (random() % 4) {
            case 0:
                // The letters all exist in windows-1250, so the narrow form loses nothing and the
                // wide `model` stays the right measure for it.
                return Value{dtString, Str(platform::WideToAnsi(model))};
            case 1:
                return Value{dtChar, Str(platform::WideToAnsi(model))};
            case 2:
                return Value{dtWideChar, WStr(model)};
            default:
                return Value{dtWideString, WStr(model)};
        }
    };
    // Turns the answer codes into -1, 0 and 1. The null codes would also become 0, but no operand
    // here is null.
    auto sign = [](std::uint8_t code) { return code == cmpLess ? -1 : code == cmpGreater ? 1 : 0; };
    for (int i = 0; i < 3000; ++i) {
        Number a = number(), b = number();
        int expected = a.model < b.model ? -1 : a.model > b.model ? 1 : 0;
        ASSERT_EQ(sign(Compare(a.value, b.value)), expected)
            << int(a.value.type) << " " << a.model << " / " << int(b.value.type) << " " << b.model;

        std::pair<std::int64_t, std::int64_t> ma, mb;
        Value x = moment(ma), y = moment(mb);
        // Pairs compare by date first and by time only when the dates are equal, which is the
        // order wanted of the moments.
        ASSERT_EQ(sign(Compare(x, y)), ma < mb ? -1 : ma > mb ? 1 : 0);

        std::u16string ta, tb, tc;
        Value p = text(ta), q = text(tb), r = text(tc);
        bool ci = random() % 2 == 0;
        int pq = sign(Compare(p, q, -1, ci, czech)), qp = sign(Compare(q, p, -1, ci, czech));
        // Swapping the operands must turn the sign round, and equal must stay equal.
        ASSERT_EQ(pq, -qp);
        // The model is the collation applied to the wide letters, whichever of the four text types
        // the operands ended up in.
        ASSERT_EQ(pq, czech.CompareWide(ta.data(), int(ta.size()), tb.data(), int(tb.size()), ci));
        int qr = sign(Compare(q, r, -1, ci, czech)), pr = sign(Compare(p, r, -1, ci, czech));
        // Transitivity: when p is not after q and q is not after r, p must not be after r. The
        // second check is its mirror image, and when both pairs are equal the two together demand
        // that p equals r.
        if (pq <= 0 && qr <= 0) {
            ASSERT_LE(pr, 0);
        }
        if (pq >= 0 && qr >= 0) {
            ASSERT_GE(pr, 0);
        }
    }
    platform::SetSystemCodePage("windows-1252");
}

// Random operands of every orderable type: numbers from -2 to 2 (quarters for the floating
// types), texts of up to five of `letters` in the code page in force (one in four filling
// its size with no zero after it), memos and BYTES of such texts.
class RandomValues {
  public:
    // dtBlob is in the list although two BLOBs cannot be compared: the tests compare error codes
    // as well as answers.
    static constexpr std::uint8_t kTypes[] = {
        dtChar, dtString, dtWideString, dtShortInt, dtSmallInt, dtInteger,  dtLargeInt,
        dtByte, dtWord,   dtCardinal,   dtSingle,   dtFloat,    dtCurrency, dtExtended,
        dtDate, dtTime,   dtDateTime,   dtLogical,  dtBytes,    dtBlob,     dtMemo};

    // The generator is held by reference and shared with the test, so one seed fixes both the
    // operands and the test's own choices. It has to outlive this object.
    RandomValues(std::mt19937& random, std::u16string letters)
        : random_(random), letters_(std::move(letters)) {}

    std::uint8_t Type() { return kTypes[random_() % std::size(kTypes)]; }
    // A value of the type, null one time in ten.
    Value Of(std::uint8_t type) { return {type, BytesOf(type), random_() % 10 == 0}; }

  private:
    std::string Text() {
        std::u16string wide;
        for (std::size_t n = random_() % 6; n > 0; --n)
            wide += letters_[random_() % letters_.size()];
        // Converts by the code page in force at this moment, so a test sets its locale before
        // drawing values.
        return platform::WideToAnsi(wide);
    }
    test::Bytes BytesOf(std::uint8_t type) {
        // The cast comes before the subtraction because the generator's numbers are unsigned: 0 -
        // 2 would wrap to a huge value instead of giving -2.
        const auto n = static_cast<std::int64_t>(random_() % 5) - 2;
        switch (type) {
            case dtChar:
            case dtString: {
                test::Bytes bytes = Str(Text());
                // Takes away the closing zero. An empty text consists of that zero alone and keeps
                // it, so no value is left without bytes; a caller reads the last one.
                if (random_() % 4 == 0 && bytes.size() > 1) bytes.pop_back();
                return bytes;
            }
            case dtWideString: {
                std::u16string wide;
                // Wide texts are shorter, up to three letters, and keep the ending WStr gives
                // them.
                for (std::size_t k = random_() % 4; k > 0; --k) {
                    wide += letters_[random_() % letters_.size()];
                }
                return WStr(wide);
            }
            // Signed and unsigned types share the bits, so a BYTE made from -1 is read as 255.
            case dtShortInt:
            case dtByte:
                return Raw<std::int8_t>(static_cast<std::int8_t>(n));
            case dtSmallInt:
            case dtWord:
            // LOGICAL gets values from -2 to 2 too, so true values with different bits meet each
            // other.
            case dtLogical:
                return Raw<std::int16_t>(static_cast<std::int16_t>(n));
            case dtInteger:
            case dtCardinal:
            case dtDate:
            case dtTime:
                return Raw<std::int32_t>(static_cast<std::int32_t>(n));
            case dtSingle:
                return Raw<float>(static_cast<float>(n) / 4);
            case dtExtended:
                return Ext(static_cast<long double>(n) / 4);
            case dtDateTime:
                // Only the date varies, over five days around 730000; the time stays at 1000.
                return DateTimeBytes(730000 + static_cast<std::int32_t>(n), 1000);
            case dtLargeInt:
                return Raw<std::int64_t>(n);
            case dtBytes:
            case dtBlob:
            case dtMemo:
                return Str(Text());
            default:
                return Raw<double>(static_cast<double>(n) / 4);
        }
    }

    std::mt19937& random_;
    std::u16string letters_;
};

// A comparison's answer, or its error code negated.
template <typename Comparison>
int AnswerOrError(Comparison comparison) {
    // Answers are not negative, so a negated error code cannot be mistaken for one. An exception
    // of another type is not caught here and fails the test.
    try {
        return comparison();
    } catch (const EZEMException& e) {
        return -e.NativeError();
    }
}

// Operands of one type compared in place against the path through the conversion holders
// with texts measured character by character: every orderable type with random values,
// texts with and without known sizes (a sized text need not end inside its size), partial
// lengths, both case rules, Czech letters and nulls; the answer or error must be the same.
// Seed printed on failure.
TEST(ValueComparison, SameTypeInPlaceAnswersAsThroughConversions) {
    // Has to come before any value is drawn, since narrow texts are made in the code page in
    // force.
    test::LocaleScope czechPage("cs_CZ", "windows-1250");
    const Collation& czech = Collation::ForLocale("cs_CZ");
    const unsigned seed = 20261215;
    std::mt19937 random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    RandomValues values(random, u"aAchHiIčČ .");
    auto answer = [&](const Value& a, const Value& b, std::int32_t partial, bool ci,
                      std::int32_t size1, std::int32_t size2) {
        return AnswerOrError([&] {
            return CompareValues(a.bytes.data(), b.bytes.data(), a.type, b.type, a.null, b.null,
                                 partial, ci, czech, size1, size2);
        });
    };
    for (int i = 0; i < 20000; ++i) {
        const std::uint8_t type = values.Type();
        Value a = values.Of(type);
        // One pair in four is an exact copy, null flag included; independent draws would seldom
        // give equal texts of some length.
        Value b = random() % 4 == 0 ? a : values.Of(type);
        // A text without its zero needs its size.
        const bool sized = random() % 2 == 0 || a.bytes.back() != 0 || b.bytes.back() != 0;
        // -1 stands for an unknown size, where the text is measured up to its zero. Both operands
        // get a size or neither does, and a missing zero in either one forces sizes for both.
        const auto size1 = sized ? static_cast<std::int32_t>(a.bytes.size()) : -1;
        const auto size2 = sized ? static_cast<std::int32_t>(b.bytes.size()) : -1;
        // One case in three compares a prefix of 0 to 3 characters; the others compare whole
        // values.
        const std::int32_t partial =
            random() % 3 == 0 ? static_cast<std::int32_t>(random() % 4) : -1;
        const bool ci = random() % 2 == 0;
        int general = 0;
        {
            // Turns the shortcut off for this block only. The closing brace puts the switch back,
            // so the same operands then take the in-place path in the assertion below.
            test::ScopedSwitch off(ValueComparison::SameTypeInPlaceAllowed, false);
            general = answer(a, b, partial, ci, size1, size2);
        }
        // An assertion that stops the test: the first difference is printed with its case number,
        // and the seed from the trace lets it be run again.
        ASSERT_EQ(answer(a, b, partial, ci, size1, size2), general)
            << "case " << i << " type " << int(type);
    }
}

// Comparisons in the user's collation, looked up only when texts are compared, against it
// looked up before every comparison and against the collation of the user's locale given
// outright: operands of every type against their own type and others (texts against
// numbers and dates, memos), nulls, partial lengths and both case rules, while the user's
// locale changes between Czech ("ch" after "h") and English every few comparisons. Answers
// and errors must be the same. Seed printed on failure.
TEST(ValueComparison, UserLocaleLookedUpForTextsOnlyAnswersAsLookedUpEveryTime) {
    // Keeps windows-1250 under both locales, so the Czech letters survive in narrow texts while
    // only the collation changes.
    test::LocaleScope restored("en_US", "windows-1250");
    const unsigned seed = 20261219;
    std::mt19937 random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    RandomValues values(random, u"aAchHiIčČ .12");
    const char* const locales[] = {"cs_CZ", "en_US"};
    for (int i = 0; i < 20000; ++i) {
        // Seven comparisons for each locale: i from 0 to 6 is Czech, 7 to 13 English, and so on.
        // The locale is set only at the start of a run, but `locale` names the one in force
        // throughout.
        const char* locale = locales[(i / 7) % 2];
        if (i % 7 == 0) platform::SetUserLocale(locale);
        const std::uint8_t type = values.Type();
        const Value a = values.Of(type);
        // About half the pairs draw the second type afresh, which brings in text against numbers
        // and dates and also pairs that raise.
        const Value b = random() % 2 == 0 ? values.Of(type) : values.Of(values.Type());
        const auto size1 = static_cast<std::int32_t>(a.bytes.size());
        const auto size2 = static_cast<std::int32_t>(b.bytes.size());
        const std::int32_t partial =
            random() % 3 == 0 ? static_cast<std::int32_t>(random() % 4) : -1;
        const bool ci = random() % 2 == 0;
        // Takes no collation, so its answer depends on the user's locale at the moment of the
        // call. It is called twice with the same operands, once under each setting of the switch.
        auto inUserLocale = [&] {
            return AnswerOrError([&] {
                return CompareValuesInUserLocale(a.bytes.data(), b.bytes.data(), a.type, b.type,
                                                 a.null, b.null, partial, ci, size1, size2);
            });
        };
        // The yardstick for both calls: the same comparison with the collation named outright,
        // which does not depend on the user's locale.
        const int given = AnswerOrError([&] {
            return CompareValues(a.bytes.data(), b.bytes.data(), a.type, b.type, a.null, b.null,
                                 partial, ci, Collation::ForLocale(locale), size1, size2);
        });
        int everyTime = 0;
        {
            test::ScopedSwitch off(ValueComparison::UserLocaleForTextsOnlyAllowed, false);
            everyTime = inUserLocale();
        }
        // Checked on its own first, so a failure tells whether the lookup before each comparison
        // or the one for texts only went wrong.
        ASSERT_EQ(everyTime, given)
            << "case " << i << " types " << int(a.type) << ' ' << int(b.type) << " in " << locale;
        ASSERT_EQ(inUserLocale(), given)
            << "case " << i << " types " << int(a.type) << ' ' << int(b.type) << " in " << locale;
    }
}

// Collations, their byte tables and the per-thread converters are shared by
// every thread: comparisons made at once on several threads give the answers
// of one thread alone.
TEST(ValueComparison, ThreadsShareCollations) {
    platform::SetSystemCodePage("windows-1250");
    const Collation& czech = Collation::ForLocale("cs_CZ");
    std::vector<Value> values;
    // Each word is stored narrow and wide, giving 12 values and 144 pairs, many of which mix the
    // two forms and need a conversion.
    for (const char16_t* text : {u"chata", u"hrad", u"Čech", u"ires", u"cesta", u"žába"}) {
        values.push_back({dtString, Str(platform::WideToAnsi(text))});
        values.push_back({dtWideString, WStr(text)});
    }
    // Worked out on this thread before the others start, and only read from then on.
    std::vector<std::uint8_t> expected;
    for (const Value& a : values) {
        for (const Value& b : values) expected.push_back(Compare(a, b, -1, true, czech));
    }
    std::vector<std::thread> threads;
    // One counter for each thread, and the vector is not resized while they run, so they need no
    // lock.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // `t` is copied because the loop goes on changing it while the thread runs; the rest is
        // shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                std::size_t k = 0;
                for (const Value& a : values) {
                    for (const Value& b : values) {
                        // `k` runs through the pairs in the same nested order in which `expected`
                        // was filled.
                        if (Compare(a, b, -1, true, czech) != expected[k++]) ++mismatches[t];
                    }
                }
            }
        });
    }
    // Joining first makes the counters final before they are read.
    for (auto& thread : threads) thread.join();
    for (int count : mismatches) EXPECT_EQ(count, 0);
    platform::SetSystemCodePage("windows-1252");
}

// Mapping goes one character to one character: writing ß as SS would turn the six units of
// "straße" into seven. The Deseret letter takes two UTF-16 units in either case, so it has to be
// mapped as a pair.
TEST(ValueComparison, CaseMappingKeepsTheLength) {
    EXPECT_EQ(UpperCaseWide(u"žluťoučký kůň"), u"ŽLUŤOUČKÝ KŮŇ");
    EXPECT_EQ(LowerCaseWide(u"ŽLUŤOUČKÝ KŮŇ"), u"žluťoučký kůň");
    EXPECT_EQ(UpperCaseWide(u"straße"), u"STRAßE");          // no one-to-one upper case of ß
    EXPECT_EQ(UpperCaseWide(u"\U00010428"), u"\U00010400");  // Deseret, outside the BMP
    EXPECT_EQ(UpperCaseWide(u""), u"");
}

}  // namespace
}  // namespace orlo::engine
