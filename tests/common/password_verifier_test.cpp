// The password verifier: published PBKDF2-HMAC-SHA256 vectors written in the verifier's
// text form, fresh verifiers (salted, checking only their own password), malformed texts
// refused, and the one-time conversion of a clear password.
#include "common/password_verifier.h"

#include <gtest/gtest.h>

namespace orlo::common {
namespace {

TEST(PasswordVerifier, PublishedVectorsCheck) {
    struct Case {
        const char* password;
        const char* stored;  // salt "salt" is 73616C74
    } cases[] = {
        // RFC 7914, section 11: P "passwd", S "salt", c 1, dkLen 64
        {"passwd",
         "pbkdf2-sha256$1$73616C74$55AC046E56E3089FEC1691C22544B605F94185216DDE0465E68B9D57C20DAC"
         "BC49CA9CCCF179B645991664B39D77EF317C71B845B1E30BD509112041D3A19783"},
        // the widely published c 4096, dkLen 32 vector, digits in lower case
        {"password",
         "pbkdf2-sha256$4096$73616c74$c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98"
         "134a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_TRUE(IsPasswordVerifier(c.stored));
        EXPECT_TRUE(CheckPassword(c.password, c.stored));
        EXPECT_FALSE(CheckPassword(std::string(c.password) + "x", c.stored));
    }
}

TEST(PasswordVerifier, FreshVerifiersAreSaltedAndCheckOnlyTheirPassword) {
    const std::string first = MakePasswordVerifier("open sesame", 1000);
    const std::string second = MakePasswordVerifier("open sesame", 1000);
    EXPECT_NE(first, second) << "each verifier has its own salt";
    EXPECT_EQ(first.substr(0, 19), "pbkdf2-sha256$1000$");
    for (const std::string& stored : {first, second}) {
        EXPECT_TRUE(CheckPassword("open sesame", stored));
        EXPECT_FALSE(CheckPassword("open sesame ", stored));
        EXPECT_FALSE(CheckPassword("", stored));
    }
    EXPECT_TRUE(CheckPassword("", MakePasswordVerifier("", 10)));
    EXPECT_TRUE(MakePasswordVerifier("x").starts_with("pbkdf2-sha256$100000$"));
}

TEST(PasswordVerifier, MalformedTextsNeverCheck) {
    const char* texts[] = {
        "",
        "secret",
        "pbkdf2-sha256$",
        "pbkdf2-sha256$1$73616C74",
        "pbkdf2-sha256$0$73616C74$55AC",
        "pbkdf2-sha256$-1$73616C74$55AC",
        "pbkdf2-sha256$99999999$73616C74$55AC",
        "pbkdf2-sha256$1x$73616C74$55AC",
        "pbkdf2-sha256$1$$55AC",
        "pbkdf2-sha256$1$73616C74$",
        "pbkdf2-sha256$1$73616C7$55AC",
        "pbkdf2-sha256$1$73616C74$55AG",
        "pbkdf2-sha1$1$73616C74$55AC",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(IsPasswordVerifier(text));
        EXPECT_FALSE(CheckPassword("passwd", text));
        EXPECT_FALSE(CheckPassword("", text));
    }
}

TEST(PasswordVerifier, ClearPasswordIsConvertedOnce) {
    EXPECT_FALSE(VerifierForStoredPassword("").has_value()) << "no password stays none";
    const std::optional<std::string> converted = VerifierForStoredPassword("1234");
    ASSERT_TRUE(converted.has_value());
    EXPECT_TRUE(CheckPassword("1234", *converted));
    EXPECT_FALSE(VerifierForStoredPassword(*converted).has_value());
}

}  // namespace
}  // namespace orlo::common
