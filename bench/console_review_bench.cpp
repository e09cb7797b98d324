// The review's refresh over a year of a venue's data (5 * 10^4 bills with 1.5 * 10^5
// items, 5 * 10^4 sessions) in the console's own database module, for a span of one day
// and one of 31 days, all operators:
// - whole: every report run afresh as the review's pages do (query, display texts,
//   figures), the two daily reports again for the charts and both charts' bars;
// - each of the seven report queries alone (open, every value of every row read, close;
//   the seventh, a bill's items, for the span's last bill) beside SQLite running the same
//   SQL on the same rows, tables and indexes (prepare, bind, step every row, finalize).
// Ends with the engine / SQLite medians and the whole refresh against SQLite's seven
// queries together; both sides must give the same number of rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/console_schema_sqlite.h"
#include "bench/console_year_data.h"
#include "bench/console_year_sqlite.h"
#include "bench/median_ratio_reporter.h"
#include "bench/sqlite_bench_file.h"
#include "console/data/data_module.h"
#include "console/data/sql_value.h"
#include "console/reports/report_queries.h"
#include "console/reports/report_run.h"
#include "console/reports/review_chart.h"
#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/sql/console_report_queries.h"

namespace orlo::console {
namespace {

// Fills an engine database and an SQLite file with the same generated rows, then times the same
// seven queries on both. main builds the two databases first and runs each query once per span on
// both sides, returning 1 at the first difference in row counts. Benchmarks are registered along
// the way and run after the last check, sharing the two databases and kSpans. The query number q
// picks the engine's SQL, SQLite's SQL and the display name, so those lists must keep one order.
// Reporter finds the medians again by rebuilding the registered names.
constexpr int kBills = 50000;
constexpr int kSessions = 50000;
using namespace orlo::bench;
// The console's database module over a fresh file, filled in one transaction.
class EngineYear {
  public:
    // Removes the file of an earlier run before the module is created, so that CreateIfMissing
    // starts from nothing and the numbering below does not meet old rows. The database must be
    // open before the first Fill, which starts a transaction on it.
    EngineYear() {
        const std::string file = BenchFolder() + "/review.zdb";
        std::filesystem::remove(file);
        data = std::make_unique<Tdata>(file, BenchFolder() + "/reviewbak.zdb", "bench");
        data->CreateIfMissing();
        data->database().Open();
        Fill("BILL", kBills, [](engine::TZEMTable& t, int i) {
            t.FieldByName("BILLNO").SetAsInteger(i + 1);
            t.FieldByName("BILLNAME").SetAsString("B-" + std::to_string(i + 1));
            t.FieldByName("USERNAME").SetAsString(kOperators[i % 4]);
            t.FieldByName("PTIME").SetAsDateTime(BillTime(i, kBills).value);
        });
        // Three consecutive rows make one bill: row 7 gives 7 / 3 = 2, hence BILLNO 3, and item 7
        // % 3 = 1 of ItemsOf(2). The last row, 149999, belongs to bill 50000, so no item is
        // without a bill.
        Fill("BILLITEM", 3 * kBills, [](engine::TZEMTable& t, int row) {
            const Item item = ItemsOf(row / 3)[static_cast<std::size_t>(row % 3)];
            t.FieldByName("BILLNO").SetAsInteger(row / 3 + 1);
            t.FieldByName("ITEM").SetAsString(item.name);
            t.FieldByName("ITEMTYPE").SetAsInteger(item.type);
            t.FieldByName("NUMBER").SetAsInteger(item.number);
            t.FieldByName("PRICE").SetAsFloat(item.price);
            t.FieldByName("VAT").SetAsInteger(item.type);
        });
        Fill("TRANSACTION", kSessions, [](engine::TZEMTable& t, int i) {
            const Session s = SessionOf(i, kSessions);
            t.FieldByName("TID").SetAsInteger(i + 1);
            t.FieldByName("USERNAME").SetAsString(kOperators[i % 4]);
            t.FieldByName("COMPUTER").SetAsString("PC" + std::to_string(i % 40 + 1));
            t.FieldByName("LOGIN").SetAsDateTime(s.login.value);
            t.FieldByName("LOGOUT").SetAsDateTime(s.logout.value);
            t.FieldByName("DURATION").SetAsInteger(s.duration);
            t.FieldByName("PRICE").SetAsFloat(s.price);
            // Sessions 0, 7, 14 and so on get a customer, 7143 of the 50000. The name comes from i
            // % 50, so session 56 is "cust6"; as 7 and 50 share no factor, all 50 names occur.
            // SqliteYear must follow the same rule or the customer report differs.
            if (i % 7 == 0)
                t.FieldByName("CUSTOMERNAME").SetAsString("cust" + std::to_string(i % 50));
        });
    }

