// A grouping over a projection (GROUP BY a cast date or a DATE column), read
// as the projection makes its rows with each group's aggregates kept apart, instead of from
// the projection's copy sorted on the group columns. Random sessions in no time order (NULL
// times, values and keys, times on midnight), bills with and without items and a bill table
// with duplicate numbers; every statement gives the same column names and types and the same
// rows, bit for bit and in the same order, as the sorted copy (the switch off), and SQLite's
// rows where it prints them alike. Fixed seeds, printed with a mismatch. Likewise a grouped
// derived table joined on its group column, read by the join as its groups are made, against
// its copy, with the failures of either side at the copy's point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/engine_startup.h"
#include "engine/components/query.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/operators/ao.h"
#include "engine/sql/operators/ao_group_by.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

constexpr std::uint32_t kSeed = 20261214;
constexpr int kDataSets = 6;

// Turns a fast path off while it lives.
struct SwitchedOff {
    explicit SwitchedOff(bool& allowed) : allowed(allowed) { allowed = false; }
    ~SwitchedOff() { allowed = true; }
    bool& allowed;
};

// The text with every mark replaced.
std::string Replaced(std::string text,
                     const std::vector<std::pair<std::string, std::string>>& marks) {
    for (const auto& [mark, with] : marks) {
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
            text.replace(at, mark.size(), with);
        }
    }
    return text;
}

// The column names and types, then each row with FLOAT values in hexadecimal: a sum taken in
// another order differs in its last bit.
std::vector<std::string> ExactRows(const std::string& sql) {
    const auto query = testing::OpenedQuery(sql);
    std::string header;
    for (std::int32_t i = 0; i < query->FieldCount(); ++i) {
        TField& field = query->Fields(i);
        // An unnamed expression's column has a name of its own at every run.
        const std::string name =
            field.FieldName.starts_with("Expr{") ? std::string("Expr") : field.FieldName;
        header += name + ":" + std::to_string(static_cast<int>(field.DataType())) + " ";
    }
    std::vector<std::string> rows{header};
    for (query->First(); !query->Eof(); query->Next()) {
        std::string row;
        for (std::int32_t i = 0; i < query->FieldCount(); ++i) {
            TField& field = query->Fields(i);
            char bits[40] = "-";
            if (!field.IsNull() && field.DataType() == ftFloat) {
                std::snprintf(bits, sizeof bits, "%a", field.GetAsFloat());
            }
            row += (i ? "|" : "") + (field.IsNull() || field.DataType() == ftFloat
                                         ? std::string(bits)
                                         : testing::IsoText(field));
        }
        rows.push_back(row);
    }
    return rows;
}

// The rows, or the failure's code and text.
std::vector<std::string> RowsOrFailure(const std::string& sql) {
    try {
        return ExactRows(sql);
    } catch (const EZEMException& error) {
        return {std::to_string(error.NativeError()) + " " + error.what()};
    }
}

