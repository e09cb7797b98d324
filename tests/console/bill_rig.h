// The bills and sessions over a real database file: bill windows that record what they
// were told, scripted message boxes and bill names, a receipt printer that counts, and
// the tables dumped as rows for comparison.
#pragma once

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "console/bills/bill.h"
#include "console/bills/bills.h"
#include "console/data/data_computer_rows.h"
#include "console/data/data_module.h"
#include "console/sessions/sessions.h"
#include "engine/components/query.h"
#include "server_fakes.h"
#include "session_fakes.h"
#include "tests/support/sql_script/sql_script.h"
#include "tests/support/temp_folder.h"

namespace orlo::console::test {

// Wires bills and sessions to a real database while fakes stand in for windows, clock, messages
// and printer. Tests queue the answers to name prompts, drive sessions or bills through the rig,
// then compare the recorded calls and the table rows. Bills and sessions refer to each other, so
// the rig's constructor joins them once both exist. Names are recorded as copies, which keep the
// value a bill had at the time of the call.
class RecordingBillWindows final : public BillWindows {
  public:
    void Open(OpenBill& bill) override { opened.push_back(bill.name); }
    void Show(OpenBill& bill) override { shown.push_back(bill.name); }
    void Refresh(OpenBill&) override { ++refreshes; }
    void Release(OpenBill& bill) override { released.push_back(bill.name); }
    void BillsChanged() override { ++grid_repaints; }
    void BillChanged(const OpenBill& bill) override { row_repaints.push_back(bill.name); }
    std::optional<std::string> AskBillName() override {
        // An empty queue and a queued nullopt both read as a cancelled prompt, so a test that
        // queues nothing never gets a bill name by accident.
        if (names.empty()) return std::nullopt;
        std::optional<std::string> name = names.front();
        names.pop_front();
        return name;
    }

    std::deque<std::optional<std::string>> names;  // answers; none cancels
    std::vector<std::string> opened, shown, released;
    int refreshes = 0;
    int grid_repaints = 0;
    std::vector<std::string> row_repaints;  // bill grid rows repainted alone
};

class CountingPrinter final : public ReceiptPrinter {
  public:
    void PrintReceipt(std::int32_t bill_number) override { printed.push_back(bill_number); }
    std::vector<std::int32_t> printed;
};

// Every table the bills write.
inline constexpr const char* kBillTables[] = {
    "BILL",      "BILLITEM",      "BILLPAYMENT",      "TRANSACTION", "CARD",     "CARDHISTORY",
    "CANCELLED", "CANCELLEDITEM", "CANCELLEDPAYMENT", "COMPUTER",    "GENERATOR"};

struct BillRig {
    explicit BillRig(const std::string& file) : data(file, file + ".bak", "pw"), rows(data) {
        data.CreateIfMissing();
        config.VAT1 = common::Money::FromUnits(7);
        config.VAT2 = common::Money::FromUnits(19);
        config.FreeMinutes = 0;
        config.MinMinutes = 0;
        config.Rounding = 0;
        // Sessions takes bills in its own constructor, so the link back can only be made here,
        // after every member has been built.
        bills.Bind(sessions);
    }

    EngineStarted engine;
    Tdata data;

    // The table's rows in key order, "|" between fields, NULL as "-".
    std::vector<std::string> Rows(const std::string& table) {
        // The query object belongs to data and is reused by each call, so it is closed before its
        // SQL is replaced and again once the rows are copied out.
        engine::TZEMQuery& query = data.sql();
        query.Close();
        // TRANSACTION is an SQL keyword and has to be quoted to be read as a table name.
        query.SetSQL("select * from " +
                     std::string(table == "TRANSACTION" ? "'TRANSACTION'" : table));
        query.Open();
        std::vector<std::string> rows = orlo::test::DataSetRows(query);
        query.Close();
        // Sorting compares text, not numbers, so a row starting with 10 comes before one starting
        // with 2. The order is repeatable whatever order the query returns.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::vector<std::vector<std::string>> Dump() {
        std::vector<std::vector<std::string>> dump;
        for (const char* table : kBillTables) dump.push_back(Rows(table));
        return dump;
    }

    // A counter bill of that name.
    OpenBill& CounterBill(const std::string& name) {
        // Names are answered from the front of the queue, so one left over from earlier in the
        // test would be used before this one.
        windows.names.push_back(name);
        OpenBill* bill = bills.NewBill(nullptr);
        EXPECT_NE(bill, nullptr);
        return *bill;
    }
    // A connected computer with a session of `minutes`, logged out.
    std::pair<tcomputer*, RecordingConnection*> SessionOf(
        const std::string& name, double minutes, const std::vector<std::int32_t>& cards = {}) {
        // A deque keeps references to its elements valid when more are added at the end, so
        // pointers returned for earlier computers' connections survive later calls.
        RecordingConnection& connection = connections.emplace_back();
        tcomputer& computer = sessions.RegisterComputer(connection, name, "");
        sessions.LoginComputer(computer, {.card_ids = cards}, 0);
        // The clock takes seconds: 10 minutes advances it by 600. It moves only between login and
        // logout.
        clock.Advance(minutes * 60);
        sessions.LogoutComputer(computer, false);
        // Takes and drops what the connection gathered during login and logout, leaving the test
        // to look at later traffic.
        connection.Take();
        return {&computer, &connection};
    }
    void AddCard(std::int32_t cid, std::int32_t balance) {
        // AMOUNT and BALANCE start equal, giving a card with nothing spent; the creation time is
        // fixed so dumps stay comparable.
        data.RunSQL(
            "insert into CARD (CID, CREATED, DESCRIPTION, AMOUNT, BALANCE) "
            "values (:CID, :CREATED, :DESCRIPTION, :AMOUNT, :BALANCE)",
            false,
            {{"CID", SqlInt(cid)},
             {"CREATED", SqlDateTime(46000)},
             {"DESCRIPTION", SqlText("card")},
             {"AMOUNT", SqlInt(balance)},
             {"BALANCE", SqlInt(balance)}});
    }

    ConsoleConfig config = DefaultConsoleConfig();
    FakeClock clock;
    RecordingSender sender;
    ScriptedMessages messages;
    RecordingBillWindows windows;
    CountingPrinter printer;
    DataComputerRows rows;
    CountingView view;
    // Members are built in declaration order, so the database, config and fakes above must stay
    // ahead of bills, and bills ahead of sessions.
    Bills bills{{data, config, clock, sender, messages, windows, &printer, "operator"}};
    Sessions sessions{config, {clock, sender, bills, rows, view}};
    std::deque<RecordingConnection> connections;
};

}  // namespace orlo::console::test
