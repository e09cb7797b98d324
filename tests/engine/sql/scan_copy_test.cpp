// A result copied from a table scan, where every shown column is a field of the table and the
// table's cursor takes the whole WHERE (an index range, a filter, an ORDER BY served by an
// index), is filled through the two cursors instead of read and posted through the two
// datasets. Compared here with the datasets' copy (everything a caller sees of the result)
// and with SQLite, over sessions whose numbers do not follow their times, so that an ordered
// walk under a time range passes many records outside it: ranges without rows and with all
// of them, every user or one whose name has a letter outside ASCII, NULLs, equal sort values,
// and results read after their table changed in this process or in another one.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/sql/operators/ao.h"
#include "platform/os/code_page.h"
#include "setup/schema/console_schema.h"
#include "tests/engine/sql/console_report_queries.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/engine/sql/report_span.h"
#include "tests/engine/sql/result_seen.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

constexpr int kSessions = 400;
// "J\xFCrgen" in windows-1250.
const char* const kUsers[] = {"'ann'", "'J\xFCrgen'", "'bob'", "NULL"};

// The day and second of the k-th session's logout, from 2026-11-01 on: rising with k.
std::pair<int, int> LogoutOf(int k) {
    return {k * 30 / kSessions, 8 * 3600 + (k * 7919) % (12 * 3600)};
}

// TID, USERNAME, COMPUTER, LOGIN and LOGOUT of the k-th session.
std::string SessionValues(int tid, int k, const char* user, bool engine) {
    const auto [day, second] = LogoutOf(k);
    return std::to_string(tid) + ", " + user + ", 'PC" + std::to_string(k % 7) + "', " +
           testing::ReportStamp(day, second - 600, engine) + ", " +
           testing::ReportStamp(day, second, engine);
}

using Span = testing::ReportSpan;

const Span kSpans[] = {
    {"every session, every user", -1, 31, "*"},
    {"a week, every user", 10, 17, "*"},
    {"a week, a user with a letter outside ASCII", 10, 17, "J\xFCrgen"},
    {"a month, a user", -1, 31, "ann"},
    {"a span without sessions", 40, 41, "*"},
    {"a user without sessions", -1, 31, "nobody"},
};

// The sessions report beside other selects of its table the copy serves: equal sort values,
// NULL keys, a falling order, a memo, a range without order, and no WHERE at all.
struct Select {
    const char* engine;
    const char* sqlite;  // ?1 from, ?2 to, ?3 user
    bool ties;           // rows of equal sort values come in an order SQLite does not fix
};

std::vector<Select> Selects() {
    std::vector<Select> selects;
    for (const testing::ConsoleReport& report : testing::kConsoleReports) {
        if (std::string(report.name) == "sessions one by one") {
            selects.push_back({report.engine, report.sqlite, false});
        }
    }
    const Select more[] = {
        {"select TID, DURATION, USERNAME from TRANSACTION where LOGOUT>=:DATEFROM and "
         "LOGOUT<:DATETO and (:USERNAME='*' or USERNAME=:USERNAME) order by DURATION",
         "select TID, DURATION, USERNAME from \"TRANSACTION\" where LOGOUT>=?1 and LOGOUT<?2 "
         "and (?3='*' or USERNAME=?3) order by DURATION",
         true},
        {"select NOTE, LOGOUT, TID from TRANSACTION where (:USERNAME='*' or USERNAME=:USERNAME) "
         "and :DATEFROM<:DATETO order by NOTE",
         "select NOTE, LOGOUT, TID from \"TRANSACTION\" where (?3='*' or USERNAME=?3) and ?1<?2 "
         "order by NOTE",
         true},
        {"select * from TRANSACTION where LOGOUT>=:DATEFROM and LOGOUT<:DATETO and "
         "(:USERNAME='*' or USERNAME=:USERNAME) order by TID desc",
         "select * from \"TRANSACTION\" where LOGOUT>=?1 and LOGOUT<?2 and (?3='*' or "
         "USERNAME=?3) order by TID desc",
         false},
        {"select USERNAME, TID from TRANSACTION where LOGOUT>=:DATEFROM and LOGOUT<:DATETO and "
         "(:USERNAME='*' or USERNAME=:USERNAME)",
         "select USERNAME, TID from \"TRANSACTION\" where LOGOUT>=?1 and LOGOUT<?2 and (?3='*' "
         "or USERNAME=?3)",
         true},
    };
    selects.insert(selects.end(), std::begin(more), std::end(more));
    return selects;
}

