// Text indexes kept and searched with search keys measured once per search, insert and
// delete, against the same script with texts measured at every comparison, and against
// SQLite ordering by the locale's ICU collator: a prefix index, a whole text then a number,
// and a descending case-insensitive text then a number, over inserts, updates and deletes
// of texts mostly ASCII, some with letters of the code page beyond it, some sharing a long
// start; and with a measured key's leading text compared in the column loop like the other
// parts, and with the leading texts of entries not compared by a search's own loop. Each run's
// index orders, searches and file bytes are the same every way.
#include <gtest/gtest.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/index/btree_page_controller.h"
#include "engine/storage/index/record_key_ref.h"
#include "platform/os/code_page.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/locale_scope.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine::testing {
namespace {

struct Setting {
    const char* locale;
    const char* codePage;
    std::u16string beyondAscii;
};

const char* const kIndexes[] = {"ByText", "ByTextThenNumber", "ByNoCaseTextDownThenNumber"};
constexpr std::uint8_t kOperators[] = {scoEqual, scoLess, scoGreater, scoLessOrEqual,
                                       scoGreaterOrEqual};

// Number LARGEINT and Text STRING(24); "PK" on Number; "ByText" on a prefix of 20 of Text
// (equal prefixes are settled by the records); the other two on the whole Text, then Number.
void CreateNamedTable(TZEMLocalSession& session) {
    TZEMFieldDefs fields;
    AddColumns(fields, {{"Number", aftLargeInt}, {"Text", aftString, 24}});
    TZEMIndexDefs indexDefs;
    TZEMConstraintDefs constraintDefs;
    TZEMIndexDef* primary = indexDefs.AddIndexDef();
    primary->Name = "PK";
    primary->SetFromLists({"Number"}, {""}, {""});
    primary->Primary = primary->Unique = true;
    MakeIndexConstraint(*primary, constraintDefs);
    const struct {
        const char* name;
        std::vector<TZEMIndexColumn> columns;
    } indexes[] = {
        {kIndexes[0], {{"Text", false, false, 20}}},
        {kIndexes[1], {{"Text", false, false, 30}, {"Number", false, false, 20}}},
        {kIndexes[2], {{"Text", true, true, 30}, {"Number", false, false, 20}}},
    };
    for (const auto& index : indexes) {
        TZEMIndexDef* def = indexDefs.AddIndexDef();
        def->Name = index.name;
        def->Columns = index.columns;
    }
    TZEMLocalCursor cursor;
    PointAt(cursor, session, "Named");
    cursor.CreateTable(fields, indexDefs, constraintDefs);
}

// Random texts of up to 24 characters: one in four with letters beyond ASCII, one in six
// sharing the first 20 characters of one made before.
class Texts {
  public:
    Texts(const Setting& setting, std::uint32_t seed) : setting_(setting), random_(seed) {}

    std::string Next() {
        const bool beyond = random_() % 4 == 0;
        std::u16string text;
        if (!long_.empty() && random_() % 6 == 0) text = long_[random_() % long_.size()];
        for (std::size_t n = random_() % 25; n > 0 && text.size() < 24; --n) {
            text += beyond && random_() % 3 == 0
                        ? setting_.beyondAscii[random_() % setting_.beyondAscii.size()]
                        : kAscii[random_() % kAscii.size()];
        }
        if (text.size() >= 20) long_.push_back(text.substr(0, 20));
        return platform::WideToAnsi(text);
    }
    std::uint32_t Below(std::uint32_t count) { return random_() % count; }