std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// S: sessions, LOGOUT indexed; B: bills by unique number, BD: the same bills and some twice;
// I: items by bill number.
class GroupedProjectionTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EngineStartup(); }
    void SetUp() override {
        RegisterSqlExpressionParser();
        // Exclusive, as the console opens its database: a scan then holds no table lock.
        file_.ReopenExclusively();
        query_.SetDatabaseName("db");
        Both(
            "CREATE TABLE S (TID INTEGER NOT NULL, USERNAME VARCHAR(8), LOGOUT DATETIME, "
            "PRICE FLOAT, DURATION INTEGER, SDAY DATE, INDEX ILOGOUT (LOGOUT))",
            "CREATE TABLE S (TID INTEGER, USERNAME TEXT, LOGOUT TEXT, PRICE REAL, "
            "DURATION INTEGER, SDAY TEXT)");
        for (const char* table : {"B", "BD"}) {
            const std::string unique = std::string(table) == "B" ? ", PRIMARY KEY PK (BILLNO)" : "";
            Both(std::string("CREATE TABLE ") + table +
                     " (BILLNO INTEGER NOT NULL, PTIME DATETIME, USERNAME VARCHAR(8)" + unique +
                     ")",
                 std::string("CREATE TABLE ") + table +
                     " (BILLNO INTEGER, PTIME TEXT, USERNAME TEXT)");
        }
        Both(
            "CREATE TABLE I (BILLNO INTEGER, PRICE FLOAT, NUMBER INTEGER, INDEX IBILLNO "
            "(BILLNO))",
            "CREATE TABLE I (BILLNO INTEGER, PRICE REAL, NUMBER INTEGER)");
    }

    void Both(const std::string& engine, const std::string& sqlite) {
        query_.SetSQL(engine);
        query_.ExecSQL();
        oracle_.Execute(sqlite);
    }

    // The same values in both: a date-time marked {T:...} is a TIMESTAMP literal for the
    // engine and plain text for SQLite.
    void Insert(const std::string& table, const std::string& values) {
        std::string engine = values, sqlite = values;
        for (std::string* text : {&engine, &sqlite}) {
            const std::string prefix = text == &engine ? "TIMESTAMP " : "";
            for (std::size_t at; (at = text->find("{T:")) != std::string::npos;) {
                const std::size_t end = text->find('}', at);
                text->replace(at, end - at + 1,
                              prefix + "'" + text->substr(at + 3, end - at - 3) + "'");
            }
        }
        Both("INSERT INTO " + table + " VALUES (" + engine + ")",
             "INSERT INTO " + table + " VALUES (" + sqlite + ")");
    }

    // Up to 80 sessions over four days in random order, up to maxBills bills with up to four
    // items each; prices are tenths, whose sums round differently in another order.
    void Fill(std::uint32_t seed, int maxBills = 30) {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        // A time on one of four days: midnight, the last second, or any second.
        auto stamp = [&] {
            const int kind = pick(4);
            const int second = kind == 0 ? 0 : kind == 1 ? 86399 : pick(86400);
            char text[40];
            std::snprintf(text, sizeof text, "{T:2026-12-%02d %02d:%02d:%02d}", 1 + pick(4),
                          second / 3600, second / 60 % 60, second % 60);
            return std::string(text);
        };
        auto orNull = [&](int oneIn, const std::string& value) {
            return pick(oneIn) == 0 ? std::string("NULL") : value;
        };
        const char* const users[] = {"'ann'", "'bob'", "NULL"};
        for (int i = 0, sessions = pick(81); i < sessions; ++i) {
            Insert("S", std::to_string(i + 1) + ", " + users[pick(3)] + ", " + orNull(8, stamp()) +
                            ", " + orNull(6, std::to_string(pick(100) / 10.0)) + ", " +
                            orNull(6, std::to_string(pick(5) * 60)) + ", " +
                            orNull(5, "'2026-12-0" + std::to_string(1 + pick(3)) + "'"));
        }
        for (int bill = 1, bills = pick(maxBills + 1); bill <= bills; ++bill) {
            const std::string row =
                std::to_string(bill) + ", " + orNull(10, stamp()) + ", " + users[pick(3)];
            Insert("B", row);
            Insert("BD", row);
            if (pick(4) == 0) Insert("BD", row);
            // Items of no bill, and bills without items.
            const int number = pick(10) == 0 ? bill + 100 : bill;
            for (int item = 0, items = pick(5); item < items; ++item) {
                Insert("I", std::to_string(number) + ", " +
                                orNull(8, std::to_string(pick(50) / 10.0)) + ", " +
                                std::to_string(1 + pick(3)));
            }
        }
    }

    void Empty() {
        for (const char* table : {"S", "B", "BD", "I"}) {
            Both(std::string("DELETE FROM ") + table, std::string("DELETE FROM ") + table);
        }
    }

    // The statement gives the same columns and rows with the fast path as without it, and
    // SQLite's rows where SQLite's form is given.
    void ExpectAsWithout(bool& allowed, const std::string& engine, const std::string& sqlite) {
        std::vector<std::string> without;
        {
            const SwitchedOff off(allowed);
            without = ExactRows(engine);
        }
        EXPECT_EQ(ExactRows(engine), without);
        if (!sqlite.empty()) {
            EXPECT_EQ(Sorted(testing::DataSetRows(*testing::OpenedQuery(engine))),
                      Sorted(oracle_.Rows(sqlite)));
        }
    }

    // The failure's code and text, or the rows, with the fast path as without it; a failure.
    void ExpectToFailAsWithout(bool& allowed, const std::string& sql) {
        std::vector<std::string> without;
        {
            const SwitchedOff off(allowed);
            without = RowsOrFailure(sql);
        }
        EXPECT_EQ(RowsOrFailure(sql), without);
        EXPECT_EQ(without.size(), 1U);
    }

    testing::TableFile file_;
    TZEMQuery query_;
    orlo::test::SqliteOracle oracle_;
};

