// The main window's commands without the window: one table of computer states by control
// command (question asked, line sent, magic packet), the "all" commands, the menus'
// enabling from the same states, the session commands through a scripted session dialog,
// the grid's keys and the guarded windows.
#include "console/commands/main_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "main_command_table.h"
#include "platform/os/power.h"
#include "server_fakes.h"
#include "session_rig.h"

namespace orlo::console {
namespace {

using Window = MainCommandPorts::Window;

// Drives MainCommands with every collaborator replaced by a recorder or a script. Rig brings one
// computer, PC1, into a named state through the real session calls; a test then runs a command and
// reads back the questions asked, the lines sent, the computers woken and the windows opened.
// FakePorts shares the bill desk of the session rig, so a bill opened by a logout is visible to
// the commands. ScriptedDialog plays the operator in the login, change and logout dialogs. Answers
// have to be queued before the command runs.
class FakePorts final : public MainCommandPorts {
  public:
    explicit FakePorts(test::FakeBillDesk& bills) : bills_(bills) {}
    int CurrentComputerRow() override { return row; }
    bool AskPassword() override {
        // Counted before the answer is given, so refused prompts count as well.
        ++password_prompts;
        return password_ok;
    }
    void WakeComputer(const tcomputer& computer) override { woken.push_back(computer.name); }
    std::string PeerAddress(const tcomputer& computer) override {
        // A computer without a connection has no address; the information box then shows ?.?.?.?
        // in its place.
        return computer.connection != nullptr ? "127.0.0.1" : "";
    }
    bool HasOpenBill(const tcomputer& computer) override { return bills_.HasBillWindow(computer); }
    void ShowBill(tcomputer& computer) override { bills_shown.push_back(computer.name); }
    void ShowBillAtRow(int) override {}
    void NewCounterBill() override {}
    void ShowWindow(Window window) override { windows.push_back(window); }

    // Row 1 is the first computer, since row 0 is the grid's header.
    int row = 1;
    bool password_ok = true;
    int password_prompts = 0;
    std::vector<std::string> woken, bills_shown;
    std::vector<Window> windows;

  private:
    test::FakeBillDesk& bills_;
};

// Records what the dialog was asked to show and then replays a fixed answer. The recording comes
// first, so a cancelled dialog can still be examined.
class ScriptedDialog final : public SessionDialogPort {
  public:
    bool ShowSessionDialog(const std::vector<std::string>& computers, const std::string& caption,
                           bool enableTerms, SessionDialogResult& result) override {
        listed = computers;
        shown_caption = caption;
        terms_enabled = enableTerms;
        // An empty list or a missing answer counts as cancel and leaves result untouched.
        if (computers.empty() || !answer) return false;
        result = *answer;
        return true;
    }

    // Stays set after use: each later dialog gets the same answer until a test replaces it.
    std::optional<SessionDialogResult> answer;
    std::vector<std::string> listed;
    std::string shown_caption;
    bool terms_enabled = false;
};

using State = test::ComputerState;
using test::kEmpty;
using test::kFree;
using test::kNoneSelected;
using test::kOffline;
using test::kOfflineUnpaid;
using test::kRunning;
using test::kUnpaid;
const auto& kStateNames = test::kComputerStateNames;

// One computer in one state, with the commands wired to the fakes around it.
struct Rig {
    explicit Rig(State state) {
        // With no computer, pc and line_source stay null, which is why Lines() tests the pointer.
        if (state == kEmpty) return;
        auto [computer, connection] = test_rig.Connect("PC1");
        pc = computer;
        line_source = connection;
        // The unpaid states need a real login first, because the logout that follows is what
        // leaves the bill open.
        if (state == kRunning || state == kUnpaid || state == kOfflineUnpaid) test_rig.Login(*pc);
        if (state == kUnpaid || state == kOfflineUnpaid)
            test_rig.sessions.LogoutComputer(*pc, false);
        // The connection is dropped last, after login and logout have run on a connected computer.
        // line_source still points to it, so a line sent there by mistake would be noticed.
        if (state == kOffline || state == kOfflineUnpaid) pc->connection = nullptr;
        if (state == kNoneSelected) ports.row = 0;
        // Discards the lines that the login and logout above have sent, so Lines() returns just
        // what the tested command sends.
        connection->Take();
    }
    std::vector<std::string> Lines() {
        return line_source ? line_source->Take() : std::vector<std::string>{};
    }

