// A grouping's rows, and the rows of an operator that reads its one input row by row (a
// projection with computed columns), are posted into its result table through the table's
// cursor instead of inserted and posted through its dataset, computed values and kept group
// keys set as they are held instead of from copies. Compared here with both old paths
// (everything a caller sees of the result, and the error of a result that fails) and with
// SQLite: the console's reports and a bill's items over bills, items and sessions with
// NULLs, names with a letter outside ASCII and float sums whose value depends on the order
// of their rows, over spans with and without rows, groupings with HAVING, without GROUP BY
// fields, DISTINCT and TOP, projections filtered, ordered, over a derived grouping and in a
// subquery; on a file open exclusively and on a shared one, and a result read after another
// process changed its tables. Fixed seed, printed with a mismatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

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

constexpr std::uint32_t kSeed = 20261214;
constexpr int kBills = 300;
constexpr int kSessions = 300;
// "J\xFCrgen" and "\xE8aj" in windows-1250.
const char* const kUsers[] = {"'ann'", "'J\xFCrgen'", "'bob'", "NULL"};
const char* const kItems[] = {"'a'",
                              "'A'",
                              "'\xE8"
                              "aj'",
                              "'caj'",
                              "'b'",
                              "'zz'"};
// Prices whose sum depends on the order it is taken in.
const char* const kPrices[] = {"0.1", "0.7", "12", "3.3", "2.5", "0.001"};

using testing::ReportStamp;

// Bills in no order of their numbers, some without items or time, items of no bill, and
// sessions; the same rows in the engine's "db" and, given one, in SQLite. The file then
// opened exclusively, or left shared.
void Fill(testing::SqlDatabase& db, test::SqliteOracle* oracle, bool exclusive) {
    db.Run(std::string(setup::ConsoleSchemaScript()));
    if (oracle != nullptr) oracle->Execute(testing::kConsoleSqliteSchema);
    std::mt19937 random(kSeed);
    auto pick = [&](std::size_t n) { return static_cast<int>(random() % n); };
    auto both = [&](const std::string& table, const std::string& columns, const std::string& engine,
                    const std::string& sqlite) {
        db.Run("INSERT INTO " + table + " (" + columns + ") VALUES (" + engine + ")");
        if (oracle == nullptr) return;
        oracle->Execute("INSERT INTO \"" + table + "\" (" + columns + ") VALUES (" + sqlite + ")");
    };
    std::vector<int> numbers(kBills);
    for (int b = 0; b < kBills; ++b) numbers[b] = b + 1;
    std::shuffle(numbers.begin(), numbers.end(), random);
    for (const int bill : numbers) {
        const std::string name = pick(6) == 0 ? "NULL" : "'B\xE8-" + std::to_string(pick(40)) + "'";
        const int day = pick(30), second = pick(24 * 3600);
        const bool timed = pick(10) != 0;
        const std::string prefix = std::to_string(bill) + ", " + name + ", " + kUsers[pick(4)];
        both("BILL", "BILLNO, BILLNAME, USERNAME, PTIME",
             prefix + ", " + (timed ? ReportStamp(day, second, true) : "NULL"),
             prefix + ", " + (timed ? ReportStamp(day, second, false) : "NULL"));
        const int items = pick(4);
        for (int i = 0; i < items; ++i) {
            // Items of numbers past the last bill belong to no bill.
            const int of = pick(12) == 0 ? bill + kBills : bill;
            const std::string row = std::to_string(of) + ", " + kItems[i * 2 + pick(2)] + ", " +
                                    std::to_string(pick(3)) + ", " + std::to_string(1 + pick(5)) +
                                    ", " + kPrices[pick(6)] + ", " + std::to_string(pick(3));
            both("BILLITEM", "BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT", row, row);
        }
    }
    for (int k = 0; k < kSessions; ++k) {
        const int day = k * 30 / kSessions, second = pick(20 * 3600) + 3600;
        const std::string prefix = std::to_string((k * 7919) % kSessions + 1) + ", " +
                                   kUsers[pick(4)] + ", 'PC" + std::to_string(pick(7)) + "', ";
        const std::string suffix = ", " + std::to_string(60 * pick(50)) + ", " + kPrices[pick(6)];
        both("TRANSACTION", "TID, USERNAME, COMPUTER, LOGIN, LOGOUT, DURATION, PRICE",
             prefix + ReportStamp(day, second - 600, true) + ", " + ReportStamp(day, second, true) +
                 suffix,
             prefix + ReportStamp(day, second - 600, false) + ", " +
                 ReportStamp(day, second, false) + suffix);
    }
    if (exclusive) {
        db.Database().Close();
        db.Database().Exclusive = true;
        db.Database().Open();
    }
}

