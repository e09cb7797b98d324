// The console's report queries, run with their named parameters through a query component
// over a database made by the console schema script, compared with SQLite on the same rows:
// sessions and bills on several days, unpaid bills, a bill without items, NULL user names,
// customers and VAT. Every report orders its rows, so they compare as sequences; the items
// of a bill as multisets. A second data set of random rows (fixed seed) gives the grouped
// reports many groups over many pages, NULL keys and values, sessions past midnight and
// items of no bill; their column names and types stay as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/framework/data_source.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/foundation/values/date_time.h"
#include "engine/sql/operators/ao_join.h"
#include "engine/storage/records/record_bitmap.h"
#include "engine/storage/tables/table_data.h"
#include "setup/schema/console_schema.h"
#include "tests/engine/sql/console_report_queries.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

using testing::ConsoleReport;
using testing::DataSetRows;
using testing::kBillItemsQuery;
using testing::kBillItemsSqlite;
using testing::kConsoleReports;
using testing::SqlDatabase;
using testing::WholeRealsTrimmed;

// Rows in both databases' spelling: the engine takes TIMESTAMP literals, SQLite plain text.
struct Insert {
    const char* table;
    const char* values;  // "{T:2026-12-01 10:00:00}" marks a date-time
};

const std::vector<Insert> kRows = {
    // TID, USERNAME, COMPUTER, LOGIN, LOGOUT, DURATION, PRICE, DISCOUNT, NOTE, BILLNO, CUSTOMER
    {"TRANSACTION",
     "1, 'ann', 'PC1', {T:2026-12-01 09:00:00}, {T:2026-12-01 10:00:00}, 3600, 2.5, NULL, NULL, "
     "1, NULL"},
    {"TRANSACTION",
     "2, 'bob', 'PC2', {T:2026-12-01 11:00:00}, {T:2026-12-01 11:30:00}, 1800, 1.25, 10, 'x', "
     "NULL, 'zoe'"},
    {"TRANSACTION",
     "3, NULL, 'PC1', {T:2026-12-02 23:00:00}, {T:2026-12-03 00:00:00}, 3600, 2.5, NULL, NULL, "
     "NULL, 'al'"},
    {"TRANSACTION",
     "4, 'ann', 'PC3', {T:2026-12-03 08:00:00}, {T:2026-12-03 08:20:00}, 1200, 0.75, NULL, NULL, "
     "2, 'zoe'"},
    {"TRANSACTION",
     "5, 'ann', 'PC2', {T:2026-12-05 10:00:00}, {T:2026-12-05 12:00:00}, 7200, 5, NULL, NULL, "
     "NULL, NULL"},
    {"TRANSACTION",
     "6, 'bob', 'PC1', {T:2026-11-30 22:00:00}, {T:2026-11-30 23:59:59}, 7199, 4.5, NULL, NULL, "
     "NULL, NULL"},
    // BILLNO, BILLNAME, USERNAME, PTIME; negative numbers are open bills
    {"BILL", "1, 'B-1', 'ann', {T:2026-12-01 10:05:00}"},
    {"BILL", "2, 'B-2', 'ann', {T:2026-12-03 08:25:00}"},
    {"BILL", "3, 'B-3', 'bob', {T:2026-12-03 12:00:00}"},
    {"BILL", "4, NULL, NULL, {T:2026-12-04 00:00:00}"},
    {"BILL", "5, 'B-5', 'bob', {T:2026-12-05 18:00:00}"},
    {"BILL", "-1, 'open', 'ann', {T:2026-12-02 10:00:00}"},
    {"BILL", "6, 'B-6', 'ann', {T:2026-12-07 09:00:00}"},
    // BILLNO, ITEM, ITEMTYPE, REFNR, NUMBER, PRICE, VAT
    {"BILLITEM", "1, 'PC1', 1, 1, 1, 2.5, 2"},
    {"BILLITEM", "1, 'tea', 0, NULL, 2, 1.5, 1"},
    {"BILLITEM", "2, 'PC3', 1, 4, 1, 0.75, 2"},
    {"BILLITEM", "2, 'cake', 0, NULL, 1, 3.25, NULL"},
    {"BILLITEM", "3, 'tea', 0, NULL, 4, 1.5, 1"},
    {"BILLITEM", "3, 'card', 2, 7, 1, 10, 0"},
    {"BILLITEM", "5, 'tea', 0, NULL, 1, 1.5, 1"},
    {"BILLITEM", "-1, 'tea', 0, NULL, 3, 1.5, 1"},
    {"BILLITEM", "6, 'cake', 0, NULL, 2, 3.25, 2"},
};

