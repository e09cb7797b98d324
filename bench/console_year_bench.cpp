// A year of a venue's data (10^5 bills with 3 * 10^5 items, 10^5 sessions on 40 computers,
// the CONFIG keys), made by the console schema script on the engine's side and by the same
// tables and indexes in SQLite, with the same rows. Timed beside each other, each run
// parsing its statement again (the engine's query component: text, parameters, open, every
// row's values read, close; SQLite: prepare, bind, step, finalize):
// - the console's report queries over a month and over the whole year;
// - sessions joined with COMPUTER on the computer name, grouped per computer;
// - CONFIG read by key, a bill's items by bill number;
// - the open and close of a query over BILL (first row only);
// - 10^4 of the console's INSERT INTO BILLITEM and UPDATE CONFIG with parameters, each its
//   own change or all in one transaction (SQLite: journal mode DELETE, synchronous OFF, as the
//   engine commits without flush).
// Both files are open exclusively, as the console opens its database.
// Ends with the engine / SQLite medians; both sides must give the same number of rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/console_schema_sqlite.h"
#include "bench/console_year_data.h"
#include "bench/console_year_sqlite.h"
#include "bench/engine_bench_file.h"
#include "bench/median_ratio_reporter.h"
#include "bench/sqlite_bench_file.h"
#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/foundation/values/date_time.h"
#include "engine/sql/sql_registration.h"
#include "setup/schema/console_schema.h"
#include "tests/engine/sql/console_report_queries.h"

