// What a local cursor answers when it is asked to step on past an end it has already answered:
// next after the end and prior after the beginning, once and again, and both after Last and
// First, alike for record order and index order (a primary key, a secondary index, a key
// range, a filter), on disk, "MEMORY" and "TEMP" tables. The filter needs the SQL parser.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/sql/sql_registration.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/engine/storage/number_range.h"

namespace orlo::engine::testing {
namespace {

// One read: the number of the record read, or the answer that read none.
std::string Answer(OpenCursor& open, std::uint8_t mode) {
    switch (open.cursor.GetRecord(mode)) {
        case grOK:
            return std::to_string(open.Number());
        case grBOF:
            return "BOF";
        case grEOF:
            return "EOF";
        default:
            return "NoRecord";
    }
}

// The answers of reads in mode up to and including the first that reads none.
std::vector<std::string> WalkToTheEnd(OpenCursor& open, std::uint8_t mode) {
    std::vector<std::string> answers;
    for (std::size_t i = 0; i < 10; ++i) {
        answers.push_back(Answer(open, mode));
        if (answers.back() == "EOF" || answers.back() == "BOF") break;
    }
    return answers;
}

// Asks twice more in mode: each answer, the position flags and the record id stay as the
// end left them.
void ExpectTheEndAgain(OpenCursor& open, std::uint8_t mode, const char* end, const char* what) {
    const TZEMLocalCursor::Position atEnd = open.cursor.SavePosition();
    for (int again = 1; again <= 2; ++again) {
        SCOPED_TRACE(::testing::Message() << what << ", asked again " << again);
        EXPECT_EQ(Answer(open, mode), end);
        EXPECT_EQ(open.cursor.Bof, atEnd.Bof);
        EXPECT_EQ(open.cursor.Eof, atEnd.Eof);
        EXPECT_EQ(open.cursor.CurrentRecordID, atEnd.RecordID);
    }
}

std::vector<std::string> Numbers(const std::vector<std::int64_t>& numbers) {
    std::vector<std::string> texts;
    for (const std::int64_t number : numbers) texts.push_back(std::to_string(number));
    return texts;
}

class CursorEndSteps : public ::testing::TestWithParam<const char*> {};

TEST_P(CursorEndSteps, EveryOrderAnswersAnEndAgainAndStepsBackFromIt) {
    RegisterSqlExpressionParser();
    GlobalDatabases globals;
    CursorDatabase database;
    auto session = database.Connect(false, "", GetParam());
    CursorDatabase::CreateTable(*session, "Steps", {}, true);
    {
        OpenCursor filler(*session, "Steps");
        // The texts run against the numbers, so "ByText" reads the numbers backwards.
        for (std::int64_t n = 1; n <= 5; ++n) {
            ASSERT_EQ(filler.Insert(n, std::string(1, static_cast<char>('f' - n))), 0);
        }
    }
    // An end answered from a record leaves record order and a restricted cursor (a range or
    // a filter) on that record, without a flag, and plain index order past it (AfterLast,
    // BeforeFirst): a step back from the end reads the record before that one in the first
    // case and that one in the second.
    const struct Kind {
        const char* what;
        const char* index;
        bool ranged;  // the numbers 2 to 4 of "PK"
        const char* filter;
        std::vector<std::int64_t> order;  // the numbers the cursor reads, in its order
        bool flagsTheEnds;
    } kinds[] = {
        {"record order", "", false, "", {1, 2, 3, 4, 5}, false},
        {"filtered record order", "", false, "Number <> 3", {1, 2, 4, 5}, false},
        {"primary key", "PK", false, "", {1, 2, 3, 4, 5}, true},
        {"secondary index", "ByText", false, "", {5, 4, 3, 2, 1}, true},
        {"ranged primary key", "PK", true, "", {2, 3, 4}, false},
        {"filtered primary key", "PK", false, "Number <> 3", {1, 2, 4, 5}, false},
        {"filtered secondary index", "ByText", false, "Number <> 1", {5, 4, 3, 2}, false},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        OpenCursor open(*session, "Steps");
        open.cursor.SetIndexName(kind.index);
        std::optional<NumberRange> range;
        if (kind.ranged) range.emplace(open.cursor, 2, 4);
        if (*kind.filter != '\0') open.cursor.SetFilter(kind.filter, false, false);
        const std::vector<std::string> forward = Numbers(kind.order);
        const std::vector<std::string> backward(forward.rbegin(), forward.rend());
        // Both ways: from one end (First, Last) the walk to the other, then that other end
        // reached at once (Last, First).
        const struct Way {
            const char* end;
            std::uint8_t mode, back;
            void (TZEMLocalCursor::*start)();
            void (TZEMLocalCursor::*goToEnd)();
            const std::vector<std::string>& reads;
            const std::vector<std::string>& readsBack;
            bool TZEMLocalCursor::*flag;
        } ways[] = {
            {"EOF", grmNext, grmPrior, &TZEMLocalCursor::First, &TZEMLocalCursor::Last, forward,
             backward, &TZEMLocalCursor::Eof},
            {"BOF", grmPrior, grmNext, &TZEMLocalCursor::Last, &TZEMLocalCursor::First, backward,
             forward, &TZEMLocalCursor::Bof},
        };
        for (const Way& way : ways) {
            SCOPED_TRACE(way.end);
            (open.cursor.*way.start)();
            std::vector<std::string> walk = way.reads;
            walk.push_back(way.end);
            EXPECT_EQ(WalkToTheEnd(open, way.mode), walk);
            EXPECT_EQ(open.cursor.*way.flag, kind.flagsTheEnds);
            ExpectTheEndAgain(open, way.mode, way.end, "after the walk");
            EXPECT_EQ(Answer(open, way.back), way.readsBack[kind.flagsTheEnds ? 0 : 1])
                << "a step back after the walk";
            (open.cursor.*way.goToEnd)();
            ExpectTheEndAgain(open, way.mode, way.end, "after Last or First");
            EXPECT_EQ(Answer(open, way.back), way.readsBack.front())
                << "a step back after Last or First";
        }
    }
    session->SetConnected(false);
}

INSTANTIATE_TEST_SUITE_P(Engines, CursorEndSteps, ::testing::Values("database", "MEMORY", "TEMP"),
                         [](const auto& info) {
                             return std::string(info.param) == "database" ? std::string("Disk")
                                                                          : std::string(info.param);
                         });

}  // namespace
}  // namespace orlo::engine::testing
