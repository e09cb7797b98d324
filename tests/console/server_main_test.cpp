// The main window's logic over a real database and the session logic with stand-ins: the
// creation order and what a failing step skips, the stored placement, the close questions,
// what the destroy step writes back (and not without a database), the clock and a set
// clock, and close requests with fitting and other check values.
#include "console/commands/server_main.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "common/close_request.h"
#include "common/password_verifier.h"
#include "console/data/data_module.h"
#include "console/sessions/sessions.h"
#include "engine/components/database.h"
#include "tests/console/server_fakes.h"
#include "tests/console/session_rig.h"
#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

using test::kMinute;

// Setters record what the logic did and getters hand back the same public fields, so a test can
// also change a field to choose what FormDestroy will read.
class FakeWindow final : public ServerWindow {
  public:
    // There are two pages, 0 and 1. Any other index is refused and leaves the page as it was,
    // which is how a stored page 7 is turned down at creation.
    bool SetPage(std::int32_t index) override {
        if (index < 0 || index > 1) return false;
        page = index;
        return true;
    }
    std::int32_t Page() const override { return page; }
    // A fixed value that the destroy test finds again under ReviewDefaultPage.
    std::int32_t ReviewPage() const override { return 3; }
    WindowPlacement Placement() const override { return placement; }
    void SetPlacement(const WindowPlacement& value) override { placement = value; }
    // Width first, then height, in the order StoredPlacement takes them.
    std::pair<std::int32_t, std::int32_t> ScreenSize() const override { return {1024, 768}; }
    void SetCaption(const std::string& text) override { caption = text; }
    void SetUserName(const std::string& name) override { user = name; }
    // Each time shown is kept, so a test can tell one display from several or none.
    void ShowClock(common::DateTime now) override { clock.push_back(now); }
    void ShowComputers() override { ++shown; }
    void EndLoop() override { ended = true; }

    // Starts on the second page, so that finding page 0 after creation proves the logic changed
    // it.
    std::int32_t page = 1;
    WindowPlacement placement;
    std::string caption, user;
    std::vector<common::DateTime> clock;
    int shown = 0;
    bool ended = false;
};

// A saved session that started at `login` (0: no session).
SavedComputerState SessionFrom(common::DateTime login) {
    SavedComputerState state;
    state.login = login;
    return state;
}

class ServerMainTest : public ::testing::Test {
  protected:
    // The database is there before the test body runs, because tests store configuration before
    // they call Create.
    ServerMainTest() { data.CreateIfMissing(); }

    // The logic with the sessions, created.
    ServerMain& Create() {
        // A second call builds new logic over the same database, window and sessions, which lets a
        // test repeat the creation as after a restart.
        main = std::make_unique<ServerMain>(
            config, ServerMain::Parts{data, window, messages, clock, &sessions, nullptr, "0.1",
                                      "operator"});
        main->FormCreate();
        return *main;
    }

    // The fallback text marks a key that has no stored value, which an empty text could not do.
    std::string Stored(const std::string& key) { return data.ReadConfigText(key, "<none>"); }

    // Members are built from top to bottom and destroyed in reverse. The engine must start before
    // data makes its components, the folder must exist before data gets file names in it, the rig
    // comes before the references into it, and main, being last, goes before the objects it was
    // given.
    test::EngineStarted engine;
    orlo::test::TempFolder folder;
    Tdata data{folder.File("orlosrv.zdb"), folder.File("orlobak.zdb"), "pw"};
    test::SessionRig rig;
    // These references name the rig's own objects, so a change made through them reaches the
    // sessions as well.
    ConsoleConfig& config = rig.config;
    test::FakeClock& clock = rig.clock;
    test::MemoryRows& rows = rig.rows;
    Sessions& sessions = rig.sessions;
    FakeWindow window;
    test::ScriptedMessages messages;
    std::unique_ptr<ServerMain> main;
};

