// Every operator action and session event of the console over a real database file, cut
// by a power failure after each file event of one recorded run (unsynced writes kept or
// lost as the disk model allows) and killed (SIGKILL) at each file event in turn. The file
// reopened in a fresh process opens and holds the whole state before the action or the
// whole state after it: bills, items, payments, cards, sessions and the computer rows
// agree. Once the action has returned, the state after it is what a cut leaves. The backup is the
// old one or a whole copy, and data are never deleted before their backup is made.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bill_rig.h"
#include "console/bills/bill_choices.h"
#include "console/cards/card_sale.h"
#include "console/commands/operator_dialogs.h"
#include "console/config/config_form.h"
#include "console/config/price_list.h"
#include "console/sessions/computer_state.h"
#include "console/sessions/session_move.h"
#include "engine/storage/file/rollback_journal.h"
#include "tests/engine/storage/page_reach.h"
#include "tests/engine/storage/power_cut_util.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/fault_injector.h"
#include "tests/support/file_bytes.h"
#include "tests/support/forked_child.h"
#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

using common::Money;

// The tables an action may change, dumped in key order.
constexpr const char* kTables[] = {
    "BILL",        "BILLITEM",  "BILLPAYMENT",   "TRANSACTION",      "CARD",
    "CARDHISTORY", "CANCELLED", "CANCELLEDITEM", "CANCELLEDPAYMENT", "COMPUTER",
    "GENERATOR",   "CONFIG",    "PRICELIST"};

// The console as it runs over the file: computers restored from their rows and connected
// again, the open bills in their windows.
struct Console {
    explicit Console(const std::string& file) : rig(file) {
        rig.clock.wall = kNow;
        rig.sessions.LoadComputers();
        rig.bills.RestoreOpenBills();
        for (const char* name : {"PC1", "PC2", "PC3", "PC4"}) {
            rig.sessions.RegisterComputer(rig.connections.emplace_back(), name, "");
        }
    }
    tcomputer& Computer(const char* name) { return *rig.sessions.FindComputer(name); }
    OpenBill& Bill(const std::string& name) {
        for (const auto& bill : rig.bills.OpenBills()) {
            if (bill->name == name) return *bill;
        }
        throw std::runtime_error("no open bill " + name);
    }

    static constexpr common::DateTime kNow = 46000.75;
    test::BillRig rig;
    BillChoices choices{rig.bills};
};

constexpr const char* kPassword = "pw";

std::string BackupOf(const std::string& file) {
    return file + ".bak";
}

