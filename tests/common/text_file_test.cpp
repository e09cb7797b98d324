#include "common/text_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "common/system_names.h"
#include "common/version_text.h"
#include "platform/os/program_path.h"
#include "tests/support/temp_folder.h"

namespace orlo::common {
namespace {

std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(WriteTextFile, WritesTheBytesAsTheyAreAndReplacesTheFile) {
    test::TempFolder folder;
    const std::string file = folder.File("out.txt");
    const std::string bytes("line\r\nnul\0\xE8\xFF", 12);
    WriteTextFile(file, std::string(100, 'x'), false);
    WriteTextFile(file, bytes, false);
    EXPECT_EQ(Content(file), bytes);
    WriteTextFile(file, "", false);
    EXPECT_EQ(Content(file), "");
}

TEST(WriteTextFile, CreatesMissingFoldersOnlyWhenAsked) {
    test::TempFolder folder;
    const std::string file = folder.File("a/b/c/out.txt");
    EXPECT_THROW(WriteTextFile(file, "x", false), std::system_error);
    WriteTextFile(file, "x", true);
    EXPECT_EQ(Content(file), "x");
    // A folder that cannot be made surfaces as the write's error.
    WriteTextFile(folder.File("plain"), "", false);
    EXPECT_THROW(WriteTextFile(folder.File("plain/sub/out.txt"), "x", true), std::system_error);
}

TEST(VersionText, ReadsTheProgramsStampAndShortensIt) {
    std::uint32_t flags = 99;
    EXPECT_EQ(GetFileVersionTextAndFlags(platform::ProgramFilePath(), flags), ORLO_STAMPED_VERSION);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(GetFileVersionTextAndFlags("/nonexistent/program", flags), "");
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(GetFileVersionText("/etc/hostname"), "");

    const struct {
        const char* version;
        const char* short_version;
    } cases[] = {{"4.0.61.272", "4.0"}, {"4", "4"}, {"4.0", "4.0"}, {".5.6", ".5"}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(GetShortVersionText(c.version), c.short_version);
}

TEST(SystemNames, AddressListIsOneLinePerAddress) {
    const std::string list = GetLocalAddressList();
    EXPECT_TRUE(list.empty() || list.substr(list.size() - 2) == "\r\n");
    EXPECT_EQ(list.find("127."), std::string::npos);
    EXPECT_EQ(LocalComputerName(), GetLocalComputerName());
    EXPECT_FALSE(GetWindowsUserName().empty());
}

}  // namespace
}  // namespace orlo::common
