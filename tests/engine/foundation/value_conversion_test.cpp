/*
 * Checks ConvertValue and IsConvertible over pairs of type codes, under several user locales and
 * code pages. Most tests pass raw source bytes through Convert, which turns a result block or a
 * raised EZEMException into an Outcome that can be compared. The pair matrix is held against
 * kTable, while exact results are listed as Case rows and run by Check. Locale and code page are
 * shared settings read during conversion, so each test that depends on them calls UseLocale before
 * it builds texts or converts, and the fixture puts the default pair back afterwards.
 */
#include "engine/foundation/values/value_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/date_time.h"
#include "platform/os/code_page.h"
#include "platform/os/user_locale.h"
#include "tests/support/icu_texts.h"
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

// The converted bytes, or the native error code raised.
struct Outcome {
    // Stays empty when the conversion raised an error, so compare it only after looking at the
    // error field.
    Bytes bytes;
    // Zero means the conversion returned normally; otherwise it holds the exception's native code,
    // such as 30051 for a value that does not fit its target or 30052 for a pair that has no
    // conversion.
    int error = 0;
};

// A srcSize of -1 gives the converter no length, so the source must show its own end by a fixed
// width or a terminating zero. Only EZEMException becomes an Outcome; another exception type
// leaves this helper and fails the running test.
Outcome Convert(const Bytes& source, std::uint8_t from, std::uint8_t to,
                std::int32_t srcSize = -1) {
    Outcome outcome;
    try {
        std::int32_t size = 0;
        void* block = ConvertValue(source.data(), srcSize, from, to, size);
        // The reported size has to match what the memory manager recorded for the block. This is
        // an EXPECT, so a mismatch is reported while the copy and the release below still run.
        EXPECT_EQ(MemoryManager().GetMemSize(block), size);
        auto* p = static_cast<unsigned char*>(block);
        // The bytes are copied out before the block is released, so the Outcome owns its data and
        // can outlive the converter's memory.
        outcome.bytes.assign(p, p + size);
        // The caller owns the block ConvertValue returns and must give it back to the same memory
        // manager. When ConvertValue throws, control skips this line, as no block was handed over.
        MemoryManager().FreeAndNillMem(block);
    } catch (const EZEMException& e) {
        outcome.error = e.NativeError();
    }
    return outcome;
}

// Keeps locale changes from leaking between tests: whatever a test selects, the next one starts
// from en_US with windows-1252 once the first teardown has run.
class ValueConversion : public ::testing::Test {
  protected:
    // Runs even when an ASSERT ends the test body early, so a failed round trip does not leave a
    // foreign locale set for later tests.
    void TearDown() override { UseLocale("en_US", "windows-1252"); }
    // Sets both values together because conversions depend on both: the locale gives separators
    // and date layouts, the code page gives the byte form of narrow text. Czech letters, for
    // example, need windows-1250 here.
    static void UseLocale(const char* locale, const char* codePage) {
        platform::SetUserLocale(locale);
        platform::SetSystemCodePage(codePage);
    }
};

