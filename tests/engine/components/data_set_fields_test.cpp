// Field values, filters, searches and the helpers of the SQL processor of the dataset
// component: native and stored date-time forms against std::chrono's civil calendar, wide
// strings cut to size, GUIDs, nulls and memos; filter texts, Locate, Lookup and the find
// operations against SQLite over the same random table (seed printed on failure).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "engine/components/data_set.h"
#include "engine/components/database.h"
#include "engine/components/framework/application_exception.h"
#include "engine/components/framework/database_error.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/session.h"
#include "engine/components/session_list.h"
#include "engine/foundation/values/date_time.h"
#include "engine/sql/sql_registration.h"
#include "platform/os/code_page.h"
#include "tests/engine/components/table_data_set.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/engine_error.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

using testing::TableDataSet;

// Days of the engine's stored date (0001-01-01 is day 1), by std::chrono's calendar.
std::int32_t StoredDays(std::chrono::year_month_day date) {
    using std::chrono::sys_days;
    // Both dates go through sys_days because only day counts can be subtracted; year_month_day
    // alone has no difference in days.
    const auto first = sys_days(std::chrono::year{1} / 1 / 1);
    // The difference is 0 for 0001-01-01, so one is added to make it day 1. By this count
    // 1899-12-30 is day 693594, 2000-02-29 is day 730179 and 9999-12-31 is day 3652059.
    return static_cast<std::int32_t>((sys_days(date) - first).count() + 1);
}

// A table in the global "MEMORY" database, dropped at the end.
class MemoryTable {
  public:
    // Creates the table without indexes or constraints, through a cursor that is gone when the
    // constructor ends. Column numbers follow the order of the list, and the tests rely on that
    // when they read and write by number.
    MemoryTable(const std::string& name, std::initializer_list<testing::Column> columns)
        : name_(name) {
        // The handle is used again by the destructor to drop the table, so the database is held
        // open for the whole life of this object and closed by the matching CloseDatabase call
        // there.
        memory_ = DefaultSession()->OpenDatabase("MEMORY");
        TZEMFieldDefs fields;
        testing::AddColumns(fields, columns);
        TZEMLocalCursor create;
        testing::PointAt(create, *memory_->Handle(), name);
        create.CreateTable(fields, TZEMIndexDefs(), TZEMConstraintDefs());
    }
    // The table is dropped first, since the cursor still needs the database handle. The tests
    // declare their datasets after the MemoryTable, and locals are destroyed in reverse order, so
    // no dataset of theirs is left on the table when DeleteTable runs.
    ~MemoryTable() {
        TZEMLocalCursor drop;
        testing::PointAt(drop, *memory_->Handle(), name_);
        drop.DeleteTable();
        DefaultSession()->CloseDatabase(memory_);
    }
    // Each call gives the caller a dataset of its own, already open on the same stored rows. It
    // must not outlive this object.
    std::unique_ptr<TableDataSet> Open() const {
        auto dataSet = std::make_unique<TableDataSet>();
        dataSet->SetDatabaseName("MEMORY");
        dataSet->TableName = name_;
        dataSet->Open();
        return dataSet;
    }
    TZEMLocalSession& Session() const { return *memory_->Handle(); }

  private:
    std::string name_;
    // Got from the default session and handed back to it; this class does not delete it.
    TZEMDatabase* memory_ = nullptr;
};

