#include "console/sessions/sessions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "common/display_texts.h"
#include "common/system_names.h"
#include "session_rig.h"

namespace orlo::console {
namespace {

using common::Money;
using test::kMinute;
using test::SessionRig;

Money Units(std::int64_t units) {
    return Money::FromUnits(units);
}

// Pricing by the minute (60.00 per hour, no minimum, 0.01 rounding), so that
// a price is its session's minutes.
ConsoleConfig PerMinute() {
    ConsoleConfig config = DefaultConsoleConfig();
    config.MinMinutes = 0;
    config.Rounding = 0;
    return config;
}

// Each limit kind with ticks that come late: the session ends at the moment
// its limit ran out, at that moment's price, however late the tick.
TEST(SessionLimits, EndTheSessionWhereTheLimitRanOut) {
    const struct {
        const char* what;
        bool per_minute;  // else the defaults: minimum 15, rounding 0.50
        std::uint8_t kind;
        std::int64_t limit_units;
        std::vector<std::int32_t> balances;  // of cards 1, 2, ...
        std::vector<double> ticks;           // minutes after login
        bool ends;
        double logout_minutes;
        std::int64_t price_units;
    } kCases[] = {
        {"30 min, last tick at 31:30", false, kTimeLimit, 30, {}, {10, 29.9, 31.5}, true, 30, 30},
        {"30 min, tick at 30:00 is within", false, kTimeLimit, 30, {}, {30}, false, 0, 0},
        {"30 min, one tick an hour late", false, kTimeLimit, 30, {}, {95}, true, 30, 30},
        {"10.00, ends at the 9:30 evaluation",
         true,
         kMoneyLimit,
         10,
         {},
         {5, 9.5, 12},
         true,
         9.5,
         10},
        {"10.00, ticks far apart: the last one within",
         true,
         kMoneyLimit,
         10,
         {},
         {4, 13},
         true,
         4,
         4},
        {"cards 30 + 20 end at 50 min", false, kCardLimit, 0, {30, 20}, {49.5, 55}, true, 50, 0},
        {"cards without minutes never end it",
         false,
         kCardLimit,
         0,
         {0, 0},
         {120, 600},
         false,
         0,
         0},
        {"no limit", false, kNoLimit, 0, {}, {600}, false, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        SessionRig rig(c.per_minute ? PerMinute() : DefaultConsoleConfig());
        auto [computer, connection] = rig.Connect("PC1");
        rig.Login(*computer, c.kind, Units(c.limit_units), rig.AddCards(c.balances));
        for (const double minutes : c.ticks) rig.TickAt(*computer, minutes);
        EXPECT_EQ(IsRunning(*computer), !c.ends);
        if (!c.ends) continue;
        EXPECT_NEAR((computer->logout - computer->login) / kMinute, c.logout_minutes, 1e-6);
        EXPECT_EQ(computer->price, Units(c.price_units));
        EXPECT_EQ(rig.bills.shown, std::vector<std::string>{"PC1"});
        // The client learns the final figures, then the logout; the same tick
        // keeps the idle connection alive.
        const std::vector<std::string> lines = connection->Take();
        const auto logout = std::find(lines.begin(), lines.end(), "LOGOUT ");
        ASSERT_TRUE(logout - lines.begin() >= 3 && lines.end() - logout == 3);
        EXPECT_EQ(logout[-2], "PRICE " + common::MoneyText(Units(c.price_units)));
        EXPECT_EQ(logout[1], "ONLOGOUT ");
        EXPECT_EQ(logout[2], "ECHO ");
    }
}

// The warning goes out once, on the first tick after 25 whole minutes of a
// 30-minute limit, and only to a connected computer.
TEST(SessionLimits, WarnsOnceFiveMinutesBeforeTheEnd) {
    SessionRig rig;
    rig.config.LimitMessage = "Time is nearly up";
    auto [computer, connection] = rig.Connect("PC1");
    rig.Login(*computer, kTimeLimit, Units(30));
    const std::string warning = "MESSAGE " + common::LocalComputerName() + "\r\nTime is nearly up";
    const struct {
        double minutes;
        bool warned;
    } kTicks[] = {{10, false}, {24.99, false}, {25.0, true}, {26, false}, {29, false}};
    for (const auto& tick : kTicks) {
        rig.TickAt(*computer, tick.minutes);
        const std::vector<std::string> lines = connection->Take();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), tick.warned ? 1 : 0)
            << tick.minutes;
    }
    EXPECT_TRUE(computer->warned);