TEST_F(GroupedProjectionTest, GivesTheColumnsRowsAndOrderOfTheSortedCopy) {
    // Each statement with SQLite's form where SQLite prints its rows alike (no FLOAT
    // aggregate), compared as a multiset; <B> runs over both bill tables.
    const struct {
        const char* name;
        const char* engine;
        const char* sqlite;
    } cases[] = {
        {"daily sessions over a range, float sums and averages",
         "select cast(LOGOUT as DATE) as DDATE, count(DDATE) as TCOUNT, sum(PRICE) as SSALES, "
         "sum(DURATION) as STIME, avg(PRICE) as APRICE, avg(DURATION) as ATIME from S where "
         "LOGOUT>=TIMESTAMP '2026-12-02 00:00:00' and LOGOUT<TIMESTAMP '2026-12-04 00:00:00' and "
         "('*'='*' or USERNAME='*') group by DDATE order by DDATE",
         nullptr},
        {"daily sessions over a range, counts and integer sums",
         "select cast(LOGOUT as DATE) as DDATE, count(DDATE), sum(DURATION), min(TID), "
         "max(DURATION) from S where LOGOUT>=TIMESTAMP '2026-12-02 00:00:00' and "
         "LOGOUT<TIMESTAMP '2026-12-04 00:00:00' group by DDATE order by DDATE",
         "select date(LOGOUT) as DDATE, count(date(LOGOUT)), sum(DURATION), min(TID), "
         "max(DURATION) from S where LOGOUT>='2026-12-02 00:00:00' and LOGOUT<'2026-12-04 "
         "00:00:00' group by DDATE"},
        {"one operator's sessions",
         "select cast(LOGOUT as DATE) as DDATE, count(*), sum(PRICE), avg(DURATION) from S "
         "where USERNAME='ann' group by DDATE order by DDATE",
         nullptr},
        {"every session, NULL times in a group of their own",
         "select cast(LOGOUT as DATE) as DDATE, count(*), count(PRICE), sum(DURATION) from S "
         "group by DDATE",
         "select date(LOGOUT) as DDATE, count(*), count(PRICE), sum(DURATION) from S group by "
         "DDATE"},
        {"a range without rows",
         "select cast(LOGOUT as DATE) as DDATE, count(*), sum(PRICE) from S where "
         "LOGOUT>=TIMESTAMP '2030-01-01 00:00:00' group by DDATE order by DDATE",
         "select date(LOGOUT) as DDATE, count(*), sum(PRICE) from S where LOGOUT>='2030-01-01' "
         "group by DDATE"},
        {"an integer column with NULLs",
         "select DURATION, count(*), sum(PRICE), min(LOGOUT), max(TID) from S group by DURATION",
         nullptr},
        {"a date-time key and the day cast from it",
         "select cast(LOGOUT as DATE) as DDATE, LOGOUT, count(*), sum(PRICE) from S group by "
         "DDATE, LOGOUT",
         nullptr},
        {"a date column, ordered descending",
         "select SDAY, count(TID), avg(PRICE), sum(DURATION) from S group by SDAY order by SDAY "
         "desc",
         nullptr},
        {"two keys",
         "select cast(LOGOUT as DATE) as DDATE, SDAY, count(*), sum(PRICE) from S group by "
         "DDATE, SDAY",
         nullptr},
        {"daily sales: a grouped derived table joined to the bills",
         "select cast(B.PTIME as DATE) as DDATE, count(DDATE) as TCOUNT, sum(I.TOTAL) as SSALES, "
         "avg(I.TOTAL) as APRICE from <B> B, (select BILLNO, sum(PRICE*NUMBER) as TOTAL from I "
         "where BILLNO>0 group by BILLNO) I where BILLNO>0 and PTIME>=TIMESTAMP '2026-12-02 "
         "00:00:00' and PTIME<TIMESTAMP '2026-12-05 00:00:00' and I.BILLNO=B.BILLNO group by "
         "DDATE order by DDATE",
         nullptr},
        {"daily sales counted",
         "select cast(B.PTIME as DATE) as DDATE, count(DDATE), count(I.TOTAL) from <B> B, "
         "(select BILLNO, sum(NUMBER) as TOTAL from I where BILLNO>0 group by BILLNO) I where "
         "BILLNO>0 and I.BILLNO=B.BILLNO group by DDATE",
         "select date(B.PTIME) as DDATE, count(date(B.PTIME)), count(I.TOTAL) from <B> B, "
         "(select BILLNO, sum(NUMBER) as TOTAL from I where BILLNO>0 group by BILLNO) I where "
         "B.BILLNO>0 and I.BILLNO=B.BILLNO group by DDATE"},
        {"bills left joined with their items",
         "select cast(B.PTIME as DATE) as DDATE, count(I.PRICE), sum(I.PRICE) from <B> B left "
         "outer join I on B.BILLNO=I.BILLNO group by DDATE",
         nullptr},
        // Shapes the sorted copy still serves: both ways alike.
        {"HAVING",
         "select cast(LOGOUT as DATE) as DDATE, count(*) from S group by DDATE having count(*)>2",
         nullptr},
        {"COUNT DISTINCT",
         "select cast(LOGOUT as DATE) as DDATE, count(distinct DURATION) from S group by DDATE",
         nullptr},
        {"an expression over an aggregate",
         "select DURATION, sum(PRICE)+1 from S group by DURATION", nullptr},
        {"a text key", "select USERNAME, sum(PRICE) from S group by USERNAME", nullptr},
        {"an aggregate of an expression", "select SDAY, sum(PRICE*DURATION) from S group by SDAY",
         nullptr},
    };
    for (int set = 0; set < kDataSets; ++set) {
        const std::uint32_t seed = kSeed + static_cast<std::uint32_t>(set);
        SCOPED_TRACE("seed " + std::to_string(seed));
        Empty();
        // The last data set is empty.
        if (set < kDataSets - 1) Fill(seed);
        for (const auto& c : cases) {
            for (const char* bills : {"B", "BD"}) {
                const std::string engine = Replaced(c.engine, {{"<B>", bills}});
                SCOPED_TRACE(std::string(c.name) + ": " + engine);
                ExpectAsWithout(TZEMAOGroupBy::GroupsInPlaceAllowed, engine,
                                Replaced(c.sqlite != nullptr ? c.sqlite : "", {{"<B>", bills}}));
                if (std::string(c.engine).find("<B>") == std::string::npos) break;
            }
        }
    }
}

