/*
 * Checks which command each power action would run, and that the public operations pass their
 * action and force flag to a replaceable back-end. No test runs a real command: PowerActionCommand
 * only returns the argument list, and the operations are called while a recording back-end is set.
 * The last test covers the privilege names accepted.
 */
#include "platform/os/power.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/os/privilege.h"

namespace orlo::platform {
namespace {

// Restores XDG_SESSION_ID after a test changed it.
class PowerCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* value = getenv("XDG_SESSION_ID");
        // Kept apart from the text so that a variable set to nothing is restored as set, not
        // removed.
        had_ = value != nullptr;
        // Copied, since the tests' own setenv may invalidate the pointer.
        if (had_) saved_ = value;
    }
    void TearDown() override {
        if (had_) {
            setenv("XDG_SESSION_ID", saved_.c_str(), 1);
        } else {
            unsetenv("XDG_SESSION_ID");
        }
    }

  private:
    bool had_ = false;
    std::string saved_;
};

// The commands are only built here: running them would end the test machine.
TEST_F(PowerCommand, NamesTheLoginManagerAction) {
    using Command = std::vector<std::string>;
    EXPECT_EQ(PowerActionCommand(PowerAction::kPowerOff, false),
              (Command{"systemctl", "poweroff"}));
    EXPECT_EQ(PowerActionCommand(PowerAction::kReboot, false), (Command{"systemctl", "reboot"}));
    // Force adds a flag that makes systemd go ahead despite programs holding an inhibitor lock.
    EXPECT_EQ(PowerActionCommand(PowerAction::kReboot, true),
              (Command{"systemctl", "reboot", "--ignore-inhibitors"}));
    EXPECT_EQ(PowerActionCommand(PowerAction::kHibernate, false),
              (Command{"systemctl", "hibernate"}));

    setenv("XDG_SESSION_ID", "c7", 1);
    // Logging off ends just the named session, and force changes nothing in the command.
    EXPECT_EQ(PowerActionCommand(PowerAction::kLogOff, true),
              (Command{"loginctl", "terminate-session", "c7"}));
    unsetenv("XDG_SESSION_ID");
    // Without a session id the command falls back to the user's number, which ends all sessions of
    // that user.
    EXPECT_EQ(PowerActionCommand(PowerAction::kLogOff, false),
              (Command{"loginctl", "terminate-user", std::to_string(getuid())}));
}

// Each operation reaches the back-end with its action and force; a refused
// request is reported as refused.
TEST(PowerOperations, ReachTheBackEnd) {
    std::vector<std::pair<PowerAction, bool>> requests;
    bool accept = true;
    // Captures accept by reference, so setting it to false later makes the same back-end refuse.
    SetPowerBackEnd([&](PowerAction action, bool force) {
        requests.emplace_back(action, force);
        return accept;
    });
    EXPECT_TRUE(LogOffWindows(false));
    EXPECT_TRUE(RebootComputer(true));
    EXPECT_TRUE(PowerOffComputer(false));
    accept = false;
    EXPECT_FALSE(HibernateComputer(true));
    // Must come before the test returns, because the back-end refers to local variables.
    SetPowerBackEnd(nullptr);
    const std::vector<std::pair<PowerAction, bool>> expected{{PowerAction::kLogOff, false},
                                                             {PowerAction::kReboot, true},
                                                             {PowerAction::kPowerOff, false},
                                                             {PowerAction::kHibernate, true}};
    EXPECT_EQ(requests, expected);
}

TEST(AdjustPrivilege, KnowsOnlyTheShutdownPrivilege) {
    // Switching the privilege on and off both succeed; an unknown name gives false.
    EXPECT_TRUE(AdjustPrivilege("SeShutdownPrivilege", true));
    EXPECT_TRUE(AdjustPrivilege("SeShutdownPrivilege", false));
    EXPECT_FALSE(AdjustPrivilege("SeNoSuchPrivilege", true));
    EXPECT_FALSE(AdjustPrivilege("", true));
}

}  // namespace
}  // namespace orlo::platform