// Each native value written through SetFieldData is read back the same through the
// dataset, and the engine's cursor holds its stored form.
TEST(DataSetFieldData, NativeAndStoredFormsOfEveryDateTimeKind) {
    using namespace std::chrono;
    MemoryTable table("DateForms", {{"D", aftDate},
                                    {"T", aftTime},
                                    {"DT", aftDateTime},
                                    {"TS", aftTimeStamp},
                                    {"W", aftWideString, 5},
                                    {"G", aftGuid, 38}});
    // 23:59:59.999 is 86399999, one millisecond short of a full day. One more would belong to the
    // next date, which for 9999-12-31 has a year of five digits.
    const std::int32_t lastMs = 23 * 3600000 + 59 * 60000 + 59 * 1000 + 999;
    const struct {
        const char* name;
        year_month_day date;
        std::int32_t ms;
    } cases[] = {
        {"first day, midnight", year{1} / 1 / 1, 0},
        {"last day, last millisecond", year{9999} / 12 / 31, lastMs},
        {"leap day", year{2000} / 2 / 29, 1},
    };
    auto dataSet = table.Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int32_t days = StoredDays(c.date);
        // Framework forms: date = days + 693594 over TDateTime, which makes 0001-01-01 day 1.
        // Date-time: (TDateTime + 693594) x 86400000, where a TDateTime before 1899-12-30
        // counts its time of day back from the day.
        const double day = days - 693594;
        // The time of day moves away from zero: day 2 at noon is 2.5, and day -2 at noon is -2.5,
        // not -1.5. For 0001-01-01 the day is 1 - 693594 = -693593, and its midnight adds nothing.
        const double value = day + (day < 0 ? -1.0 : 1.0) * c.ms / 86400000.0;
        // Brings the value back to the stored day count and scales it to milliseconds: midnight of
        // 0001-01-01 gives (-693593 + 693594) x 86400000 = 86400000.
        const double dateTimeMs = (value + 693594) * 86400000.0;
        // The same milliseconds taken apart: 86399999 gives 23 hours, 1439 % 60 = 59 minutes,
        // 86399 % 60 = 59 seconds and 999 milliseconds. The year goes through int, the month and
        // day through unsigned, because std::chrono offers only those explicit conversions.
        TSQLTimeStamp stamp{static_cast<std::int16_t>(static_cast<int>(c.date.year())),
                            static_cast<std::uint16_t>(static_cast<unsigned>(c.date.month())),
                            static_cast<std::uint16_t>(static_cast<unsigned>(c.date.day())),
                            static_cast<std::uint16_t>(c.ms / 3600000),
                            static_cast<std::uint16_t>(c.ms / 60000 % 60),
                            static_cast<std::uint16_t>(c.ms / 1000 % 60),
                            static_cast<std::uint32_t>(c.ms % 1000)};
        dataSet->Append();
        // SetFieldData takes an untyped pointer, so the variable behind it must have the field's
        // native form: a 32-bit day count here, 32-bit milliseconds for the time, a double for the
        // date-time and the structure for the time stamp.
        dataSet->SetFieldData(&dataSet->FieldByName("D"), &days);
        dataSet->SetFieldData(&dataSet->FieldByName("T"), &c.ms);
        dataSet->SetFieldData(&dataSet->FieldByName("DT"), &dateTimeMs);
        dataSet->SetFieldData(&dataSet->FieldByName("TS"), &stamp);
        dataSet->Post();

        std::int32_t date = 0, time = 0;
        double dateTime = 0;
        TSQLTimeStamp readStamp;
        // The result says whether the field holds a value. Asserting it stops the test before a
        // variable that was not filled is compared.
        ASSERT_TRUE(dataSet->GetFieldData(&dataSet->FieldByName("D"), &date));
        ASSERT_TRUE(dataSet->GetFieldData(&dataSet->FieldByName("T"), &time));
        ASSERT_TRUE(dataSet->GetFieldData(&dataSet->FieldByName("DT"), &dateTime));
        ASSERT_TRUE(dataSet->GetFieldData(&dataSet->FieldByName("TS"), &readStamp));
        EXPECT_EQ(date, days);
        EXPECT_EQ(time, c.ms);
        // Doubles of this size are coarse: near the last day they lie 1/16 ms apart, near the leap
        // day 1/128 ms. The tolerance therefore admits no deviation in the former case and a
        // single step in the latter.
        EXPECT_NEAR(dateTime, dateTimeMs, 0.01);
        EXPECT_EQ(std::memcmp(&readStamp, &stamp, sizeof(stamp)), 0);

        TZEMLocalCursor& cursor = *dataSet->Cursor();
        // Points the cursor at the buffer the dataset shows, so the stored values read below
        // belong to the record just posted.
        cursor.CurrentRecord = dataSet->ActiveBuffer();
        TZEMVariant stored;
        cursor.GetFieldValue(stored, 0, false);
        EXPECT_EQ(stored.GetAsStoredDate(), days);
        cursor.GetFieldValue(stored, 1, false);
        EXPECT_EQ(stored.GetAsStoredTime(), c.ms);
        // Columns 2 and 3, DT and TS, differ in their native form but are stored alike, as a day
        // count with the milliseconds of the day, so one check serves both.
        for (std::int32_t column : {2, 3}) {
            cursor.GetFieldValue(stored, column, false);
            EXPECT_EQ(stored.GetAsStoredDateTime().Date, days);
            EXPECT_EQ(stored.GetAsStoredDateTime().Time, c.ms);
        }
    }
}

// Follows values through three layers: what is written to the field, what the field gives back
// after Post, and what the engine's cursor holds in the record.
TEST(DataSetFieldData, WideStringsGuidsAndNulls) {
    MemoryTable table("TextForms",
                      {{"W", aftWideString, 5}, {"G", aftGuid, 38}, {"I", aftInteger}});
    auto dataSet = table.Open();
    TField& wide = dataSet->FieldByName("W");
    TField& guid = dataSet->FieldByName("G");
    TField& integer = dataSet->FieldByName("I");
    EXPECT_EQ(guid.Size(), 38);
    const struct {
        std::u16string written;
        std::u16string read;
    } cases[] = {
        {u"abc", u"abc"},
        {u"abcde", u"abcde"},    // exactly the size: kept whole
        {u"abcdefgh", u"abcd"},  // longer: size - 1 characters
    };
    for (const auto& c : cases) {
        dataSet->Append();
        dataSet->SetFieldData(&wide, c.written.c_str());
        dataSet->Post();
        // The field and, below, the cursor must both give the shortened text. That shows the cut
        // was made when the value was stored and not only when it was shown.
        EXPECT_EQ(wide.GetAsWideString(), c.read);
        TZEMVariant stored;
        dataSet->Cursor()->CurrentRecord = dataSet->ActiveBuffer();
        dataSet->Cursor()->GetFieldValue(stored, 0, false);
        EXPECT_EQ(stored.GetAsWideString(), c.read);
    }
    // 32 digits, four hyphens and two braces make 38 characters, which fills the column exactly.
    const std::string text = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
    dataSet->Append();
    guid.SetAsString(text);
    // The integer gets a value first so that the null written later is a real change and not the
    // state of a fresh record.
    integer.SetAsInteger(7);
    dataSet->Post();
    EXPECT_EQ(guid.GetAsString(), text);
    // Null through SetFieldData: the field, the dataset and the engine all see null.
    dataSet->Edit();
    dataSet->SetFieldData(&guid, nullptr);
    dataSet->SetFieldData(&integer, nullptr);
    dataSet->Post();
    // With no buffer to fill, the call only answers whether there is a value.
    EXPECT_FALSE(dataSet->GetFieldData(&guid, nullptr));
    EXPECT_TRUE(integer.IsNull());
    TZEMVariant stored;
    dataSet->Cursor()->CurrentRecord = dataSet->ActiveBuffer();
    // Column 2 is I, the third column in the list the table was made from.
    dataSet->Cursor()->GetFieldValue(stored, 2, false);
    EXPECT_TRUE(stored.IsNull());
    // In browse state a write is refused; on an empty dataset there is no value.
    EXPECT_EQ(
        test::RaisedEngineError([&] { dataSet->SetFieldData(&integer, nullptr); }).NativeError(),
        10007);
}

