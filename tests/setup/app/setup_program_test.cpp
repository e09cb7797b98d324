// The installer's options: the root and the operator account, the account that ran sudo
// by default, anything else refused.
#include "setup/app/setup_program.h"

#include <gtest/gtest.h>

namespace orlo::setup {
namespace {

TEST(SetupOptions, RootAndOperator) {
    const struct {
        std::vector<std::string> arguments;
        bool valid;
        const char* root;
        const char* operatorName;
    } cases[] = {
        {{}, true, "/", "alice"},
        {{"--root", "/tmp/x"}, true, "/tmp/x/", "alice"},
        {{"--root", "/tmp/x/", "--operator", "bob"}, true, "/tmp/x/", "bob"},
        {{"--operator"}, false, "", ""},
        {{"--root"}, false, "", ""},
        {{"--uninstall"}, false, "", ""},
    };
    for (const auto& c : cases) {
        const auto options = ParseSetupOptions(c.arguments, "alice");
        ASSERT_EQ(options.has_value(), c.valid) << ::testing::PrintToString(c.arguments);
        if (!options) continue;
        EXPECT_EQ(options->root, c.root);
        EXPECT_EQ(options->operatorName, c.operatorName);
    }
}

}  // namespace
}  // namespace orlo::setup