TEST(ServerMainTexts, TitleAndPlacement) {
    EXPECT_EQ(WindowTitle("Orlo Server", "0.1", ""), "Orlo Server 0.1");
    EXPECT_EQ(WindowTitle("Orlo Server", "0.1", "Cafe"), "Orlo Server 0.1 - Cafe");
    // On the screen of 1024 by 768 at least 16 pixels must remain visible: top may reach 768 - 16
    // = 752 and left 1024 - 16 = 1008. One more resets that coordinate to 0 and leaves the other
    // alone.
    struct Case {
        std::int32_t state, top, left;
        WindowPlacement expected;
        const char* shows;
    } cases[] = {
        {kWindowNormal, 177, 185, {kWindowNormal, 177, 185, 571, 800}, "the stored bounds"},
        {kWindowNormal, 752, 1008, {kWindowNormal, 752, 1008, 571, 800}, "16 pixels still shown"},
        {kWindowNormal, 753, 185, {kWindowNormal, 0, 185, 571, 800}, "top below the screen"},
        {kWindowNormal, 177, 1009, {kWindowNormal, 177, 0, 571, 800}, "left beyond the screen"},
        {kWindowMaximized, 900, 900, {kWindowMaximized, 0, 0, 0, 0}, "maximised: no bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        // Height 571 and width 800 in the table are the defaults, since a case sets only state,
        // top and left.
        ConsoleConfig config = DefaultConsoleConfig();
        config.WindowState = c.state;
        config.WindowTop = c.top;
        config.WindowLeft = c.left;
        const WindowPlacement placement = StoredPlacement(config, 1024, 768);
        EXPECT_EQ(placement.state, c.expected.state);
        EXPECT_EQ(placement.top, c.expected.top);
        EXPECT_EQ(placement.left, c.expected.left);
        EXPECT_EQ(placement.height, c.expected.height);
        EXPECT_EQ(placement.width, c.expected.width);
    }
}

TEST_F(ServerMainTest, CreationReadsConfigurationRestoresAndConvertsPassword) {
    data.WriteConfig("Company", "Cafe");
    data.WriteConfig("DefaultPage", "7");  // no such page: the first
    data.WriteConfig("Password", "1234");
    // This lies below the screen of 768 lines, so top becomes 0, while left is not stored and
    // keeps its default of 185.
    data.WriteConfig("WindowTop", "5000");
    // Natural order compares 2 with 10; plain text order would put PC10 first.
    rows.computers["PC2"] = "";
    rows.computers["PC10"] = "";
    Create();
    EXPECT_TRUE(messages.errors.empty());
    EXPECT_EQ(window.caption, "Orlo Server 0.1 - Cafe");
    EXPECT_EQ(window.user, "operator");
    EXPECT_EQ(window.page, 0);
    EXPECT_EQ(window.placement.top, 0);
    EXPECT_EQ(window.placement.left, 185);
    ASSERT_EQ(sessions.computers().size(), 2u);
    EXPECT_EQ(sessions.computers()[0].name, "PC2") << "natural name order";
    // Exactly one entry: creation shows the clock once, at the fake time, which has not moved.
    EXPECT_EQ(window.clock, std::vector<common::DateTime>{clock.wall});
    EXPECT_GE(window.shown, 1);
    // The plain password was replaced by a verifier in the database, and the configuration in
    // memory must hold the same text.
    EXPECT_TRUE(common::CheckPassword("1234", Stored("Password")));
    EXPECT_EQ(config.Password, Stored("Password"));
    const std::string verifier = Stored("Password");
    // Resetting the shared configuration makes the second creation take the password from the
    // database and not from what the first one left in memory.
    config = DefaultConsoleConfig();
    Create();
    EXPECT_EQ(Stored("Password"), verifier) << "a verifier is converted only once";
}

TEST_F(ServerMainTest, FailingStepIsShownAndSkipsTheRest) {
    // The fixture has already created the tables, so reading the configuration is what fails
    // during creation.
    data.RunSQL("drop table CONFIG", false);
    Create();
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_NE(messages.errors[0].find("CONFIG"), std::string::npos) << messages.errors[0];
    EXPECT_EQ(window.caption, "") << "the later steps were skipped";
    EXPECT_TRUE(window.clock.empty());
}

TEST_F(ServerMainTest, CloseQuestions) {
    Create();
    sessions.RestoreComputer("PC1", SessionFrom(clock.wall - 30 * kMinute));
    // Login 0 means no session, so PC2 must be missing from the list in the second question.
    sessions.RestoreComputer("PC2", SessionFrom(0));
    sessions.RestoreComputer("PC3", SessionFrom(clock.wall - kMinute));
    // The first No ends the questions. Only after a Yes does the second one, about running
    // sessions, follow, and both need a Yes to close.
    struct Case {
        std::deque<bool> answers;
        bool closes;
        std::size_t questions;
    } cases[] = {
        {{false}, false, 1},
        {{true, false}, false, 2},
        {{true, true}, true, 2},
    };
    for (const Case& c : cases) {
        // The recorder only appends, so it is emptied for each case; after the loop it holds the
        // two questions of the last case.
        messages.questions.clear();
        messages.answers = c.answers;
        EXPECT_EQ(main->FormCloseQuery(), c.closes);
        EXPECT_EQ(messages.questions.size(), c.questions);
    }
    EXPECT_EQ(messages.questions[1],
              "There is some computer logged in:\r\n\r\nPC1\r\nPC3\r\n\r\n"
              "Do you really want to close the Orlo Server?");
    EXPECT_FALSE(main->Closing()) << "questions change nothing";
}

TEST_F(ServerMainTest, NoRunningSessionAsksOnce) {
    Create();
    sessions.RestoreComputer("PC1", SessionFrom(0));
    // One answer is enough here: a second question would find the script empty, get No and refuse
    // the close.
    messages.answers = {true};
    EXPECT_TRUE(main->FormCloseQuery());
    EXPECT_EQ(messages.questions.size(), 1u);
}

TEST_F(ServerMainTest, DestroyWritesWindowAndLastTexts) {
    Create();
    // Set after Create, because creation itself sets the page and the placement.
    window.page = 1;
    window.placement = {kWindowNormal, 10, 20, 300, 400};
    config.Message = "Closing at ten";
    config.Printer2 = "Receipts";
    main->FormClose();
    main->FormDestroy();
    // The review page comes from the window's fixed 3. Company was never stored, and its missing
    // value shows that the destroy step does not write every setting.
    const std::pair<const char*, const char*> expected[] = {
        {"DefaultPage", "1"},   {"ReviewDefaultPage", "3"},    {"WindowState", "0"},
        {"WindowTop", "10"},    {"WindowLeft", "20"},          {"WindowHeight", "300"},
        {"WindowWidth", "400"}, {"Message", "Closing at ten"}, {"Printer2", "Receipts"},
        {"PrintBill", "-1"},    {"Company", "<none>"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(Stored(key), value) << key;

    // Only the state may change now; the bounds 1 to 4 must not replace those stored by the first
    // FormDestroy.
    window.placement = {kWindowMaximized, 1, 2, 3, 4};
    main->FormDestroy();
    EXPECT_EQ(Stored("WindowState"), "2");
    EXPECT_EQ(Stored("WindowTop"), "10") << "the bounds of a maximised window stay";
}

TEST_F(ServerMainTest, NothingWrittenWithoutDatabase) {
    Create();
    sessions.RestoreComputer("PC1", SessionFrom(clock.wall - kMinute));
    // Counted after the session is restored, so that only saves made by the closing steps would
    // show.
    const int saves = rows.saves;
    data.database().Close();
    main->FormClose();
    main->FormDestroy();
    EXPECT_EQ(rows.saves, saves);
    EXPECT_EQ(Stored("DefaultPage"), "<none>");
}

TEST_F(ServerMainTest, ClockSetBackKeepsElapsedTime) {
    Create();
    sessions.RestoreComputer("PC1", SessionFrom(clock.wall - 30 * kMinute));
    // Advance moves the wall clock and the monotonic clock together, so this tick sees no jump and
    // the login stays where it was.
    clock.Advance(1);
    main->ClockTick();
    EXPECT_DOUBLE_EQ(sessions.computers()[0].login, clock.wall - 30 * kMinute - test::kSecond);
    clock.SetBy(-3600);  // set back one hour: the monotonic clock does not move
    // This tick finds the wall clock an hour behind the monotonic one and moves the login back by
    // the same hour, so the elapsed time stays 30 minutes and 1 second, within a millisecond.
    main->ClockTick();
    EXPECT_EQ(main->RememberedClockTime(), clock.wall);
    EXPECT_NEAR(clock.wall - sessions.computers()[0].login, 30 * kMinute + test::kSecond,
                test::kSecond / 1000);
}

TEST_F(ServerMainTest, CloseRequestNeedsTheFittingCheckValue) {
    Create();
    sessions.RestoreComputer("PC1", SessionFrom(clock.wall - kMinute));
    const int saves = rows.saves;
    // First a wrong check value for the number, then a value that fits a different number. Both
    // requests must be ignored, as the value belongs to one number only.
    main->CloseRequest(1234, common::CloseMessageCheckValue(1234) + 1);
    main->CloseRequest(1235, common::CloseMessageCheckValue(1234));
    EXPECT_FALSE(window.ended);
    EXPECT_FALSE(main->Closing());
    main->CloseRequest(1234, common::CloseMessageCheckValue(1234));
    EXPECT_TRUE(window.ended);
    EXPECT_TRUE(main->Closing());
    EXPECT_FALSE(main->RestartRequested());
    EXPECT_GT(rows.saves, saves) << "the computers were saved";
    EXPECT_TRUE(messages.questions.empty()) << "no question before a close request";
}

}  // namespace
}  // namespace orlo::console
