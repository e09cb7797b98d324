#include "engine/foundation/text/guid_name.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace orlo::engine {
namespace {

TEST(GenerateGuidName, PrefixAndABracedVersion4GuidThatNeverRepeats) {
    // Upper-case hexadecimal digits at every place but the braces and hyphens; the version
    // digit is 4 and the variant digit one of 8, 9, A, B.
    const std::string shape = "{hhhhhhhh-hhhh-4hhh-vhhh-hhhhhhhhhhhh}";
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string name = GenerateGuidName("TEMPORARY_INDEX_");
        ASSERT_EQ(name.size(), 16u + 38u);
        ASSERT_EQ(name.substr(0, 16), "TEMPORARY_INDEX_");
        for (std::size_t i = 0; i < shape.size(); ++i) {
            const char c = name[16 + i];
            const bool ok = shape[i] == 'h'   ? std::isxdigit(c) && !std::islower(c)
                            : shape[i] == 'v' ? std::string("89AB").find(c) != std::string::npos
                                              : c == shape[i];
            ASSERT_TRUE(ok) << name << " at " << i;
        }
        ASSERT_TRUE(seen.insert(name).second) << name;
    }
    EXPECT_EQ(GenerateGuidName("").size(), 38u);
}

}  // namespace
}  // namespace orlo::engine
