// Paying a computer's bill (two goods, the computer time, a prepaid card) in a file that
// already holds 10^5 rows in each table a payment writes, with the generators where those rows
// left them: the console's whole payment
// transaction, committed with flushing, beside SQLite running the same statements in one
// transaction with synchronous=FULL and a rollback journal over the same keys and indexes.
// Setting up each bill (login, items, logout) is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/quiet_console.h"
#include "bench/sqlite_bench_file.h"
#include "common/display_texts.h"
#include "console/bills/bills.h"
#include "console/commands/server_main.h"
#include "console/data/console_config.h"
#include "console/data/data_computer_rows.h"
#include "console/data/data_module.h"
#include "console/sessions/sessions.h"
#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "engine/sql/sql_registration.h"
#include "tests/console/session_fakes.h"

namespace {

using namespace orlo;

// Keys in the filled tables run from 1 to kRows, and the stored generator values are kRows too, so
// the first number a payment tries is 100001.
constexpr int kRows = 100000;
// Row times spread over 365 days from here: row 50000 falls on 46182.5 and the last on 46365. Both
// benchmarks pay at 46400 or later, so new entries land behind the filled ones in the time
// indexes.
constexpr common::DateTime kYearStart = 46000;

std::string EngineFile() {
    return BenchFolder() + "/orlosrv.zdb";
}

// Appends kRows rows to the table, `fill` setting row i's fields.
void AppendRows(const std::string& table,
                const std::function<void(engine::TZEMTable&, int)>& fill) {
    engine::TZEMTable rows;
    rows.SetDatabaseName(std::string(console::Tdata::kDatabaseName));
    rows.SetTableName(table);
    rows.Open();
    for (int i = 1; i <= kRows; ++i) {
        rows.Append();
        fill(rows, i);
        rows.Post();
    }
    rows.Close();
}

// Fills the file once per process. The static flag makes a repeated run of the benchmark reuse it,
// including the bills that earlier runs paid into it.
void MakeEngineFile() {
    static bool made = false;
    if (made) return;
    made = true;
    engine::EngineStartup();
    engine::RegisterSqlExpressionParser();
    // A file left by an earlier run already holds these keys, so it has to go before
    // CreateIfMissing builds a new one. Removing a file that does not exist is no error.
    std::filesystem::remove(EngineFile());
    // This Tdata is local and is destroyed on return, before the benchmark opens the same path
    // with its own.
    console::Tdata data(EngineFile(), EngineFile() + ".bak", "secret");
    data.CreateIfMissing();
    engine::TZEMDatabase& database = data.database();
    if (!database.GetConnected()) database.Open();
    // One transaction spans the six fills and both generator inserts, so 600000 rows are committed
    // once at the end instead of post by post.
    database.StartTransaction();
    AppendRows("BILL", [](engine::TZEMTable& t, int i) {
        t.FieldByName("BILLNO").SetAsInteger(i);
        t.FieldByName("BILLNAME").SetAsString(common::BillNameText(i, false));
        t.FieldByName("USERNAME").SetAsString("operator");
        t.FieldByName("PTIME").SetAsFloat(kYearStart + i * 365.0 / kRows);
    });
    AppendRows("BILLITEM", [](engine::TZEMTable& t, int i) {
        t.FieldByName("BILLNO").SetAsInteger(i);
        t.FieldByName("ITEM").SetAsString("Cola");
        t.FieldByName("ITEMTYPE").SetAsInteger(0);
        // The count cycles through 2, 3, 1 for rows 1, 2, 3. BILLPAYMENT repeats the formula, so
        // each payment equals its bill's single item: row 1 has 2 * 1.5 = 3.
        t.FieldByName("NUMBER").SetAsInteger(1 + i % 3);
        t.FieldByName("PRICE").SetAsFloat(1.5);
        t.FieldByName("VAT").SetAsInteger(2);
    });
    AppendRows("BILLPAYMENT", [](engine::TZEMTable& t, int i) {
        t.FieldByName("BILLNO").SetAsInteger(i);
        t.FieldByName("PORDER").SetAsInteger(1);
        t.FieldByName("PAYMENT").SetAsString("Cash");
        t.FieldByName("AMOUNT").SetAsFloat(1.5 * (1 + i % 3));
    });
    AppendRows("TRANSACTION", [](engine::TZEMTable& t, int i) {
        t.FieldByName("TID").SetAsInteger(i);
        t.FieldByName("USERNAME").SetAsString("operator");
        t.FieldByName("COMPUTER").SetAsString("PC" + std::to_string(i % 50));
        t.FieldByName("LOGIN").SetAsFloat(kYearStart + i * 365.0 / kRows);
        // 0.04 of a day is 3456 seconds, the DURATION below, or 57.6 minutes.
        t.FieldByName("LOGOUT").SetAsFloat(kYearStart + i * 365.0 / kRows + 0.04);
        t.FieldByName("DURATION").SetAsInteger(3456);
        t.FieldByName("PRICE").SetAsFloat(57.6);
        t.FieldByName("BILLNO").SetAsInteger(i);
    });
    AppendRows("CARD", [](engine::TZEMTable& t, int i) {
        t.FieldByName("CID").SetAsInteger(i);
        t.FieldByName("CREATED").SetAsFloat(kYearStart);
        t.FieldByName("DESCRIPTION").SetAsString("card");
        t.FieldByName("AMOUNT").SetAsInteger(1000000);
        t.FieldByName("BALANCE").SetAsInteger(1000000);
    });
    AppendRows("CARDHISTORY", [](engine::TZEMTable& t, int i) {
        t.FieldByName("CID").SetAsInteger(i);
        t.FieldByName("BILLNO").SetAsInteger(i);
        t.FieldByName("BALANCE").SetAsInteger(60);
        t.FieldByName("USED").SetAsInteger(30);
    });
    // The generators where a year of the console's payments left them.
    data.RunSQL("insert into GENERATOR (GENNAME, GENVALUE) values ('BILL-BILLNO--1', " +
                    std::to_string(kRows) + ")",
                false);
    data.RunSQL("insert into GENERATOR (GENNAME, GENVALUE) values ('TRANSACTION-TID--1', " +
                    std::to_string(kRows) + ")",
                false);
    database.Commit(true);
}

// Each iteration opens a fresh bill for the one computer by logging it in, adds goods, ends the
// session, and times only PayAndClose. Paid bills stay in the file, so it grows by one bill per
// iteration.
void BM_EnginePayComputerBill(benchmark::State& state) {
    MakeEngineFile();
    console::Tdata data(EngineFile(), EngineFile() + ".bak", "secret");
    console::ConsoleConfig config = console::DefaultConsoleConfig();
    console::test::FakeClock clock;
    clock.wall = kYearStart + 400;
    bench::QuietConsole quiet;
    console::DataComputerRows rows(data);
    // Bills and Sessions need each other: Sessions takes the bills when it is built, and Bind then
    // hands the sessions back. Bind has to come before the first login, which already opens a
    // bill.
    console::Bills bills({data, config, clock, quiet, quiet, quiet, nullptr, "operator"});
    console::Sessions sessions(config, {clock, quiet, bills, rows, quiet});
    bills.Bind(sessions);
    bench::QuietConnection connection;
    console::tcomputer& computer = sessions.RegisterComputer(connection, "PC1", "");
    console::SessionTerms terms;
    // Card 7 is one of the filled cards, and the SQLite side charges the same one.
    terms.card_ids = {7};
    for (auto _ : state) {
        state.PauseTiming();
        sessions.LoginComputer(computer, terms, 0);
        // The pointer is dereferenced unchecked because the login just above has given the
        // computer its bill.
        console::OpenBill& bill = *bills.FindBillOfComputer(computer);
        // The number before the price is the VAT column and the last one is the count, as the
        // SQLite rows show: two Colas at 1.5 and one Sandwich at 4 make 7.
        bills.ChangeItemCount(bill, "Cola", console::kGoodsItem, 2, common::Money::FromDouble(1.5),
                              2);
        bills.ChangeItemCount(bill, "Sandwich", console::kGoodsItem, 2, common::Money::FromUnits(4),
                              1);
        // The clock moves only here, so each session lasts 45 minutes. It must move between login
        // and logout, or there would be no computer time to bill.
        clock.wall += 45 * console::test::kMinute;
        // The logout ends the session but leaves the bill open, so the reference is still good for
        // the payment.
        sessions.LogoutComputer(computer, false);
        state.ResumeTiming();
        bills.PayAndClose(bill, false);
    }
}

// The same payment's statements in SQLite.
void BM_SqlitePayComputerBill(benchmark::State& state) {
    SqliteBenchFile file("payment.sqlite");
    file.Exec("PRAGMA journal_mode=DELETE");
    // A single INTEGER PRIMARY KEY, as in BILL, TRANSACTION and CARD, is the table's own row key
    // in SQLite and needs no separate index; the two-column and text keys each get one.
    // TRANSACTION is an SQL keyword and has to be quoted.
    file.Exec(
        "CREATE TABLE BILL (BILLNO INTEGER NOT NULL PRIMARY KEY, BILLNAME VARCHAR(20), "
        "USERNAME VARCHAR(32), PTIME REAL, VAT INTEGER, VAT1 REAL, VAT2 REAL, RATE REAL, "
        "CURRENCY2 VARCHAR(3));"
        "CREATE INDEX IBILLNAME ON BILL (BILLNAME); CREATE INDEX IBUSER ON BILL (USERNAME);"
        "CREATE INDEX IPTIME ON BILL (PTIME);"
        "CREATE TABLE BILLITEM (BILLNO INTEGER NOT NULL, ITEM VARCHAR(40) NOT NULL, ITEMTYPE "
        "INTEGER NOT NULL, REFNR INTEGER, NUMBER INTEGER NOT NULL, PRICE REAL NOT NULL, VAT "
        "INTEGER, PRIMARY KEY (BILLNO, ITEM));"
        "CREATE INDEX IITEM ON BILLITEM (ITEMTYPE, ITEM);"
        "CREATE TABLE BILLPAYMENT (BILLNO INTEGER NOT NULL, PORDER INTEGER NOT NULL, PAYMENT "
        "VARCHAR(20), AMOUNT REAL NOT NULL, PRIMARY KEY (BILLNO, PORDER));"
        "CREATE TABLE 'TRANSACTION' (TID INTEGER NOT NULL PRIMARY KEY, USERNAME VARCHAR(32), "
        "COMPUTER VARCHAR(15) NOT NULL, LOGIN REAL NOT NULL, LOGOUT REAL NOT NULL, DURATION "
        "INTEGER NOT NULL, PRICE REAL NOT NULL, DISCOUNT REAL, NOTE VARCHAR(40), BILLNO "
        "INTEGER, CUSTOMERNAME VARCHAR(40));"
        "CREATE INDEX ITUSER ON 'TRANSACTION' (USERNAME); CREATE INDEX ILOGOUT ON "
        "'TRANSACTION' (LOGOUT); CREATE INDEX ITBILLNO ON 'TRANSACTION' (BILLNO);"
        "CREATE INDEX ICUSTOMERNAME ON 'TRANSACTION' (CUSTOMERNAME);"
        "CREATE TABLE CARD (CID INTEGER NOT NULL PRIMARY KEY, CREATED REAL NOT NULL, "
        "DESCRIPTION VARCHAR(40) NOT NULL, AMOUNT INTEGER NOT NULL, BALANCE INTEGER NOT NULL, "
        "HOLDER VARCHAR(40), NOTE VARCHAR(40));"
        "CREATE INDEX IBALANCE ON CARD (BALANCE);"
        "CREATE TABLE CARDHISTORY (CID INTEGER NOT NULL, BILLNO INTEGER NOT NULL, BALANCE "
        "INTEGER NOT NULL, USED INTEGER NOT NULL, PRIMARY KEY (CID, BILLNO));"
        "CREATE TABLE GENERATOR (GENNAME VARCHAR(20) NOT NULL PRIMARY KEY, GENVALUE INTEGER "
        "NOT NULL);"
        "CREATE TABLE COMPUTER (CNAME VARCHAR(20) NOT NULL PRIMARY KEY, CSTATE BLOB);");
    const auto fill = [&](const std::string& sql,
                          const std::function<void(sqlite3_stmt*, int)>& bind) {
        file.Fill(sql, kRows, bind);
    };
    // ?1 serves as both number and name, so bill 42 is named 0000000042.
    fill("INSERT INTO BILL VALUES (?1, printf('%010d', ?1), 'operator', ?2, 0, 5, 19, NULL, NULL)",
         [](sqlite3_stmt* s, int i) {
             sqlite3_bind_int(s, 1, i + 1);
             sqlite3_bind_double(s, 2, kYearStart + i * 365.0 / kRows);
         });
    fill("INSERT INTO BILLITEM VALUES (?1, 'Cola', 0, NULL, ?2, 1.5, 2)",
         [](sqlite3_stmt* s, int i) {
             sqlite3_bind_int(s, 1, i + 1);
             sqlite3_bind_int(s, 2, 1 + (i + 1) % 3);
         });
    fill("INSERT INTO BILLPAYMENT VALUES (?1, 1, 'Cash', ?2)", [](sqlite3_stmt* s, int i) {
        sqlite3_bind_int(s, 1, i + 1);
        sqlite3_bind_double(s, 2, 1.5 * (1 + (i + 1) % 3));
    });
    fill(
        "INSERT INTO 'TRANSACTION' VALUES (?1, 'operator', 'PC' || (?1 % 50), ?2, ?2 + 0.04, "
        "3456, 57.6, NULL, NULL, ?1, NULL)",
        [](sqlite3_stmt* s, int i) {
            sqlite3_bind_int(s, 1, i + 1);
            sqlite3_bind_double(s, 2, kYearStart + (i + 1) * 365.0 / kRows);
        });
    fill("INSERT INTO CARD VALUES (?1, 46000, 'card', 1000000, 1000000, NULL, NULL)",
         [](sqlite3_stmt* s, int i) { sqlite3_bind_int(s, 1, i + 1); });
    fill("INSERT INTO CARDHISTORY VALUES (?1, ?1, 60, 30)",
         [](sqlite3_stmt* s, int i) { sqlite3_bind_int(s, 1, i + 1); });
    // The payment updates this row; without it the UPDATE would match nothing and cost less than
    // the real write.
    file.Exec("INSERT INTO COMPUTER VALUES ('PC1', NULL)");
    file.Exec("INSERT INTO GENERATOR VALUES ('BILL-BILLNO--1', " + std::to_string(kRows) +
              "), ('TRANSACTION-TID--1', " + std::to_string(kRows) + ")");
    // SQLite does not change this setting inside a transaction, so it is set before the first
    // BEGIN. From here on each commit waits for the disk.
    file.Exec("PRAGMA synchronous=FULL");
    // The generators as the console keeps them: the stored value, then the used values read
    // 256 at a time by a range select until a free one shows.
    const auto next = [&](const char* name, const char* window, int step) {
        // Does nothing when the generator already has a row, as both do here; a missing one would
        // start at 0, and the read below can count on finding a row.
        file.Exec(std::string("INSERT OR IGNORE INTO GENERATOR VALUES ('") + name + "', 0)");
        sqlite3_stmt* read = nullptr;
        sqlite3_prepare_v2(
            file.db,
            (std::string("SELECT GENVALUE FROM GENERATOR WHERE GENNAME='") + name + "'").c_str(),
            -1, &read, nullptr);
        sqlite3_step(read);
        int value = sqlite3_column_int(read, 0) + step;
        sqlite3_finalize(read);
        // Each round checks 256 numbers and moves on only if all are taken. With 100000 stored and
        // a step of 1, the first round covers 100001 to 100256.
        for (;; value += 256 * step) {
            const int end = value + 255 * step;
            sqlite3_stmt* used = nullptr;
            sqlite3_prepare_v2(file.db, window, -1, &used, nullptr);
            // With a negative step the end lies below the start, and the range select would match
            // nothing unless the smaller bound came first.
            sqlite3_bind_int(used, 1, std::min(value, end));
            sqlite3_bind_int(used, 2, std::max(value, end));
            std::vector<bool> taken(256);
            while (sqlite3_step(used) == SQLITE_ROW) {
                // The distance from the start is the index, so 100003 in a round starting at
                // 100001 sets flag 2. This needs a step of 1 or -1, which keeps the distance
                // within 0 to 255.
                taken[std::abs(sqlite3_column_int(used, 0) - value)] = true;
            }
            sqlite3_finalize(used);
            const auto free = std::find(taken.begin(), taken.end(), false);
            if (free != taken.end()) {
                // The first clear flag is the nearest free number: with flags 0 and 1 set, 100001
                // becomes 100003.
                value += static_cast<int>(free - taken.begin()) * step;
                break;
            }
        }
        // Stores the number handed out, so the next search starts one step past it. The update
        // runs inside the caller's transaction and is committed with the payment.
        file.Exec("UPDATE GENERATOR SET GENVALUE=" + std::to_string(value) + " WHERE GENNAME='" +
                  name + "'");
        return value;
    };
    // Open bills are numbered -1, -2 and so on, which keeps them clear of the filled keys and of
    // the ranges searched for a paid number.
    int open = 0;
    for (auto _ : state) {
        state.PauseTiming();
        --open;
        const std::string bill = std::to_string(open);
        // These inserts run outside BEGIN, so each commits on its own while the timer is paused.
        file.Exec("INSERT INTO BILL (BILLNO, BILLNAME) VALUES (" + bill + ", 'PC1')");
        file.Exec("INSERT INTO BILLITEM VALUES (" + bill + ", 'Cola', 0, NULL, 2, 1.5, 2)");
        file.Exec("INSERT INTO BILLITEM VALUES (" + bill + ", 'Sandwich', 0, NULL, 1, 4, 2)");
        state.ResumeTiming();
        file.Exec("BEGIN");
        file.Exec("SELECT ITEM FROM BILLITEM WHERE BILLNO=" + bill);
        // The computer time costs 0 because the card covers it, which leaves 2 * 1.5 + 4 = 7 for
        // the cash payment below.
        file.Exec("INSERT INTO BILLITEM VALUES (" + bill +
                  ", 'Computer (00:45, PC1)', 1, NULL, 1, 0, 2)");
        const std::string paid = std::to_string(
            next("BILL-BILLNO--1", "SELECT BILLNO FROM BILL WHERE BILLNO>=?1 AND BILLNO<=?2", 1));
        // The three items and then the bill itself move from the negative number to the paid one.
        // BILLNO is part of both primary keys, so these updates rewrite key entries as well as
        // fields.
        file.Exec("UPDATE BILLITEM SET BILLNO=" + paid + " WHERE BILLNO=" + bill);
        file.Exec("UPDATE BILL SET BILLNO=" + paid +
                  ", BILLNAME='x', USERNAME='operator', PTIME=46400, "
                  "VAT=0, VAT1=5, VAT2=19 WHERE BILLNO=" +
                  bill);
        file.Exec("INSERT INTO BILLPAYMENT VALUES (" + paid + ", 1, 'Cash', 7)");
        const std::string tid = std::to_string(next(
            "TRANSACTION-TID--1", "SELECT TID FROM 'TRANSACTION' WHERE TID>=?1 AND TID<=?2", 1));
        // The duration is in seconds: 45 minutes are 2700.
        file.Exec("INSERT INTO 'TRANSACTION' VALUES (" + tid +
                  ", 'operator', 'PC1', 46400, 46400.03, "
                  "2700, 0, NULL, NULL, " +
                  paid + ", '')");
        // The balance is indexed, so this also moves an entry in IBALANCE. 200 payments take 9000
        // of the card's 1000000.
        file.Exec("UPDATE CARD SET BALANCE=BALANCE-45 WHERE CID=7");
        // The key is card and bill together; the paid number is new each time, so card 7 can be
        // charged again without a duplicate.
        file.Exec("INSERT INTO CARDHISTORY VALUES (7, " + paid + ", 1000, 45)");
        file.Exec("UPDATE COMPUTER SET CSTATE=x'00' WHERE CNAME='PC1'");
        // The flush to disk happens here, inside the timed part.
        file.Exec("COMMIT");
    }
}

}  // namespace

// The fixed count keeps the library from calling the function again with growing iteration counts,
// which on the SQLite side would repeat the whole fill. Using the same count for both lets the two
// files grow by equally many bills.
BENCHMARK(BM_EnginePayComputerBill)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_SqlitePayComputerBill)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_MAIN();
