// The console's start-up restore of its computers: the data module opens the
// database file on the first query and LoadComputers reads every COMPUTER row,
// reattaches each session's cards from CARD and prices every session. The file
// holds 200 computers with running sessions (limits, discounts, two cards
// each) and a year of bills (10^5 BILL rows) that start-up must not read. The
// aim is well under a second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/bench_folder.h"
#include "console/data/console_config.h"
#include "console/data/data_computer_rows.h"
#include "console/data/data_module.h"
#include "console/sessions/session_clock.h"
#include "console/sessions/sessions.h"
#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "engine/sql/sql_registration.h"

namespace {

using namespace orlo;

constexpr int kComputers = 200;
constexpr int kBills = 100000;
constexpr common::DateTime kYearStart = 46000;

// The collaborators a start-up without clients and bill windows needs.
struct QuietSeams final : console::CommandSender, console::BillDesk, console::SessionView {
    bool SendCommand(console::ClientConnection*, std::string_view, std::string_view) override {
        return false;
    }
    void NewBill(console::tcomputer&) override {}
    bool HasBillWindow(const console::tcomputer&) override { return false; }
    void ShowBill(console::tcomputer&) override {}
    void UpdateBillWindow(console::tcomputer&) override {}
    void ShowBillCards(console::tcomputer&) override {}
    void RestoreOpenBills() override {}
    void RefreshGrids() override {}
    void SetTickInterval(int) override {}
};

std::string DatabaseFile() {
    return BenchFolder() + "/orlosrv.zdb";
}

console::Tdata OpenData() {
    return console::Tdata(DatabaseFile(), BenchFolder() + "/orlobak.zdb", "secret");
}

// The database of a venue after a year: made once per process.
void MakeDatabase() {
    static bool made = false;
    if (made) return;
    made = true;
    engine::EngineStartup();
    engine::RegisterSqlExpressionParser();
    std::filesystem::remove(DatabaseFile());
    console::Tdata data = OpenData();
    data.CreateIfMissing();
    engine::TZEMDatabase& database = data.database();
    if (!database.GetConnected()) database.Open();
    database.StartTransaction();
    engine::TZEMTable bills;
    bills.SetDatabaseName(std::string(console::Tdata::kDatabaseName));
    bills.SetTableName("BILL");
    bills.Open();
    for (int i = 1; i <= kBills; ++i) {
        bills.Append();
        bills.FieldByName("BILLNO").SetAsInteger(i);
        bills.FieldByName("BILLNAME").SetAsString("PC" + std::to_string(i % kComputers + 1));
        bills.FieldByName("PTIME").SetAsFloat(kYearStart + i * 365.0 / kBills);
        bills.Post();
    }
    bills.Close();
    engine::TZEMTable cards;
    cards.SetDatabaseName(std::string(console::Tdata::kDatabaseName));
    cards.SetTableName("CARD");
    cards.Open();
    for (int cid = 1; cid <= 2 * kComputers; ++cid) {
        cards.Append();
        cards.FieldByName("CID").SetAsInteger(cid);
        cards.FieldByName("CREATED").SetAsFloat(kYearStart);
        cards.FieldByName("DESCRIPTION").SetAsString("card");
        cards.FieldByName("AMOUNT").SetAsInteger(60);
        cards.FieldByName("BALANCE").SetAsInteger(30 + cid % 30);
        cards.Post();
    }
    cards.Close();
    database.Commit(false);

    // The computers as a console saves them: running sessions of every kind.
    console::SystemSessionClock clock;
    QuietSeams quiet;
    console::DataComputerRows rows(data);
    const console::ConsoleConfig config = console::DefaultConsoleConfig();
    console::Sessions sessions(config, {clock, quiet, quiet, rows, quiet});
    const common::DateTime now = clock.Now();
    for (int i = 1; i <= kComputers; ++i) {
        console::SavedComputerState saved;
        saved.login = now - (i % 180) / 1440.0;
        saved.LastT = now;
        saved.limit_kind = static_cast<std::uint8_t>(i % 4);
        saved.limit_value = common::Money::FromUnits(saved.limit_kind == 3 ? 0 : 120);
        saved.discount = {"Club", common::Money::FromUnits(i % 3 * 5)};
        saved.bill_number = -i;
        saved.card_ids = {2 * i - 1, 2 * i};
        saved.customer_name = "Customer " + std::to_string(i);
        sessions.RestoreComputer("PC" + std::to_string(i), saved);
    }
    sessions.SaveAllComputers();
}

void BM_StartupLoadComputers(benchmark::State& state) {
    MakeDatabase();
    const console::ConsoleConfig config = console::DefaultConsoleConfig();
    console::SystemSessionClock clock;
    QuietSeams quiet;
    for (auto _ : state) {
        console::Tdata data = OpenData();
        console::DataComputerRows rows(data);
        console::Sessions sessions(config, {clock, quiet, quiet, rows, quiet});
        sessions.LoadComputers();
        if (sessions.computers().size() != kComputers) state.SkipWithError("computers lost");
        benchmark::DoNotOptimize(sessions.computers()[0].price);
    }
    state.counters["computers"] = kComputers;
    state.counters["bills"] = kBills;
}

}  // namespace

BENCHMARK(BM_StartupLoadComputers)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_MAIN();