// A text given to a numeric field is read as a number; one that is none raises the
// conversion error and leaves the field as it was.
TEST(DataSetFieldData, TextsThatAreNoNumbersRaiseTheConversionError) {
    MemoryTable table("Numbers", {{"F", aftFloat}, {"I", aftInteger}});
    auto dataSet = table.Open();
    dataSet->Append();
    TVariantValue text;
    // VType tells which member of the variant counts; for varString it is Ansi, which each case
    // fills anew.
    text.VType = varString;
    // Overflow is treated like text that is no number: 1e999 lies beyond the largest double, about
    // 1.8e308, and the row of nines beyond the largest 64-bit integer, about 9.2e18. The message
    // quotes the text as it was given.
    const struct {
        const char* field;
        const char* text;
        const char* raised;  // nullptr: read as the number
    } cases[] = {
        {"F", "2.5", nullptr},
        {"F", "_", "'_' is not a valid floating point value"},
        {"F", "1e999", "'1e999' is not a valid floating point value"},
        {"I", "42", nullptr},
        {"I", "", "'' is not a valid integer value"},
        {"I", "99999999999999999999", "'99999999999999999999' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.text);
        TField& field = dataSet->FieldByName(c.field);
        // Empties the field of what an earlier case left, so that the null check after a refused
        // text shows that nothing was assigned.
        field.Clear();
        text.Ansi = c.text;
        if (c.raised == nullptr) {
            field.SetAsVariant(text);
            // Both fields are compared as floating point, which lets one check cover the integer
            // column as well: 42 is exact as a double.
            EXPECT_EQ(field.GetAsFloat(), std::stod(c.text));
            continue;
        }
        try {
            field.SetAsVariant(text);
            // Reached only if SetAsVariant returned normally. It records the failure without
            // throwing, so the null check below still runs.
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), c.raised);
        }
        EXPECT_TRUE(field.IsNull());
    }
    // All cases worked on one appended record that was not posted; cancelling drops it before the
    // table goes.
    dataSet->Cancel();
}

// A memo value carries no terminator: each length arrives whole (the last character was
// lost, and the empty value gave a length of -1); a text value's terminator is dropped.
TEST(DataSetFieldData, AssignValueToFieldKeepsEveryMemoCharacter) {
    MemoryTable table("Memos", {{"M", aftMemo}, {"L", aftLargeInt}, {"D", aftDate}});
    auto dataSet = table.Open();
    TField& memo = dataSet->FieldByName("M");
    // No characters, a single one and far more than a short string: the first two are the lengths
    // at which being off by one shows most clearly.
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{100000}}) {
        SCOPED_TRACE(length);
        std::string text(length, 'x');
        // The letters cycle, so a lost or shifted character changes the text: index 25 is 'z', 26
        // is 'a' again and 27 is 'b'. A run of one letter would hide a shift.
        for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
        TZEMVariant value;
        // The size is the exact number of bytes, without a terminator, as the memo form requires.
        value.SetData(text.data(), static_cast<std::int32_t>(length), dtMemo, true);
        dataSet->Append();
        AssignValueToField(&value, memo);
        dataSet->Post();
        EXPECT_EQ(memo.GetAsString(), text);
        TZEMVariant read;
        dataSet->GetFieldValue(read, 0, false);
        // A memo of no characters is read back as null by the dataset, so there is no size to
        // compare, while the field above still gives an empty string.
        if (length == 0) {
            EXPECT_TRUE(read.IsNull());
        } else {
            ASSERT_EQ(read.DataSize(), static_cast<std::int32_t>(length));
            // Built from pointer and length because the memo bytes do not end in a terminator that
            // would mark their end.
            EXPECT_EQ(std::string(static_cast<const char*>(read.Data()), length), text);
        }
    }
    TZEMVariant text;
    // Here the value is a string with a terminator, unlike the memo values above. The memo must
    // receive the 15 characters of the text and not a 16th.
    text.SetAsString("with terminator");
    dataSet->Append();
    AssignValueToField(&text, memo);
    TZEMVariant large;
    // 5000000000 is more than 32 bits can hold (at most 4294967295), so any narrowing on the way
    // to the field would change it.
    large.SetAsLargeInt(5000000000LL);
    AssignValueToField(&large, dataSet->FieldByName("L"));
    // A missing value pointer is an error and not a way to write null. It is raised while the
    // appended record is still being edited, and the checks after Post show that the memo set
    // before it is kept.
    EXPECT_EQ(test::RaisedEngineError([&] { AssignValueToField(nullptr, memo); }).NativeError(),
              30359);
    dataSet->Post();
    EXPECT_EQ(memo.GetAsString(), "with terminator");
    EXPECT_EQ(dataSet->FieldByName("L").GetAsLargeInt(), 5000000000LL);
}