// Which pairs convert, written out apart from the converter: one row per source type, columns for
// the targets 1 to 24 (X converts, . raises 30052).
const char* const kTable[25] = {
    "........................",  // 0
    "XXXXXXXXXXXXXXXXXX..XX..",  // 1 CHAR
    "XXXXXXXXXXXXXXXXXX..XX..",  // 2 WIDECHAR
    "XXXXXXXXXXXXXXXXXX..XX..",  // 3 STRING
    "XXXXXXXXXXXXXXXXXX..XX..",  // 4 WIDESTRING
    "XXXXXXXXXXXXXXXXX...XX..",  // 5 SHORTINT
    "XXXXXXXXXXXXXXXXX...XX..",  // 6
    "XXXXXXXXXXXXXXXXX...XX..",  // 7
    "XXXXXXXXXXXXXXXXX...XX..",  // 8
    "XXXXXXXXXXXXXXXXX...XX..",  // 9
    "XXXXXXXXXXXXXXXXX...XX..",  // 10
    "XXXXXXXXXXXXXXXXX...XX..",  // 11
    "XXXXXXXXXXXXXXXXX...XX..",  // 12 SINGLE
    "XXXXXXXXXXXXXXXXX...XX..",  // 13
    "XXXXXXXXXXXXXXXXX...XX..",  // 14
    "XXXXXXXXXXXXXXXXX...XX..",  // 15 DATE
    "XXXXXXXXXXXXXXXXX...XX..",  // 16 TIME
    "XXXXXXXXXXXXXXXXX...XX..",  // 17 DATETIME
    "........................",  // 18 BLOB
    "XXXXXXXXXXXXXXXXXX..XX..",  // 19 MEMO
    "XXXXXXXXXXXXXXXXXX..XX..",  // 20 WIDEMEMO
    "XXXXXXXXXXXXXX......X...",  // 21 LOGICAL
    "XXXXXXXXXXXXXX......XX..",  // 22 CURRENCY
    "........................",  // 23 BYTES
    "........................",  // 24 VARBYTES
};

// A value of each source type that converts into every target the table allows.
Bytes Sample(std::uint8_t type) {
    // The switch picks the byte width the source type expects. Signed and unsigned types of one
    // width share a sample, because the small positive values used have the same bytes in both.
    switch (type) {
        case dtChar:
        case dtString:
        case dtMemo:
            return Str("12");
        case dtWideChar:
        case dtWideString:
        case dtWideMemo:
            return WStr(u"12");
        case dtShortInt:
        case dtByte:
            return Raw<std::int8_t>(12);
        case dtSmallInt:
        case dtWord:
            return Raw<std::int16_t>(12);
        case dtInteger:
        case dtCardinal:
        case dtDate:
        case dtTime:
            // One number serves four types. As a date, 730000 is 1999-09-03, and as a time it is
            // 730000 milliseconds, or 00:12:10. It also goes into the narrower integer targets
            // without an error, since integer narrowing keeps the low bits.
            return Raw<std::int32_t>(730000);
        case dtLargeInt:
            return Raw<std::int64_t>(12);
        case dtSingle:
            return Raw<float>(1.5f);
        case dtFloat:
        case dtCurrency:
            return Raw<double>(1.5);
        case dtExtended:
            return Ext(1.5L);
        case dtDateTime:
            return DateTimeBytes(730000, 1000);
        case dtLogical:
            return Logical(true);
        // Reached by type 0, BLOB, BYTES and VARBYTES. Their rows in kTable have no X, so the pair
        // is expected to be refused with 30052 and the content plays no part.
        default:
            return Str("xx");
    }
}

// Runs the whole matrix twice, since whether a pair is supported must not depend on the locale.
// Only the error code is examined here; the converted bytes are covered by the Case tables.
TEST_F(ValueConversion, MatrixOfPairsUnderEnglishAndCzech) {
    for (auto [locale, codePage] :
         {std::pair{"en_US", "windows-1252"}, std::pair{"cs_CZ", "windows-1250"}}) {
        UseLocale(locale, codePage);
        for (int from = 0; from <= 24; ++from) {
            // Targets run one step past both ends of the table, so 0 and 25 are also tested as
            // refused type codes. Sources stop at 24, the last row of kTable.
            for (int to = 0; to <= 25; ++to) {
                auto src = static_cast<std::uint8_t>(from), dest = static_cast<std::uint8_t>(to);
                // Columns begin at target 1, hence the index to - 1: STRING to DATE, 3 to 15,
                // reads character 14 of row 3. The range test must come first, because target 0
                // would otherwise index before the start of the row.
                bool allowed = to >= 1 && to <= 24 && kTable[from][to - 1] == 'X';
                // The predicate is checked apart from the conversion itself, so a change that
                // updates only one of the two shows up as a failure.
                EXPECT_EQ(IsConvertible(src, dest), allowed) << from << " -> " << to;
                Outcome outcome = Convert(Sample(src), src, dest);
                if (!allowed) {
                    EXPECT_EQ(outcome.error, 30052) << locale << ": " << from << " -> " << to;
                } else if (IsStringBaseType(src) || src == dtMemo || src == dtWideMemo) {
                    // The text 12 is no date: a text source may fail with 30051 only.
                    EXPECT_NE(outcome.error, 30052) << locale << ": " << from << " -> " << to;
                } else {
                    // A source that is not text must succeed for every allowed target, so a new
                    // sample value has to fit all the targets marked X in its row.
                    EXPECT_EQ(outcome.error, 0) << locale << ": " << from << " -> " << to;
                }
            }
        }
    }
}