// The values with each date-time marker as a quoted text after `prefix`.
std::string Spell(std::string values, const std::string& prefix) {
    for (std::size_t at; (at = values.find("{T:")) != std::string::npos;) {
        const std::size_t end = values.find('}', at);
        values.replace(at, end - at + 1, prefix + "'" + values.substr(at + 3, end - at - 3) + "'");
    }
    return values;
}

TDateTime At(int year, int month, int day, int hour) {
    return StoredDateToDateTime(EncodeStoredDate(year, month, day)) + hour / 24.0;
}

struct Span {
    const char* shows;
    TDateTime from, to;
    const char* sqliteFrom;
    const char* sqliteTo;
    const char* user;
};

// Every span the reports run over: all operators or one, bounds on a row's own time.
const Span kSpans[] = {
    {"the whole week, all operators", At(2026, 12, 1, 0), At(2026, 12, 8, 0), "2026-12-01 00:00:00",
     "2026-12-08 00:00:00", "*"},
    {"one operator", At(2026, 11, 30, 0), At(2026, 12, 8, 0), "2026-11-30 00:00:00",
     "2026-12-08 00:00:00", "ann"},
    {"lower bound inclusive, upper exclusive, on a row's exact time", At(2026, 12, 3, 0),
     At(2026, 12, 5, 12), "2026-12-03 00:00:00", "2026-12-05 12:00:00", "*"},
    {"a span without rows", At(2027, 1, 1, 0), At(2027, 1, 2, 0), "2027-01-01 00:00:00",
     "2027-01-02 00:00:00", "*"},
};

class ConsoleQueriesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db_.Run(std::string(setup::ConsoleSchemaScript()));
        oracle_.Execute(testing::kConsoleSqliteSchema);
        for (const Insert& row : kRows) {
            db_.Run(std::string("INSERT INTO ") + row.table + " VALUES (" +
                    Spell(row.values, "TIMESTAMP ") + ")");
            const std::string table = row.table == std::string("TRANSACTION")
                                          ? "\"TRANSACTION\""
                                          : std::string(row.table);
            oracle_.Execute("INSERT INTO " + table + " (" + Columns(row.table) + ") VALUES (" +
                            Spell(row.values, "") + ")");
        }
    }

    static std::string Columns(const std::string& table) {
        if (table == "BILL") return "BILLNO, BILLNAME, USERNAME, PTIME";
        if (table == "BILLITEM") return "BILLNO, ITEM, ITEMTYPE, REFNR, NUMBER, PRICE, VAT";
        return "TID, USERNAME, COMPUTER, LOGIN, LOGOUT, DURATION, PRICE, DISCOUNT, NOTE, BILLNO, "
               "CUSTOMERNAME";
    }

    void Bind(TZEMQuery& query, const Span& span) {
        TVariantValue from, to, user;
        from.VType = to.VType = varDate;
        from.Real = span.from;
        to.Real = span.to;
        user.VType = varString;
        user.Ansi = span.user;
        query.ParamByName("DATEFROM").SetValue(from);
        query.ParamByName("DATETO").SetValue(to);
        query.ParamByName("USERNAME").SetValue(user);
    }

    std::string SqliteText(const char* sql, const Span& span) {
        std::string text = sql;
        const std::pair<const char*, std::string> values[] = {
            {"?1", std::string("'") + span.sqliteFrom + "'"},
            {"?2", std::string("'") + span.sqliteTo + "'"},
            {"?3", std::string("'") + span.user + "'"}};
        for (const auto& [mark, value] : values) {
            for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
                text.replace(at, 2, value);
            }
        }
        return text;
    }

    // The report's rows; an error fails the test and gives none.
    std::vector<std::string> ReportRows(const ConsoleReport& report, const Span& span) {
        TZEMQuery query;
        query.SetDatabaseName("db");
        query.SetSQL(report.engine);
        Bind(query, span);
        try {
            query.Open();
            return DataSetRows(query);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            return {};
        }
    }

    // Every report over every span gives SQLite's rows, in order, and at least `least` rows;
    // and the same rows where every filtered step tests its filter instead of asking a
    // complete bitmap or the bounds its search answered it by, where a join counts both
    // inputs to choose its outer one, and where it reads its inner keys as values.
    void CompareReports(const std::vector<Span>& spans, std::size_t least) {
        for (const ConsoleReport& report : kConsoleReports) {
            for (const Span& span : spans) {
                SCOPED_TRACE(std::string(report.name) + ", " + span.shows);
                const std::vector<std::string> engine = ReportRows(report, span);
                EXPECT_GE(engine.size(), least);
                EXPECT_EQ(engine, WholeRealsTrimmed(oracle_.Rows(SqliteText(report.sqlite, span))));
                const struct {
                    bool* allowed;
                    const char* oldPath;
                } oldPaths[] = {
                    {&TZEMRecordBitmap::AnswersStepsAllowed, "filters tested on every step"},
                    {&TZEMTableData::NotedBoundsAnswerStepsAllowed,
                     "filters tested where the search's bounds answer"},
                    {&TZEMCursor::RecordAloneAnswerKeptAllowed,
                     "filters asked on every step whether they answer by the record alone"},
                    {&TZEMAOJoin::UncountedSidesAllowed, "both inputs of a join counted"},
                    {&TZEMAOJoin::InnerKeySlotsAllowed, "inner join keys read as values"}};
                for (const auto& [allowed, oldPath] : oldPaths) {
                    const orlo::test::ScopedSwitch off(*allowed, false);
                    EXPECT_EQ(ReportRows(report, span), engine) << oldPath;
                }
            }
        }
    }

    void CompareOverManyRandomRows(bool exclusive);

    SqlDatabase db_;
    test::SqliteOracle oracle_;
};