// GCC 12 at -O3 reports the strings of the Param lists below as maybe uninitialized where
// it destroys an initializer list's elements on an exception path it cannot rule out;
// every Param is built whole before the list is used.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace orlo::engine {
namespace {

// Runs one list of reads and one of writes against an engine database and an SQLite file with
// equal contents, and sets the medians side by side. Engine() and Sqlite() hold the two databases
// for the whole process; main builds them before any timing. Each Statement or Write carries the
// SQL for both sides and one parameter list, bound by name in the engine and by position in
// SQLite. Reads must first agree on their row count. Inserts are deleted again after each run, so
// that the next one meets the same BILLITEM rows.
constexpr int kBills = 100000;
constexpr int kSessions = 100000;
constexpr int kConfigKeys = 60;
// The console opens its database exclusively.
constexpr bool kExclusive = true;
using namespace orlo::bench;
// The engine takes the moment's numeric value; SqliteYear binds the text of the same Moment
// instead.
void SetDateTime(TZEMTable& table, const char* name, const Moment& moment) {
    table.FieldByName(name).SetAsDateTime(moment.value);
}

class EngineYear : public EngineBenchFile {
  public:
    // The comma expression registers the parser and then yields the file name. Base classes are
    // built before the constructor's body runs, so this is the place to have the registration done
    // before EngineBenchFile gets to work.
    EngineYear() : EngineBenchFile((RegisterSqlExpressionParser(), "year.zdb"), kExclusive) {
        // The schema script has to run before the first Fill, which writes into the tables it
        // creates. "bench" is the database name that the queries throughout this benchmark use.
        TZEMQuery schema;
        schema.SetDatabaseName("bench");
        schema.SetSQL(std::string(setup::ConsoleSchemaScript()));
        schema.ExecSQL();
        Fill("BILL", kBills, [](TZEMTable& t, int i) {
            t.FieldByName("BILLNO").SetAsInteger(i + 1);
            t.FieldByName("BILLNAME").SetAsString("B-" + std::to_string(i + 1));
            t.FieldByName("USERNAME").SetAsString(kOperators[i % 4]);
            SetDateTime(t, "PTIME", BillTime(i, kBills));
        });
        // The row number holds both bill and item: the last row, 299999, gives bill 299999 / 3 + 1
        // = 100000 and item 2. No BILLNO above kBills is written here, which the removal of new
        // items relies on.
        Fill("BILLITEM", 3 * kBills, [](TZEMTable& t, int row) {
            const Item item = ItemsOf(row / 3)[static_cast<std::size_t>(row % 3)];
            t.FieldByName("BILLNO").SetAsInteger(row / 3 + 1);
            t.FieldByName("ITEM").SetAsString(item.name);
            t.FieldByName("ITEMTYPE").SetAsInteger(item.type);
            t.FieldByName("NUMBER").SetAsInteger(item.number);
            t.FieldByName("PRICE").SetAsFloat(item.price);
            t.FieldByName("VAT").SetAsInteger(item.vat);
        });
        Fill("TRANSACTION", kSessions, [](TZEMTable& t, int i) {
            const Session s = SessionOf(i, kSessions);
            t.FieldByName("TID").SetAsInteger(s.tid);
            t.FieldByName("USERNAME").SetAsString(s.user);
            t.FieldByName("COMPUTER").SetAsString(s.computer);
            SetDateTime(t, "LOGIN", s.login);
            SetDateTime(t, "LOGOUT", s.logout);
            t.FieldByName("DURATION").SetAsInteger(s.duration);
            t.FieldByName("PRICE").SetAsFloat(s.price);
            // A bill number of 0 stands for a session without a bill: the field is left unset here
            // and bound as NULL in SqliteYear.
            if (s.bill != 0) t.FieldByName("BILLNO").SetAsInteger(s.bill);
        });
        // The sessions' computer names have to be among these, or the join on CNAME would lose
        // their rows.
        Fill("COMPUTER", kComputers,
             [](TZEMTable& t, int i) { t.FieldByName("CNAME").SetAsString(ComputerName(i)); });
        Fill("CONFIG", kConfigKeys, [](TZEMTable& t, int i) {
            t.FieldByName("CKEY").SetAsString("Key" + std::to_string(i));
            t.FieldByName("CVALUE").SetAsString("value of key " + std::to_string(i));
        });
    }
};

// Repeats EngineYear table by table with the same generators and counts. Row i must hold the same
// data on both sides, as the timings are compared and the check in main looks at row counts alone.
class SqliteYear : public SqliteBenchFile {
  public:
    SqliteYear() : SqliteBenchFile("year.db", kExclusive) {
        Exec(kConsoleSchemaSqlite);
        FillSqliteBills(*this, kBills, [](const Item& item) { return item.vat; });
        Fill(
            "INSERT INTO \"TRANSACTION\" (TID, USERNAME, COMPUTER, LOGIN, LOGOUT, DURATION, "
            "PRICE, BILLNO) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            kSessions, [](sqlite3_stmt* st, int i) {
                const Session s = SessionOf(i, kSessions);
                sqlite3_bind_int(st, 1, s.tid);
                // The user name is bound without a copy, while the computer name and the two time
                // texts belong to the local s, which is gone when the callback returns; SQLite
                // therefore copies those.
                sqlite3_bind_text(st, 2, s.user, -1, SQLITE_STATIC);
                sqlite3_bind_text(st, 3, s.computer.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(st, 4, s.login.text.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(st, 5, s.logout.text.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(st, 6, s.duration);
                sqlite3_bind_double(st, 7, s.price);
                if (s.bill != 0)
                    sqlite3_bind_int(st, 8, s.bill);
                else
                    sqlite3_bind_null(st, 8);
            });
        Fill("INSERT INTO COMPUTER (CNAME) VALUES (?)", kComputers, [](sqlite3_stmt* s, int i) {
            sqlite3_bind_text(s, 1, ComputerName(i).c_str(), -1, SQLITE_TRANSIENT);
        });
        Fill("INSERT INTO CONFIG (CKEY, CVALUE) VALUES (?, ?)", kConfigKeys,
             [](sqlite3_stmt* s, int i) {
                 sqlite3_bind_text(s, 1, ("Key" + std::to_string(i)).c_str(), -1, SQLITE_TRANSIENT);
                 const std::string value = "value of key " + std::to_string(i);
                 // The value is stored as a blob with its exact length and no closing zero: "value
                 // of key 42" takes 15 bytes. RunSqlite reads blobs and texts through the same
                 // branch, so config_by_key copies it like a string.
                 sqlite3_bind_blob(s, 2, value.data(), static_cast<int>(value.size()),
                                   SQLITE_TRANSIENT);
             });
    }
};

// Built on the first call and shared from then on. main makes that call before it registers
// anything, so the filling never falls into a measured run.
EngineYear& Engine() {
    static EngineYear year;
    return year;
}

SqliteYear& Sqlite() {
    static SqliteYear year;
    return year;
}

// A parameter value in both sides' forms.
struct Param {
    const char* name;  // the engine's; SQLite's is its position
    enum { kDateTime, kText, kInteger, kReal } kind;
    Moment moment;
    std::string text;
    // Integers travel in this double as well and are cast back when bound; a double holds whole
    // numbers exactly up to 2^53, far above the bill numbers used here.
    double number = 0;
};

// One read in both dialects. The order of params has to follow SQLite's ?1, ?2 and so on, while
// the engine finds them by name. With firstRowOnly both runners stop after one row, so their
// counts still agree.
struct Statement {
    std::string name, engine, sqlite;
    std::vector<Param> params;
    bool firstRowOnly = false;
};

// Turns each Param into the engine's variant: VType names the type, and the member belonging to it
// gets the value. The callers set the SQL text first, as the parameters are looked up by the names
// that stand in it.
void SetParams(TZEMQuery& query, const std::vector<Param>& params) {
    for (const Param& p : params) {
        TVariantValue value;
        switch (p.kind) {
            case Param::kDateTime:
                value.VType = varDate;
                value.Real = p.moment.value;
                break;
            case Param::kText:
                value.VType = varString;
                value.Ansi = p.text;
                break;
            case Param::kInteger:
                value.VType = varInteger;
                value.Integer = static_cast<std::int64_t>(p.number);
                break;
            case Param::kReal:
                value.VType = varDouble;
                value.Real = p.number;
                break;
        }
        query.ParamByName(p.name).SetValue(value);
    }
}

// Prepares the statement with its parameters bound by position.
sqlite3_stmt* Prepared(const std::string& sql, const std::vector<Param>& params) {
    // The caller owns the returned statement and has to finalize it; RunSqlite and SqliteWrites
    // both do.
    sqlite3* db = Sqlite().db;
    sqlite3_stmt* s = nullptr;
    // A statement that does not compile ends the process with SQLite's message, so a slip in the
    // SQL cannot pass as a very fast query.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db));
        std::abort();
    }
    int position = 0;
    for (const Param& p : params) {
        // SQLite counts parameters from 1, hence the increment before the first bind.
        ++position;
        switch (p.kind) {
            case Param::kDateTime:
            case Param::kText: {
                const std::string& text = p.kind == Param::kText ? p.text : p.moment.text;
                // The copy is needed: SqliteWrites passes a temporary parameter list, which is
                // destroyed when Prepared returns to it and before the statement is stepped.
                sqlite3_bind_text(s, position, text.c_str(), -1, SQLITE_TRANSIENT);
                break;
            }
            case Param::kInteger:
                sqlite3_bind_int64(s, position, static_cast<std::int64_t>(p.number));
                break;
            case Param::kReal:
                sqlite3_bind_double(s, position, p.number);
                break;
        }
    }
    return s;
}

// Opens the query, reads every value of every row (or the first row), closes it.
std::int64_t RunEngine(const Statement& statement) {
    // Object, SQL text and parameters are set up afresh in each call, so the timing includes that
    // work, as RunSqlite's includes the prepare.
    TZEMQuery query;
    query.SetDatabaseName("bench");
    query.SetSQL(statement.engine);
    SetParams(query, statement.params);
    query.Open();
    std::int64_t rows = 0;
    for (query.First(); !query.Eof(); query.Next()) {
        for (std::int32_t i = 0; i < query.FieldCount(); ++i) {
            benchmark::DoNotOptimize(query.Fields(i).GetAsVariant());
        }
        ++rows;
        // Leaves after the row is read and counted, so the result is 1 for a table with rows and 0
        // for an empty one.
        if (statement.firstRowOnly) break;
    }
    query.Close();
    return rows;
}

// Counterpart of RunEngine with the same stopping rule; main compares the two return values before
// a statement is timed.
std::int64_t RunSqlite(const Statement& statement) {
    sqlite3_stmt* s = Prepared(statement.sqlite, statement.params);
    std::int64_t rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            // Asks for each value in the type it is stored in, so no conversion is added to
            // SQLite's time. A NULL has nothing to fetch and falls to the default.
            switch (sqlite3_column_type(s, i)) {
                case SQLITE_INTEGER:
                    benchmark::DoNotOptimize(sqlite3_column_int64(s, i));
                    break;
                case SQLITE_FLOAT:
                    benchmark::DoNotOptimize(sqlite3_column_double(s, i));
                    break;
                case SQLITE_TEXT:
                case SQLITE_BLOB: {
                    // For a text this gives its bytes without conversion, and the length comes
                    // from sqlite3_column_bytes. The copy is made because SQLite's pointer does
                    // not outlast the next step.
                    const void* bytes = sqlite3_column_blob(s, i);
                    std::string copy(static_cast<const char*>(bytes),
                                     static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
                    benchmark::DoNotOptimize(copy);
                    break;
                }
                default:
                    break;
            }
        }
        ++rows;
        if (statement.firstRowOnly) break;
    }
    // After firstRowOnly the statement is still in the middle of its result; finalizing ends that
    // read as well as freeing it.
    sqlite3_finalize(s);
    return rows;
}

struct Span {
    const char* name;
    Moment from, to;
};

// The month runs over 30 days, from day 151 up to day 181, the year from day 0 to day 365. The
// names become the endings of the benchmark names.
const Span kSpans[] = {{"month", At(151, 0), At(181, 0)}, {"year", At(0, 0), At(365, 0)}};

// Works on its own copy and makes a report's title usable as part of a benchmark name without
// spaces.
std::string Underscored(std::string text) {
    for (char& c : text) {
        if (c == ' ') c = '_';
    }
    return text;
}

// Builds the reads in the order in which they are run and printed: the reports and the join for
// each span, then three single statements that do not depend on a span.
std::vector<Statement> Statements() {
    std::vector<Statement> list;
    for (const Span& span : kSpans) {
        // The order makes DATEFROM ?1, DATETO ?2 and USERNAME ?3 on the SQLite side. Reordering
        // the list would leave the engine's results alone and change SQLite's.
        const std::vector<Param> params = {{"DATEFROM", Param::kDateTime, span.from, {}},
                                           {"DATETO", Param::kDateTime, span.to, {}},
                                           {"USERNAME", Param::kText, {}, "*"}};
        for (const testing::ConsoleReport& report : testing::kConsoleReports) {
            list.push_back(
                {Underscored(report.name) + "_" + span.name, report.engine, report.sqlite, params});
        }
        // This join has no operator in its condition, so it is given just the first two
        // parameters. The span takes in its start and leaves out its end: a logout exactly at
        // DATETO is not counted. TRANSACTION is a keyword in SQLite and needs the quotes there.
        list.push_back(
            {std::string("sessions_per_computer_") + span.name,
             "select C.CNAME, count(T.TID) as SESSIONS, sum(T.DURATION) as STIME, sum(T.PRICE) as "
             "SSALES from COMPUTER C join TRANSACTION T on T.COMPUTER=C.CNAME where "
             "T.LOGOUT>=:DATEFROM and T.LOGOUT<:DATETO group by C.CNAME order by C.CNAME",
             "select C.CNAME, count(T.TID), sum(T.DURATION), sum(T.PRICE) from COMPUTER C join "
             "\"TRANSACTION\" T on T.COMPUTER=C.CNAME where T.LOGOUT>=?1 and T.LOGOUT<?2 group "
             "by C.CNAME order by C.CNAME",
             {params[0], params[1]}});
    }
    // The keys run from Key0 to Key59, so Key42 is found.
    list.push_back({"config_by_key",
                    "select CVALUE from CONFIG where CKEY=:CKEY",
                    "select CVALUE from CONFIG where CKEY=?1",
                    {{"CKEY", Param::kText, {}, "Key42"}}});
    // Bill 54321 has index 54320 and thus the rows 162960 to 162962 of BILLITEM, well inside the
    // table; three items come back.
    list.push_back({"items_of_a_bill",
                    testing::kBillItemsQuery,
                    testing::kBillItemsSqlite,
                    {{"BILLNO", Param::kInteger, {}, {}, 54321}}});
    // Shows what opening costs when the result is the whole of BILL, 100000 rows, but a single one
    // is wanted.
    Statement open{"open_close_bills", "select * from BILL", "select * from BILL", {}};
    open.firstRowOnly = true;
    list.push_back(open);
    return list;
}

// The console's writes, 10^4 of each, parsed per execution: the items of new bills and
// CONFIG values, each its own change or all in one transaction. The new items are removed
// after each run, outside the timing.
constexpr int kWrites = 10000;
// The number in the text has to equal kBills: a smaller one would delete items of the year itself,
// a larger one would leave new items behind.
constexpr const char* kRemoveNewItems = "delete from BILLITEM where BILLNO>100000";

// One kind of write in both dialects. params is called with the number of the write, 0 to kWrites
// - 1, and returns that write's values in the order of SQLite's positions.
struct Write {
    const char* name;
    const char* engine;
    const char* sqlite;
    std::vector<Param> (*params)(int);
};

// Three writes fill one new bill, numbered after the year's last: i = 0 to 2 go to bill 100001,
// and the last write, i = 9999, to 100001 + 3333 = 103334. The items themselves are those of the
// first bills again.
std::vector<Param> NewBillItem(int i) {
    const Item item = ItemsOf(i / 3)[static_cast<std::size_t>(i % 3)];
    return {{"BILLNO", Param::kInteger, {}, {}, static_cast<double>(kBills + 1 + i / 3)},
            {"ITEM", Param::kText, {}, item.name},
            {"ITEMTYPE", Param::kInteger, {}, {}, static_cast<double>(item.type)},
            {"NUMBER", Param::kInteger, {}, {}, static_cast<double>(item.number)},
            {"PRICE", Param::kReal, {}, {}, item.price},
            {"VAT", Param::kInteger, {}, {}, static_cast<double>(item.vat)}};
}

// Goes round the existing keys, so each update finds a row: write 125 sets Key5 (125 % 60) to
// "value 125". CVALUE comes first because it is ?1 in SQLite's text. The number of rows does not
// change, so nothing has to be cleaned up.
std::vector<Param> ConfigValue(int i) {
    return {{"CVALUE", Param::kText, {}, "value " + std::to_string(i)},
            {"CKEY", Param::kText, {}, "Key" + std::to_string(i % kConfigKeys)}};
}

const Write kWritesOfTheConsole[] = {
    {"bill_item_inserts",
     "insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) values (:BILLNO, :ITEM, "
     ":ITEMTYPE, :NUMBER, :PRICE, :VAT)",
     "insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) values (?1, ?2, ?3, ?4, "
     "?5, ?6)",
     NewBillItem},
    {"config_updates", "update CONFIG set CVALUE=:CVALUE where CKEY=:CKEY",
     "update CONFIG set CVALUE=?1 where CKEY=?2", ConfigValue},
};

// Runs a single statement that returns no rows; TimedWrites uses it to remove the new items.
void EngineExec(const std::string& sql, const std::vector<Param>& params = {}) {
    TZEMQuery query;
    query.SetDatabaseName("bench");
    query.SetSQL(sql);
    SetParams(query, params);
    query.ExecSQL();
}

// One query object serves all the writes, with new parameter values before each ExecSQL. Without
// the surrounding transaction each execution is a change of its own.
void EngineWrites(const Write& write, bool oneTransaction) {
    EngineYear& engine = Engine();
    if (oneTransaction) engine.database.StartTransaction();
    TZEMQuery query;
    query.SetDatabaseName("bench");
    query.SetSQL(write.engine);
    for (int i = 0; i < kWrites; ++i) {
        SetParams(query, write.params(i));
        query.ExecSQL();
    }
    if (oneTransaction) engine.database.Commit(false);
}

// Without BEGIN, SQLite commits at the end of each statement, which gives the same two cases as
// EngineWrites.
void SqliteWrites(const Write& write, bool oneTransaction) {
    if (oneTransaction) Sqlite().Exec("BEGIN");
    for (int i = 0; i < kWrites; ++i) {
        sqlite3_stmt* s = Prepared(write.sqlite, write.params(i));
        // An insert or update returns no rows, so one step has to end in SQLITE_DONE. Anything
        // else stops the process; a write that failed would otherwise be timed as if it had been
        // done.
        if (sqlite3_step(s) != SQLITE_DONE) std::abort();
        sqlite3_finalize(s);
    }
    if (oneTransaction) Sqlite().Exec("COMMIT");
}

// kEngine selects the side at compile time, so each instance contains the calls for one database
// only.
template <bool kEngine>
void TimedWrites(benchmark::State& state, const Write* write, bool oneTransaction) {
    // Tells the inserts by their parameter function. A further kind of insert with another
    // function would not be cleaned up without a change here.
    const bool inserts = write->params == NewBillItem;
    for (auto _ : state) {
        if constexpr (kEngine) {
            EngineWrites(*write, oneTransaction);
        } else {
            SqliteWrites(*write, oneTransaction);
        }
        if (!inserts) continue;
        // The clock stands still while the new items are deleted. Left in place, they would make
        // BILLITEM 10^4 rows longer with each run and the later repetitions would not measure the
        // same thing.
        state.PauseTiming();
        if constexpr (kEngine) {
            EngineExec(kRemoveNewItems);
        } else {
            Sqlite().Exec(kRemoveNewItems);
        }
        state.ResumeTiming();
    }
}

// The runner is a template argument, so both sides share this loop. The rows counter shows the
// count of the last iteration, to be read beside the time.
template <std::int64_t (*Run)(const Statement&)>
void Timed(benchmark::State& state, const Statement& statement) {
    std::int64_t rows = 0;
    for (auto _ : state) rows = Run(statement);
    state.counters["rows"] = static_cast<double>(rows);
}

// Prints one line per name in the order given. A name stands for the pair "Engine_" and "Sqlite_"
// plus that name, so main has to register both under exactly these.
class PairReporter : public orlo::bench::MedianRatioReporter {
  public:
    explicit PairReporter(std::vector<std::string> names) : names_(std::move(names)) {}