// One conversion with its expected result. Rows are filled by position, so the field order
// matters: a row that gives a srcSize must also write the error before it, as in the memo rows
// ending in 0, 3.
struct Case {
    // Printed when a check fails; it is the only thing that tells one table row from another.
    const char* what;
    Bytes source;
    std::uint8_t from, to;
    Bytes expected;  // empty when an error is expected
    int error = 0;
    // Counted in bytes, not characters. A wide memo of 4 bytes holds two characters, one of 3
    // bytes yields only the first, and one of 1 byte yields empty text.
    std::int32_t srcSize = -1;
};

// Compares the bytes only when success is expected. If a row expects an error and the conversion
// succeeds, the error comparison already fails with 0 against the expected code. The EXPECT macros
// let the remaining rows run after a failure.
void Check(const Case& c) {
    Outcome outcome = Convert(c.source, c.from, c.to, c.srcSize);
    EXPECT_EQ(outcome.error, c.error) << c.what;
    if (c.error == 0) {
        EXPECT_EQ(outcome.bytes, c.expected) << c.what;
    }
}

// Stored dates count days with 0001-01-01 as day 1, which makes this 731585. Adding 0.5 therefore
// stands for noon in the DATETIME to FLOAT rows.
const std::int32_t kDay = EncodeStoredDate(2004, 1, 5);
// Stored times count milliseconds since midnight: 10 hours, 20 minutes and 30 seconds give
// 36000000 + 1200000 + 30000 = 37230000.
const std::int32_t kTime = EncodeStoredTime(10, 20, 30, 0);

