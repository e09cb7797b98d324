// The review against an independent computation: a seeded 40-day fixture (weekends, empty
// days, four operators of whom one has no rows, sessions without a user, cancelled bills,
// bills without items, every item type, times at midnight and at a span's DATETO) goes
// into the console's database and into SQLite. For every span and user, each of the seven
// report queries the console runs is compared row by row with SQLite running the same SQL
// (rewritten where the dialects differ), and the review's figures and chart bars with what
// the test computes from SQLite's rows: Currency as int64 ten-thousandths, money averages
// rounded halves to even, counts and seconds truncated.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>

#include "common/display_texts.h"
#include "console/data/data_module.h"
#include "console/data/sql_value.h"
#include "console/reports/report_queries.h"
#include "console/reports/report_run.h"
#include "console/reports/review_chart.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "platform/os/user_locale.h"
#include "platform/qt/date_time_text.h"
#include "tests/console/console_data_rig.h"
#include "tests/engine/sql/console_report_queries.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::console {
namespace {

using engine::testing::kConsoleReports;

// The standard fixes the sequence of std::mt19937, and the fixture takes remainders of it instead
// of using a distribution, so the same seed gives the same rows on every platform.
constexpr std::uint32_t kSeed = 26;
constexpr std::int32_t kFirstDay = 46327;  // 2026-11-01, a Sunday
constexpr std::int32_t kDays = 40;
// No session ends and no bill is paid on these days. Days 9 and 10 are adjacent so that a whole
// span can be empty; a login may still fall on one of them, since it precedes its logout.
constexpr std::int32_t kEmptyDays[] = {9, 10, 23};  // from the first day
constexpr const char* kOperators[] = {"anna", "bob", "cyril"};
// Half days are exact in binary, so a row placed on either end has exactly the span's bound as its
// value.
constexpr double kMidSpanFrom = kFirstDay + 3.5;  // the 31-day span, noon to noon
constexpr double kMidSpanTo = kFirstDay + 34.5;

// Turns a day number into the date text used for SQLite, 46327 giving "2026-11-01". It goes
// through std::chrono rather than the console's date functions, so that a mistake there cannot
// hide on both sides.
std::string IsoDate(std::int32_t day) {
    using namespace std::chrono;
    const year_month_day date{sys_days{1899y / December / 30} + days{day}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// Works out the weekday separately from IsWeekend, which the chart's colours are tested against.
bool Weekend(std::int32_t day) {
    using namespace std::chrono;
    const weekday wd{sys_days{1899y / December / 30} + days{day}};
    return wd == Saturday || wd == Sunday;
}

// A moment as whole seconds since the first day.
struct Moment {
    std::int64_t seconds;
    // The engine's form of the moment: 302400 seconds are 3.5 days, so the value is kFirstDay +
    // 3.5.
    double Value() const { return kFirstDay + static_cast<double>(seconds) / 86400; }
    std::string Iso() const {
        char time[16];
        // Rounds down for negative seconds too, since a login can fall before the first day. For
        // -60 the day is (-60 - 86399) / 86400 = -1, which leaves 86340 seconds, 23:59:00 of the
        // day before; plain division would give day 0 and a negative time.
        const std::int64_t day = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
        const std::int64_t s = seconds - day * 86400;
        std::snprintf(time, sizeof time, " %02d:%02d:%02d", static_cast<int>(s / 3600),
                      static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
        return IsoDate(kFirstDay + static_cast<std::int32_t>(day)) + time;
    }
};

// The text goes between the quotes unchanged, so it must not contain an apostrophe itself; none of
// the fixture's texts does.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// A value for both databases: the engine's parameter and SQLite's literal.
struct Value {
    engine::TVariantValue bound;
    std::string literal;
};

Value Null() {
    return {SqlNull(), "NULL"};
}
Value Text(const std::string& text) {
    return {SqlText(text), Quoted(text)};
}
Value Int(std::int64_t value) {
    return {SqlInt(value), std::to_string(value)};
}
Value At(const Moment& moment) {
    return {SqlDateTime(moment.Value()), Quoted(moment.Iso())};
}
// Prices in whole quarters, so that every sum is exact in binary on both sides.
Value Quarters(std::int64_t quarters) {
    return {SqlFloat(quarters * 0.25),
            std::to_string(quarters / 4) + "." + std::to_string(quarters % 4 * 25)};
}

// Fills the console's database and SQLite with the same rows once per test, then offers EngineRows
// and the oracle to query each side. The schema has to exist in SQLite before Fill runs.
class ReviewOracle : public ::testing::Test {
  protected:
    ReviewOracle() {
        platform::SetUserLocale("en_US");
        oracle.Execute(engine::testing::kConsoleSqliteSchema);
        Fill();
    }
    ~ReviewOracle() override { platform::SetUserLocale(platform::UserLocaleFromEnvironment()); }

    // One row into the engine's table through parameters and, unless `engineOnly`, into
    // SQLite's as literals.
    void Insert(const std::string& table, const std::vector<std::pair<std::string, Value>>& row,
                bool engineOnly = false) {
        // Three lists grow in step: for TID and USERNAME they read "TID, USERNAME", ":TID,
        // :USERNAME" and "1, 'anna'". Each parameter is named after its column.
        std::string names, marks, literals;
        SqlParams params;
        for (const auto& [name, value] : row) {
            names += (names.empty() ? "" : ", ") + name;
            marks += (marks.empty() ? ":" : ", :") + name;
            literals += (literals.empty() ? "" : ", ") + value.literal;
            params.push_back({name, value.bound});
        }
        rig.data->RunSQL("insert into " + table + " (" + names + ") values (" + marks + ")", false,
                         params);
        if (!engineOnly) {
            // The table name is quoted for SQLite because TRANSACTION is one of its keywords.
            oracle.Execute("insert into \"" + table + "\" (" + names + ") values (" + literals +
                           ")");
        }
    }

    // A moment on a day with data: now and then exactly midnight or the 31-day span's ends.
    Moment RandomMoment() {
        std::int32_t day;
        // Draws again until the day is not an empty one. The two cases for the 31-day span's ends
        // ignore this day, but their own days, 34 and 3, are not empty either.
        do {
            day = static_cast<std::int32_t>(random() % kDays);
        } while (std::find(std::begin(kEmptyDays), std::end(kEmptyDays), day) !=
                 std::end(kEmptyDays));
        switch (random() % 20) {
            case 0:
                return {day * 86400LL};
            case 1:
                return {static_cast<std::int64_t>((kMidSpanTo - kFirstDay) * 86400)};
            case 2:
                return {static_cast<std::int64_t>((kMidSpanFrom - kFirstDay) * 86400)};
            default:
                return {day * 86400LL + static_cast<std::int64_t>(random() % 86400)};
        }
    }

    // About one row in 31 has no user and the rest are spread evenly over three operators. The
    // user "dora" of the test is never drawn, so she stands for an operator without rows.
    Value User() {
        const auto pick = random() % 31;
        return pick == 30 ? Null() : Text(kOperators[pick % 3]);
    }

    // The order of the random draws is part of the fixture: one more call to random() anywhere
    // changes the rows drawn after it.
    void Fill() {
        engine::TZEMDatabase& database = rig.data->database();
        database.Open();
        // One transaction on each side spans the thousands of inserts; without it SQLite would
        // commit each insert by itself.
        database.StartTransaction();
        oracle.Execute("begin");
        for (int tid = 1; tid <= 2000; ++tid) {
            const Moment logout = RandomMoment();
            const std::int64_t duration = 60 + random() % 14400;
            // The login is derived, so LOGOUT minus LOGIN always equals DURATION.
            const Moment login{logout.seconds - duration};
            Insert("TRANSACTION",
                   {{"TID", Int(tid)},
                    {"USERNAME", User()},
                    {"COMPUTER", Text("PC" + std::to_string(1 + random() % 12))},
                    {"LOGIN", At(login)},
                    {"LOGOUT", At(logout)},
                    {"DURATION", Int(duration)},
                    {"PRICE", Quarters(random() % 80)},
                    {"DISCOUNT", random() % 4 ? Null() : Int(10)},
                    {"CUSTOMERNAME",
                     random() % 3 ? Null() : Text("cust" + std::to_string(random() % 9))}});
        }
        for (int number = 1; number <= 2000; ++number) {
            const Moment paid = RandomMoment();
            // Drawn independently, one in 25 each, so a bill can be both open and cancelled.
            const bool open = random() % 25 == 0, cancelled = random() % 25 == 0;
            // An open bill is stored under its negated number, while its name is still made from
            // the positive one.
            const std::int32_t billNo = open ? -number : number;
            Insert("BILL", {{"BILLNO", Int(billNo)},
                            {"BILLNAME", Text(common::BillNameText(number, cancelled))},
                            {"USERNAME", User()},
                            {"PTIME", At(paid)}});
            if (cancelled) {
                // Goes into the engine's database only; it is dated a minute after the payment and
                // has the name without the cancelled form.
                Insert("CANCELLED",
                       {{"BILLNO", Int(billNo)},
                        {"BILLNAME", Text(common::BillNameText(number, false))},
                        {"USERNAME", Text("anna")},
                        {"CTIME", At({paid.seconds + 60})}},
                       true);
                continue;  // a cancelled bill keeps no items
            }
            const int items =
                random() % 10 == 0 ? 0 : 1 + random() % 4;  // some bills without items
            const std::uint32_t base = random();            // item names distinct within a bill
            for (int item = 0; item < items; ++item) {
                // Type 1 is computer time and gets a "PC" name; the overview's split into
                // computers and goods depends on this number, not on the name.
                const int type = random() % 4;  // goods, computer time, a card, printed pages
                Insert("BILLITEM", {{"BILLNO", Int(billNo)},
                                    {"ITEM", Text((type == 1 ? "PC" : "item") +
                                                  std::to_string((base + item) % 15))},
                                    {"ITEMTYPE", Int(type)},
                                    {"NUMBER", Int(1 + random() % 3)},
                                    {"PRICE", Quarters(random() % 40)},
                                    {"VAT", Int(random() % 3)}});
            }
        }
        // Both sides must be committed before the comparison starts, so that the queries see the
        // complete fixture.
        database.Commit(true);
        oracle.Execute("commit");
    }

    std::uint32_t random() { return generator(); }

    // The rows of an engine query with the span and user bound, in SQLite's spelling.
    std::vector<std::string> EngineRows(std::string_view sql, const SqlParams& params) {
        // A query of its own for each call, tied to the open database by name, so it does not
        // disturb the data module's queries.
        engine::TZEMQuery query;
        query.SetDatabaseName(std::string(Tdata::kDatabaseName));
        query.SetSQL(std::string(sql));
        BindParams(query, params);
        query.Open();
        return engine::testing::DataSetRows(query);
    }

    test::ConsoleDataRig rig;
    orlo::test::SqliteOracle oracle;
    std::mt19937 generator{kSeed};
    common::ConsoleSettings settings;
};

// Rows equal field by field; numbers within a relative 1e-12 (averages print differently).
void ExpectSameRows(const std::vector<std::string>& engine,
                    const std::vector<std::string>& sqlite) {
    // An ASSERT in a helper leaves just the helper: the calling test goes on with the next report
    // after a wrong row count.
    ASSERT_EQ(engine.size(), sqlite.size());
    for (std::size_t row = 0; row < engine.size(); ++row) {
        std::vector<std::string> ours, theirs;
        // The field is added before getline tries to fill it, so the failing last read leaves one
        // extra empty field: "a|b" gives "a", "b" and "". Both sides are cut the same way, so the
        // extra fields match.
        for (std::istringstream in(engine[row]);
             ours.emplace_back(), std::getline(in, ours.back(), '|');) {
        }
        for (std::istringstream in(sqlite[row]);
             theirs.emplace_back(), std::getline(in, theirs.back(), '|');) {
        }
        ASSERT_EQ(ours.size(), theirs.size()) << engine[row] << " / " << sqlite[row];
        for (std::size_t field = 0; field < ours.size(); ++field) {
            char *endOurs = nullptr, *endTheirs = nullptr;
            const double a = std::strtod(ours[field].c_str(), &endOurs);
            const double b = std::strtod(theirs[field].c_str(), &endTheirs);
            // A field counts as a number only if strtod consumes it to the end on both sides. A
            // date such as "2026-11-01" stops at the first dash, and NULL's "-" is not read at
            // all, so these are compared as text.
            if (!ours[field].empty() && *endOurs == 0 && !theirs[field].empty() &&
                *endTheirs == 0) {
                // The tolerance is relative above 1 and a fixed 1e-12 below it, so values near
                // zero do not demand an impossible match.
                EXPECT_NEAR(a, b, 1e-12 * std::max(1.0, std::fabs(b)))
                    << engine[row] << " / " << sqlite[row];
            } else {
                EXPECT_EQ(ours[field], theirs[field]) << engine[row] << " / " << sqlite[row];
            }
        }
    }
}

std::vector<std::string> Split(const std::string& row) {
    std::vector<std::string> fields;
    std::istringstream in(row);
    for (std::string field; std::getline(in, field, '|');) fields.push_back(field);
    return fields;
}

// A money column of SQLite's row as ten-thousandths; NULL ("-") counts 0.
std::int64_t Ticks(const std::string& field) {
    return field == "-" ? 0 : std::llround(std::strtod(field.c_str(), nullptr) * 10000);
}

std::int64_t Whole(const std::string& field) {
    return field == "-" ? 0 : std::llround(std::strtod(field.c_str(), nullptr));
}

// a / b rounded to the nearest whole number, halves to even (b > 0, a >= 0).
std::int64_t HalfEven(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b, r = a % b;
    return 2 * r > b || (2 * r == b && q % 2 == 1) ? q + 1 : q;
}

// `from` belongs to the span and `to` does not; `shows` says in a failure message what the span is
// there for.
struct Span {
    const char* shows;
    double from, to;
};

TEST_F(ReviewOracle, SevenQueriesFiguresAndChartsAgreeWithSqlite) {
    const Span spans[] = {
        {"all 40 days", kFirstDay, kFirstDay + kDays},
        {"one day, rows at its midnight and at DATETO", kFirstDay + 5, kFirstDay + 6},
        {"31 days from noon to noon, rows at both ends", kMidSpanFrom, kMidSpanTo},
        {"empty days only", kFirstDay + 9, kFirstDay + 11},
    };
    // Everyone, one operator with rows, and one without, who must give empty reports and zero
    // figures in each span.
    const char* const users[] = {"*All*", "bob", "dora"};
    std::size_t rowsSeen = 0;
    for (const Span& span : spans) {
        for (const char* user : users) {
            SCOPED_TRACE(std::string(span.shows) + ", user " + user);
            const std::string parameter = ReportUserParameter(user);
            const SqlParams params{{"DATEFROM", SqlDateTime(span.from)},
                                   {"DATETO", SqlDateTime(span.to)},
                                   {"USERNAME", SqlText(parameter)}};
            // Brings a span's bound back to whole seconds and into SQLite's spelling: kMidSpanFrom
            // gives 302400 seconds, "2026-11-04 12:00:00".
            const auto iso = [](double moment) {
                return Moment{std::llround((moment - kFirstDay) * 86400)}.Iso();
            };
            // Filled in report order and indexed below by the report constants, so these have to
            // start at 0 and follow each other without a gap.
            std::vector<std::vector<std::string>> sqliteRows;
            for (std::int32_t report = kReportComputersDaily; report <= kReportRegisteredCustomers;
                 ++report) {
                SCOPED_TRACE(kConsoleReports[report].name);
                std::string sql = kConsoleReports[report].sqlite;
                for (const auto& [mark, value] :
                     {std::pair{"?1", Quoted(iso(span.from))},
                      std::pair{"?2", Quoted(iso(span.to))}, std::pair{"?3", Quoted(parameter)}}) {
                    // Replaces each occurrence, as a statement may use a mark more than once. The
                    // loop ends because no inserted value contains a mark.
                    for (std::size_t at; (at = sql.find(mark)) != std::string::npos;)
                        sql.replace(at, 2, value);
                }
                sqliteRows.push_back(engine::testing::WholeRealsTrimmed(oracle.Rows(sql)));
                // Compared in the order returned, so the report's sorting is tested along with its
                // values.
                ExpectSameRows(EngineRows(ReportQueryOf(report).sql, params), sqliteRows.back());
                rowsSeen += sqliteRows.back().size();
            }
            // The seventh query: the items of every seventh bill listed (as multisets: the
            // query has no order).
            for (std::size_t at = 0; at < sqliteRows[kReportSalesDetailed].size(); at += 7) {
                const std::string& bill = sqliteRows[kReportSalesDetailed][at];
                // The raw query row begins with the bill number, which serves as the parameter for
                // the items query.
                const std::string number = Split(bill)[0];
                std::string sql = engine::testing::kBillItemsSqlite;
                sql.replace(sql.find("?1"), 2, number);
                std::vector<std::string> theirs =
                    engine::testing::WholeRealsTrimmed(oracle.Rows(sql));
                std::vector<std::string> ours =
                    EngineRows(BillItemsQuery().sql, {{"BILLNO", SqlInt(std::stoi(number))}});
                std::sort(ours.begin(), ours.end());
                std::sort(theirs.begin(), theirs.end());
                ExpectSameRows(ours, theirs);
            }

            // Figures of the daily reports, computed here from SQLite's rows.
            const common::ConsoleSettings none;
            for (const std::int32_t report : {kReportComputersDaily, kReportSalesDaily}) {
                SCOPED_TRACE(report == kReportComputersDaily ? "computers" : "sales");
                // Both daily reports have the date, a count and the money in their first three
                // fields. For sales the count is of bills, though it goes by `customers` here as
                // in the figures; seconds exist for computers only.
                std::int64_t customers = 0, sales = 0, seconds = 0;
                std::map<std::string, std::int64_t> salesByDay;
                for (const std::string& row : sqliteRows[report]) {
                    const std::vector<std::string> f = Split(row);
                    customers += Whole(f[1]);
                    sales += Ticks(f[2]);
                    if (report == kReportComputersDaily) seconds += Whole(f[3]);
                    // Keyed by the ISO date text, the form IsoDate gives when the chart's days are
                    // looked up.
                    salesByDay[f[0]] = Ticks(f[2]);
                }
                // Counts days with data, not calendar days: the 40-day span has at most 37 because
                // of the three empty ones. The averages a day divide by this number.
                const auto days = static_cast<std::int64_t>(sqliteRows[report].size());
                // Runs the report anew through the console's own path, so the expected figures
                // share no rows with it.
                const ReportRun run = RunReport(report, {user, span.from, span.to}, none);
                const DailyReviewFigures& figures = run.figures.daily;
                EXPECT_EQ(figures.days, days);
                EXPECT_EQ(figures.customers, customers);
                EXPECT_EQ(figures.sales.ticks(), sales);
                // Without data there are no customers and no days, so testing customers avoids a
                // division by zero here and in the averages below.
                const std::int64_t averageSales = customers ? HalfEven(sales, days) : 0;
                EXPECT_EQ(figures.averageCustomers, customers ? customers / days : 0);
                EXPECT_EQ(figures.averageSales.ticks(), averageSales);
                // Sales for each customer or bill, while averageSales is for each day with data.
                EXPECT_EQ(figures.averagePrice.ticks(), customers ? HalfEven(sales, customers) : 0);
                if (report == kReportComputersDaily) {
                    EXPECT_EQ(figures.seconds, seconds);
                    EXPECT_EQ(figures.averageSeconds, customers ? seconds / customers : 0);
                }
                // The chart: one bar a calendar day from the span's first date to its last.
                const auto first = static_cast<std::int32_t>(std::floor(span.from));
                // The date of DATETO gets a bar although the moment itself is excluded. The
                // one-day span thus has two bars, the second at zero even if a row sits at its
                // midnight, and the noon-to-noon span has 32.
                const auto last = static_cast<std::int32_t>(std::floor(span.to));
                const ReviewChart chart = DailyChart(first, last, run.days, figures.averageSales);
                ASSERT_EQ(chart.bars.size(), static_cast<std::size_t>(last - first + 1));
                ASSERT_EQ(chart.line.size(), chart.bars.size());
                for (std::int32_t day = first; day <= last; ++day) {
                    const ChartBar& bar = chart.bars[day - first];
                    const auto found = salesByDay.find(IsoDate(day));
                    const bool data = found != salesByDay.end();
                    // The bar's height is a double, so it is brought back to ten-thousandths and
                    // compared as a whole number.
                    EXPECT_EQ(std::llround(bar.value * 10000), data ? found->second : 0)
                        << IsoDate(day);
                    // The colour depends on a row being there, not only on the weekday: a weekend
                    // day without data stays red.
                    EXPECT_EQ(bar.colour,
                              data && Weekend(day) ? ChartColour::kFuchsia : ChartColour::kRed)
                        << IsoDate(day);
                    EXPECT_EQ(bar.label, platform::ShortDateText(day));
                    EXPECT_EQ(std::llround(chart.line[day - first] * 10000), averageSales);
                }
                EXPECT_EQ(chart.lineColour, ChartColour::kBlue);
            }
            // The detailed totals (a cancelled bill's or an empty bill's NULL counts 0) and
            // the overview's split.
            for (const std::int32_t report : {kReportComputersDetailed, kReportSalesDetailed}) {
                // Positions in the raw query row, which starts with the hidden number of the
                // session or bill, so they are one higher than among the visible cells.
                const std::size_t priceField = report == kReportComputersDetailed ? 6 : 4;
                std::int64_t total = 0;
                for (const std::string& row : sqliteRows[report])
                    total += Ticks(Split(row)[priceField]);
                EXPECT_EQ(RunReport(report, {user, span.from, span.to}, none)
                              .figures.detailedTotal.ticks(),
                          total);
            }
            // The first field is the item type, and type 1 goes to computers while the other
            // types, cards and printed pages included, count as goods.
            std::int64_t computers = 0, goods = 0;
            for (const std::string& row : sqliteRows[kReportOverview]) {
                const std::vector<std::string> f = Split(row);
                (f[0] == "1" ? computers : goods) += Ticks(f[3]);
            }
            const OverviewFigures overview =
                RunReport(kReportOverview, {user, span.from, span.to}, none).figures.overview;
            EXPECT_EQ(overview.computers.ticks(), computers);
            EXPECT_EQ(overview.goods.ticks(), goods);
        }
    }
    // Two empty results would agree as well, so this makes sure that the comparison has seen a
    // substantial number of rows.
    EXPECT_GT(rowsSeen, 4000u) << "the fixture reaches the reports";
}

}  // namespace
}  // namespace orlo::console