using Span = testing::ReportSpan;

const Span kSpans[] = {
    {"every bill and session", 0, 30, "*"},
    {"a week, every user", 10, 17, "*"},
    {"a week, a user with a letter outside ASCII", 10, 17, "J\xFCrgen"},
    {"a span without rows", 40, 41, "*"},
};

struct Select {
    std::string engine, sqlite;
    bool ties;                   // rows whose order SQLite does not fix
    const Span* span = nullptr;  // the report's parameters, for a report
};

// The console's grouped reports over every span, and groupings of other shapes.
std::vector<Select> Selects() {
    std::vector<Select> selects;
    for (const testing::ConsoleReport& report : testing::kConsoleReports) {
        if (std::string(report.engine).find("group by") == std::string::npos) continue;
        for (const Span& span : kSpans) {
            // Texts are ordered by the collation, which SQLite does not know.
            const bool texts = std::string(report.name) == "overview";
            selects.push_back(
                {report.engine, testing::SqliteReport(report.sqlite, span), texts, &span});
        }
    }
    const Select more[] = {
        {"select USERNAME, COMPUTER, count(*) as N, sum(DURATION) as D from TRANSACTION group "
         "by USERNAME, COMPUTER having count(*) > 10",
         "select USERNAME, COMPUTER, count(*), sum(DURATION) from \"TRANSACTION\" group by "
         "USERNAME, COMPUTER having count(*) > 10",
         true},
        {"select count(*) as N, sum(PRICE) as P, min(ITEM) as I from BILLITEM",
         "select count(*), sum(PRICE), min(ITEM) from BILLITEM", false},
        {"select count(*) as N, max(ITEM) as I from BILLITEM where BILLNO > 100000",
         "select count(*), max(ITEM) from BILLITEM where BILLNO > 100000", false},
        {"select ITEMTYPE, max(ITEM) as I from BILLITEM where BILLNO > 100000 group by ITEMTYPE",
         "select ITEMTYPE, max(ITEM) from BILLITEM where BILLNO > 100000 group by ITEMTYPE", false},
        {"select distinct ITEMTYPE, sum(NUMBER) as N from BILLITEM group by ITEMTYPE",
         "select distinct ITEMTYPE, sum(NUMBER) from BILLITEM group by ITEMTYPE", true},
        {"select top 2 ITEMTYPE, sum(NUMBER) as N from BILLITEM group by ITEMTYPE order by "
         "ITEMTYPE",
         "select ITEMTYPE, sum(NUMBER) from BILLITEM group by ITEMTYPE order by ITEMTYPE limit 2",
         false},
        {"select B.USERNAME, count(I.ITEM) as N, sum(I.PRICE) as P from BILL B left outer join "
         "BILLITEM I on B.BILLNO=I.BILLNO group by B.USERNAME",
         "select B.USERNAME, count(I.ITEM), sum(I.PRICE) from BILL B left outer join BILLITEM I "
         "on B.BILLNO=I.BILLNO group by B.USERNAME",
         true},
    };
    selects.insert(selects.end(), std::begin(more), std::end(more));
    const Select projections[] = {
        {"select ITEM, PRICE, NUMBER, (PRICE*NUMBER) as TOTAL, VAT from BILLITEM where BILLNO=7",
         "select ITEM, PRICE, NUMBER, PRICE*NUMBER, VAT from BILLITEM where BILLNO=7", true},
        {"select BILLNO, ITEM, NUMBER+1 as N, PRICE*NUMBER as T from BILLITEM where ITEMTYPE=1",
         "select BILLNO, ITEM, NUMBER+1, PRICE*NUMBER from BILLITEM where ITEMTYPE=1", true},
        {"select BILLNO, BILLNAME, USERNAME, BILLNO*2 as D from BILL",
         "select BILLNO, BILLNAME, USERNAME, BILLNO*2 from BILL", true},
        {"select BILLNO, PRICE*NUMBER as T from BILLITEM where BILLNO < 100 order by BILLNO",
         "select BILLNO, PRICE*NUMBER from BILLITEM where BILLNO < 100 order by BILLNO", true},
        {"select X.U, X.N*2 as N2 from (select USERNAME as U, count(*) as N from BILL group by "
         "USERNAME) X",
         "select X.U, X.N*2 from (select USERNAME as U, count(*) as N from BILL group by "
         "USERNAME) X",
         true},
        {"select BILLNO, BILLNAME from BILL where BILLNO in (select BILLNO+1 from BILLITEM)",
         "select BILLNO, BILLNAME from BILL where BILLNO in (select BILLNO+1 from BILLITEM)", true},
        {"select DURATION+1 as D, PRICE*2 as P from TRANSACTION where DURATION > 600",
         "select DURATION+1, PRICE*2 from \"TRANSACTION\" where DURATION > 600", true},
    };
    selects.insert(selects.end(), std::begin(projections), std::end(projections));
    return selects;
}

