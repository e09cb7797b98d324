#include "common/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/power.h"
#include "common/text_file.h"
#include "tests/support/temp_folder.h"

namespace orlo::common {
namespace {

TEST(RunProcess, ReportsExitCodesOnlyWhenWaitingForTheEnd) {
    const struct {
        const char* what;
        const char* command_line;
        int wait_mode;
        bool started;
        std::int32_t exit_code;
    } cases[] = {
        {"exit code", R"(sh -c "exit 7")", kWaitForExit, true, 7},
        {"success", "true", kWaitForExit, true, 0},
        {"no wait", R"(sh -c "exit 7")", kNoWait, true, -1},
        {"input idle is started", "true", kWaitForInputIdle, true, -1},
        {"arguments arrive split, no shell", R"(sh -c "test \"$1\" = 'a;b c'" sh "a;b c")",
         kWaitForExit, true, 0},
        {"cannot start", "/nonexistent/program arg", kWaitForExit, false, -1},
        {"cannot start, no wait", "orlo-no-such-program", kNoWait, false, -1},
        {"empty command line", "   ", kWaitForExit, false, -1},
    };
    for (const auto& c : cases) {
        std::int32_t exit_code = 12345;
        EXPECT_EQ(RunProcess(c.command_line, c.wait_mode, exit_code), c.started) << c.what;
        EXPECT_EQ(exit_code, c.exit_code) << c.what;
    }
    std::int32_t exit_code = 0;
    EXPECT_TRUE(StartProcessEx(R"(sh -c "exit 4")", true, exit_code));
    EXPECT_EQ(exit_code, 4);
    EXPECT_FALSE(StartProcess("", false));
}

// A stand-in opener first in PATH records the arguments it was given.
class ShellOpenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_path_ = getenv("PATH");
        WriteTextFile(folder_.File("xdg-open"),
                      "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + folder_.File("opened.tmp") +
                          "'\nmv '" + folder_.File("opened.tmp") + "' '" + folder_.File("opened") +
                          "'\n",
                      false);
        std::filesystem::permissions(folder_.File("xdg-open"), std::filesystem::perms::owner_all);
        setenv("PATH", (folder_.Path() + ":" + saved_path_).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

    // What the opener recorded, once it has (a minute at most, for a loaded machine).
    std::string Opened() const {
        for (int i = 0; i < 6000 && !std::filesystem::exists(folder_.File("opened")); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(folder_.File("opened"));
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    test::TempFolder folder_;
    std::string saved_path_;
};

TEST_F(ShellOpenTest, HandsTheTargetOverAsOneArgument) {
    const std::string target = " /tmp/a file; rm -rf $HOME \"x\" ";
    EXPECT_TRUE(ShellOpen(target));
    EXPECT_EQ(Opened(), "1|" + target);
}

TEST_F(ShellOpenTest, BlankTargetsOpenNothing) {
    EXPECT_FALSE(ShellOpen(""));
    EXPECT_FALSE(ShellOpen(" \t "));
    EXPECT_TRUE(ShellOpen("https://example.org/"));  // runs after the blanks
    EXPECT_EQ(Opened(), "1|https://example.org/");
}

TEST(ShutdownWindows, FlagsChooseTheLoginManagerAction) {
    using platform::PowerAction;
    const struct {
        std::uint32_t flags;
        PowerAction action;
        bool force;
    } cases[] = {
        {kEwxLogOff, PowerAction::kLogOff, false},
        {kEwxLogOff | kEwxForce, PowerAction::kLogOff, true},
        {kEwxShutdown, PowerAction::kPowerOff, false},
        {kEwxPowerOff | kEwxForceIfHung, PowerAction::kPowerOff, true},
        {kEwxReboot, PowerAction::kReboot, false},
        {kEwxReboot | kEwxShutdown | kEwxForce, PowerAction::kReboot, true},
    };
    for (const auto& c : cases) {
        const ExitAction exit = ExitActionOfFlags(c.flags);
        EXPECT_EQ(exit.action, c.action) << c.flags;
        EXPECT_EQ(exit.force, c.force) << c.flags;
    }
    EXPECT_TRUE(SetPrivilege("SeShutdownPrivilege", true));
    EXPECT_FALSE(SetPrivilege("SeTcbPrivilege", true));
}

}  // namespace
}  // namespace orlo::common
