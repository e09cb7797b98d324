/*
 * Runs real programs through RunProgram and checks the exit code, the arguments passed, failed
 * starts and inherited descriptors. Most probes are small sh scripts whose exit status carries the
 * answer back through ExitCodeOf.
 */
#include "platform/os/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace orlo::platform {
namespace {

int ExitCodeOf(const std::vector<std::string>& arguments) {
    int exit_code = 0;
    EXPECT_TRUE(RunProgram(arguments, true, exit_code));
    return exit_code;
}

TEST(RunProgram, ReportsTheExitCodeOrTheEndingSignal) {
    EXPECT_EQ(ExitCodeOf({"sh", "-c", "exit 0"}), 0);
    EXPECT_EQ(ExitCodeOf({"sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(ExitCodeOf({"sh", "-c", "exit 255"}), 255);
    // The shell signals itself; SIGTERM is 15, so the result is 143, as shells report it.
    EXPECT_EQ(ExitCodeOf({"sh", "-c", "kill -TERM $$"}), 128 + 15);
}

TEST(RunProgram, PassesEveryArgumentAsItIs) {
    // The "sh" after the script becomes $0, so $# is 2. An expanded $HOME or * would make test
    // exit with 1.
    EXPECT_EQ(
        ExitCodeOf({"sh", "-c", R"(test "$#:$1:$2" = '2:a b;$HOME:*')", "sh", "a b;$HOME", "*"}),
        0);
}

TEST(RunProgram, FailsWithoutExitCodeWhenNothingStarts) {
    // The last one exists but is a plain text file without execute permission.
    const std::vector<std::vector<std::string>> failing = {
        {}, {""}, {"/nonexistent/program"}, {"orlo-no-such-program-anywhere"}, {"/etc/hostname"}};
    for (const auto& arguments : failing) {
        // Starts at 0 so that the check proves the call wrote kNoExitCode.
        int exit_code = 0;
        EXPECT_FALSE(RunProgram(arguments, true, exit_code));
        EXPECT_EQ(exit_code, kNoExitCode);
    }
}

TEST(RunProgram, WithoutWaitingReturnsNoExitCode) {
    int exit_code = 0;
    EXPECT_TRUE(RunProgram({"true"}, false, exit_code));
    EXPECT_EQ(exit_code, kNoExitCode);
}

// A descriptor opened without close-on-exec must not reach the child either.
TEST(RunProgram, ChildInheritsOnlyTheStandardDescriptors) {
    int leaky = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaky, 3);
    const std::string probe = "test -e /proc/self/fd/" + std::to_string(leaky);
    EXPECT_EQ(ExitCodeOf({"sh", "-c", probe}), 1);
    // Shows that the probe does find an open descriptor, so the 1 above means absent.
    EXPECT_EQ(ExitCodeOf({"sh", "-c", "test -e /proc/self/fd/2"}), 0);
    close(leaky);
}

}  // namespace
}  // namespace orlo::platform