  private:
    void PrintRatios() override {
        std::printf("\nmedians: engine / SQLite, engine ms\n");
        for (const std::string& name : names_) {
            std::printf("%-40s %8.2f %10.3f\n", name.c_str(),
                        Ratio("Engine_" + name, "Sqlite_" + name), Median("Engine_" + name));
        }
    }
    std::vector<std::string> names_;
};

}  // namespace
}  // namespace orlo::engine

int main(int argc, char** argv) {
    using namespace orlo::engine;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The guard has to exist before Engine() creates the database and stays until main returns, so
    // the engine is available through all the benchmarks.
    TZEMEngineGuard engine;
    Engine();
    Sqlite();
    const std::vector<Statement> statements = Statements();
    std::vector<std::string> names;
    for (const Statement& s : statements) {
        // Runs each read once on both sides, untimed. A difference ends the program before any
        // benchmark has run, since the timings of unequal results could not be compared.
        const std::int64_t engineRows = RunEngine(s), sqliteRows = RunSqlite(s);
        if (engineRows != sqliteRows) {
            std::fprintf(stderr, "%s: the engine gives %lld rows, SQLite %lld\n", s.name.c_str(),
                         static_cast<long long>(engineRows), static_cast<long long>(sqliteRows));
            return 1;
        }
        for (const char* side : {"Engine_", "Sqlite_"}) {
            // The first letter of the prefix decides between the two runners: 'E' takes RunEngine,
            // otherwise RunSqlite. Registering the two one after the other also puts them next to
            // each other in the output.
            auto* b = benchmark::RegisterBenchmark(
                (side + s.name).c_str(), side[0] == 'E' ? Timed<RunEngine> : Timed<RunSqlite>, s);
            b->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
        }
        names.push_back(s.name);
    }
    for (const Write& write : kWritesOfTheConsole) {
        // Each write is measured twice, first with every execution as its own change, then inside
        // one transaction. The names differ by the ending "_in_one_transaction".
        for (const bool oneTransaction : {false, true}) {
            const std::string name =
                std::string(write.name) + (oneTransaction ? "_in_one_transaction" : "");
            for (const char* side : {"Engine_", "Sqlite_"}) {
                auto* b = benchmark::RegisterBenchmark(
                    (side + name).c_str(), side[0] == 'E' ? TimedWrites<true> : TimedWrites<false>,
                    &write, oneTransaction);
                // One iteration is already 10^4 writes, so the count is fixed at 1 and the median
                // comes from three such runs. The writes are registered after the reads, which by
                // default run first and so see CONFIG as it was filled.
                b->Repetitions(3)->Iterations(1)->ReportAggregatesOnly(true)->Unit(
                    benchmark::kMillisecond);
            }
            names.push_back(name);
        }
    }
    PairReporter reporter(names);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
