// The console schema script on an empty file, beside SQLite running the same 15 tables
// with their keys, indexes, NOT NULL, defaults and bounds (as CHECK constraints). Both
// sides commit once per table to a file of their own (SQLite: journal mode DELETE, the
// default synchronous FULL) and start from a new empty file per iteration, made outside
// the timing.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_folder.h"
#include "bench/median_ratio_reporter.h"
#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/query.h"
#include "engine/sql/sql_registration.h"
#include "engine/storage/session/local_session.h"
#include "setup/schema/console_schema.h"

namespace orlo::engine {
namespace {

// The schema in SQLite's dialect, each table and its indexes in one transaction.
constexpr const char* kSqliteSchema = R"sql(
BEGIN;
CREATE TABLE "TRANSACTION" (TID INTEGER NOT NULL, USERNAME VARCHAR(32), COMPUTER VARCHAR(15) NOT NULL, LOGIN DATETIME NOT NULL, LOGOUT DATETIME NOT NULL, DURATION INTEGER NOT NULL CHECK(DURATION>=0), PRICE FLOAT NOT NULL CHECK(PRICE>=0), DISCOUNT FLOAT CHECK(DISCOUNT>=0 AND DISCOUNT<=100), NOTE VARCHAR(40), BILLNO INTEGER, CUSTOMERNAME VARCHAR(40), PRIMARY KEY (TID));
CREATE INDEX IUSERNAME_TRANSACTION ON "TRANSACTION"(USERNAME);
CREATE INDEX ILOGOUT_TRANSACTION ON "TRANSACTION"(LOGOUT);
CREATE INDEX IBILLNO_TRANSACTION ON "TRANSACTION"(BILLNO);
CREATE INDEX ICUSTOMERNAME_TRANSACTION ON "TRANSACTION"(CUSTOMERNAME);
COMMIT;
BEGIN;
CREATE TABLE PRICELIST (CATEGORY VARCHAR(40), ITEM VARCHAR(40) NOT NULL, ABBREV VARCHAR(5), PRICE FLOAT NOT NULL CHECK(PRICE>=0), VAT BYTE DEFAULT 2 CHECK(VAT>=0 AND VAT<=2), "ORDER" INTEGER, CLIENT LOGICAL NOT NULL, PRIMARY KEY (ITEM));
CREATE INDEX IABBREV_PRICELIST ON PRICELIST(ABBREV);
COMMIT;
BEGIN;
CREATE TABLE GENERATOR (GENNAME VARCHAR(20) NOT NULL, GENVALUE INTEGER NOT NULL, PRIMARY KEY (GENNAME));
COMMIT;
BEGIN;
CREATE TABLE DISCOUNT (DESCRIPTION VARCHAR(40) NOT NULL, DISCOUNT FLOAT NOT NULL CHECK(DISCOUNT>=0 AND DISCOUNT<=100), PRIMARY KEY (DESCRIPTION));
COMMIT;
BEGIN;
CREATE TABLE CONFIG (CKEY VARCHAR(20) NOT NULL, CVALUE BLOB, PRIMARY KEY (CKEY));
COMMIT;
BEGIN;
CREATE TABLE COMPUTER (CNAME VARCHAR(20) NOT NULL, CSTATE BLOB, PRIMARY KEY (CNAME));
COMMIT;
BEGIN;
CREATE TABLE CARDTYPE (DESCRIPTION VARCHAR(40) NOT NULL, AMOUNT INTEGER NOT NULL CHECK(AMOUNT>=1), PRICE FLOAT NOT NULL CHECK(PRICE>=0), PRIMARY KEY (DESCRIPTION));
COMMIT;
BEGIN;
CREATE TABLE CARDHISTORY (CID INTEGER NOT NULL, BILLNO INTEGER NOT NULL, BALANCE INTEGER NOT NULL CHECK(BALANCE>=1), USED INTEGER NOT NULL CHECK(USED>=1), PRIMARY KEY (CID, BILLNO));
COMMIT;
BEGIN;
CREATE TABLE CARD (CID INTEGER NOT NULL, CREATED DATETIME NOT NULL, DESCRIPTION VARCHAR(40) NOT NULL, AMOUNT INTEGER NOT NULL CHECK(AMOUNT>=1), BALANCE INTEGER NOT NULL CHECK(BALANCE>=0), HOLDER VARCHAR(40), NOTE VARCHAR(40), PRIMARY KEY (CID));
CREATE INDEX IBALANCE_CARD ON CARD(BALANCE);
COMMIT;
BEGIN;
CREATE TABLE CANCELLEDPAYMENT (BILLNO INTEGER NOT NULL, PORDER INTEGER NOT NULL, PAYMENT VARCHAR(20), AMOUNT FLOAT NOT NULL, PRIMARY KEY (BILLNO, PORDER));
COMMIT;
BEGIN;
CREATE TABLE CANCELLEDITEM (BILLNO INTEGER NOT NULL, ITEM VARCHAR(40) NOT NULL, ITEMTYPE INTEGER NOT NULL, REFNR INTEGER, NUMBER INTEGER NOT NULL CHECK(NUMBER>=1), PRICE FLOAT NOT NULL CHECK(PRICE>=0), VAT BYTE CHECK(VAT>=0 AND VAT<=2), PRIMARY KEY (BILLNO, ITEM));
COMMIT;
BEGIN;
CREATE TABLE CANCELLED (BILLNO INTEGER NOT NULL, BILLNAME VARCHAR(20), USERNAME VARCHAR(32), CTIME DATETIME NOT NULL, PRIMARY KEY (BILLNO));
CREATE INDEX IBILLNAME_CANCELLED ON CANCELLED(BILLNAME);
CREATE INDEX IUSERNAME_CANCELLED ON CANCELLED(USERNAME);
CREATE INDEX ICTIME_CANCELLED ON CANCELLED(CTIME);
COMMIT;
BEGIN;
CREATE TABLE BILLPAYMENT (BILLNO INTEGER NOT NULL, PORDER INTEGER NOT NULL, PAYMENT VARCHAR(20), AMOUNT FLOAT NOT NULL, PRIMARY KEY (BILLNO, PORDER));
COMMIT;
BEGIN;
CREATE TABLE BILLITEM (BILLNO INTEGER NOT NULL, ITEM VARCHAR(40) NOT NULL, ITEMTYPE INTEGER NOT NULL, REFNR INTEGER, NUMBER INTEGER NOT NULL CHECK(NUMBER>=1), PRICE FLOAT NOT NULL CHECK(PRICE>=0), VAT BYTE CHECK(VAT>=0 AND VAT<=2), PRIMARY KEY (BILLNO, ITEM));
CREATE INDEX IITEM_BILLITEM ON BILLITEM(ITEMTYPE, ITEM);
COMMIT;
BEGIN;
CREATE TABLE BILL (BILLNO INTEGER NOT NULL, BILLNAME VARCHAR(20), USERNAME VARCHAR(32), PTIME DATETIME, VAT LOGICAL, VAT1 FLOAT CHECK(VAT1>=0 AND VAT1<=100), VAT2 FLOAT CHECK(VAT2>=0 AND VAT2<=100), RATE FLOAT CHECK(RATE>=0), CURRENCY2 VARCHAR(3), PRIMARY KEY (BILLNO));
CREATE INDEX IBILLNAME_BILL ON BILL(BILLNAME);
CREATE INDEX IUSERNAME_BILL ON BILL(USERNAME);
CREATE INDEX IPTIME_BILL ON BILL(PTIME);
COMMIT;
)sql";

void BM_Engine_Schema(benchmark::State& state) {
    RegisterSqlExpressionParser();
    const std::string file = BenchFolder() + "/schema.edb";
    const std::string script(setup::ConsoleSchemaScript());
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(file);
        {
            TZEMLocalSession creator;
            creator.DatabaseFileName = file;
            creator.MaxConnections = 8;
            creator.CreateDatabase();
        }
        TZEMDatabase database;
        database.SetDatabaseName("bench");
        database.SetDatabaseFileName(file);
        database.Open();
        TZEMQuery query;
        query.SetDatabaseName("bench");
        query.SetSQL(script);
        state.ResumeTiming();
        query.ExecSQL();
        state.PauseTiming();
        query.Close();
        database.Close();
        state.ResumeTiming();
    }
    std::filesystem::remove(file);
}