// Each row must give the same bytes under both locales, so a row whose text follows the locale
// belongs in the tests further down. Fractions written with a point fit here because Czech reads
// the point too. The source type also matters: STRING reads 4000000000 into LARGEINT, while a memo
// is limited to 32 bits and raises 30051.
TEST_F(ValueConversion, RulesThatHoldInEveryLocale) {
    for (auto [locale, codePage] :
         {std::pair{"en_US", "windows-1252"}, std::pair{"cs_CZ", "windows-1250"}}) {
        UseLocale(locale, codePage);
        // Adds the locale to each failure message, since the row's own text is the same in both
        // passes.
        SCOPED_TRACE(locale);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Several rows rest on wrapping. 300 is 256 + 44, so BYTE keeps 44; 4000000000 less 2^32
        // is -294967296 as INTEGER. Times wrap at 86400000 milliseconds with the sign kept:
        // -90000000 becomes -3600000, and day 86400005 read as a time becomes 5. Floating values
        // are cut toward zero, so 2.9 gives 2 and -2.9 gives -2, but NaN, infinity and values out
        // of range raise 30051 instead of wrapping. One second is about 0.00001 of a day, so it
        // vanishes when a DATETIME is rounded to four places.
        const Case cases[] = {
            {"text 300 to BYTE keeps the low bits", Str("300"), dtString, dtByte,
             Raw<std::uint8_t>(44)},
            {"text -1 to WORD", Str("-1"), dtString, dtWord, Raw<std::uint16_t>(65535)},
            {"text beyond 32 bits to CARDINAL", Str("4000000000"), dtString, dtCardinal, {}, 30051},
            {"text beyond 32 bits to LARGEINT", Str("4000000000"), dtString, dtLargeInt,
             Raw<std::int64_t>(4000000000)},
            {"wide text to LARGEINT reads 64 bits", WStr(u"4000000000"), dtWideString, dtLargeInt,
             Raw<std::int64_t>(4000000000)},
            {"memo to LARGEINT reads 32 bits",
             Str("4000000000"),
             dtMemo,
             dtLargeInt,
             {},
             30051,
             10},
            {"leading blank and sign", Str(" +42"), dtString, dtInteger, Raw<std::int32_t>(42)},
            {"trailing garbage", Str("4x"), dtString, dtInteger, {}, 30051},
            {"empty text is no number", Str(""), dtString, dtInteger, {}, 30051},
            {"FLOAT 2.9 to INTEGER", Raw(2.9), dtFloat, dtInteger, Raw<std::int32_t>(2)},
            {"FLOAT -2.9 to INTEGER", Raw(-2.9), dtFloat, dtInteger, Raw<std::int32_t>(-2)},
            {"FLOAT NaN to INTEGER", Raw(nan), dtFloat, dtInteger, {}, 30051},
            {"FLOAT infinity to LARGEINT", Raw(HUGE_VAL), dtFloat, dtLargeInt, {}, 30051},
            {"FLOAT 1e300 to SMALLINT", Raw(1e300), dtFloat, dtSmallInt, {}, 30051},
            {"CURRENCY 1e30 to INTEGER", Raw(1e30), dtCurrency, dtInteger, {}, 30051},
            {"EXTENDED too large for FLOAT", Ext(1e4000L), dtExtended, dtFloat, {}, 30051},
            {"FLOAT 2.9 to DATE is day 2", Raw(2.9), dtFloat, dtDate, Raw<std::int32_t>(2)},
            {"FLOAT 2.5 to DATETIME", Raw(2.5), dtFloat, dtDateTime, DateTimeBytes(2, 43200000)},
            {"FLOAT to TIME keeps the sign", Raw(-90000000.0), dtFloat, dtTime,
             Raw<std::int32_t>(-3600000)},
            {"INTEGER 730000 to DATE", Raw<std::int32_t>(730000), dtInteger, dtDate,
             Raw(EncodeStoredDate(1999, 9, 3))},
            {"LARGEINT to DATETIME keeps the low 32 bits", Raw<std::int64_t>(0x100000005),
             dtLargeInt, dtDateTime, DateTimeBytes(5, 0)},
            {"CARDINAL to text", Raw<std::uint32_t>(4000000000u), dtCardinal, dtString,
             Str("4000000000")},
            {"CARDINAL to INTEGER", Raw<std::uint32_t>(4000000000u), dtCardinal, dtInteger,
             Raw<std::int32_t>(-294967296)},
            {"SHORTINT to WIDESTRING", Raw<std::int8_t>(-5), dtShortInt, dtWideString, WStr(u"-5")},
            {"text true", Str("true"), dtString, dtLogical, Logical(true)},
            {"text 1", Str("1"), dtString, dtLogical, Logical(true)},
            {"text blank TRUE", Str(" TRUE"), dtString, dtLogical, Logical(false)},
            {"text -1", Str("-1"), dtString, dtLogical, Logical(false)},
            {"SQL date with impossible day", Str("2004-02-30"), dtString, dtDate, {}, 30051},
            {"SQL date with slashes", Str("2004/01/05"), dtString, dtDate, Raw(kDay)},
            {"SQL date-time to DATE drops the time", Str("2004-01-05 10:20:30"), dtString, dtDate,
             Raw(kDay)},
            {"SQL date-time", Str("2004-01-05T10:20:30"), dtString, dtDateTime,
             DateTimeBytes(kDay, kTime)},
            {"SQL date to DATETIME", Str("2004-01-05"), dtString, dtDateTime,
             DateTimeBytes(kDay, 0)},
            {"SQL time", Str("10:20:30"), dtString, dtTime, Raw(kTime)},
            {"SQL forms are not tried for wide text",
             WStr(u"2004-01-05"),
             dtWideString,
             dtDate,
             {},
             30051},
            {"SQL forms are not tried for memos", Str("2004-01-05"), dtMemo, dtDate, {}, 30051, 10},
            {"date before 1899 keeps its time", Str("1800-03-01 12:00:00"), dtString, dtDateTime,
             DateTimeBytes(EncodeStoredDate(1800, 3, 1), 43200000)},
            {"empty DATE to text", Raw(EmptyDateValue), dtDate, dtString, Str("")},
            {"empty DATE to LOGICAL", Raw(EmptyDateValue), dtDate, dtLogical, Logical(false)},
            {"TIME 0 to text", Raw<std::int32_t>(0), dtTime, dtString, Str("")},
            {"empty DATETIME to text", DateTimeBytes(EmptyDateValue, 0), dtDateTime, dtString,
             Str("")},
            {"empty DATETIME to FLOAT", DateTimeBytes(EmptyDateValue, 0), dtDateTime, dtFloat,
             Raw(0.0)},
            {"DATETIME noon to FLOAT", DateTimeBytes(kDay, 43200000), dtDateTime, dtFloat,
             Raw(kDay + 0.5)},
            {"DATETIME noon to SINGLE", DateTimeBytes(kDay, 43200000), dtDateTime, dtSingle,
             Raw(float(kDay + 0.5))},
            {"DATETIME noon to EXTENDED", DateTimeBytes(kDay, 43200000), dtDateTime, dtExtended,
             Ext(kDay + 0.5L)},
            {"DATETIME to CURRENCY rounds to 4 places", DateTimeBytes(kDay, 1000), dtDateTime,
             dtCurrency, Raw(kDay + 0.0000)},
            {"DATETIME to INTEGER drops the time", DateTimeBytes(kDay, kTime), dtDateTime,
             dtInteger, Raw(kDay)},
            {"DATE to TIME is the day modulo a day", Raw<std::int32_t>(86400005), dtDate, dtTime,
             Raw<std::int32_t>(5)},
            {"TIME to DATETIME has no date", Raw(kTime), dtTime, dtDateTime,
             DateTimeBytes(EmptyDateValue, kTime)},
            {"FLOAT 0.1 to CURRENCY keeps the double", Raw(0.1), dtFloat, dtCurrency, Raw(0.1)},
            {"LOGICAL to CURRENCY", Logical(true), dtLogical, dtCurrency, {}, 30052},
            {"LOGICAL to DATE", Logical(true), dtLogical, dtDate, {}, 30052},
            {"CURRENCY to DATE", Raw(1.0), dtCurrency, dtDate, {}, 30052},
            {"anything to MEMO", Str("a"), dtString, dtMemo, {}, 30052},
            {"BLOB to text", Str("a"), dtBlob, dtString, {}, 30052},
            {"LOGICAL to text", Logical(true), dtLogical, dtString, Str("True")},
            {"LOGICAL to INTEGER", Raw<std::int16_t>(5), dtLogical, dtInteger,
             Raw<std::int32_t>(1)},
            {"LOGICAL keeps its bits", Raw<std::int16_t>(5), dtLogical, dtLogical,
             Raw<std::int16_t>(5)},
            {"text to BLOB keeps the STRING form", Str("ab"), dtString, dtBlob, Str("ab")},
            {"wide text to BLOB keeps the WIDESTRING form", WStr(u"ab"), dtWideString, dtBlob,
             WStr(u"ab")},
            {"memo with its size to STRING", Bytes{'a', 'b', 'c'}, dtMemo, dtString, Str("abc"), 0,
             3},
            {"memo without a size ends at its zero", Str("ab"), dtMemo, dtString, Str("ab")},
            {"wide memo with its size to STRING", Bytes{'a', 0, 'b', 0}, dtWideMemo, dtString,
             Str("ab"), 0, 4},
            {"wide memo to BLOB", Bytes{'a', 0, 'b', 0}, dtWideMemo, dtBlob, WStr(u"ab"), 0, 4},
            {"wide memo of one byte has no whole character", Bytes{'a'}, dtWideMemo, dtString,
             Str(""), 0, 1},
            {"wide memo of an odd size drops the half character", Bytes{'a', 0, 'b'}, dtWideMemo,
             dtWideString, WStr(u"a"), 0, 3},
            {"text to CURRENCY rounds to 4 places", Str("1.23456"), dtString, dtCurrency,
             Raw(1.2346)},
            {"text halves round to even", Str("0.00005"), dtString, dtCurrency, Raw(0.0)},
        };
        for (const Case& c : cases) Check(c);
    }
}