    // Members are built in this order and destroyed in reverse. ports refers to the bills in
    // test_rig, and commands refers to everything declared before it, so commands has to stay
    // below them.
    test::SessionRig test_rig;
    test::ScriptedMessages messages;
    FakePorts ports{test_rig.bills};
    ScriptedDialog dialog;
    MainCommands commands{
        {test_rig.config, test_rig.sessions, test_rig.sender, messages, dialog, ports}};
    tcomputer* pc = nullptr;
    test::RecordingConnection* line_source = nullptr;
};

// Ten commands in seven states, each with "no" and "yes", make 140 runs. Every run gets a fresh
// Rig, so no session, answer or sent line carries over.
TEST(MainCommandsTest, ControlCommandsByComputerState) {
    for (const auto& command : test::kControlCommands) {
        for (int s = kOffline; s < test::kComputerStates; ++s) {
            const auto state = static_cast<State>(s);
            SCOPED_TRACE(std::string(command.name) + " on " + kStateNames[s]);
            // Compared as strings, because comparing the two character pointers would test
            // addresses and not text.
            const bool wakes = std::string(command.sends) == test::kWake;
            for (const bool yes : {false, true}) {
                Rig rig(state);
                rig.messages.answers = {yes};
                (rig.commands.*command.run)();
                const auto asked = command.asks.find(state);
                // A state missing from the table demands silence even though an answer is waiting:
                // no question, no line and no wake-up.
                if (asked == command.asks.end()) {
                    EXPECT_TRUE(rig.messages.questions.empty());
                    EXPECT_TRUE(rig.Lines().empty());
                    EXPECT_TRUE(rig.ports.woken.empty());
                    continue;
                }
                EXPECT_EQ(rig.messages.questions, std::vector<std::string>{asked->second});
                // The recording connection keeps the blank before the empty argument.
                const std::vector<std::string> sent =
                    yes && !wakes ? std::vector<std::string>{std::string(command.sends) + " "}
                                  : std::vector<std::string>{};
                EXPECT_EQ(rig.Lines(), sent);
                // A wake-up goes through the port and not over the connection, so for those
                // commands the line list above stays empty even after "yes".
                EXPECT_EQ(rig.ports.woken.size(), yes && wakes ? 1u : 0u);
            }
        }
    }
}

// Two barriers in their order: the state check comes before the password, and the password before
// the question. An unpaid computer ends at the first with an error and no prompt.
TEST(MainCommandsTest, MaintenanceOfABusyComputerIsRefusedBeforeThePassword) {
    Rig rig(kUnpaid);
    rig.commands.Maintenance();
    EXPECT_EQ(rig.messages.errors,
              std::vector<std::string>{
                  "The computer must be logged out and paid before terminating the Orlo Client"});
    EXPECT_EQ(rig.ports.password_prompts, 0);
    EXPECT_TRUE(rig.messages.questions.empty());

    // A free computer passes the state check, so here nothing but the failed password stops both
    // commands.
    Rig wrong(kFree);
    wrong.ports.password_ok = false;
    wrong.commands.Maintenance();
    wrong.commands.MaintenanceAll();
    EXPECT_TRUE(wrong.messages.questions.empty()) << "a failed prompt ends silently";
    EXPECT_TRUE(wrong.Lines().empty());
}

// PC1 is free, PC2 has a running session and PC3 is offline, so one list shows which computers
// each command picks out.
TEST(MainCommandsTest, AllCommandsActOnEveryComputerOfTheList) {
    Rig rig(kFree);
    auto [running, running_lines] = rig.test_rig.Connect("PC2");
    rig.test_rig.Login(*running);
    running_lines->Take();
    auto [offline, offline_lines] = rig.test_rig.Connect("PC3");
    offline->connection = nullptr;
    // One "yes" for each of the three commands, as each asks once for the whole list.
    rig.messages.answers = {true, true, true};
    rig.commands.ShutdownAll();
    rig.commands.WakeUpAll();
    rig.commands.MaintenanceAll();
    EXPECT_EQ(rig.Lines(), (std::vector<std::string>{"SHUTDOWN ", "KILL "}));
    EXPECT_EQ(running_lines->Take(), std::vector<std::string>{"SHUTDOWN "})
        << "KILL only to free ones";
    EXPECT_EQ(rig.ports.woken, (std::vector<std::string>{"PC1", "PC2", "PC3"}))
        << "wake up all reaches connected computers too";
}

TEST(MainCommandsTest, RemoveTakesAnOfflineComputerWithoutBill) {
    Rig rig(kOffline);
    rig.messages.answers = {true};
    rig.commands.Remove();
    EXPECT_EQ(rig.messages.questions, std::vector<std::string>{"Do you want to remove PC1?"});
    EXPECT_TRUE(rig.test_rig.sessions.computers().empty());
    // The six other states must not even lead to a question. kOfflineUnpaid is the close one: it
    // is offline as well, and just its open bill rules it out.
    for (const State state : {kFree, kRunning, kUnpaid, kOfflineUnpaid, kNoneSelected, kEmpty}) {
        Rig other(state);
        other.messages.answers = {true};
        other.commands.Remove();
        EXPECT_TRUE(other.messages.questions.empty()) << kStateNames[state];
    }
}

TEST(MainCommandsTest, MenusFollowTheSelectedComputer) {
    // No real state enables bill and login together, so this pair can be recognised. Getting it
    // back shows that the context menu keeps its previous state when no computer is selected.
    const ComputerMenuState kept{.bill = true, .login = true};
    const struct {
        State state;
        ComputerMenuState context;
    } cases[] = {
        {kOffline, {.wakeup = true, .remove = true}},
        {kFree,
         {.login = true, .reboot = true, .shutdown = true, .sleep = true, .maintenance = true}},
        {kRunning,
         {.bill = true,
          .logout = true,
          .change = true,
          .reboot = true,
          .shutdown = true,
          .sleep = true}},
        {kUnpaid, {.bill = true, .reboot = true, .shutdown = true, .sleep = true}},
        {kOfflineUnpaid, {.bill = true, .wakeup = true}},
        {kNoneSelected, kept},
        {kEmpty, kept},
    };
    for (const auto& c : cases) {
        Rig rig(c.state);
        EXPECT_EQ(rig.commands.ComputerMenu(kept), c.context) << kStateNames[c.state];
        ComputerMenuState control = c.context;
        // Unlike the context menu, the control menu takes no previous state, so without a selected
        // computer all its entries are off.
        if (c.state == kNoneSelected || c.state == kEmpty) control = {};
        // The session entries belong to the context menu; the control menu leaves them off in
        // every state.
        control.bill = control.login = control.logout = control.change = false;
        EXPECT_EQ(rig.commands.ControlMenu(), control) << kStateNames[c.state];
        // Relies on the order of the enum: the states before kNoneSelected have a selected
        // computer. A new state has to be placed on the proper side of it.
        EXPECT_EQ(rig.commands.HasSelectedComputer(), c.state < kNoneSelected);
    }
}

TEST(MainCommandsTest, SessionCommandsListTheirComputersAndApplyTheDialog) {
    Rig rig(kFree);
    auto [running, lines] = rig.test_rig.Connect("PC2");
    rig.test_rig.Login(*running);
    // No answer is scripted yet, so this login is cancelled. The list shows that PC2, already
    // running, is not offered.
    rig.commands.Login();
    EXPECT_EQ(rig.dialog.listed, std::vector<std::string>{"PC1"});
    EXPECT_EQ(rig.dialog.shown_caption, "Login");
    EXPECT_FALSE(IsRunning(*rig.pc)) << "cancelled";

    SessionDialogResult result;
    // The dialog hands back a pointer to the chosen computer, and the command applies the terms
    // and the name to it.
    result.computer = rig.pc;
    result.limit_kind = kTimeLimit;
    result.limit_value = common::Money::FromUnits(45);
    result.customer_name = "Ann";
    rig.dialog.answer = result;
    rig.commands.Login();
    ASSERT_TRUE(IsRunning(*rig.pc));
    EXPECT_EQ(rig.pc->limit_kind, kTimeLimit);
    EXPECT_EQ(rig.pc->customer_name, "Ann");

    result.customer_name = "Bob";
    rig.dialog.answer = result;
    // Both computers are listed now, because the login just applied made PC1 running as well.
    rig.commands.Change();
    EXPECT_EQ(rig.dialog.listed, (std::vector<std::string>{"PC1", "PC2"}));
    EXPECT_TRUE(rig.dialog.terms_enabled);
    EXPECT_EQ(rig.pc->customer_name, "Bob");

    result.customer_name = "Cid";
    rig.dialog.answer = result;
    // Logging out disables the terms but still takes over the customer name. The bill appears at
    // the session rig's desk, not through the ShowBill port.
    rig.commands.Logout();
    EXPECT_EQ(rig.dialog.shown_caption, "Logout");
    EXPECT_FALSE(rig.dialog.terms_enabled);
    EXPECT_FALSE(IsRunning(*rig.pc));
    EXPECT_EQ(rig.pc->customer_name, "Cid");
    EXPECT_EQ(rig.test_rig.bills.shown, std::vector<std::string>{"PC1"});

    // The answer still names a computer of the first rig. The empty list makes the dialog report
    // cancel, so that pointer is not used.
    Rig empty(kEmpty);
    empty.dialog.answer = result;
    empty.commands.Logout();
    EXPECT_TRUE(empty.dialog.listed.empty());
}

TEST(MainCommandsTest, GridKeys) {
    Rig free(kFree);
    free.commands.ActivateRow(1);
    EXPECT_EQ(free.dialog.shown_caption, "Login") << "a free computer opens Login";
    Rig unpaid(kOfflineUnpaid);
    unpaid.commands.ActivateRow(1);
    EXPECT_EQ(unpaid.ports.bills_shown, std::vector<std::string>{"PC1"});
    // The list has one computer, so row 2 lies past its end and both calls must do nothing.
    unpaid.commands.ActivateRow(2);
    unpaid.commands.ShowComputerInfo(2);
    EXPECT_EQ(unpaid.ports.bills_shown.size(), 1u) << "no computer on row 2";
    // The offline computer has a MAC address but no IP address, the free one the reverse, so both
    // the filled and the missing form of each line are covered.
    unpaid.pc->mac_address = "00-11-22-33-44-55";
    unpaid.commands.ShowComputerInfo(1);
    free.commands.ShowComputerInfo(1);
    EXPECT_EQ(unpaid.messages.information,
              std::vector<std::string>{"Computer name: PC1\r\n\r\nIP address: ?.?.?.?\r\n\r\n"
                                       "MAC address: 00-11-22-33-44-55"});
    EXPECT_EQ(free.messages.information,
              std::vector<std::string>{"Computer name: PC1\r\n\r\nIP address: 127.0.0.1\r\n\r\n"
                                       "MAC address: "});
}

TEST(MainCommandsTest, GuardedWindowsAndLogoff) {
    Rig rig(kFree);
    // With the password failing, Configuration opens no window while Review does, so the single
    // entry in the list proves that Review went round the prompt.
    rig.ports.password_ok = false;
    rig.commands.Configuration();
    rig.commands.Review();
    EXPECT_EQ(rig.ports.windows, std::vector<Window>{MainCommandPorts::kReview})
        << "review asks no password while RPREVIEW is off";
    rig.test_rig.config.RPREVIEW = true;
    rig.ports.password_ok = true;
    rig.commands.Review();
    rig.commands.Database();
    rig.commands.ChangePassword();
    EXPECT_EQ(
        rig.ports.windows,
        (std::vector<Window>{MainCommandPorts::kReview, MainCommandPorts::kReview,
                             MainCommandPorts::kDatabase, MainCommandPorts::kChangePassword}));
    // One prompt each from the refused Configuration, the second Review, Database and
    // ChangePassword; the first Review adds none.
    EXPECT_EQ(rig.ports.password_prompts, 4);

    std::vector<platform::PowerAction> requests;
    // Takes the place of the system call, so the test records the request instead of logging off
    // the user who runs it.
    platform::SetPowerBackEnd([&](platform::PowerAction action, bool) {
        requests.push_back(action);
        return true;
    });
    // "No" first and "yes" second: both calls ask, but just the second may reach the power back
    // end.
    rig.messages.answers = {false, true};
    rig.commands.Logoff();
    rig.commands.Logoff();
    // The back end captures the local requests by reference, so it has to be replaced before this
    // function returns.
    platform::SetPowerBackEnd({});
    EXPECT_EQ(rig.messages.questions,
              std::vector<std::string>(2, "Do you want to logoff and logon as a different user?"));
    EXPECT_EQ(requests, std::vector<platform::PowerAction>{platform::PowerAction::kLogOff});
}

}  // namespace
}  // namespace orlo::console