std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST_F(ConsoleQueriesTest, ReportsAgreeWithSqliteOverEverySpan) {
    CompareReports(std::vector<Span>(std::begin(kSpans), std::end(kSpans)), 0);
}

// The detail query follows its master's current bill: walking the bills shows each one's
// items, a bill without items none.
TEST_F(ConsoleQueriesTest, BillItemsFollowTheSelectedBill) {
    TZEMQuery bills;
    bills.SetDatabaseName("db");
    bills.SetSQL(kConsoleReports[3].engine);
    Bind(bills, kSpans[0]);
    bills.Open();
    TDataSource source;
    source.SetDataSet(&bills);
    TZEMQuery items;
    items.SetDatabaseName("db");
    items.SetSQL(kBillItemsQuery);
    items.SetDataSource(&source);
    items.Open();
    std::int32_t seen = 0;
    for (bills.First(); !bills.Eof(); bills.Next(), ++seen) {
        const std::string number = bills.FieldByName("BILLNO").GetAsString();
        SCOPED_TRACE("bill " + number);
        std::string sqlite = kBillItemsSqlite;
        sqlite.replace(sqlite.find("?1"), 2, number);
        EXPECT_EQ(Sorted(DataSetRows(items)), Sorted(WholeRealsTrimmed(oracle_.Rows(sqlite))));
    }
    EXPECT_EQ(seen, 6);
}