// Locale texts: the date and time layouts and the decimal separator are ICU's
// (read at test time); what is written here is the engine's own: general number
// texts, dates with four-digit years, a date-time as date, blank, time, and no
// time at midnight, lenient reading of numbers and designators.
struct LocaleSamples {
    // A string of one character, so that it can be compared with text; Number uses its first
    // element.
    std::u16string point;      // the decimal separator
    std::u16string date;       // 2004-01-05
    std::u16string year1;      // 0001-01-01
    std::u16string morning;    // 10:20:30
    // Exactly 12 hours after the morning sample, so its stored value is kTime + 12 * 3600000 =
    // 80430000. In a 12-hour layout only the designator tells it from half past ten or the like in
    // the morning.
    std::u16string afternoon;  // 22:20:30

    // Asks ICU for the named locale rather than the current user locale, so the name passed here
    // must match the one given to UseLocale or the expected texts will not fit.
    explicit LocaleSamples(const char* locale)
        : point(1, test::IcuDecimalSeparator(locale)),
          date(test::IcuShortDate(locale, 2004, 1, 5)),
          year1(test::IcuShortDate(locale, 1, 1, 1)),
          morning(test::IcuMediumTime(locale, 10, 20, 30)),
          afternoon(test::IcuMediumTime(locale, 22, 20, 30)) {}