// A text read through a dataset, by table and by query, comes back as stored in each
// text column kind: the memo values carry no terminator, so nothing reads past their
// bytes (ASan), not even a wide memo of an odd byte count, and the empty value reads as
// null. A BLOB is no text: its string forms raise the cast error.
TEST(DataSetFieldData, TextColumnsReadBackWhatWasStored) {
    RegisterSqlExpressionParser();
    MemoryTable table("TextKinds", {{"M", aftMemo},
                                    {"WM", aftWideMemo},
                                    {"S", aftString, 40},
                                    {"WS", aftWideString, 40},
                                    {"B", aftBlob}});
    std::u16string longText;
    // Each round adds 21 characters, so 3334 rounds give 70014 and the resize takes it back to
    // 70001.
    for (int i = 0; longText.size() < 70001; ++i) longText += u"Příliš žluťoučký kůň ";
    longText.resize(70001);  // an odd number of characters
    const std::u16string texts[] = {u"Příliš žluťoučký kůň", u"", u"ů", longText};
    // The rows must stand in the order of the table's columns: the loops use one index both for
    // this array and as the column number.
    const struct {
        const char* column;
        std::uint8_t baseType;
        bool cutToColumn;  // a string column keeps its first 40 characters
    } columns[] = {
        {"M", dtMemo, false},       {"WM", dtWideMemo, false}, {"S", dtString, true},
        {"WS", dtWideString, true}, {"B", dtBlob, false},
    };
    // Builds a value in the form its column kind takes: memos and BLOBs as bare bytes with a size,
    // strings through their setters. The BLOB gets the same ANSI bytes as the memo, so only its
    // type makes its text forms fail.
    auto write = [](TZEMVariant& value, const std::u16string& text, std::uint8_t baseType) {
        const std::string ansi = platform::WideToAnsi(text);
        switch (baseType) {
            case dtMemo:
            case dtBlob:
                value.SetData(ansi.data(), static_cast<std::int32_t>(ansi.size()), baseType, true);
                break;
            case dtWideMemo:
                // The size counts bytes, two for each UTF-16 character: 70001 characters make
                // 140002 bytes.
                value.SetData(text.data(), static_cast<std::int32_t>(text.size() * 2), baseType,
                              true);
                break;
            case dtString:
                value.SetAsString(ansi);
                break;
            default:
                value.SetAsWideString(text);
                break;
        }
    };
    {
        auto dataSet = table.Open();
        for (const std::u16string& text : texts) {
            dataSet->Append();
            for (std::int32_t i = 0; i < 5; ++i) {
                TZEMVariant value;
                write(value, text, columns[i].baseType);
                dataSet->SetFieldValue(value, i, false);
            }
            dataSet->Post();
        }
    }
    // Takes the common base class so that a table and a query go through the same checks. It
    // expects exactly the rows of texts, in the order they were appended, and the end of the
    // records right after them.
    auto check = [&](TZEMDataSet& dataSet, const char* how) {
        dataSet.First();
        for (const std::u16string& text : texts) {
            for (std::int32_t i = 0; i < 5; ++i) {
                const auto& c = columns[i];
                SCOPED_TRACE(std::string(how) + " " + c.column + " of " +
                             std::to_string(text.size()) + " characters");
                // The 70001-character text comes back from S and WS as its first 40 characters;
                // the shorter texts are unaffected.
                const std::u16string kept = c.cutToColumn ? text.substr(0, 40) : text;
                const bool wide = c.baseType == dtWideMemo || c.baseType == dtWideString;
                const std::string ansi = platform::WideToAnsi(kept);
                // A narrow column stores the text in the ANSI code page, where a character may
                // have no equal. The expected text takes the same way there and back, so the check
                // holds on whatever code page is active; wide columns keep the text unchanged.
                const std::u16string wideRead = wide ? kept : platform::AnsiToWide(ansi);
                TZEMVariant read;
                dataSet.GetFieldValue(read, i, false);
                // The empty text reads as null in all five column kinds, string columns included.
                EXPECT_EQ(read.IsNull(), kept.empty());
                // An empty BLOB is null and has already been checked; the cast errors are expected
                // only from one that holds bytes.
                if (c.baseType == dtBlob) {
                    if (kept.empty()) continue;
                    EXPECT_EQ(test::RaisedEngineError([&] { read.GetAsString(); }).NativeError(),
                              30052);
                    EXPECT_EQ(
                        test::RaisedEngineError([&] { read.GetAsWideString(); }).NativeError(),
                        30052);
                    continue;
                }
                EXPECT_EQ(read.GetAsString(), platform::WideToAnsi(wideRead));
                EXPECT_EQ(read.GetAsWideString(), wideRead);
            }
            dataSet.Next();
        }
        EXPECT_TRUE(dataSet.Eof());
    };
    {
        // A wide memo whose last character lost a byte reads as its whole characters.
        auto dataSet = table.Open();
        // One byte is not even one UTF-16 character, so nothing is left. Of the three bytes, 'x'
        // and 0 form u"x" in little-endian order and the odd 'y' is dropped.
        const struct {
            const char* bytes;
            std::int32_t size;
            std::u16string whole;
        } oddCases[] = {{"x", 1, u""}, {"x\0y", 3, u"x"}};
        for (const auto& c : oddCases) {
            SCOPED_TRACE(c.size);
            TZEMVariant value;
            value.SetData(c.bytes, c.size, dtWideMemo, true);
            dataSet->Append();
            dataSet->SetFieldValue(value, 1, false);
            dataSet->Post();
            TZEMVariant read;
            dataSet->GetFieldValue(read, 1, false);
            EXPECT_EQ(read.GetAsWideString(), c.whole);
            EXPECT_EQ(read.GetAsString(), platform::WideToAnsi(c.whole));
            // Removes the extra row again; otherwise check would find more rows than texts and not
            // reach the end where it expects it.
            dataSet->Delete();
        }
    }
    // The dataset is a temporary that lives until the end of this statement, so it is gone before
    // the query is opened.
    check(*table.Open(), "table");
    TZEMQuery query;
    query.SetDatabaseName("MEMORY");
    // The columns are named in the table's order because check addresses them by number.
    query.SetSQL("SELECT M, WM, S, WS, B FROM TextKinds");
    query.Open();
    check(query, "query");
}