    // Offline, no warning is sent (nor marked as sent).
    auto [offline, unused] = rig.Connect("PC2");
    rig.Login(*offline, kTimeLimit, Units(30));
    offline->connection = nullptr;
    rig.clock.wall = offline->login + 27 * kMinute;
    rig.sessions.Tick();  // the two ticks visit both computers
    rig.sessions.Tick();
    EXPECT_FALSE(offline->warned);
}

// Undo after a limit ended the session removes the limit, so the session runs
// on; after a logout before the limit the limit stays.
TEST(SessionUndo, RemovesOnlyALimitThatEndedTheSession) {
    const struct {
        const char* what;
        bool per_minute;
        std::uint8_t kind;
        std::int64_t limit_units;
        std::vector<std::int32_t> balances;
        double end_tick;       // a tick that ends the session, or 0
        double manual_logout;  // or a logout by hand at this minute
        bool keeps_limit;
    } kCases[] = {
        {"time limit reached", false, kTimeLimit, 30, {}, 31, 0, false},
        {"money limit reached", true, kMoneyLimit, 10, {}, 12, 0, false},
        {"card limit reached", false, kCardLimit, 0, {20}, 21, 0, false},
        {"logged out before the time limit", false, kTimeLimit, 30, {}, 0, 10, true},
        {"logged out before the money limit", true, kMoneyLimit, 10, {}, 0, 5, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        SessionRig rig(c.per_minute ? PerMinute() : DefaultConsoleConfig());
        auto [computer, connection] = rig.Connect("PC1");
        rig.Login(*computer, c.kind, Units(c.limit_units), rig.AddCards(c.balances));
        if (c.end_tick != 0) {
            rig.TickAt(*computer, c.end_tick);
        } else {
            rig.clock.wall = computer->login + c.manual_logout * kMinute;
            rig.sessions.LogoutComputer(*computer, false);
        }
        ASSERT_FALSE(IsRunning(*computer));
        rig.clock.wall += kMinute;
        connection->Take();
        rig.sessions.UndoLogout(*computer);
        EXPECT_TRUE(IsRunning(*computer));
        EXPECT_EQ(computer->limit_kind, c.keeps_limit ? c.kind : std::uint8_t{kNoLimit});
        const std::vector<std::string> commands = connection->TakeCommands();
        EXPECT_EQ(commands,
                  (std::vector<std::string>{"TIME", "PRICE", "LIMIT", "LOGIN", "ONUNDO"}));
        // The next tick ends the session again only while the limit stays.
        rig.TickAt(*computer, 60);
        EXPECT_EQ(IsRunning(*computer), !c.keeps_limit);
    }
}

TEST(SessionUndo, LeavesAPaidOrRunningComputerAlone) {
    SessionRig rig;
    auto [computer, connection] = rig.Connect("PC1");
    rig.Login(*computer);
    connection->Take();
    rig.sessions.UndoLogout(*computer);  // running
    EXPECT_TRUE(connection->Take().empty());
    rig.TickAt(*computer, 5);
    rig.sessions.LogoutComputer(*computer, false);
    computer->bill_number = 0;  // paid
    connection->Take();
    rig.sessions.UndoLogout(*computer);
    EXPECT_FALSE(IsRunning(*computer));
    EXPECT_TRUE(connection->Take().empty());
}

// AttachCards keeps the order of the ids and skips ids of 0 or less, repeats,
// cards held by another computer, cards without minutes and unknown cards.
TEST(SessionCards, AttachesOnlyUsableCards) {
    const struct {
        const char* what;
        std::vector<std::int32_t> ids;
        std::vector<std::int32_t> attached;
    } kCases[] = {
        {"zero and negative ids", {0, -5, 101}, {101}},
        {"a repeat", {101, 101, 102}, {101, 102}},
        {"a card of another computer", {104, 102}, {102}},
        {"an empty card and an unknown one", {103, 999, 102}, {102}},
        {"no cards", {}, {}},
        {"order as given", {102, 101}, {102, 101}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        SessionRig rig;
        rig.rows.cards = {
            {101, {"a", 60, 30}}, {102, {"b", 60, 20}}, {103, {"c", 60, 0}}, {104, {"d", 60, 50}}};
        auto [other, unused] = rig.Connect("PC2");
        rig.Login(*other, kCardLimit, {}, {104});
        auto [computer, connection] = rig.Connect("PC1");
        rig.Login(*computer, kNoLimit, {}, c.ids);
        std::vector<std::int32_t> attached;
        for (const tcard& card : computer->cards) attached.push_back(card.CID);
        EXPECT_EQ(attached, c.attached);
        EXPECT_EQ(other->cards.size(), 1u);
    }
}

// The session dialog gives the session's own cards again: they stay, with
// their balances read afresh and nothing left of the places they held.
TEST(SessionCards, ReattachingReadsBalancesAfresh) {
    SessionRig rig;
    rig.rows.cards = {{101, {"a", 60, 30}}, {102, {"b", 60, 20}}};
    auto [computer, connection] = rig.Connect("PC1");
    rig.Login(*computer, kCardLimit, {}, {101, 102});
    rig.TickAt(*computer, 40);  // 30 of the first card, 10 of the second
    EXPECT_EQ(computer->cards[1].used, 10);
    rig.rows.cards[101].balance = 25;
    rig.sessions.ChangeSession(*computer, {.limit_kind = kCardLimit, .card_ids = {102, 101}});
    ASSERT_EQ(computer->cards.size(), 2u);
    EXPECT_EQ(computer->cards[0].CID, 102);
    EXPECT_EQ(computer->cards[0].balance, 20);
    EXPECT_EQ(computer->cards[1].CID, 101);
    EXPECT_EQ(computer->cards[1].balance, 25);
    EXPECT_EQ(computer->cards[0].used, 20);
    EXPECT_EQ(computer->cards[1].used, 20);
    EXPECT_EQ(rig.bills.card_updates, 1 + 1);  // at login and at the change
}

// The client's first lines after "NAME": a new computer, and one whose
// session was restored.
TEST(SessionRegister, TellsTheClientItsState) {
    SessionRig rig;
    rig.config.Password = "secret";
    test::RecordingConnection first;
    tcomputer& computer = rig.sessions.RegisterComputer(first, "PC1", "00-11-22-33-44-55");
    EXPECT_EQ(first.Take(),
              (std::vector<std::string>{"PASSWORD secret", "TIME " + common::MinutesToText(1),
                                        "PRICE " + common::MoneyText(Units(15)), "LIMIT ",
                                        "LOGOUT ", "PAY "}));
    EXPECT_EQ(first.computer, &computer);
    EXPECT_EQ(computer.mac_address, "00-11-22-33-44-55");

    rig.Login(computer, kTimeLimit, Units(90));
    rig.clock.wall += 20 * kMinute;
    // A second connection of the same name takes the computer over; an
    // unknown MAC address keeps the stored one.
    test::RecordingConnection second;
    EXPECT_EQ(&rig.sessions.RegisterComputer(second, "PC1", ""), &computer);
    EXPECT_EQ(computer.connection, &second);
    EXPECT_EQ(computer.mac_address, "00-11-22-33-44-55");
    EXPECT_EQ(second.Take(),
              (std::vector<std::string>{"PASSWORD secret", "TIME " + common::MinutesToText(20),
                                        "PRICE " + common::MoneyText(Units(20)),
                                        "LIMIT " + common::MinutesToText(90), "LOGIN "}));
    EXPECT_EQ(rig.sessions.computers().size(), 1u);
}

TEST(SessionRegister, KeepsNaturalNameOrderAndTheTickInterval) {
    SessionRig rig;
    EXPECT_EQ(rig.sessions.TickInterval(), 1000);
    for (const char* name : {"PC10", "PC2", "PC1", "Bar"}) rig.Connect(name);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < rig.sessions.computers().size(); ++i)
        names.push_back(rig.sessions.computers()[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"Bar", "PC1", "PC2", "PC10"}));
    EXPECT_EQ(rig.sessions.TickInterval(), 2500);
    EXPECT_EQ(rig.view.interval, 2500);
    // Names equal in the order (PC01, PC1) are still two computers.
    rig.Connect("PC01");
    EXPECT_EQ(rig.sessions.computers().size(), 5u);
    EXPECT_EQ(rig.sessions.FindComputer("PC1")->name, "PC1");
    EXPECT_EQ(rig.sessions.FindComputer("PC01")->name, "PC01");
    EXPECT_EQ(rig.sessions.FindComputer("pc1"), nullptr);
    // Above 10000 computers the tick still waits a millisecond.
    for (int i = 0; i < 10000; ++i) rig.sessions.RestoreComputer("X" + std::to_string(i), {});
    EXPECT_EQ(rig.sessions.TickInterval(), 1);
}

// A round of ticks (one per computer) repaints each computer's row once and nothing
// else, whatever the number of computers, while no session ends; an ending session
// repaints the grids once.
TEST(SessionTick, ARoundRepaintsEachRowOnce) {
    for (const int count : {3, 40, 400}) {
        SCOPED_TRACE(count);
        SessionRig rig;
        int running = 0;
        for (int i = 0; i < count; ++i) {
            const std::string name = "PC" + std::to_string(i);
            if (i % 3 == 0) {
                rig.sessions.RestoreComputer(name, {});  // offline
                continue;
            }
            auto [computer, connection] = rig.Connect(name);
            if (i % 3 == 2) rig.Login(*computer, kTimeLimit, Money::FromUnits(30)), ++running;
        }
        rig.clock.Advance(60);
        for (int round = 0; round < 2; ++round) {
            rig.view.refreshes = 0;
            rig.view.rows.clear();
            for (int i = 0; i < count; ++i) rig.sessions.Tick();
            std::vector<std::size_t> expected(static_cast<std::size_t>(count));
            std::iota(expected.begin(), expected.end(), std::size_t{0});
            EXPECT_EQ(rig.view.rows, expected);
            EXPECT_EQ(rig.view.refreshes, 0);
        }
        rig.clock.Advance(31 * 60);  // every limit runs out: each ending repaints all
        rig.view.refreshes = 0;
        for (int i = 0; i < count; ++i) rig.sessions.Tick();
        EXPECT_EQ(rig.view.refreshes, running) << "one repaint per ended session";
    }
}

TEST(ComputerNames, CompareTextThenTrailingNumber) {
    const struct {
        const char* a;
        const char* b;
        bool less;
        bool greater;
    } kCases[] = {
        {"PC2", "PC10", true, false},
        {"Bar", "PC1", true, false},
        {"PC01", "PC1", false, false},
        {"PC", "PC0", false, false},
        {"PC", "PC1", true, false},
        {"PC9", "PCA", true, false},
        {"Z", "a", true, false},
        {"a", "\xE1", true, false},
        {"PC99999999999", "PC1", true, false},  // too big for 32 bits: number 0
        {"1", "2", true, false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(ComputerNameLess(c.a, c.b), c.less) << c.a << " < " << c.b;
        EXPECT_EQ(ComputerNameLess(c.b, c.a), c.greater) << c.b << " < " << c.a;
    }
}

// A clock set back an hour moves every time of the session, LastT and the
// evaluation time too: elapsed time and price stay, and a money limit passed
// before the next tick still ends the session at its last evaluation within
// it (not at an evaluation time left an hour ahead).
TEST(SessionClockChange, KeepsElapsedTimeAndPrice) {
    SessionRig rig(PerMinute());
    auto [computer, connection] = rig.Connect("PC1");
    rig.Login(*computer, kMoneyLimit, Units(10));
    rig.TickAt(*computer, 9);
    const common::DateTime old_login = computer->login;
    rig.clock.wall = old_login + 11 * kMinute - 60 * kMinute;
    rig.sessions.ShiftSessionTimes(-60 * kMinute);
    EXPECT_NEAR((old_login - computer->login) / kMinute, 60, 1e-6);
    EXPECT_EQ(computer->price, Units(11));
    EXPECT_EQ(common::ElapsedText(computer->evaluation, computer->login),
              common::MinutesToText(11));
    // The saved state holds the moved login.
    EXPECT_NEAR(ParseComputerState(rig.rows.computers["PC1"]).login, computer->login, 1e-9);

    rig.TickAt(*computer, 12);
    ASSERT_FALSE(IsRunning(*computer));
    EXPECT_NEAR((computer->logout - computer->login) / kMinute, 9, 1e-6);
    EXPECT_EQ(computer->price, Units(9));
}

// A session survives a restart of the console whole: login, limit, discount,
// cards, pages and bill, and it ends at its limit as before.
TEST(SessionRestore, ContinuesAfterARestart) {
    SessionRig before;
    before.config.PrintedPages = true;
    before.rows.cards = {{7, {"card", 60, 10}}};
    auto [computer, connection] = before.Connect("PC3");
    before.sessions.LoginComputer(*computer,
                                  {"Eva", {"Club", Units(10)}, kTimeLimit, Units(40), {7}}, 0);
    before.sessions.AddPagesMono(*computer, 4);
    before.TickAt(*computer, 25);

    SessionRig after;
    after.rows = before.rows;
    after.clock = before.clock;
    after.sessions.LoadComputers();
    tcomputer* restored = after.sessions.FindComputer("PC3");
    ASSERT_NE(restored, nullptr);
    EXPECT_NEAR(restored->login, computer->login, 1e-9);
    EXPECT_EQ(restored->limit_kind, kTimeLimit);
    EXPECT_EQ(restored->limit_value, Units(40));
    EXPECT_EQ(restored->discount.description, "Club");
    EXPECT_EQ(restored->customer_name, "Eva");
    EXPECT_EQ(restored->pages_mono, 4);
    EXPECT_EQ(restored->bill_number, computer->bill_number);
    ASSERT_EQ(restored->cards.size(), 1u);
    EXPECT_EQ(restored->cards[0].CID, 7);
    EXPECT_EQ(restored->connection, nullptr);
    EXPECT_EQ(restored->price, computer->price);
    after.TickAt(*restored, 41);
    EXPECT_FALSE(IsRunning(*restored));
    EXPECT_NEAR((restored->logout - restored->login) / kMinute, 40, 1e-6);
}

// A restore that fails partway leaves the rows of the computers it did not
// restore alone; closing then saves the restored ones and deletes only the
// rows of computers removed by the operator.
TEST(SessionSaveAll, DeletesOnlyRowsOfRemovedComputers) {
    SessionRig first;
    first.rows.cards = {{5, {"card", 60, 30}}};
    for (const char* name : {"PC1", "PC2", "PC3"}) {
        auto [computer, connection] = first.Connect(name);
        first.Login(*computer, kNoLimit, {},
                    std::string(name) == "PC2" ? std::vector{5} : std::vector<std::int32_t>{});
        first.clock.wall += kMinute;
        first.sessions.LogoutComputer(*computer, false);
        computer->bill_number = 0;
        first.sessions.SaveComputerState(*computer);
    }
    // PC2's card cannot be read at the next start.
    SessionRig second;
    second.rows.computers = first.rows.computers;
    second.rows.fail_card = 5;
    EXPECT_THROW(second.sessions.LoadComputers(), std::runtime_error);
    EXPECT_NE(second.sessions.FindComputer("PC1"), nullptr);
    EXPECT_EQ(second.sessions.FindComputer("PC2"), nullptr);
    second.sessions.SaveAllComputers();
    EXPECT_EQ(second.rows.computers, first.rows.computers);

    ASSERT_TRUE(second.sessions.RemoveComputer(*second.sessions.FindComputer("PC1")));
    EXPECT_EQ(second.rows.computers.count("PC1"), 0u);
    EXPECT_EQ(second.rows.computers.count("PC2"), 1u);
    EXPECT_EQ(second.rows.computers.count("PC3"), 1u);
}

TEST(SessionRemove, SparesARunningSessionAndClosesTheConnection) {
    SessionRig rig;
    auto [running, running_connection] = rig.Connect("PC1");
    rig.Login(*running);
    EXPECT_FALSE(rig.sessions.RemoveComputer(*running));
    EXPECT_FALSE(running_connection->closed);
    auto [idle, idle_connection] = rig.Connect("PC2");
    rig.sessions.SaveComputerState(*idle);
    EXPECT_TRUE(rig.sessions.RemoveComputer(*idle));
    EXPECT_TRUE(idle_connection->closed);
    EXPECT_EQ(idle_connection->computer, nullptr);
    EXPECT_EQ(rig.sessions.FindComputer("PC2"), nullptr);
    EXPECT_EQ(rig.rows.computers.count("PC2"), 0u);
    EXPECT_EQ(rig.rows.computers.count("PC1"), 1u);
}

// Pages count only while the computer has an open bill; the change is saved
// and the client learns the new price either way.
TEST(SessionPages, CountOnlyWithAnOpenBill) {
    SessionRig rig;
    rig.config.PrintedPages = true;
    rig.config.PricePerPageM = Units(2);
    auto [computer, connection] = rig.Connect("PC1");
    rig.sessions.AddPagesMono(*computer, 3);
    EXPECT_EQ(computer->pages_mono, 0);
    EXPECT_TRUE(connection->Take().empty());
    rig.Login(*computer);
    rig.sessions.AddPagesMono(*computer, 3);
    rig.sessions.AddPagesColor(*computer, 1);
    EXPECT_EQ(computer->pages_mono, 3);
    EXPECT_EQ(computer->pages_color, 1);
    EXPECT_TRUE(rig.sessions.PagesMonoCharged(*computer));
    EXPECT_FALSE(rig.sessions.PagesColorCharged(*computer));  // no colour price
    computer->correction_mono = -3;
    EXPECT_FALSE(rig.sessions.PagesMonoCharged(*computer));
    EXPECT_EQ(ParseComputerState(rig.rows.computers["PC1"]).pages_color, 1);
    rig.sessions.AddPagesMono(*computer, INT32_MAX);
    EXPECT_EQ(computer->pages_mono, INT32_MAX);
}

// A step that fails still leaves the grids repainted and the state saved.
TEST(SessionFailures, SaveTheStateInEveryCase) {
    SessionRig rig;
    auto [computer, connection] = rig.Connect("PC1");
    rig.bills.fail_new_bill = true;
    const int saves = rig.rows.saves;
    const int refreshes = rig.view.refreshes;
    EXPECT_THROW(rig.Login(*computer), std::runtime_error);
    EXPECT_EQ(rig.rows.saves, saves + 1);
    EXPECT_EQ(rig.view.refreshes, refreshes + 1);
    EXPECT_TRUE(IsFree(*computer));
}

TEST(SessionLimits, LimitTextByKind) {
    const struct {
        std::uint8_t kind;
        std::int64_t value_ticks;
        std::vector<std::int32_t> balances;
        std::string text;
    } kCases[] = {
        {kTimeLimit, 905000, {}, common::MinutesToText(90)},  // 90.5 minutes: whole minutes
        {kMoneyLimit, 125000, {}, common::MoneyText(Money::FromTicks(125000))},
        {kCardLimit, 0, {30, 20}, common::MinutesToText(50)},
        {kCardLimit, 0, {}, ""},
        {kNoLimit, 50000, {}, ""},
        {7, 50000, {}, ""},
    };
    for (const auto& c : kCases) {
        SessionRig rig;
        tcomputer computer;
        computer.limit_kind = c.kind;
        computer.limit_value = Money::FromTicks(c.value_ticks);
        for (const std::int32_t balance : c.balances)
            computer.cards.push_back({.balance = balance});
        EXPECT_EQ(rig.sessions.LimitText(computer), c.text) << int(c.kind);
    }
}

// A logout that asks for the bill opens one when the computer has none.
TEST(SessionLogout, ShowsTheBillWhenAsked) {
    SessionRig rig;
    auto [computer, connection] = rig.Connect("PC1");
    rig.Login(*computer);
    const std::int32_t bill = computer->bill_number;
    EXPECT_LT(bill, 0);
    rig.clock.wall += 3 * kMinute;
    rig.sessions.LogoutComputer(*computer, true);
    EXPECT_EQ(computer->bill_number, bill);
    EXPECT_EQ(rig.bills.shown, std::vector<std::string>{"PC1"});
    rig.sessions.LogoutComputer(*computer, true);  // not running: nothing
    EXPECT_EQ(rig.bills.shown.size(), 1u);
    rig.Login(*computer);  // logged out, not paid: no new session
    EXPECT_FALSE(IsRunning(*computer));
    EXPECT_EQ(computer->bill_number, bill);
    rig.sessions.UndoLogout(*computer);
    computer->bill_number = 0;
    rig.bills.windows.clear();
    rig.sessions.LogoutComputer(*computer, true);
    EXPECT_EQ(computer->bill_number, -2);
    EXPECT_EQ(rig.bills.shown.size(), 2u);
}

}  // namespace
}  // namespace orlo::console