    // A number written with "." here, in the locale's form and the code page.
    Bytes Number(std::u16string_view text) const {
        // With a comma as separator, 1.5 becomes 1,5 before it is encoded, which lets the tests
        // write every number with a point.
        return Text(test::WithSeparator(text, point[0]));
    }
    // Encodes with the current system code page, so UseLocale must already have run; otherwise the
    // expected bytes would belong to another code page.
    static Bytes Text(const std::u16string& text) { return Str(platform::WideToAnsi(text)); }
};

// Covers both directions, value to text and text to value, with layouts taken from ICU so that the
// rows do not fix a punctuation that may differ between ICU releases.
TEST_F(ValueConversion, LocaleTextsInEnglish) {
    UseLocale("en_US", "windows-1252");
    const LocaleSamples l("en_US");
    const auto T = LocaleSamples::Text;
    // Numbers are written with 15 significant digits, in fixed form down to 0.0001 and with an
    // exponent for 1.5E-7. 123456789012345678 needs more than 15 digits, so it rounds to
    // 1.23456789012346E17. The time 12:05 AM is five minutes past midnight, 300000 milliseconds.
    // Day 4000000 falls after the year 9999 and raises 30051 rather than giving a text.
    const Case cases[] = {
        {"FLOAT to text", Raw(1.5), dtFloat, dtString, l.Number(u"1.5")},
        {"text to FLOAT", l.Number(u"1.5"), dtString, dtFloat, Raw(1.5)},
        {"exponent", l.Number(u"-2.5e3"), dtString, dtFloat, Raw(-2500.0)},
        {"large FLOAT", Raw(1e20), dtFloat, dtString, Str("1E20")},
        {"small FLOAT", Raw(1.5e-7), dtFloat, dtString, l.Number(u"1.5E-7")},
        {"fixed down to 1E-4", Raw(0.0001), dtFloat, dtString, l.Number(u"0.0001")},
        {"15 significant digits", Raw(1.0 / 3), dtFloat, dtString, l.Number(u"0.333333333333333")},
        {"15 digits, then exponent", Raw(123456789012345678.0), dtFloat, dtString,
         l.Number(u"1.23456789012346E17")},
        {"whole number", Raw(-42.0), dtFloat, dtString, Str("-42")},
        {"SINGLE widened", Raw(0.5f), dtSingle, dtWideString,
         WStr(test::WithSeparator(u"0.5", l.point[0]))},
        {"CURRENCY to text", Raw(1.23456), dtCurrency, dtString, l.Number(u"1.2346")},
        {"CURRENCY whole", Raw(-3.0), dtCurrency, dtString, Str("-3")},
        {"DATE to text", Raw(kDay), dtDate, dtString, T(l.date)},
        {"text to DATE", T(l.date), dtString, dtDate, Raw(kDay)},
        {"two-digit year", T(test::TwoDigitYear(l.date, 2004)), dtString, dtDate, Raw(kDay)},
        {"TIME to text", Raw(kTime), dtTime, dtString, T(l.morning)},
        {"afternoon", Raw(kTime + 12 * 3600000), dtTime, dtString, T(l.afternoon)},
        {"text to TIME", T(l.afternoon), dtString, dtTime, Raw(kTime + 12 * 3600000)},
        {"text to TIME without seconds", Str("12:05 AM"), dtString, dtTime,
         Raw<std::int32_t>(300000)},
        {"DATETIME to text", DateTimeBytes(kDay, kTime), dtDateTime, dtString,
         T(l.date + u" " + l.morning)},
        {"midnight leaves the time out", DateTimeBytes(kDay, 0), dtDateTime, dtString, T(l.date)},
        {"text to DATETIME", T(l.date + u" " + l.morning), dtString, dtDateTime,
         DateTimeBytes(kDay, kTime)},
        {"year 1", Raw<std::int32_t>(1), dtDate, dtString, T(l.year1)},
        {"date outside the calendar", Raw<std::int32_t>(4000000), dtDate, dtString, {}, 30051},
    };
    for (const Case& c : cases) Check(c);
    // Only "." and the locale's own separator read as a decimal point.
    if (l.point != u",")
        Check({"comma is no decimal point here", Str("1,5"), dtString, dtFloat, {}, 30051});
}