// Every table's rows in key order; or why the file does not open.
std::string Dump(const std::string& file) {
    try {
        Tdata data(file, BackupOf(file), kPassword);
        std::string dump;
        for (const char* table : kTables) {
            engine::TZEMQuery& query = data.sql();
            query.Close();
            query.SetSQL("select * from '" + std::string(table) + "'");
            query.Open();
            std::vector<std::string> rows = orlo::test::DataSetRows(query);
            query.Close();
            std::sort(rows.begin(), rows.end());
            dump += std::string(table) + ":\n";
            for (const std::string& row : rows) dump += "  " + row + "\n";
        }
        return dump;
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

// The pages of the file that it marks used but nothing reaches, said for a message; empty
// when there are none. The walk deletes every table, so it runs on a copy, made once the
// file has been opened (and a cut transaction undone).
std::string UnreachablePages(const std::string& file) {
    const std::string copy = file + ".reach";
    std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
    std::string found;
    try {
        found = engine::testing::DescribeUnreachablePages(
            engine::testing::UnreachablePagesOf(copy, {kPassword}));
    } catch (const std::exception& e) {
        found = std::string("the walk failed: ") + e.what();
    }
    std::filesystem::remove(copy);
    std::filesystem::remove(engine::RollbackJournal::NameFor(copy));
    return found;
}

// What the file and its backup hold.
struct State {
    std::string file;
    std::string backup;  // "none", or the backup's rows
    bool operator==(const State&) const = default;
};

State StateOf(const std::string& file) {
    const std::string backup = BackupOf(file);
    if (!std::filesystem::exists(backup)) return {Dump(file), "none"};
    // Read from a copy: a backup is never opened by the console.
    const std::string copy = file + ".backup-read";
    std::filesystem::copy_file(backup, copy, std::filesystem::copy_options::overwrite_existing);
    State state{Dump(file), Dump(copy)};
    std::filesystem::remove(copy);
    std::filesystem::remove(engine::RollbackJournal::NameFor(copy));
    return state;
}

// The afternoon so far: PC1 runs with a 30-minute limit, PC2 has ended a session paid
// partly by a card, PC4 runs, PC3 is free; the counter bill "Bar" holds two kinds of
// goods, and bill "Paid" was paid.
void MakeAfternoon(const std::string& file) {
    test::BillRig rig(file);
    rig.AddCard(1, 600);
    rig.data.RunSQL(
        "insert into PRICELIST (ITEM, ABBREV, PRICE, VAT, CLIENT) "
        "values ('Café crème', 'CC', 2.5, 1, False)",
        false);
    for (const char* name : {"PC1", "PC2", "PC3", "PC4"}) {
        rig.sessions.RegisterComputer(rig.connections.emplace_back(), name, "");
    }
    rig.sessions.SaveAllComputers();
    // The backup of the morning, which a new one replaces whole.
    ASSERT_TRUE(rig.data.BackupDatabase());
    rig.clock.wall = Console::kNow - 45 * test::kMinute;
    auto& pc1 = *rig.sessions.FindComputer("PC1");
    rig.sessions.LoginComputer(pc1, {.limit_kind = kTimeLimit, .limit_value = Money::FromUnits(30)},
                               0);
    auto& pc2 = *rig.sessions.FindComputer("PC2");
    rig.sessions.LoginComputer(pc2, {.customer_name = "Jiří", .card_ids = {1}}, 0);
    rig.sessions.LoginComputer(*rig.sessions.FindComputer("PC4"), {}, 0);
    rig.clock.wall = Console::kNow - 20 * test::kMinute;
    rig.sessions.LogoutComputer(pc2, false);
    OpenBill& bar = rig.CounterBill("Bar");
    rig.bills.ChangeItemCount(bar, "Cola", kGoodsItem, 2, Money::FromDouble(1.5), 2);
    rig.bills.ChangeItemCount(bar, "Café crème", kGoodsItem, 1, Money::FromDouble(2.5), 1);
    OpenBill& paid = rig.CounterBill("Paid");
    rig.bills.ChangeItemCount(paid, "Water", kGoodsItem, 2, Money::FromDouble(1), 3);
    rig.bills.PayAndClose(paid, false);
}

// A choice dialog closed with OK.
class Accepting final : public ChoiceDialogView {
  public:
    bool ShowModal() override { return true; }
};

struct Action {
    const char* what;
    std::function<void(Console&)> run;
};

SessionMoveParts MoveParts(Console& console) {
    test::BillRig& rig = console.rig;
    return {rig.data, rig.sessions, rig.sender, rig.view, console.choices, rig.messages};
}

std::int32_t PaidBillNumber(test::BillRig& rig) {
    for (const std::string& row : rig.Rows("BILLPAYMENT")) return std::stoi(row);
    throw std::runtime_error("no paid bill");
}

const Action kActions[] = {
    {"login", [](Console& c) { c.rig.sessions.LoginComputer(c.Computer("PC3"), {}, 0); }},
    {"logout", [](Console& c) { c.rig.sessions.LogoutComputer(c.Computer("PC4"), false); }},
    {"tick round ending a limit",
     [](Console& c) {
         for (std::size_t i = 0; i < c.rig.sessions.computers().size(); ++i) c.rig.sessions.Tick();
     }},
    {"page count", [](Console& c) { c.rig.sessions.AddPagesMono(c.Computer("PC4"), 3); }},
    {"item sold",
     [](Console& c) {
         c.rig.bills.ChangeItemCount(c.Bill("Bar"), "Cola", kGoodsItem, 2, Money::FromDouble(1.5),
                                     1);
     }},
    {"counter payment", [](Console& c) { c.rig.bills.PayAndClose(c.Bill("Bar"), false); }},
    {"session payment", [](Console& c) { c.rig.bills.PayAndClose(c.Bill("PC2"), false); }},
    {"merge", [](Console& c) { c.rig.bills.MergeBills(c.Bill("PC2"), c.Bill("Bar")); }},
    {"cancel", [](Console& c) { c.rig.bills.CancelBill(PaidBillNumber(c.rig)); }},
    {"move",
     [](Console& c) {
         Accepting dialog;
         SessionMove(MoveParts(c), dialog).Run("PC4");
     }},
    {"switch",
     [](Console& c) {
         Accepting dialog;
         SessionSwitch(MoveParts(c), dialog).Run("PC1");
     }},
    {"configuration save",
     [](Console& c) {
         WriteConfigKeys(c.rig.data, {{"COMPANY", "Kavárna U Lípy"}, {"MINMINUTES", "15"}});
     }},
    {"price list delete", [](Console& c) { DeletePriceListItem(c.rig.data, "Café crème"); }},
    {"new counter bill", [](Console& c) { c.rig.CounterBill("Terrace"); }},
    {"card sale",
     [](Console& c) {
         const tcards types{{.description = "hour", .amount = 60, .price = Money::FromUnits(3)}};
         CardSale sale({c.rig.data, c.rig.clock, c.choices, c.rig.messages, types});
         sale.type = 0;
         sale.bill = 1;  // the first open bill
         sale.Ok();
         if (!sale.Sold()) throw std::runtime_error("no card sold");
     }},
    {"backup",
     [](Console& c) {
         if (!c.rig.data.BackupDatabase()) throw std::runtime_error("no backup made");
     }},
    {"delete all",
     [](Console& c) {
         c.rig.messages.answers = {true, true};
         if (!DeleteAllData(c.rig.data, c.rig.messages, [] { return false; })) {
             throw std::runtime_error("nothing deleted");
         }
     }},
};

class ConsolePowerCut : public ::testing::TestWithParam<Action> {
  protected:
    void SetUp() override {
        ASSERT_EQ(orlo::test::RunInChild([&] {
                      MakeAfternoon(file_);
                      return 0;
                  }),
                  0);
        original_ = orlo::test::ReadFileBytes(file_);
        originalBackup_ = orlo::test::ReadFileBytes(BackupOf(file_));
        before_ = InFreshProcess([&] { return StateOf(file_); });
        after_ = InFreshProcess([&] {
            {
                Console console(file_);
                GetParam().run(console);
            }
            return StateOf(file_);
        });
        Reset();
        ASSERT_NE(before_, after_) << "the action changes nothing";
    }

    void Reset() {
        orlo::test::WriteFileBytes(file_, original_);
        orlo::test::WriteFileBytes(BackupOf(file_), originalBackup_);
        engine::TZEMDatabaseFile::DeleteFile(engine::RollbackJournal::NameFor(file_));
    }

    // The state computed in a forked process: no state of this one is used. The two
    // parts go over the channel with a 0 after each.
    static State InFreshProcess(const std::function<State()>& body) {
        orlo::test::ForkedChild child([&](const orlo::test::ChildChannel& channel) {
            State state;
            try {
                state = body();
            } catch (const std::exception& e) {
                state.file = std::string("error: ") + e.what();
            }
            for (const std::string* part : {&state.file, &state.backup}) {
                for (char c : *part) channel.Send(c);
                channel.Send(0);
            }
            return 0;
        });
        State state;
        for (std::string* part : {&state.file, &state.backup}) {
            for (char c = child.Receive(); c != 0; c = child.Receive()) *part += c;
        }
        EXPECT_EQ(child.Wait(), 0);
        return state;
    }

    // The file's part of a state against the file's before and after.
    std::string Describe(const std::string& file) const {
        return file == before_.file ? "before" : file == after_.file ? "after" : "a mix:\n" + file;
    }
    // A state that may be left while the action runs: the file before or after it, the
    // backup old or new, and never the file after it with the old backup (the data
    // deleted before they were copied).
    std::string Fault(const State& state) const {
        if (state.file != before_.file && state.file != after_.file) return Describe(state.file);
        if (state.backup != before_.backup && state.backup != after_.backup) {
            return "a damaged backup:\n" + state.backup;
        }
        if (before_.backup != after_.backup && state.file == after_.file &&
            state.file != before_.file && state.backup == before_.backup) {
            return "the change came before its backup";
        }
        return "";
    }

    test::EngineStarted engine_;
    engine::testing::MemoryBackedTempFolders in_memory_;
    orlo::test::TempFolder folder_;
    std::string file_ = folder_.File("orlosrv.zdb");
    std::string original_, originalBackup_;
    State before_, after_;
};

TEST_P(ConsolePowerCut, APowerCutAfterAnyFileEventLeavesTheActionWholeOrAbsent) {
    orlo::test::PowerCutDisk disk;
    std::size_t returned = 0;
    {
        Console console(file_);
        // Whatever opening wrote is on the disk before the action starts.
        disk.Track(file_);
        disk.Track(engine::RollbackJournal::NameFor(file_));
        engine::testing::PowerCutRecording recording(disk);
        GetParam().run(console);
        returned = disk.Count();
    }
    // The backup is written outside the database's file layer, so the disk model does not
    // see it: it stays as the run left it, and only the file is compared here.
    const auto failures =
        engine::testing::CheckEveryCut(disk, 1, [&](std::size_t events) -> std::string {
            const std::string state = Dump(file_);
            if (events >= returned && state != after_.file) {
                return "a finished action lost: " + Describe(state);
            }
            if (state != before_.file && state != after_.file) return Describe(state);
            return UnreachablePages(file_);
        });
    EXPECT_TRUE(failures.empty()) << engine::testing::DescribeCutFailures(failures);
}

TEST_P(ConsolePowerCut, KilledAtAnyFileEventLeavesTheActionWholeOrAbsent) {
    bool completed = false;
    for (std::int64_t nth = 1; !completed && nth < 2000; ++nth) {
        SCOPED_TRACE(::testing::Message() << "killed at file event " << nth);
        Reset();
        orlo::test::ForkedChild console([&](const orlo::test::ChildChannel& channel) {
            Console running(file_);
            orlo::test::FaultInjector::Arm(nth, orlo::test::FaultAction::Exit);
            engine::SetFileFaultHook(engine::testing::InjectedFileFault);
            GetParam().run(running);
            channel.Send('d');
            return 0;
        });
        const bool returned = console.Receive() == 'd';
        const int status = console.Wait();
        ASSERT_TRUE(status == 0 || status == orlo::test::FaultInjector::kCrashed)
            << "status " << status;
        completed = status == 0;
        const State state = StateOf(file_);
        if (returned) {
            EXPECT_TRUE(state.file == after_.file)
                << "a finished action was lost: " << Describe(state.file);
            EXPECT_EQ(state.backup, after_.backup) << "a finished backup was lost";
        }
        EXPECT_EQ(Fault(state), "");
        EXPECT_EQ(UnreachablePages(file_), "");
    }
    EXPECT_TRUE(completed);
}

INSTANTIATE_TEST_SUITE_P(EveryAction, ConsolePowerCut, ::testing::ValuesIn(kActions),
                         [](const ::testing::TestParamInfo<Action>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c != 0; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

}  // namespace
}  // namespace orlo::console
