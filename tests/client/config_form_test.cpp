/*
 * Checks the settings form as plain data, without opening a window: settings turn into form
 * choices and back, the form builds a ping command, and the save and close steps return whether
 * the window stays or closes. Questions to the user go through a callable that the tests replace
 * with prepared answers, so the order, wording and default of each question can be compared. The
 * fixture sends the log to a temporary folder and records reboot requests.
 */
#include "client/config_form.h"

#include <gtest/gtest.h>

#include <deque>
#include <utility>

#include "platform/os/log_file.h"
#include "platform/os/power.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace orlo::client {
namespace {

// Background, server and on-pay text lose their outer blanks on the way in, while href keeps them.
// On the way out a typed path or server counts only if its choice is switched on.
TEST(ConfigForm, ChoicesFollowTheSettingsAndBack) {
    ClientConfig config;
    config.BACKGROUND = " /srv/room.png ";
    config.SERVER = "  ";
    config.ONPAY = " pay.sh ";
    config.HREF = " example.org ";
    config.INFO = kInfoTray;
    const ConfigForm form = ConfigForm::FromConfig(config);
    EXPECT_TRUE(form.custom_background);
    EXPECT_EQ(form.background, "/srv/room.png");
    EXPECT_FALSE(form.manual_server) << "a blank server is discovery";
    EXPECT_EQ(form.on_pay, "pay.sh");
    EXPECT_EQ(form.href, " example.org ") << "the link as it is";
    EXPECT_EQ(form.info, kInfoTray);

    ConfigForm edited = form;
    edited.custom_background = false;  // the wallpaper, though the path stays typed
    edited.server = "127.0.0.5";       // typed, but discovery stays chosen
    const ClientConfig written = edited.ToConfig();
    EXPECT_EQ(written.BACKGROUND, "");
    EXPECT_EQ(written.SERVER, "");
    // Nothing but the choice changes here: the address typed earlier was kept in the form and now
    // reaches the settings.
    edited.manual_server = true;
    EXPECT_EQ(edited.ToConfig().SERVER, "127.0.0.5");
}

// The host is a separate element of the argument list, so "host;reboot" stays one odd host name
// and no second command. Outer blanks are trimmed; a leading dash, which ping would read as an
// option, and blanks or tabs inside the text give no command.
TEST(ConfigForm, PingTakesTheHostAsOneArgumentOrNothing) {
    using Command = std::vector<std::string>;
    const struct {
        const char* server;
        std::optional<Command> command;
    } cases[] = {
        {"console", Command{"x-terminal-emulator", "-e", "ping", "console"}},
        {" 127.0.0.1 ", Command{"x-terminal-emulator", "-e", "ping", "127.0.0.1"}},
        {"host;reboot", Command{"x-terminal-emulator", "-e", "ping", "host;reboot"}},
        {"-f", std::nullopt},
        {"host -f", std::nullopt},
        {"a\tb", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        ConfigForm form;
        form.server = c.server;
        EXPECT_EQ(form.PingCommand(), c.command) << c.server;
        // The button follows the raw text, not the command: "-f" enables it although PingCommand
        // returns nothing.
        EXPECT_EQ(form.PingEnabled(), *c.server != '\0') << c.server;
    }
}

// Answers the questions in order and records them; the power back-end
// records reboots instead of carrying them out.
class SaveAndClose : public ::testing::Test {
  protected:
    // The back-end captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    void SetUp() override {
        platform::OverrideLogFileName(folder.File("client.log"));
        platform::SetPowerBackEnd([this](platform::PowerAction action, bool force) {
            reboots.emplace_back(action, force);
            return true;
        });
    }
    void TearDown() override {
        platform::SetPowerBackEnd(nullptr);
        platform::OverrideLogFileName("");
    }
    // The callable owns its copy of the answers and takes one from the front per question. Calling
    // front() on an empty deque is undefined, so give at least as many answers as the code will
    // ask questions.
    Asker Answers(std::deque<bool> answers) {
        return [this, answers](const std::string& question, bool default_yes) mutable {
            asked.emplace_back(question, default_yes);
            const bool answer = answers.front();
            answers.pop_front();
            return answer;
        };
    }

    test::TempFolder folder;
    // Question text with the default answer offered, in the order asked.
    std::vector<std::pair<std::string, bool>> asked;
    // Each requested action with its force flag.
    std::vector<std::pair<platform::PowerAction, bool>> reboots;
};

TEST_F(SaveAndClose, SaveAsksThenWritesThenOffersAReboot) {
    const struct {
        const char* what;
        std::deque<bool> answers;
        FormAction action;
        bool written;
        bool rebooted;
    } cases[] = {
        {"not saved", {false}, FormAction::kStay, false, false},
        {"saved, no reboot", {true, false}, FormAction::kClose, true, false},
        {"saved and rebooted", {true, true}, FormAction::kClose, true, true},
    };
    ConfigForm form;
    form.manual_server = true;
    form.server = "console";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one fixture, so the records of the previous row must go first.
        asked.clear();
        reboots.clear();
        // Each row writes to its own file, otherwise a later row could pass on what an earlier one
        // saved.
        const std::string file = folder.File(std::string(c.what) + ".ini");
        EXPECT_EQ(SaveConfigForm(form, file, Answers(c.answers)), c.action);
        EXPECT_EQ(test::ReadFileBytes(file).find("server=console") != std::string::npos, c.written);
        // Stops the test before asked[0] is read from an empty list.
        ASSERT_EQ(asked.size(), c.answers.size());
        EXPECT_EQ(asked[0], std::make_pair(std::string("Do you want to save changes?"), true));
        if (asked.size() > 1) {
            EXPECT_EQ(asked[1].first,
                      "Configuration has been saved\r\n\r\nReboot the computer now?");
            EXPECT_FALSE(asked[1].second);
        }
        const std::vector<std::pair<platform::PowerAction, bool>> expected_reboots =
            c.rebooted ? decltype(reboots){{platform::PowerAction::kReboot, false}}
                       : decltype(reboots){};
        EXPECT_EQ(reboots, expected_reboots);
    }
}

TEST_F(SaveAndClose, FailedWriteKeepsTheWindowWithoutFurtherQuestions) {
    // The folder "missing" does not exist, so the file cannot be created after the user agrees to
    // save. The single answer covers the save question; the reboot offer must not follow.
    EXPECT_EQ(SaveConfigForm(ConfigForm{}, folder.File("missing/orlo.ini"), Answers({true})),
              FormAction::kStay);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_NE(test::ReadFileBytes(folder.File("client.log")).find("cannot create"),
              std::string::npos);
}

TEST_F(SaveAndClose, CloseAsksToDiscardDefaultNo) {
    EXPECT_EQ(CloseConfigForm(Answers({false})), FormAction::kStay);
    EXPECT_EQ(CloseConfigForm(Answers({true})), FormAction::kClose);
    // Both calls add to the same record, one question each.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], std::make_pair(std::string("Do you want to discard changes?"), false));
}

}  // namespace
}  // namespace orlo::client