// Repeats the main conversions under a second layout and adds what English cannot show: reading a
// number in either decimal form, loosely written dates, and letters outside windows-1252.
TEST_F(ValueConversion, LocaleTextsInCzech) {
    UseLocale("cs_CZ", "windows-1250");
    const LocaleSamples l("cs_CZ");
    const auto T = LocaleSamples::Text;
    // The last two rows pair three accented letters with their windows-1250 bytes F8, ED and 9A,
    // so they depend on the code page chosen above. The WIDECHAR target receives the whole text,
    // not just its first character.
    const Case cases[] = {
        {"FLOAT to text uses the locale's separator", Raw(1.5), dtFloat, dtString,
         l.Number(u"1.5")},
        {"and reads it back", l.Number(u"1.5"), dtString, dtFloat, Raw(1.5)},
        {"the point still reads", Str("1.5"), dtString, dtFloat, Raw(1.5)},
        {"CURRENCY to text", Raw(1.23456), dtCurrency, dtString, l.Number(u"1.2346")},
        {"text to CURRENCY", l.Number(u"1.25"), dtString, dtCurrency, Raw(1.25)},
        {"DATE to text", Raw(kDay), dtDate, dtString, T(l.date)},
        {"text to DATE, leniently", T(test::LenientDate(l.date)), dtString, dtDate, Raw(kDay)},
        {"TIME to text", Raw(kTime), dtTime, dtString, T(l.morning)},
        {"DATETIME to text", DateTimeBytes(kDay, kTime), dtDateTime, dtWideString,
         WStr(l.date + u" " + l.morning)},
        {"text to DATETIME", T(l.date + u" " + l.morning), dtString, dtDateTime,
         DateTimeBytes(kDay, kTime)},
        {"wide text to code page", WStr(u"Příliš"), dtWideString, dtString, Str("P\xF8\xEDli\x9A")},
        {"code page to wide text", Str("P\xF8\xEDli\x9A"), dtString, dtWideChar, WStr(u"Příliš")},
    };
    for (const Case& c : cases) Check(c);
}