// The sessions, the same each time: in the engine's "db" and, given one, in SQLite; the
// file then opened exclusively, or left shared.
void FillSessions(testing::SqlDatabase& db, test::SqliteOracle* oracle, bool exclusive) {
    db.Run(std::string(setup::ConsoleSchemaScript()));
    if (oracle != nullptr) oracle->Execute(testing::kConsoleSqliteSchema);
    constexpr std::uint32_t kSeed = 20261215;
    std::mt19937 random(kSeed);
    auto pick = [&](std::uint32_t n) { return static_cast<int>(random() % n); };
    // Session numbers in no relation to their times.
    std::vector<int> numbers(kSessions);
    for (int k = 0; k < kSessions; ++k) numbers[k] = k + 1;
    std::shuffle(numbers.begin(), numbers.end(), random);
    for (int k = 0; k < kSessions; ++k) {
        const char* user = kUsers[pick(4)];
        const std::string note =
            pick(3) == 0 ? "NULL" : "'note " + std::to_string(pick(50)) + " \xE8'";
        const int duration = 600 * pick(4);
        const std::string price = std::to_string(pick(20) / 4.0);
        for (const bool engine : {true, false}) {
            const std::string row = SessionValues(numbers[k], k, user, engine) + ", " +
                                    std::to_string(duration) + ", " + price + ", NULL, " + note +
                                    ", NULL, NULL";
            if (engine) {
                db.Run("INSERT INTO TRANSACTION VALUES (" + row + ")");
            } else if (oracle != nullptr) {
                oracle->Execute(
                    "INSERT INTO \"TRANSACTION\" (TID, USERNAME, COMPUTER, LOGIN, LOGOUT, "
                    "DURATION, PRICE, DISCOUNT, NOTE, BILLNO, CUSTOMERNAME) VALUES (" +
                    row + ")");
            }
        }
    }
    if (exclusive) {
        db.Database().Close();
        db.Database().Exclusive = true;
        db.Database().Open();
    }
}

class ScanCopyTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        savedCodePage_ = platform::SystemCodePage();
        platform::SetSystemCodePage("windows-1250");
        FillSessions(db_, &oracle_, GetParam());
    }
    void TearDown() override { platform::SetSystemCodePage(savedCodePage_); }

    static std::unique_ptr<TZEMQuery> Opened(const char* sql, const Span& span) {
        return testing::OpenedReport(sql, span);
    }

    std::vector<std::string> SqliteRows(const char* sql, const Span& span) {
        return testing::WholeRealsTrimmed(oracle_.Rows(testing::SqliteReport(sql, span)));
    }

    // What a caller sees of the result, its order index's generated name left out.
    static testing::Seen SeenOf(TZEMQuery& result) {
        testing::Seen seen = testing::SeenOf(result);
        for (std::string& index : seen.indexes) index = index.substr(index.find(' ') + 1);
        return seen;
    }

    testing::SqlDatabase db_;
    test::SqliteOracle oracle_;
    std::string savedCodePage_;
};

std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST_P(ScanCopyTest, ShowsWhatTheDatasetsCopyShowsAndSqlitesRows) {
    std::size_t rowsSeen = 0;
    for (const Select& select : Selects()) {
        for (const Span& span : kSpans) {
            SCOPED_TRACE(std::string(span.shows) + ": " + select.engine);
            testing::Seen copied;
            {
                const orlo::test::ScopedSwitch off(TZEMAO::ScanCopyThroughCursorsAllowed, false);
                copied = SeenOf(*Opened(select.engine, span));
            }
            const std::unique_ptr<TZEMQuery> result = Opened(select.engine, span);
            const testing::Seen seen = SeenOf(*result);
            testing::ExpectSameSeen(seen, copied);
            const std::vector<std::string> sqlite = SqliteRows(select.sqlite, span);
            EXPECT_EQ(select.ties ? Sorted(seen.forward) : seen.forward,
                      select.ties ? Sorted(sqlite) : sqlite);
            rowsSeen += seen.forward.size();
        }
    }
    EXPECT_GT(rowsSeen, static_cast<std::size_t>(kSessions));
}

// Memos and BLOBs, NULL or long, are copied as the datasets copy them.
TEST_P(ScanCopyTest, CopiesMemosAndBlobsAsTheDatasetsDo) {
    db_.Run("CREATE TABLE M (K INTEGER NOT NULL, X MEMO, B BLOB, PRIMARY KEY PK (K))");
    for (int k = 0; k < 300; ++k) {
        const std::string n = std::to_string((k * 7) % 300);
        db_.Run(k % 5 == 0 ? "INSERT INTO M VALUES (" + n + ", NULL, NULL)"
                           : "INSERT INTO M VALUES (" + n + ", 'memo " + n +
                                 std::string(k % 200, 'm') + "', 'blob " + n + "')");
    }
    for (const char* select : {"select * from M where K >= 20 order by K desc",
                               "select B, X from M where K < 250 and K > 2 order by K"}) {
        SCOPED_TRACE(select);
        testing::Seen copied;
        {
            const orlo::test::ScopedSwitch off(TZEMAO::ScanCopyThroughCursorsAllowed, false);
            copied = SeenOf(*testing::OpenedQuery(select));
        }
        testing::ExpectSameSeen(SeenOf(*testing::OpenedQuery(select)), copied);
        EXPECT_GT(copied.count, 200);
    }
}