// Many random rows: sessions over three weeks, some past midnight, with NULL user names;
// bills with up to seven items each (a grouped bill may straddle pages), open bills, bills
// without time, and items of no bill. Prices are quarters, so that sums are exact in
// either order of addition. Run on a file shared and on one open exclusively, as the console
// opens it, where the scans take no table locks and the groupings read their input as it
// comes.
void ConsoleQueriesTest::CompareOverManyRandomRows(bool exclusive) {
    constexpr std::uint32_t kRandomSeed = 20261214;
    SCOPED_TRACE("seed " + std::to_string(kRandomSeed));
    for (const char* table : {"TRANSACTION", "BILL", "BILLITEM"}) {
        const std::string name = std::string(table) == "TRANSACTION" ? "\"TRANSACTION\"" : table;
        db_.Run("DELETE FROM " + std::string(table));
        oracle_.Execute("DELETE FROM " + name);
    }
    std::mt19937 random(kRandomSeed);
    auto pick = [&](std::uint32_t n) { return static_cast<int>(random() % n); };
    auto stamp = [](int day, int second) {
        const TDateTime moment = At(2026, 11, 28, 0) + day + second / 86400.0;
        int y = 0, mo = 0, d = 0;
        DecodeStoredDate(DateTimeToStoredDate(moment), y, mo, d);
        char text[48];
        std::snprintf(text, sizeof text, "{T:%04d-%02d-%02d %02d:%02d:%02d}", y, mo, d,
                      second / 3600 % 24, second / 60 % 60, second % 60);
        return std::string(text);
    };
    auto quarters = [&](int most) { return std::to_string(pick(4 * most) / 4.0); };
    const char* const users[] = {"'ann'", "'bob'", "'cy'", "NULL"};
    const char* const customers[] = {"'zoe'", "'al'", "NULL"};
    std::vector<std::pair<std::string, std::string>> rows;  // table, values
    for (int i = 0; i < 1500; ++i) {
        const int day = i * 21 / 1500, start = 8 * 3600 + pick(16 * 3600);
        const int duration = pick(4 * 3600);
        rows.emplace_back("TRANSACTION",
                          std::to_string(i + 1) + ", " + users[pick(4)] + ", 'PC" +
                              std::to_string(i % 9) + "', " + stamp(day, start) + ", " +
                              stamp(day + (start + duration) / 86400, (start + duration) % 86400) +
                              ", " + std::to_string(duration) + ", " + quarters(9) +
                              ", NULL, NULL, NULL, " + customers[pick(3)]);
    }
    for (int bill = 1; bill <= 700; ++bill) {
        const int number = pick(15) == 0 ? -bill : bill;
        rows.emplace_back("BILL",
                          std::to_string(number) + ", 'B', " + users[pick(4)] + ", " +
                              (pick(30) == 0 ? std::string("NULL")
                                             : stamp(bill * 21 / 700, 9 * 3600 + pick(15 * 3600))));
        // Now and then a bill number no bill carries.
        const int itemsOf = pick(20) == 0 ? number + 5000 : number;
        for (int item = 0, items = pick(8); item < items; ++item) {
            rows.emplace_back("BILLITEM", std::to_string(itemsOf) + ", 'I" + std::to_string(item) +
                                              "', " + std::to_string(pick(3)) + ", NULL, " +
                                              std::to_string(1 + pick(5)) + ", " + quarters(12) +
                                              ", " + std::to_string(pick(3)));
        }
    }
    for (const auto& [table, values] : rows) {
        db_.Run("INSERT INTO " + table + " VALUES (" + Spell(values, "TIMESTAMP ") + ")");
        oracle_.Execute("INSERT INTO " + (table == "TRANSACTION" ? "\"TRANSACTION\"" : table) +
                        " (" + Columns(table) + ") VALUES (" + Spell(values, "") + ")");
    }
    if (exclusive) {
        db_.Database().Close();
        db_.Database().Exclusive = true;
        db_.Database().Open();
    }
    CompareReports({{"three weeks", At(2026, 11, 28, 0), At(2026, 12, 20, 0), "2026-11-28 00:00:00",
                     "2026-12-20 00:00:00", "*"},
                    {"one week of one operator", At(2026, 12, 3, 0), At(2026, 12, 10, 0),
                     "2026-12-03 00:00:00", "2026-12-10 00:00:00", "bob"}},
                   4);
}

TEST_F(ConsoleQueriesTest, ReportsAgreeWithSqliteOverManyRandomRows) {
    CompareOverManyRandomRows(false);
}

TEST_F(ConsoleQueriesTest, ReportsAgreeWithSqliteOverManyRandomRowsOnAnExclusiveFile) {
    CompareOverManyRandomRows(true);
}

// The grouped reports' columns keep their names and types: SUM of an INTEGER is a LARGEINT,
// of a FLOAT a FLOAT, AVG a FLOAT, COUNT an INTEGER, the cast key a DATE.
TEST_F(ConsoleQueriesTest, GroupedReportsKeepTheirColumns) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, TFieldType>> columns;
    } cases[] = {
        {"daily sessions",
         {{"DDATE", ftDate},
          {"TCOUNT", ftInteger},
          {"SSALES", ftFloat},
          {"STIME", ftLargeint},
          {"APRICE", ftFloat},
          {"ATIME", ftFloat}}},
        {"daily sales",
         {{"DDATE", ftDate}, {"TCOUNT", ftInteger}, {"SSALES", ftFloat}, {"APRICE", ftFloat}}},
    };
    for (const auto& c : cases) {
        const ConsoleReport* report = nullptr;
        for (const ConsoleReport& r : kConsoleReports) {
            if (std::string(r.name) == c.name) report = &r;
        }
        ASSERT_NE(report, nullptr) << c.name;
        TZEMQuery query;
        query.SetDatabaseName("db");
        query.SetSQL(report->engine);
        Bind(query, kSpans[0]);
        query.Open();
        std::vector<std::pair<std::string, TFieldType>> columns;
        for (std::int32_t i = 0; i < query.FieldCount(); ++i) {
            columns.emplace_back(query.Fields(i).FieldName, query.Fields(i).DataType());
        }
        EXPECT_EQ(columns, c.columns) << c.name;
    }
}

}  // namespace
}  // namespace orlo::engine