TEST_F(ValueConversion, FloatTextsRoundTripInEveryLocale) {
    // Mixes signs and magnitudes so that both the fixed form, as for -0.001, and the exponent
    // form, as for 1e-7 and 1e20, are written and read back.
    const double values[] = {1.5, -0.001, 1e-7, 123456.789, 1e20, 3.14159265358979, -2.5e-300};
    for (auto [locale, codePage] :
         {std::pair{"en_US", "windows-1252"}, std::pair{"cs_CZ", "windows-1250"},
          std::pair{"de_DE", "windows-1252"}}) {
        UseLocale(locale, codePage);
        for (double value : values) {
            Outcome text = Convert(Raw(value), dtFloat, dtString);
            // An ASSERT, because the text feeds the next conversion and would be empty after an
            // error.
            ASSERT_EQ(text.error, 0);
            Outcome back = Convert(text.bytes, dtString, dtFloat);
            // Must stop the test on failure: the copy below reads eight bytes, which exist only if
            // the conversion succeeded. The message prints the text as a C string, relying on the
            // terminating zero of the STRING form.
            ASSERT_EQ(back.error, 0)
                << locale << " " << reinterpret_cast<const char*>(text.bytes.data());
            double read;
            // Copies the bytes into a real double instead of casting the pointer, which avoids
            // alignment and aliasing trouble with a byte buffer.
            std::memcpy(&read, back.bytes.data(), 8);
            // The tolerance is relative because the text holds 15 significant digits. Rounding
            // there changes a value by at most 5e-15 of its size, which stays within 1e-14. A zero
            // in the list would get a tolerance of zero and have to match exactly.
            EXPECT_NEAR(read, value, std::fabs(value) * 1e-14) << locale;
        }
    }
}

// Calls ConvertValue directly, since Outcome keeps the error code but not the message. The two
// parts reach the error by different ways: a pair that is never allowed, and an allowed pair whose
// text is no number.
TEST_F(ValueConversion, ErrorMessagesNameBothTypes) {
    try {
        std::int32_t size;
        // The temporary source bytes live until the end of this full expression, so the pointer
        // stays valid throughout the call.
        ConvertValue(Logical(true).data(), -1, dtLogical, dtDate, size);
        // Reached only if nothing was thrown; it records the failure and leaves the test.
        FAIL();
    } catch (const EZEMException& e) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Text that follows the type names may change without breaking it.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot cast from 'LOGICAL' to 'DATE'", 0), 0u);
    }
    try {
        std::int32_t size;
        // STRING to INTEGER is a supported pair, so the failure comes from the content x, yet the
        // message must still name both types in the same wording.
        ConvertValue(Str("x").data(), -1, dtString, dtInteger, size);
        FAIL();
    } catch (const EZEMException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot cast from 'STRING' to 'INTEGER'", 0), 0u);
    }
}

}  // namespace
}  // namespace orlo::engine