// The old paths: every result's rows inserted and posted through its dataset; or posted
// through the cursor from a copy of each computed value and kept group key.
struct OldPath {
    const char* name;
    std::vector<bool*> switches;
};

const OldPath kOldPaths[] = {
    {"posts through the datasets",
     {&TZEMAO::GroupRowsThroughCursorAllowed, &TZEMAO::InputRowsThroughCursorAllowed}},
    {"sets copies of held values", {&TZEMAO::HeldValuesSetAllowed}},
};

// The old path's switches off for a scope.
class OldPathTaken {
  public:
    explicit OldPathTaken(const OldPath& path) {
        for (bool* flag : path.switches)
            switches_.push_back(std::make_unique<orlo::test::ScopedSwitch>(*flag, false));
    }

  private:
    std::vector<std::unique_ptr<orlo::test::ScopedSwitch>> switches_;
};

// The select open, a report with its span's parameters.
std::unique_ptr<TZEMQuery> Opened(const Select& select) {
    if (select.span != nullptr) return testing::OpenedReport(select.engine, *select.span);
    return testing::OpenedQuery(select.engine);
}

std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// What a caller sees of the result, its order index's generated name left out.
testing::Seen SeenOf(TZEMQuery& result) {
    testing::Seen seen = testing::SeenOf(result);
    for (std::string& index : seen.indexes) index = index.substr(index.find(' ') + 1);
    return seen;
}

class RowsThroughCursorTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        savedCodePage_ = platform::SystemCodePage();
        platform::SetSystemCodePage("windows-1250");
        Fill(db_, &oracle_, GetParam());
    }
    void TearDown() override { platform::SetSystemCodePage(savedCodePage_); }

    testing::SqlDatabase db_;
    test::SqliteOracle oracle_;
    std::string savedCodePage_;
};