TEST_F(GroupedProjectionTest, FailsAsTheSortedCopyFails) {
    // A failing aggregate and a failing condition, alone and together: the same code and text
    // both ways.
    const char* const cases[] = {
        "select cast(LOGOUT as DATE) as DDATE, sum(USERNAME) from S group by DDATE",
        "select cast(LOGOUT as DATE) as DDATE, count(*) from S where DURATION/(TID-5)>1 group "
        "by DDATE",
        "select cast(LOGOUT as DATE) as DDATE, avg(USERNAME), count(*) from S where "
        "DURATION/(TID-40)>1 group by DDATE",
    };
    Fill(kSeed);
    for (const char* sql : cases) {
        SCOPED_TRACE(sql);
        ExpectToFailAsWithout(TZEMAOGroupBy::GroupsInPlaceAllowed, sql);
    }
}

// The grouped derived table of the daily sales, joined on its group column to bills by a
// unique number, read as its groups are made instead of from its copy sorted on the number.
TEST_F(GroupedProjectionTest, AGroupedDerivedTableReadAsItGroupsGivesWhatItsCopyGives) {
    const char* const items =
        "(select BILLNO, sum(PRICE*NUMBER) as TOTAL from I where BILLNO>0 group by BILLNO) I";
    const struct {
        const char* name;
        const char* engine;
        const char* sqlite;
    } cases[] = {
        {"daily sales over a range",
         "select cast(B.PTIME as DATE) as DDATE, count(DDATE) as TCOUNT, sum(I.TOTAL) as SSALES, "
         "avg(I.TOTAL) as APRICE from <B> B, <I> where BILLNO>0 and PTIME>=TIMESTAMP "
         "'2026-12-02 00:00:00' and PTIME<TIMESTAMP '2026-12-05 00:00:00' and "
         "I.BILLNO=B.BILLNO group by DDATE order by DDATE",
         nullptr},
        {"every bill, counted",
         "select cast(B.PTIME as DATE) as DDATE, count(*), count(I.TOTAL) from <B> B, <I> where "
         "I.BILLNO=B.BILLNO group by DDATE",
         "select date(B.PTIME) as DDATE, count(*), count(I.TOTAL) from <B> B, <I> where "
         "I.BILLNO=B.BILLNO group by DDATE"},
        {"items without a number or a price, their NULL group matching no bill",
         "select cast(B.PTIME as DATE) as DDATE, count(*), sum(I.TOTAL), max(I.TOTAL) from <B> "
         "B, (select BILLNO, sum(PRICE) as TOTAL from I group by BILLNO) I where "
         "B.BILLNO=I.BILLNO group by DDATE",
         nullptr},
        {"a range without bills",
         "select cast(B.PTIME as DATE) as DDATE, count(*), sum(I.TOTAL) from <B> B, <I> where "
         "PTIME>=TIMESTAMP '2030-01-01 00:00:00' and I.BILLNO=B.BILLNO group by DDATE",
         "select date(B.PTIME) as DDATE, count(*), sum(I.TOTAL) from <B> B, <I> where "
         "PTIME>='2030-01-01' and I.BILLNO=B.BILLNO group by DDATE"},
        {"items of one bill: one group",
         "select cast(B.PTIME as DATE) as DDATE, count(*), sum(I.TOTAL) from <B> B, (select "
         "BILLNO, sum(PRICE*NUMBER) as TOTAL from I where BILLNO=3 group by BILLNO) I where "
         "I.BILLNO=B.BILLNO group by DDATE",
         nullptr},
        {"average, least and greatest",
         "select cast(B.PTIME as DATE) as DDATE, count(*), sum(I.A), min(I.L), max(I.G) from "
         "<B> B join (select BILLNO, avg(PRICE) as A, min(PRICE) as L, max(PRICE*NUMBER) as G "
         "from I group by BILLNO) I on B.BILLNO=I.BILLNO group by DDATE",
         nullptr},
        // Shapes the copy still serves: both ways alike.
        {"an integer sum",
         "select cast(B.PTIME as DATE) as DDATE, sum(I.N) from <B> B, (select "
         "BILLNO, sum(NUMBER) as N from I group by BILLNO) I where I.BILLNO=B.BILLNO group by "
         "DDATE",
         nullptr},
        {"two group columns, one joined",
         "select cast(B.PTIME as DATE) as DDATE, count(*), sum(I.T) from <B> B, (select BILLNO, "
         "NUMBER, sum(PRICE) as T from I group by BILLNO, NUMBER) I where I.BILLNO=B.BILLNO "
         "group by DDATE",
         nullptr},
        {"the derived table first",
         "select cast(B.PTIME as DATE) as DDATE, count(*), sum(I.TOTAL) from <I>, <B> B where "
         "I.BILLNO=B.BILLNO group by DDATE",
         nullptr},
        {"a left join",
         "select cast(B.PTIME as DATE) as DDATE, count(*), sum(I.TOTAL) from <B> B left join "
         "<I> on B.BILLNO=I.BILLNO group by DDATE",
         nullptr},
    };
    // Data sets: random bills and items with items of no bill and some without a number or a
    // price, one with up to 400 bills (index pages of many leaves), and an empty one.
    for (int set = 0; set < kDataSets + 1; ++set) {
        const std::uint32_t seed = kSeed + 100 + static_cast<std::uint32_t>(set);
        SCOPED_TRACE("seed " + std::to_string(seed));
        Empty();
        if (set < kDataSets) Fill(seed, set == kDataSets - 1 ? 400 : 30);
        if (set < kDataSets - 1) {
            Insert("I", "NULL, 2.5, 1");
            Insert("I", "NULL, NULL, 2");
            Insert("I", "3, NULL, 1");
            Insert("I", "-4, 1.5, 2");
        }
        for (const auto& c : cases) {
            for (const char* bills : {"B", "BD"}) {
                const std::vector<std::pair<std::string, std::string>> marks = {{"<B>", bills},
                                                                                {"<I>", items}};
                const std::string engine = Replaced(c.engine, marks);
                SCOPED_TRACE(std::string(c.name) + ": " + engine);
                ExpectAsWithout(TZEMAO::StreamedInnerGroupsAllowed, engine,
                                Replaced(c.sqlite != nullptr ? c.sqlite : "", marks));
            }
        }
    }
}

