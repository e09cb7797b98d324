#include "common/session_key.h"

#include <gtest/gtest.h>

#include <set>

#include "common/close_request.h"
#include "common/hex_text.h"

namespace orlo::common {
namespace {

TEST(NewSessionKeyText, IsEightDigitsOfAFreshRandomNumber) {
    std::set<std::string> seen;
    int negative = 0;
    for (int i = 0; i < 200; ++i) {
        const std::string key = NewSessionKeyText();
        ASSERT_EQ(key.size(), 8u);
        ASSERT_EQ(key.find_first_not_of("0123456789ABCDEF"), std::string::npos) << key;
        negative += HexToByte(key.substr(0, 2)) >= 0x80;
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 200u);  // a repeat has odds of about 1 in 200000
    EXPECT_GT(negative, 0);
    EXPECT_LT(negative, 200);
}

TEST(CloseMessageCheckValue, IsTheFixedKeyedTransform) {
    // (param x 2654435761) remainder 2147483629, worked out separately.
    EXPECT_EQ(CloseMessageCheckValue(0), 0);
    EXPECT_EQ(CloseMessageCheckValue(1), 506952132);
    EXPECT_EQ(CloseMessageCheckValue(123456789), 750540493);
    EXPECT_EQ(CloseMessageCheckValue(2147483647), 535203860);
    EXPECT_EQ(CloseMessageCheckValue(-1), -506952132);  // truncating remainder
    EXPECT_EQ(CloseMessageCheckValue(77, {3, 100}), 31);
}

TEST(CloseMessageCheckValue, OnlyTheMatchingCheckValueCloses) {
    for (std::int32_t param : {0, 1, 5000, 1073741823, 2147483647}) {
        const std::int32_t check = CloseMessageCheckValue(param);
        EXPECT_EQ(CloseMessageCheckValue(param), check);
        EXPECT_TRUE(CloseRequestMatches(param, check));
        EXPECT_FALSE(CloseRequestMatches(param, check ^ 1));
        EXPECT_FALSE(CloseRequestMatches(param ^ 1, check));
        if (param != 0) {
            EXPECT_FALSE(CloseRequestMatches(param, check, {3, 100}));
        }
    }
}

}  // namespace
}  // namespace orlo::common