TEST_P(RowsThroughCursorTest, ShowsWhatTheDatasetsPostsShowAndSqlitesRows) {
    std::size_t rowsSeen = 0;
    for (const Select& select : Selects()) {
        SCOPED_TRACE("seed " + std::to_string(kSeed) + ": " + select.engine);
        const testing::Seen seen = SeenOf(*Opened(select));
        for (const OldPath& path : kOldPaths) {
            SCOPED_TRACE(path.name);
            const OldPathTaken old(path);
            testing::ExpectSameSeen(seen, SeenOf(*Opened(select)));
        }
        const std::vector<std::string> sqlite =
            testing::WholeRealsTrimmed(oracle_.Rows(select.sqlite));
        EXPECT_EQ(select.ties ? Sorted(seen.forward) : seen.forward,
                  select.ties ? Sorted(sqlite) : sqlite);
        rowsSeen += seen.forward.size();
    }
    EXPECT_GT(rowsSeen, static_cast<std::size_t>(kBills));
}

// A grouping whose aggregate or HAVING raises midway, or a projection whose computed column
// does, raises what the dataset's posts raise.
TEST_P(RowsThroughCursorTest, FailsAsTheDatasetsPostsFail) {
    const char* const failing[] = {
        "select BILLNO, sum(cast(BILLNAME as INTEGER)) as S from BILL group by BILLNO",
        "select USERNAME, count(*) as N from BILL group by USERNAME having "
        "max(cast(BILLNAME as INTEGER)) > 0",
        "select BILLNO, cast(BILLNAME as INTEGER) as N from BILL",
    };
    auto errorOf = [](const char* select) -> std::string {
        try {
            testing::OpenedQuery(select);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(none)";
    };
    for (const char* select : failing) {
        SCOPED_TRACE(select);
        const std::string error = errorOf(select);
        EXPECT_NE(error, "(none)");
        for (const OldPath& path : kOldPaths) {
            SCOPED_TRACE(path.name);
            const OldPathTaken old(path);
            EXPECT_EQ(error, errorOf(select));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ExclusiveOrShared, RowsThroughCursorTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Exclusive" : "Shared"; });

// Another process changes the tables of a shared file once the result is open: the result
// keeps the rows of its opening, which each old path gives over the same rows.
TEST(RowsThroughCursorByAnotherProcess, KeepTheRowsOfTheirOpening) {
    const testing::ConsoleReport& bills = testing::kConsoleReports[3];
    const struct {
        Select select;
        bool fewerAfter;  // the changes remove some of its rows
    } cases[] = {
        {{bills.engine, bills.sqlite, false, &kSpans[0]}, true},
        {{"select BILLNO, ITEM, PRICE*NUMBER as T from BILLITEM where BILLNO < 200", "", false},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.select.engine);
        testing::SqlDatabase db;
        Fill(db, nullptr, false);
        std::vector<std::string> posted;
        for (const OldPath& path : kOldPaths) {
            const OldPathTaken old(path);
            std::vector<std::string> rows = testing::DataSetRows(*Opened(c.select));
            if (!posted.empty()) {
                EXPECT_EQ(rows, posted) << path.name;
            }
            posted = std::move(rows);
        }
        ASSERT_GT(posted.size(), 100U);
        db.Close();
        const auto other = testing::ForkedChanger(
            db.storage.file,
            {"UPDATE BILLITEM SET PRICE = PRICE + 1", "DELETE FROM BILL WHERE BILLNO < 100"});
        const auto database = testing::OpenedDatabase(db.storage.file, "db", false);
        const std::unique_ptr<TZEMQuery> result = Opened(c.select);
        ASSERT_TRUE(testing::ChangesRan(*other));
        EXPECT_EQ(testing::DataSetRows(*result), posted);
        result->Close();
        result->Open();
        const std::vector<std::string> after = testing::DataSetRows(*result);
        EXPECT_NE(after, posted);
        if (c.fewerAfter) {
            EXPECT_LT(after.size(), posted.size());
        }
    }
}

}  // namespace
}  // namespace orlo::engine