    // Each call commits its own transaction, so the constructor commits once per table. The table
    // is reached by the database name alone, which is why data has to exist and be open by then.
    // The callback only sets fields; Append before it and Post after it frame the row.
    void Fill(const std::string& tableName, int rows,
              const std::function<void(engine::TZEMTable&, int)>& set) {
        engine::TZEMTable table;
        table.SetDatabaseName(std::string(Tdata::kDatabaseName));
        table.SetTableName(tableName);
        table.Open();
        data->database().StartTransaction();
        for (int i = 0; i < rows; ++i) {
            table.Append();
            set(table, i);
            table.Post();
        }
        data->database().Commit(false);
        table.Close();
    }

    std::unique_ptr<Tdata> data;
};

// The SQLite counterpart of EngineYear: the same generators called with the same index and count,
// so that row i is equal on both sides. A change to a column or a modulus there has to be repeated
// here, since main's check compares row counts and not values.
class SqliteYear : public SqliteBenchFile {
  public:
    SqliteYear() : SqliteBenchFile("review.db") {
        Exec(engine::kConsoleSchemaSqlite);
        FillSqliteBills(*this, kBills, [](const Item& item) { return item.type; });
        Fill(
            "INSERT INTO \"TRANSACTION\" (TID, USERNAME, COMPUTER, LOGIN, LOGOUT, DURATION, PRICE, "
            "CUSTOMERNAME) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            kSessions, [](sqlite3_stmt* st, int i) {
                const Session s = SessionOf(i, kSessions);
                sqlite3_bind_int(st, 1, i + 1);
                // The operator names outlive the statement and need no copy. The strings built in
                // the other binds die at the end of their line or with s, so SQLite has to copy
                // those (SQLITE_TRANSIENT).
                sqlite3_bind_text(st, 2, kOperators[i % 4], -1, SQLITE_STATIC);
                sqlite3_bind_text(st, 3, ("PC" + std::to_string(i % 40 + 1)).c_str(), -1,
                                  SQLITE_TRANSIENT);
                // SQLite keeps times as text where the engine stores the numeric value.
                // SqliteQuery binds the span's limits as text too, so that a comparison of the two
                // is text against text.
                sqlite3_bind_text(st, 4, s.login.text.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(st, 5, s.logout.text.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(st, 6, s.duration);
                sqlite3_bind_double(st, 7, s.price);
                if (i % 7 == 0) {
                    sqlite3_bind_text(st, 8, ("cust" + std::to_string(i % 50)).c_str(), -1,
                                      SQLITE_TRANSIENT);
                } else {
                    // SQLite keeps bindings across a reset, so on a reused statement session 1
                    // would otherwise carry on "cust0" from session 0. The engine side leaves the
                    // field unset for these rows.
                    sqlite3_bind_null(st, 8);
                }
            });
    }
};

struct Span {
    const char* name;
    Moment from, to;
    int lastBill;  // the bill whose items the seventh query lists
};

// lastBill is computed in integers: 200 * 50000 / 365 = 27397, plus 100 gives bill 27497 for the
// day, and 181 * 50000 / 365 = 24794, plus 100 gives 24894 for the 31 days. Both lie within 1 to
// kBills, so the bill exists.
const Span kSpans[] = {{"1_day", At(200, 0), At(201, 0), 200 * kBills / 365 + 100},
                       {"31_days", At(151, 0), At(182, 0), 181 * kBills / 365 + 100}};

// Query q (0 to 5 the reports, 6 a bill's items) with its parameters bound; every value read.
std::int64_t EngineQuery(int q, const Span& span) {
    // A new query object for each call puts the handling of the SQL text into the measured time,
    // as SqliteQuery prepares its statement anew each time.
    engine::TZEMQuery query;
    query.SetDatabaseName(std::string(Tdata::kDatabaseName));
    if (q < 6) {
        query.SetSQL(std::string(ReportQueryOf(q).sql));
        BindParams(query, {{"DATEFROM", SqlDateTime(span.from.value)},
                           {"DATETO", SqlDateTime(span.to.value)},
                           {"USERNAME", SqlText("*")}});
    } else {
        query.SetSQL(std::string(BillItemsQuery().sql));
        BindParams(query, {{"BILLNO", SqlInt(span.lastBill)}});
    }
    query.Open();
    std::int64_t rows = 0;
    for (query.First(); !query.Eof(); query.Next(), ++rows) {
        for (std::int32_t i = 0; i < query.FieldCount(); ++i) {
            // Fetching the value as a variant makes the engine produce it, and DoNotOptimize keeps
            // the compiler from dropping the unused result.
            benchmark::DoNotOptimize(query.Fields(i).GetAsVariant());
        }
    }
    query.Close();
    return rows;
}

// Takes the same q as EngineQuery but binds by position: 1 and 2 are the span's limits, 3 the
// operator "*". For q = 6 the bill number is the one parameter.
std::int64_t SqliteQuery(sqlite3* db, int q, const Span& span) {
    sqlite3_stmt* s = nullptr;
    const char* sql =
        q < 6 ? engine::testing::kConsoleReports[q].sqlite : engine::testing::kBillItemsSqlite;
    // Stops the process when the SQL does not compile, for instance because a table or column is
    // absent from the schema; there would be no statement to step.
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
    if (q < 6) {
        sqlite3_bind_text(s, 1, span.from.text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, span.to.text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, "*", -1, SQLITE_STATIC);
    } else {
        sqlite3_bind_int(s, 1, span.lastBill);
    }
    std::int64_t rows = 0;
    for (; sqlite3_step(s) == SQLITE_ROW; ++rows) {
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            // Text is copied into a string, to match the engine handing out a value of its own.
            // Everything else is read as a double: integers are converted and a NULL reads as 0.0.
            if (sqlite3_column_type(s, i) == SQLITE_TEXT) {
                benchmark::DoNotOptimize(
                    std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                                static_cast<std::size_t>(sqlite3_column_bytes(s, i))));
            } else {
                benchmark::DoNotOptimize(sqlite3_column_double(s, i));
            }
        }
    }
    // Frees the statement and ends its read; without it each timed iteration would leave one
    // behind.
    sqlite3_finalize(s);
    return rows;
}

// What the review's refresh does apart from its widgets.
void RefreshReview(const Span& span) {
    const common::ConsoleSettings settings;
    // The report layer is given the operator choice "*All*", while the bare queries above are
    // given "*". The dates go in as numeric values.
    const ReportSpan reportSpan{"*All*", span.from.value, span.to.value};
    // Counts through the report numbers, both ends included, so it relies on them being
    // consecutive from the first to the last constant.
    for (std::int32_t report = kReportComputersDaily; report <= kReportRegisteredCustomers;
         ++report) {
        const ReportRun run = RunReport(report, reportSpan, settings);
        // The charts show the daily reports' rows.
        if (report == kReportComputersDaily || report == kReportSalesDaily) {
            benchmark::DoNotOptimize(DailyChart(static_cast<std::int32_t>(span.from.value),
                                                static_cast<std::int32_t>(span.to.value), run.days,
                                                run.figures.daily.averageSales));
        }
        benchmark::DoNotOptimize(run);
    }
}

// Indexed by q: 0 to 5 in the order of the reports, 6 for a bill's items. main builds the
// benchmark names from these and Reporter looks them up, so a new entry also needs the loop limits
// of 7 raised.
const char* const kQueryNames[] = {"computers_daily", "computers_detailed", "sales_daily",
                                   "sales_detailed",  "overview",           "registered_customers",
                                   "bill_items"};

// Adds the table of ratios to the base class's reporting. It works from names such as
// "Engine_overview_1_day", which must match those registered in main letter for letter.
class Reporter : public orlo::bench::MedianRatioReporter {
  private:
    void PrintRatios() override {
        std::printf("\nmedians: engine / SQLite, engine ms\n");
        for (const Span& span : kSpans) {
            for (const char* query : kQueryNames) {
                const std::string name = std::string(query) + "_" + span.name;
                std::printf("%-40s %8.2f %10.3f\n", name.c_str(),
                            Ratio("Engine_" + name, "Sqlite_" + name), Median("Engine_" + name));
            }
            // The refresh has no SQLite twin, so its divisor is the benchmark that runs the seven
            // queries in a row. The refresh also forms texts, figures and chart bars, so this
            // ratio covers more than query time.
            const std::string whole = std::string("RefreshReview_") + span.name;
            std::printf(
                "%-40s %8.2f %10.3f   (whole refresh / SQLite's seven queries)\n", whole.c_str(),
                Ratio(whole, std::string("Sqlite_seven_queries_") + span.name), Median(whole));
        }
    }
};

}  // namespace
}  // namespace orlo::console