// The SQL processor's helpers: BLOB values whole through the BLOB stream, by visible and
// by table column number; a copy into another dataset; the projection reopening the dataset.
TEST(DataSetSqlHelpers, BlobValuesCopiesAndProjection) {
    MemoryTable source("HelperSource", {{"A", aftInteger}, {"B", aftString, 10}, {"M", aftMemo}});
    MemoryTable target("HelperTarget", {{"X", aftString, 10}, {"N", aftMemo}});
    auto from = source.Open();
    auto to = target.Open();
    const std::string memo(70000, 'm');
    TZEMVariant value;
    // 70000 bytes in one value: the checks below show that the whole memo comes through the field,
    // through GetFieldValue and through the copy.
    value.SetData(memo.data(), static_cast<std::int32_t>(memo.size()), dtMemo, true);
    from->Append();
    from->FieldByName("A").SetAsInteger(1);
    from->FieldByName("B").SetAsString("one");
    from->SetFieldValue(value, 2, false);
    from->Post();
    EXPECT_EQ(from->FieldByName("M").GetAsString(), memo);
    // There is no projection yet, so the visible number and the table's number of M are both 2 and
    // must give the same value.
    for (bool byPhysicalNo : {false, true}) {
        TZEMVariant read;
        from->GetFieldValue(read, 2, byPhysicalNo);
        EXPECT_EQ(read.DataType(), dtMemo);
        EXPECT_EQ(std::string(static_cast<const char*>(read.Data()), memo.size()), memo);
    }
    to->Append();
    // The arguments are the source column, how it is numbered, the target and the target's column:
    // B goes to X, then M to N. The target has been put into an append first, and the copies
    // become part of that record with Post.
    from->CopyFieldTo(1, false, to.get(), 0);
    from->CopyFieldTo(2, false, to.get(), 1);
    to->Post();
    EXPECT_EQ(to->FieldByName("X").GetAsString(), "one");
    EXPECT_EQ(to->FieldByName("N").GetAsString(), memo);
    EXPECT_EQ(
        test::RaisedEngineError([&] { from->CopyFieldTo(0, false, nullptr, 0); }).NativeError(),
        10503);

    // Fields now follow the projection and not the table: B is field 0 under the name "Name", A is
    // field 1 and M is hidden. The dataset is open again afterwards, with the record's values
    // readable.
    from->SetProjection({"B", "A"}, {"Name", ""});
    ASSERT_TRUE(from->GetActive());
    ASSERT_EQ(from->FieldCount(), 2);
    EXPECT_EQ(from->Fields(0).FieldName, "Name");
    EXPECT_EQ(from->Fields(0).GetAsString(), "one");
    EXPECT_EQ(from->Fields(1).GetAsInteger(), 1);
    EXPECT_EQ(
        test::RaisedEngineError([&] { from->SetProjection({"Missing"}, {""}); }).NativeError(),
        10323);
    from->Close();
    // Once the dataset is closed, both a new projection and a read are refused, each with its own
    // error number.
    EXPECT_EQ(test::RaisedEngineError([&] { from->SetProjection({"A"}, {""}); }).NativeError(),
              10320);
    EXPECT_EQ(test::RaisedEngineError([&] { from->GetFieldValue(value, 0, false); }).NativeError(),
              10315);
}