  private:
    static constexpr std::u16string_view kAscii = u"aAbBcChHiIz .-9";
    const Setting& setting_;
    std::mt19937 random_;
    std::vector<std::u16string> long_;
};

struct ScriptRun {
    std::vector<std::string> answers;
    std::map<std::int64_t, std::string> rows;
    std::string bytes;
};

// What a key search on an index answers: the record it stands on and the one after it.
std::string Search(OpenCursor& open, std::uint8_t* key, std::uint8_t op, const std::string& text) {
    TZEMVariant value;
    value.SetAsString(text);
    if (!FindByKey(open.cursor, key, 1, value, op)) return "none";
    if (!open.Read(grmCurrent)) return "unreadable";
    std::string answer = std::to_string(open.Number()) + " " + open.Text();
    answer += open.Next() ? ", then " + std::to_string(open.Number()) : ", last";
    return answer;
}

// 700 steps of inserts, updates, deletes and searches in one transaction; then every index
// read whole.
ScriptRun RunScript(const Setting& setting, std::uint32_t seed) {
    const test::LocaleScope scope(setting.locale, setting.codePage);
    ScriptRun run;
    CursorDatabase database;
    {
        auto session = database.Connect(false, "writer");
        CreateNamedTable(*session);
        KeyCursor editor(*session, "Named");
        std::vector<std::unique_ptr<OpenCursor>> searchers;
        std::vector<std::uint8_t*> keys;
        for (const char* index : kIndexes) {
            searchers.push_back(std::make_unique<OpenCursor>(*session, "Named"));
            searchers.back()->cursor.SetIndexName(index);
            keys.push_back(searchers.back()->cursor.AllocRecordBuffer());
        }
        Texts texts(setting, seed);
        session->StartTransaction();
        for (std::int64_t step = 0; step < 700; ++step) {
            const std::uint32_t op = texts.Below(10);
            auto any = [&] {
                return std::next(run.rows.begin(), texts.Below(run.rows.size()))->first;
            };
            if (op < 5 || run.rows.size() < 20) {
                const std::string text = texts.Next();
                EXPECT_EQ(editor.open.Insert(step, text), 0);
                run.rows[step] = text;
            } else if (op == 5) {
                const std::int64_t number = any();
                const std::string text = texts.Next();
                EXPECT_TRUE(editor.Find(number));
                EXPECT_EQ(editor.open.Update(number, text), 0);
                run.rows[number] = text;
            } else if (op == 6) {
                const std::int64_t number = any();
                EXPECT_TRUE(editor.Find(number));
                EXPECT_EQ(editor.open.Delete(), 0);
                run.rows.erase(number);
            } else {
                // A text there is, or one made anew (mostly between those there are).
                const std::string text = op == 7 ? run.rows.at(any()) : texts.Next();
                const std::size_t index = texts.Below(3);
                run.answers.push_back(
                    Search(*searchers[index], keys[index], kOperators[texts.Below(5)], text));
            }
        }
        session->Commit(false);
        for (std::size_t i = 0; i < searchers.size(); ++i) {
            for (const auto& [number, text] : searchers[i]->Scan()) {
                run.answers.push_back(std::string(kIndexes[i]) + " " + std::to_string(number) +
                                      " " + text);
            }
            searchers[i]->cursor.FreeRecordBuffer(keys[i]);
        }
    }
    run.bytes = test::DatabaseBytesWithoutWriteCounters(database.file);
    return run;
}

std::string Utf8(std::string_view ansi) {
    const std::u16string wide = platform::AnsiToWide(ansi);
    std::string utf8(4 * wide.size() + 1, '\0');
    std::int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(utf8.data(), static_cast<std::int32_t>(utf8.size()), &length, wide.data(),
                static_cast<std::int32_t>(wide.size()), &status);
    utf8.resize(static_cast<std::size_t>(length));
    return utf8;
}

// The locale's ICU collator set up as the engine sets its own: punctuation not ignorable,
// case ignored at secondary strength.
class IcuOrder {
  public:
    IcuOrder(const char* locale, bool caseInsensitive) {
        UErrorCode status = U_ZERO_ERROR;
        collator_ = ucol_open(locale, &status);
        ucol_setAttribute(collator_, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
        ucol_setAttribute(collator_, UCOL_STRENGTH,
                          caseInsensitive ? UCOL_SECONDARY : UCOL_TERTIARY, &status);
        EXPECT_TRUE(U_SUCCESS(status));
    }
    ~IcuOrder() { ucol_close(collator_); }
    IcuOrder(const IcuOrder&) = delete;
    IcuOrder& operator=(const IcuOrder&) = delete;

    int operator()(std::string_view a, std::string_view b) const {
        UErrorCode status = U_ZERO_ERROR;
        return ucol_strcollUTF8(collator_, a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                                static_cast<std::int32_t>(b.size()), &status);
    }

  private:
    UCollator* collator_ = nullptr;
};

// The index reads of a run as SQLite orders its rows in the locale's collation.
std::vector<std::string> SqliteIndexReads(const Setting& setting, const ScriptRun& run) {
    const test::LocaleScope scope(setting.locale, setting.codePage);
    const IcuOrder exact(setting.locale, false), noCase(setting.locale, true);
    test::SqliteOracle sqlite;
    sqlite.AddCollation("EXACT",
                        [&](std::string_view a, std::string_view b) { return exact(a, b); });
    sqlite.AddCollation("NOCASE_LOCALE",
                        [&](std::string_view a, std::string_view b) { return noCase(a, b); });
    sqlite.Execute("CREATE TABLE Named (Number INTEGER PRIMARY KEY, Text TEXT)");
    std::map<std::string, std::string> ansiOf;
    for (const auto& [number, text] : run.rows) {
        sqlite.Execute("INSERT INTO Named VALUES (" + std::to_string(number) + ", '" + Utf8(text) +
                       "')");
        ansiOf[Utf8(text)] = text;
    }
    const char* const orders[] = {"Text COLLATE EXACT", "Text COLLATE EXACT, Number",
                                  "Text COLLATE NOCASE_LOCALE DESC, Number"};
    std::vector<std::string> reads;
    for (std::size_t i = 0; i < std::size(orders); ++i) {
        for (const std::string& row :
             sqlite.Rows(std::string("SELECT Number, Text FROM Named ORDER BY ") + orders[i])) {
            const std::size_t bar = row.find('|');
            reads.push_back(std::string(kIndexes[i]) + " " + row.substr(0, bar) + " " +
                            ansiOf.at(row.substr(bar + 1)));
        }
    }
    return reads;
}

// Only the texts of the prefix index's reads: equal texts follow their record ids there.
void DropNumbersOfTheFirstIndex(std::vector<std::string>& reads) {
    for (std::string& read : reads) {
        if (read.rfind(std::string(kIndexes[0]) + " ", 0) != 0) continue;
        const std::size_t number = read.find(' ') + 1;
        read.erase(number, read.find(' ', number) - number);
    }
}

TEST(MeasuredKeyOrder, IndexesAndSearchesAnswerAsTextsMeasuredAtEachComparisonAndAsSqlite) {
    GlobalDatabases globals;
    const Setting settings[] = {
        {"cs_CZ", "windows-1250", u"čČřŘšžá"},
        {"en_US", "windows-1252", u"éÉäÄñüß"},
    };
    const std::uint32_t seed = 20261218;
    for (const Setting& setting : settings) {
        SCOPED_TRACE(::testing::Message()
                     << "seed " << seed << ' ' << setting.locale << ' ' << setting.codePage);
        const ScriptRun measured = RunScript(setting, seed);
        ScriptRun each, inTheLoop, everyEntry;
        {
            const orlo::test::ScopedSwitch off(TZEMRecordKeyRef::MeasuredKeysAllowed, false);
            each = RunScript(setting, seed);
        }
        {
            const orlo::test::ScopedSwitch off(TZEMRecordKeyRef::LeadingTextFirstAllowed, false);
            inTheLoop = RunScript(setting, seed);
        }
        {
            const orlo::test::ScopedSwitch off(TZEMBTreePageController::LeadingTextPerSearchAllowed,
                                               false);
            everyEntry = RunScript(setting, seed);
        }
        for (const ScriptRun* other : {&each, &inTheLoop, &everyEntry}) {
            SCOPED_TRACE(other == &each        ? "texts measured at each comparison"
                         : other == &inTheLoop ? "leading texts compared in the column loop"
                                               : "every entry through the key comparison");
            ASSERT_EQ(measured.answers.size(), other->answers.size());
            for (std::size_t i = 0; i < measured.answers.size(); ++i) {
                ASSERT_EQ(measured.answers[i], other->answers[i]) << "answer " << i;
            }
            EXPECT_TRUE(measured.bytes == other->bytes) << "the files differ";
        }

        const std::size_t firstRead = measured.answers.size() - 3 * measured.rows.size();
        std::vector<std::string> reads(measured.answers.begin() + firstRead,
                                       measured.answers.end());
        std::vector<std::string> expected = SqliteIndexReads(setting, measured);
        DropNumbersOfTheFirstIndex(reads);
        DropNumbersOfTheFirstIndex(expected);
        ASSERT_EQ(reads.size(), expected.size());
        for (std::size_t i = 0; i < reads.size(); ++i) {
            ASSERT_EQ(reads[i], expected[i]) << "read " << i;
        }
    }
}

}  // namespace
}  // namespace orlo::engine::testing