int main(int argc, char** argv) {
    using namespace orlo::console;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The engine start-up and the parser registration come before EngineYear, whose constructor
    // already creates and fills a database.
    orlo::engine::EngineStartup();
    orlo::engine::RegisterSqlExpressionParser();
    // Static storage lets the benchmark lambdas use sqlite without capturing it. The engine object
    // is not named again: it keeps the database open that EngineQuery reaches by name.
    static EngineYear engine;
    static SqliteYear sqlite;
    for (const Span& span : kSpans) {
        for (int q = 0; q < 7; ++q) {
            // This untimed run also means that both sides have read the data once before the first
            // measurement.
            const std::int64_t ours = EngineQuery(q, span),
                               theirs = SqliteQuery(sqlite.db, q, span);
            if (ours != theirs) {
                std::fprintf(stderr, "%s %s: the engine gives %lld rows, SQLite %lld\n",
                             kQueryNames[q], span.name, static_cast<long long>(ours),
                             static_cast<long long>(theirs));
                return 1;
            }
            const std::string name = std::string(kQueryNames[q]) + "_" + span.name;
            // q is captured by value because the loop variable is gone when the benchmarks run.
            // The reference to span stays good, as it refers to an element of kSpans.
            benchmark::RegisterBenchmark(("Engine_" + name).c_str(),
                                         [q, &span](benchmark::State& state) {
                                             for (auto _ : state)
                                                 benchmark::DoNotOptimize(EngineQuery(q, span));
                                         })
                ->Repetitions(3)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(
                ("Sqlite_" + name).c_str(),
                [q, &span](benchmark::State& state) {
                    for (auto _ : state) benchmark::DoNotOptimize(SqliteQuery(sqlite.db, q, span));
                })
                ->Repetitions(3)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark((std::string("RefreshReview_") + span.name).c_str(),
                                     [&span](benchmark::State& state) {
                                         for (auto _ : state) RefreshReview(span);
                                     })
            ->Repetitions(3)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
        // One iteration is the sum of the seven queries for this span, the bill's items included.
        // The row counts can be ignored here, as SqliteQuery itself keeps the values it reads from
        // being optimized away.
        benchmark::RegisterBenchmark((std::string("Sqlite_seven_queries_") + span.name).c_str(),
                                     [&span](benchmark::State& state) {
                                         for (auto _ : state) {
                                             for (int q = 0; q < 7; ++q)
                                                 SqliteQuery(sqlite.db, q, span);
                                         }
                                     })
            ->Repetitions(3)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    }
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
