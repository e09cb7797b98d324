// The key settings file: built-in defaults when the file or a key is missing, the file's
// values otherwise, a private mode whatever the umask, and the data folder's rules.
#include "common/key_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/built_in_keys.h"
#include "common/data_folder.h"
#include "common/text_scrambler.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace orlo::common {
namespace {

TEST(KeySettings, DefaultsUnlessTheFileSaysOtherwise) {
    const KeySettings defaults = DefaultKeySettings();
    EXPECT_EQ(defaults.ProtocolKey, kDefaultInitialProtocolKey);
    EXPECT_EQ(ScrambleToHex(defaults.DatabasePassword, kDefaultInitialProtocolKey),
              kDefaultDatabasePasswordHex);
    test::TempFolder folder;
    const std::string file = folder.File(kKeySettingsFileName);
    struct Case {
        const char* text;  // nullptr: no file
        const char* password;
        const char* key;
    } cases[] = {
        {nullptr, nullptr, nullptr},
        {"", nullptr, nullptr},
        {"DatabasePassword=pw\r\nProtocolKey=abcd\r\n", "pw", "abcd"},
        {"ProtocolKey=abc\nnoise\nOther=1\n", nullptr, nullptr},
        {"DatabasePassword=a=b\nProtocolKey=abcde", "a=b", nullptr},
        {"DatabasePassword=\n", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "no file" : c.text);
        std::remove(file.c_str());
        if (c.text != nullptr) test::WriteFileBytes(file, c.text);
        const KeySettings read = ReadKeySettings(file);
        EXPECT_EQ(read.DatabasePassword,
                  c.password != nullptr ? c.password : defaults.DatabasePassword);
        EXPECT_EQ(read.ProtocolKey, c.key != nullptr ? c.key : defaults.ProtocolKey);
    }
}

TEST(KeySettings, WrittenPrivateAndReadBack) {
    test::TempFolder folder;
    const std::string file = folder.File(kKeySettingsFileName);
    const mode_t old = ::umask(0);
    WriteKeySettings(file, {"new password", "wxyz"});
    ::umask(old);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const KeySettings read = ReadKeySettings(file);
    EXPECT_EQ(read.DatabasePassword, "new password");
    EXPECT_EQ(read.ProtocolKey, "wxyz");
    EXPECT_THROW(WriteKeySettings(file, {"two\nlines", "wxyz"}), std::invalid_argument);
    EXPECT_EQ(ReadKeySettings(file).DatabasePassword, "new password") << "the file is kept";
    EXPECT_THROW(WriteKeySettings(folder.File("none/keys"), DefaultKeySettings()),
                 std::system_error);
}

TEST(DataFolder, FollowsTheBaseDirectoryRules) {
    EXPECT_EQ(DataFolderFor("/data", "/home/ann"), "/data/orlo/");
    EXPECT_EQ(DataFolderFor("/data/", "/home/ann"), "/data/orlo/");
    EXPECT_EQ(DataFolderFor("", "/home/ann"), "/home/ann/.local/share/orlo/");
    EXPECT_EQ(DataFolderFor("relative", "/home/ann/"), "/home/ann/.local/share/orlo/")
        << "a relative XDG_DATA_HOME is ignored";
    SetDataFolderOverride("/tmp/test-data");
    EXPECT_EQ(DataFolder(), "/tmp/test-data/");
    SetDataFolderOverride("");
    EXPECT_NE(DataFolder(), "/tmp/test-data/");
}

}  // namespace
}  // namespace orlo::common