void BM_Sqlite_Schema(benchmark::State& state) {
    const std::string file = BenchFolder() + "/schema.db";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(file);
        sqlite3* db = nullptr;
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) abort();
        const std::string pragmas = std::string("PRAGMA journal_mode=DELETE; PRAGMA synchronous=") +
                                    (state.range(0) == 0 ? "OFF" : "FULL");
        if (sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) abort();
        state.ResumeTiming();
        if (sqlite3_exec(db, kSqliteSchema, nullptr, nullptr, nullptr) != SQLITE_OK) abort();
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    std::filesystem::remove(file);
}

void Schema(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Engine_Schema)->Apply(Schema);
// Argument: SQLite's synchronous setting, 0 OFF, 2 FULL.
BENCHMARK(BM_Sqlite_Schema)->Arg(0)->Arg(2)->Apply(Schema);

class PairReporter : public orlo::bench::MedianRatioReporter {
    void PrintRatios() override {
        std::printf("\nmedians: engine / SQLite\n");
        std::printf("%-40s %6.2f\n", "console schema, SQLite synchronous OFF",
                    Ratio("BM_Engine_Schema", "BM_Sqlite_Schema/0"));
        std::printf("%-40s %6.2f\n", "console schema, SQLite synchronous FULL",
                    Ratio("BM_Engine_Schema", "BM_Sqlite_Schema/2"));
    }
};

}  // namespace
}  // namespace orlo::engine

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    orlo::engine::TZEMEngineGuard engine;
    orlo::engine::PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