// A column whose type is no BLOB has no BLOB field: its value is read and set through the
// cursor without the field being looked for. Every column of a table of plain, memo and BLOB
// columns, by table and by visible number under a projection that hides and reorders
// columns, numbers out of range among them, reads the same value or raises the same error
// as when every field is looked for, and every value set there stores the same record.
TEST(DataSetSqlHelpers, ColumnsReadAndSetAsWhenEveryFieldIsLookedFor) {
    MemoryTable table("PlainColumns", {{"A", aftInteger},
                                       {"M", aftMemo},
                                       {"B", aftString, 10},
                                       {"L", aftBlob},
                                       {"F", aftFloat},
                                       {"W", aftWideMemo},
                                       {"D", aftDate}});
    TZEMVariant memo, text, number;
    // Three thousand characters are far more than column B's ten, so this value also tries what
    // happens when a memo meets a short string column.
    const std::string long_(3000, 'm');
    memo.SetData(long_.data(), static_cast<std::int32_t>(long_.size()), dtMemo, true);
    text.SetAsString("seven");
    number.SetAsInteger(7);
    // Each value is tried on each column, so many of the assignments need a conversion or fail.
    // Both outcomes are recorded, since only their sameness between the two ways matters.
    const TZEMVariant* const values[] = {&memo, &text, &number};
    auto rowOf = [](TDataSet& set) {
        std::string row;
        for (std::int32_t i = 0; i < set.FieldCount(); ++i) {
            TField& field = set.Fields(i);
            // A null is written as "-" so that it stays distinct from an empty string, and "|"
            // keeps neighbouring values apart.
            row += (i ? "|" : "") + (field.IsNull() ? std::string("-") : field.GetAsString());
        }
        return row;
    };
    // What each way reads of every column, then the rows it stores.
    auto seen = [&](bool allow) {
        // The switch is a static of TZEMDataSet, shared by all datasets. It is set before the
        // dataset is opened, so everything in this call, opening included, runs one way.
        const orlo::test::ScopedSwitch unsearched(TZEMDataSet::PlainColumnsUnsearchedAllowed,
                                                  allow);
        std::vector<std::string> lines;
        auto dataSet = table.Open();
        dataSet->Append();
        dataSet->FieldByName("A").SetAsInteger(1);
        dataSet->FieldByName("M").SetAsString("memo one");
        dataSet->FieldByName("B").SetAsString("one");
        dataSet->FieldByName("W").SetAsString("wide");
        dataSet->Post();
        for (const bool projected : {false, true}) {
            // Visible and table numbers now part: visible 0 to 3 are W, B, M and A, whose table
            // numbers are 5, 2, 1 and 0. L, F and D can be reached only by table number.
            if (projected) dataSet->SetProjection({"W", "B", "M", "A"}, {"", "Name", "", ""});
            for (const bool byPhysicalNo : {false, true}) {
                // The table's columns are 0 to 6, so -1 and 7 lie outside on either side. Under
                // the projection the visible numbers 4 to 6 are outside as well.
                for (std::int32_t no = -1; no <= 7; ++no) {
                    std::string line = std::to_string(no) + (byPhysicalNo ? " table" : " visible");
                    try {
                        TZEMVariant read;
                        dataSet->GetFieldValue(read, no, byPhysicalNo);
                        // The bytes as they are: a wide memo's come without a terminator.
                        line +=
                            " type " + std::to_string(read.DataType()) +
                            (read.IsNull()
                                 ? " null"
                                 : " " + std::string(static_cast<const char*>(read.Data()),
                                                     static_cast<std::size_t>(read.DataSize())));
                    } catch (const EZEMException& e) {
                        // An error is a result like any other: its number goes into the line, so
                        // the two ways must also fail alike.
                        line += " error " + std::to_string(e.NativeError());
                    }
                    for (const TZEMVariant* value : values) {
                        try {
                            // Edit, set and Post are tried together, so a failure in any of them
                            // is recorded. Values that were accepted stay in the record and are
                            // part of what later columns and rows show, which makes the order of
                            // the loops matter.
                            dataSet->Edit();
                            dataSet->SetFieldValue(*value, no, byPhysicalNo);
                            dataSet->Post();
                            line += " | " + rowOf(*dataSet);
                        } catch (const std::exception& e) {
                            // Leaves the edit that failed, so the next value starts from the
                            // record as it was last posted.
                            dataSet->Cancel();
                            line += std::string(" | ") + e.what();
                        }
                    }
                    lines.push_back(line);
                }
            }
        }
        return lines;
    };
    // The run that looks for every field comes first and is the reference; the other must give the
    // same lines, one by one.
    const std::vector<std::string> searched = seen(false);
    EXPECT_EQ(seen(true), searched);
    // Two projections, two ways of numbering and nine column numbers make 2 x 2 x 9 = 36 lines.
    // The count keeps two equally short runs from passing as equal.
    EXPECT_EQ(searched.size(), 36U);
}

// ---- filters and searches against SQLite ----

