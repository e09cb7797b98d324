/*
 * Compares what the program reports about its user, host, addresses and own path with independent
 * evidence: shell tools, the address parser of the C library and the known name of the test
 * binary.
 */
#include "platform/os/system_names.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/os/local_addresses.h"
#include "platform/os/process.h"
#include "platform/os/program_path.h"

namespace orlo::platform {
namespace {

// True when the shell snippet, given `value` as $1, exits 0.
bool ShellAgrees(const std::string& snippet, const std::string& value) {
    int exit_code = kNoExitCode;
    // The value travels as an argument of its own, so the shell never parses it as code; the
    // second "sh" fills $0, which makes the value $1. The exit code counts only if the program
    // ran.
    return RunProgram({"sh", "-c", snippet, "sh", value}, true, exit_code) && exit_code == 0;
}

TEST(SystemNames, AgreeWithTheSystemTools) {
    ASSERT_FALSE(UserName().empty());
    EXPECT_TRUE(ShellAgrees(R"x(test "$(id -un)" = "$1")x", UserName()));
    ASSERT_FALSE(HostName().empty());
    EXPECT_EQ(HostName().find('.'), std::string::npos);
    EXPECT_TRUE(ShellAgrees(R"x(test "$(uname -n | cut -d. -f1)" = "$1")x", HostName()));
}

TEST(LocalIPv4Addresses, AreDistinctReachableAndStable) {
    const std::vector<std::string> addresses = LocalIPv4Addresses();
    std::set<std::string> seen;
    for (const std::string& address : addresses) {
        in_addr parsed{};
        EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
        EXPECT_NE(address.rfind("127.", 0), 0u) << "loopback listed: " << address;
        EXPECT_TRUE(seen.insert(address).second) << "listed twice: " << address;
    }
    EXPECT_EQ(LocalIPv4Addresses(), addresses);
}

TEST(ProgramFilePath, IsThisProgramUnlessOverridden) {
    const std::string real = ProgramFilePath();
    EXPECT_EQ(real.substr(real.rfind('/') + 1), "platform_os_tests");
    OverrideProgramFilePath("/opt/orlo/orlosrv");
    EXPECT_EQ(ProgramFilePath(), "/opt/orlo/orlosrv");
    OverrideProgramFilePath("");
    EXPECT_EQ(ProgramFilePath(), real);
}

}  // namespace
}  // namespace orlo::platform