TEST_F(GroupedProjectionTest, AGroupedDerivedTableReadAsItGroupsFailsAsItsCopyFails) {
    // An aggregate of the derived table failing at the first group or only at bill 20, and a
    // condition on the bills failing at bill 3 as they are read, alone and together: the
    // copy fails before any bill is read, so its error comes first both ways; bills that end
    // before the failing group still see the copy's failure.
    const char* const derivedEarly = "sum(PRICE/(NUMBER-2))";
    const char* const derivedLate = "max(PRICE/(BILLNO-20))";
    const char* const billsFail = "B.BILLNO/(B.BILLNO-3)>0 and ";
    const struct {
        const char* aggregate;
        const char* itemsCondition;
        const char* condition;
    } cases[] = {
        {derivedEarly, "", ""},
        {derivedLate, "", ""},
        {"sum(PRICE)", "", billsFail},
        {derivedLate, "", billsFail},
        {derivedEarly, "", billsFail},
        {derivedLate, "", "B.BILLNO<10 and "},
        {"sum(PRICE)", "where BILLNO/(BILLNO-20)>0 ", "B.BILLNO<10 and "},
    };
    for (int bill = 1; bill <= 25; ++bill) {
        Insert("B", std::to_string(bill) + ", {T:2026-12-0" + std::to_string(1 + bill % 4) +
                        " 10:00:00}, 'ann'");
        Insert("I", std::to_string(bill) + ", 1.5, " + std::to_string(1 + bill % 3));
    }
    for (const auto& c : cases) {
        const std::string sql =
            std::string(
                "select cast(B.PTIME as DATE) as DDATE, sum(I.TOTAL) from B, (select "
                "BILLNO, ") +
            c.aggregate + " as TOTAL from I " + c.itemsCondition + "group by BILLNO) I where " +
            c.condition + "I.BILLNO=B.BILLNO group by DDATE";
        SCOPED_TRACE(sql);
        ExpectToFailAsWithout(TZEMAO::StreamedInnerGroupsAllowed, sql);
    }
}

}  // namespace
}  // namespace orlo::engine
