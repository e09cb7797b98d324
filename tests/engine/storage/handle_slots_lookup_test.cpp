// Key searches and record reads on a file of a few thousand records, whose page cache grows
// its handles' slots with the pages it holds, against the few slots of the start: a plain and
// an encrypted file, every operator on the number and the text index, for keys there are and
// keys below, between and above them, between updates, deletes, commits and rollbacks (a
// commit forgets every handle). Each search answers with the same record and the record after
// it, a session opened afresh on the file afterwards reads the same rows in both orders, and
// the plain file's bytes are the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/file/page_manager.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/engine/storage/other_writer_script.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

constexpr std::int32_t kRecords = 3000;
const char* const kTexts[] = {"ash", "birch", "cedar", "elm", "fir", "oak"};
constexpr std::uint8_t kOperators[] = {scoEqual, scoLess, scoGreater, scoLessOrEqual,
                                       scoGreaterOrEqual};

struct LookupRun {
    std::vector<std::string> answers;
    IndexedRows rows;   // read by a session opened afterwards
    std::string bytes;  // of the file then, its pages' write counters zeroed
};

LookupRun RunLookups(const std::string& password, std::uint32_t seed) {
    GlobalDatabases globals;
    CursorDatabase database(password);
    LookupRun run;
    {
        auto session = database.Connect();
        CursorDatabase::CreateTable(*session, "Searched", {}, true);
        OpenCursor filler(*session, "Searched");
        session->StartTransaction();
        for (std::int32_t i = 0; i < kRecords; ++i) {
            EXPECT_EQ(filler.Insert(2 * i, kTexts[i % 6]), 0);
        }
        session->Commit(false);
    }
    {
        auto session = database.Connect();
        std::mt19937 rng(seed);
        KeyCursor editor(*session, "Searched");
        OpenCursor byNumber(*session, "Searched");
        OpenCursor byText(*session, "Searched");
        byNumber.cursor.SetIndexName("PK");
        byText.cursor.SetIndexName("ByText");
        std::uint8_t* numberKey = byNumber.cursor.AllocRecordBuffer();
        std::uint8_t* textKey = byText.cursor.AllocRecordBuffer();
        bool inTransaction = false;
        for (int step = 0; step < 2000; ++step) {
            const unsigned what = rng() % 100;
            // Even numbers are the records', odd ones fall between them.
            const auto number = static_cast<std::int64_t>(rng() % (2 * kRecords + 40)) - 20;
            if (what < 80) {
                const std::uint8_t op = kOperators[rng() % 5];
                const char* const texts[] = {"ash", "elm", "oak", "aa", "dog", "zz", "b"};
                TZEMVariant numberValue, textValue;
                numberValue.SetAsLargeInt(number);
                run.answers.push_back(SearchAnswer(byNumber, numberKey, 0, numberValue, op));
                textValue.SetAsString(texts[rng() % 7]);
                run.answers.push_back(SearchAnswer(byText, textKey, 1, textValue, op));
            } else if (what < 88) {
                if (editor.Find(number)) {
                    run.answers.push_back(
                        "update " + std::to_string(editor.open.Update(number, kTexts[rng() % 6])));
                }
            } else if (what < 92) {
                if (editor.Find(number)) {
                    run.answers.push_back("delete " + std::to_string(editor.open.Delete()));
                }
            } else if (!inTransaction) {
                session->StartTransaction();
                inTransaction = true;
            } else {
                if (what < 96) {
                    session->Rollback();
                } else {
                    session->Commit(false);
                }
                inTransaction = false;
            }
        }
        if (inTransaction) session->Commit(false);
        byNumber.cursor.FreeRecordBuffer(numberKey);
        byText.cursor.FreeRecordBuffer(textKey);
    }
    {
        auto fresh = database.Connect();
        run.rows = IndexedRows::Of(*fresh, "Searched");
    }
    run.bytes = test::DatabaseBytesWithoutWriteCounters(database.file);
    return run;
}

TEST(HandleSlotsLookup, SearchesAndReadsAnswerAsWithTheFewSlots) {
    const struct {
        const char* shows;
        const char* password;
        std::uint32_t seed;
        bool sameBytes;  // false: pages enciphered through their random write counters
    } cases[] = {
        {"plain file", "", 20261218u, true},
        {"encrypted file", "secret", 45u, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.shows << ", seed " << c.seed);
        const LookupRun grown = RunLookups(c.password, c.seed);
        LookupRun few;
        {
            const orlo::test::ScopedSwitch off(TZEMPageManager::HandlesFitCacheAllowed, false);
            few = RunLookups(c.password, c.seed);
        }
        ASSERT_EQ(grown.answers.size(), few.answers.size());
        for (std::size_t i = 0; i < grown.answers.size(); ++i) {
            ASSERT_EQ(grown.answers[i], few.answers[i]) << "answer " << i;
        }
        EXPECT_EQ(grown.rows, few.rows);
        if (c.sameBytes) {
            EXPECT_TRUE(grown.bytes == few.bytes);
        }
    }
}

}  // namespace
}  // namespace orlo::engine::testing