// Selects the copy does not serve, where the rows are not the scan's rows one by one.
TEST_P(ScanCopyTest, GroupsDistinctRowsAndTopWindowsAreSqlites) {
    const struct {
        const char* engine;
        const char* sqlite;
    } cases[] = {
        {"select USERNAME from TRANSACTION where LOGOUT is not null group by USERNAME",
         "select USERNAME from \"TRANSACTION\" where LOGOUT is not null group by USERNAME"},
        {"select distinct DURATION from TRANSACTION where TID > 100",
         "select distinct DURATION from \"TRANSACTION\" where TID > 100"},
        {"select top 5 TID from TRANSACTION where TID > 100 order by TID",
         "select TID from \"TRANSACTION\" where TID > 100 order by TID limit 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        EXPECT_EQ(Sorted(testing::DataSetRows(*testing::OpenedQuery(c.engine))),
                  Sorted(testing::WholeRealsTrimmed(oracle_.Rows(c.sqlite))));
    }
}

// A result read after its table changed in this process shows what the datasets' copy shows
// after the same change: the rows of its opening.
TEST_P(ScanCopyTest, ReadAfterItsTableChangedShowsItsOpening) {
    const char* const changes[] = {
        "UPDATE TRANSACTION SET USERNAME = 'ann', NOTE = 'changed' WHERE TID < 200",
        "DELETE FROM TRANSACTION WHERE TID > 300",
        "INSERT INTO TRANSACTION VALUES (1000, 'ann', 'PC1', TIMESTAMP '2026-11-12 09:00:00', "
        "TIMESTAMP '2026-11-12 10:00:00', 3600, 1, NULL, NULL, NULL, NULL)",
    };
    const Span& week = kSpans[1];
    const char* const select = Selects()[0].engine;
    std::vector<std::string> seen[2];
    db_.Close();
    for (const bool allow : {false, true}) {
        const orlo::test::ScopedSwitch allowed(TZEMAO::ScanCopyThroughCursorsAllowed, allow);
        // Each way on the same rows, changed in the same steps.
        testing::SqlDatabase db;
        FillSessions(db, nullptr, GetParam());
        for (const char* change : changes) {
            const std::unique_ptr<TZEMQuery> result = Opened(select, week);
            result->First();
            seen[allow].push_back(testing::RowText(*result));
            db.Run(change);
            for (const std::string& row : testing::DataSetRows(*result)) {
                seen[allow].push_back(row);
            }
            seen[allow].push_back("count " + std::to_string(result->RecordCount()));
        }
    }
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_GT(seen[0].size(), 30U);
}

INSTANTIATE_TEST_SUITE_P(ExclusiveOrShared, ScanCopyTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Exclusive" : "Shared"; });

// Another process changes the table of a shared file once the result is open: the result
// keeps the rows of its opening, which the datasets' copy gives over the same rows.
TEST(ScanCopyByAnotherProcess, KeepsTheRowsOfItsOpening) {
    testing::SqlDatabase db;
    db.Run(std::string(setup::ConsoleSchemaScript()));
    for (int k = 0; k < 60; ++k) {
        db.Run("INSERT INTO TRANSACTION VALUES (" +
               SessionValues((k * 37) % 60 + 1, k * kSessions / 60, kUsers[k % 4], true) +
               ", 60, 1, NULL, NULL, NULL, NULL)");
    }
    const char* const select =
        "select * from TRANSACTION where LOGOUT>=TIMESTAMP '2026-11-05 00:00:00' and "
        "LOGOUT<TIMESTAMP '2026-11-20 00:00:00' order by TID";
    std::vector<std::string> copied;
    {
        const orlo::test::ScopedSwitch off(TZEMAO::ScanCopyThroughCursorsAllowed, false);
        copied = testing::DataSetRows(*testing::OpenedQuery(select));
    }
    ASSERT_GT(copied.size(), 10U);
    db.Close();
    const auto other = testing::ForkedChanger(
        db.storage.file,
        {"UPDATE TRANSACTION SET USERNAME = 'other'", "DELETE FROM TRANSACTION WHERE TID < 20"});
    const auto database = testing::OpenedDatabase(db.storage.file, "db", false);
    const std::unique_ptr<TZEMQuery> result = testing::OpenedQuery(select);
    ASSERT_TRUE(testing::ChangesRan(*other));
    EXPECT_EQ(testing::DataSetRows(*result), copied);
    result->Close();
    result->Open();
    const std::vector<std::string> changed = testing::DataSetRows(*result);
    EXPECT_LT(changed.size(), copied.size());
    for (const std::string& row : changed) EXPECT_NE(row.find("|other|"), std::string::npos);
}

}  // namespace
}  // namespace orlo::engine