class SearchOracle : public ::testing::Test {
  protected:
    // Fills an engine table and an SQLite table in memory with the same 1000 rows, so that each
    // test can ask both the same question and compare the numbers of the rows.
    void SetUp() override {
        RegisterSqlExpressionParser();
        database.SetDatabaseName("search");
        database.SetDatabaseFileName(folder.File("search.zdb"));
        database.CreateDatabase();
        database.Open();
        testing::CursorDatabase::CreateTable(*database.Handle(), "Rows", {}, true);
        sqlite3_open(":memory:", &sqlite_);
        Sql("CREATE TABLE Rows (Number INTEGER PRIMARY KEY, Text TEXT)");
        // SQLite's LIKE ignores the case of ASCII letters by default. The engine's filter is run
        // without its case option, so 'a%' must not match "Ab" here either.
        Sql("PRAGMA case_sensitive_like = ON");
        dataSet.SetDatabaseName("search");
        dataSet.TableName = "Rows";
        // The primary key's order, so that range conditions of the filters run as index
        // range scans (physical order, which the rows also follow, is checked elsewhere).
        dataSet.IndexName = "PK";
        dataSet.Open();
        // The sequence of mt19937 is fixed by the C++ standard, and the values are reduced with %
        // instead of a library distribution, whose results may differ. The same seed therefore
        // gives the same rows everywhere.
        std::mt19937 random(kSeed);
        // The set drops repeated numbers, which the primary key would refuse, and hands them out
        // in ascending order.
        std::set<std::int64_t> numbers;
        while (numbers.size() < 1000) numbers.insert(random() % 100000 + 1);
        // Few letters in both cases and at most four of them make matches frequent: about a
        // quarter of the rows hold one letter, some 42 for each letter. The array also holds a
        // terminator, which % 6 leaves out.
        const char letters[] = "abcABC";
        for (std::int64_t number : numbers) {
            std::string text;
            const std::size_t length = 1 + random() % 4;
            for (std::size_t i = 0; i < length; ++i) text += letters[random() % 6];
            dataSet.Append();
            dataSet.FieldByName("Number").SetAsLargeInt(number);
            dataSet.FieldByName("Text").SetAsString(text);
            dataSet.Post();
            // The text is made of letters only, so it can stand between quotes without escaping.
            Sql("INSERT INTO Rows VALUES (" + std::to_string(number) + ", '" + text + "')");
        }
    }
    void TearDown() override {
        dataSet.Close();
        sqlite3_close(sqlite_);
    }
    void Sql(const std::string& sql) {
        // A failed assertion leaves only this helper; the caller goes on to its next statement.
        ASSERT_EQ(sqlite3_exec(sqlite_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    // The numbers of the query's rows, with ?1 bound to text.
    std::vector<std::int64_t> Numbers(const std::string& sql, const std::string& text = "") {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(sqlite_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
            << sql;
        // Most queries have no ?1. The bind call then returns an error, which is ignored, and the
        // statement runs all the same. Where there is one, binding lets a key with a quote, such
        // as b'c, pass unescaped.
        sqlite3_bind_text(statement, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        std::vector<std::int64_t> numbers;
        while (sqlite3_step(statement) == SQLITE_ROW)
            numbers.push_back(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
        return numbers;
    }
    // Walks the dataset as its user would, so the result reflects the filter text and the handler
    // in force, in index order.
    std::vector<std::int64_t> Scan() {
        std::vector<std::int64_t> numbers;
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
            numbers.push_back(dataSet.FieldByName("Number").GetAsLargeInt());
        return numbers;
    }
    std::int64_t Current() { return dataSet.FieldByName("Number").GetAsLargeInt(); }
    static TVariantValue Text(const std::string& text) {
        TVariantValue value;
        value.VType = varString;
        value.Ansi = text;
        return value;
    }

    static constexpr std::uint32_t kSeed = 20261213;
    // Members are destroyed in reverse order: the dataset goes before the database and the
    // database before the folder that holds its file.
    test::TempFolder folder;
    TZEMDatabase database;
    TableDataSet dataSet;
    sqlite3* sqlite_ = nullptr;
};

TEST_F(SearchOracle, FilterTextsSelectWhatWhereSelects) {
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed);
    // The two texts are given separately because ignoring case is an option of the filter but part
    // of the expression in SQLite.
    const struct {
        const char* filter;
        TFilterOptions options;
        const char* where;
    } cases[] = {
        {"Number > 50000", 0, "Number > 50000"},
        {"Number >= 1000 AND Number < 30000", 0, "Number >= 1000 AND Number < 30000"},
        {"(Number < 5000) OR (Number > 95000)", 0, "Number < 5000 OR Number > 95000"},
        {"Text = 'ab'", 0, "Text = 'ab'"},
        {"Text = 'ab'", foCaseInsensitive, "Text = 'ab' COLLATE NOCASE"},
        {"Text LIKE 'a%'", 0, "Text LIKE 'a%'"},
        {"NOT (Text = 'a')", 0, "NOT (Text = 'a')"},
    };
    // Filtering is switched on once and stays on, so each new text has to take effect on an open,
    // filtered dataset.
    dataSet.SetFiltered(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        dataSet.SetFilterOptions(c.options | foNoPartialCompare);
        dataSet.SetFilterText(c.filter);
        // The lists are compared in order, so a wrong sequence fails as well as a missing or extra
        // row.
        EXPECT_EQ(Scan(), Numbers(std::string("SELECT Number FROM Rows WHERE ") + c.where +
                                  " ORDER BY Number"));
    }
    // A handler assigned while open and filtered takes effect at once, beside the text.
    dataSet.SetFilterOptions(0);
    dataSet.SetFilterText("Number > 50000");
    // The handler reads the fields of the record being tested. A row must pass both it and the
    // text: 50002 stays, 50001 fails the handler and 40000 the text.
    dataSet.SetOnFilterRecord([](TDataSet& sender, bool& accept) {
        accept = sender.FieldByName("Number").GetAsLargeInt() % 2 == 0;
    });
    EXPECT_EQ(Scan(), Numbers("SELECT Number FROM Rows WHERE Number > 50000 AND Number % 2 = 0 "
                              "ORDER BY Number"));
    // A handler that leaves accept alone accepts; one that raises goes to the
    // application's handler and the scan goes on.
    dataSet.SetFilterText("");
    // The parameter must already be true on entry, or this handler would hide every row.
    dataSet.SetOnFilterRecord([](TDataSet&, bool&) {});
    EXPECT_EQ(Scan().size(), 1000u);
    int reported = 0;
    const TApplicationExceptionHook previous =
        SetApplicationExceptionHook([&](std::exception_ptr) { ++reported; });
    // What accept holds at the throw still counts: 9 sets it to true, raises and is kept, while 10
    // leaves it false and is dropped without an error.
    dataSet.SetOnFilterRecord([](TDataSet& sender, bool& accept) {
        accept = false;
        if (sender.FieldByName("Number").GetAsLargeInt() % 3 == 0) {
            accept = true;
            throw std::runtime_error("handler fault");
        }
    });
    EXPECT_EQ(Scan(), Numbers("SELECT Number FROM Rows WHERE Number % 3 = 0 ORDER BY Number"));
    // Only that errors arrived is checked, not how many, since a record may be tested more than
    // once during a scan.
    EXPECT_GT(reported, 0);
    // The hook refers to the local counter, so it must be taken out before this function ends.
    SetApplicationExceptionHook(previous);
}

TEST_F(SearchOracle, LocateAndLookupFindWhatSQLiteFinds) {
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed);
    // The partial key compares only as many leading characters as the key has: "a" finds "abC" as
    // well as "a". With both options each side is also put into lower case, so "Ab" finds "aBcc".
    const struct {
        TLocateOptions options;
        const char* where;
    } modes[] = {
        {0, "Text = ?1"},
        {loCaseInsensitive, "Text = ?1 COLLATE NOCASE"},
        {loPartialKey, "substr(Text, 1, length(?1)) = ?1"},
        {loCaseInsensitive | loPartialKey, "lower(substr(Text, 1, length(?1))) = lower(?1)"},
    };
    for (const auto& mode : modes) {
        // "zz" uses a letter no row has, so it can only miss. "b'c" misses too, and shows that a
        // quote inside a key is taken as part of the value.
        for (const std::string key : {"a", "Ab", "abc", "CCCC", "zz", "b'c"}) {
            SCOPED_TRACE(std::string(mode.where) + " with " + key);
            const std::vector<std::int64_t> expected = Numbers(
                std::string("SELECT Number FROM Rows WHERE ") + mode.where + " ORDER BY Number",
                key);
            // Starting at the last record makes a hit show a search from the beginning, and gives
            // a miss a known record to stay on.
            dataSet.Last();
            const std::int64_t before = Current();
            const bool found = dataSet.Locate("Text", {Text(key)}, mode.options);
            ASSERT_EQ(found, !expected.empty());
            // Of several matching rows the first in key order must become current; a failed search
            // must not move at all.
            EXPECT_EQ(Current(), found ? expected.front() : before);
        }
    }
    // Lookup: exact keys, the result of several fields, and no move.
    dataSet.First();
    const std::int64_t first = Current();
    const std::vector<std::int64_t> ab = Numbers(
        "SELECT Number FROM Rows WHERE Text = 'ab' "
        "ORDER BY Number");
    const std::vector<TVariantValue> found = dataSet.Lookup("Text", {Text("ab")}, "Number;Text");
    // One value for each result field, or none at all when no row matches. Which of the two
    // applies depends on the random rows, so SQLite decides.
    ASSERT_EQ(found.size(), ab.empty() ? 0u : 2u);
    if (!ab.empty()) {
        // The number arrives in the Integer member and the text in Ansi, in the order the result
        // fields were named.
        EXPECT_EQ(found[0].Integer, ab.front());
        EXPECT_EQ(found[1].Ansi, "ab");
    }
    EXPECT_TRUE(dataSet.Lookup("Text", {Text("missing")}, "Number").empty());
    EXPECT_EQ(Current(), first);
    // Two key fields travel as values.
    const std::int64_t last = Numbers("SELECT max(Number) FROM Rows").front();
    TVariantValue number;
    number.VType = varInt64;
    number.Integer = last;
    // The text belonging to the highest number is read from the dataset itself by going to its
    // last record, which is where the primary key's order puts that number.
    const std::string lastText = Numbers("SELECT Number FROM Rows").empty() ? "" : [&] {
        dataSet.Last();
        return dataSet.FieldByName("Text").GetAsString();
    }();
    // Moves away from the record sought, so that the search has to find it and cannot succeed by
    // standing still.
    dataSet.First();
    EXPECT_TRUE(dataSet.Locate("Number;Text", {number, Text(lastText)}, 0));
    EXPECT_EQ(Current(), last);
}

// The text is set while Filtered stays off. The find operations must honour it, while an ordinary
// scan afterwards must still see all rows.
TEST_F(SearchOracle, FindOperationsUseAnUnappliedFilterText) {
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed);
    dataSet.SetFilterText("Number > 50000");
    const std::vector<std::int64_t> expected =
        Numbers("SELECT Number FROM Rows WHERE Number > 50000 ORDER BY Number");
    // With three matches or more, the first, the second and the last are different rows, so each
    // step has to move.
    ASSERT_GE(expected.size(), 3u);
    ASSERT_TRUE(dataSet.FindFirst());
    EXPECT_EQ(Current(), expected[0]);
    ASSERT_TRUE(dataSet.FindNext());
    EXPECT_EQ(Current(), expected[1]);
    ASSERT_TRUE(dataSet.FindLast());
    EXPECT_EQ(Current(), expected.back());
    // Steps back from the last match to the one before it, passing over any rows the text
    // excludes.
    ASSERT_TRUE(dataSet.FindPrior());
    EXPECT_EQ(Current(), expected[expected.size() - 2]);
    EXPECT_FALSE(dataSet.Filtered());
    EXPECT_EQ(Scan().size(), 1000u) << "the filter was for the search alone";
    // Nothing found: the record stays.
    dataSet.SetFilterText("Number > 200000");
    dataSet.First();
    const std::int64_t first = Current();
    EXPECT_FALSE(dataSet.FindFirst());
    EXPECT_EQ(Current(), first);
}

}  // namespace
}  // namespace orlo::engine
