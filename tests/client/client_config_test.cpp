/*
 * Checks the client's settings through their whole path: the reading of orlo.ini, the text made
 * from the settings, the writing of the file and the handing over to the windows. Reading lays a
 * file over an existing ClientConfig, so the tests set the start values on purpose and look at
 * what the file changed. Reading and writing differ in their treatment of blanks: a value keeps
 * them when read, while the text written has them trimmed. The names of the log and of the
 * settings file are process-wide overrides and are put back after use.
 */
#include "client/client_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/os/log_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace orlo::client {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

// Log entries of a test go to its own folder.
class ClientConfigFile : public ::testing::Test {
  protected:
    // Log() reads the whole file, so a log shared with other tests could satisfy a search with
    // their entries.
    void SetUp() override { platform::OverrideLogFileName(folder.File("client.log")); }
    void TearDown() override { platform::OverrideLogFileName(""); }
    std::string Log() const { return ReadFileBytes(folder.File("client.log")); }

    test::TempFolder folder;
};

// Each file is read over settings that differ from the defaults where the
// file is silent, so a key that is not found shows.
TEST_F(ClientConfigFile, FixturesToSettings) {
    // By default SERVER is blank, LOGIN is off and INFO is visible; all three are set to something
    // else here.
    ClientConfig start;
    start.SERVER = "old";
    start.LOGIN = true;
    start.INFO = kInfoTray;
    struct Case {
        const char* what;
        std::string file;
        void (*expect)(const ClientConfig&);
    } cases[] = {
        {"blank before = still names the key", " SERVER =x\r\n",
         [](const ClientConfig& c) { EXPECT_EQ(c.SERVER, "x"); }},
        {"blank after = stays in the value", "server= 127.0.0.1 \r\n",
         [](const ClientConfig& c) { EXPECT_EQ(c.SERVER, " 127.0.0.1 "); }},
        {"lower-case disable switches off", "shutdown=disable\r\n",
         [](const ClientConfig& c) { EXPECT_FALSE(c.SHUTDOWN); }},
        {"a blank before DISABLE leaves it on", "SHUTDOWN= DISABLE\r\n",
         [](const ClientConfig& c) { EXPECT_TRUE(c.SHUTDOWN); }},
        {"empty Boolean is on", "LOGIN=\r\n", [](const ClientConfig& c) { EXPECT_TRUE(c.LOGIN); }},
        {"any other word is on", "LOGOUT=no\r\n",
         [](const ClientConfig& c) { EXPECT_TRUE(c.LOGOUT); }},
        {"INFO tray in any case", "info=tray\r\n",
         [](const ClientConfig& c) { EXPECT_EQ(c.INFO, kInfoTray); }},
        {"INFO disable", "INFO=Disable\r\n",
         [](const ClientConfig& c) { EXPECT_EQ(c.INFO, kInfoHidden); }},
        {"INFO other word is visible", "INFO=HIDDEN\r\n",
         [](const ClientConfig& c) { EXPECT_EQ(c.INFO, kInfoVisible); }},
        {"last occurrence wins", "SERVER=a\r\nSERVER=b\r\n",
         [](const ClientConfig& c) { EXPECT_EQ(c.SERVER, "b"); }},
        {"value keeps its = signs", "HREF=http://x/?a=1\r\n",
         [](const ClientConfig& c) { EXPECT_EQ(c.HREF, "http://x/?a=1"); }},
        {"lines without = and unknown keys skipped", "SERVER\r\n=x\r\nCOLOR=red\r\n",
         [](const ClientConfig& c) {
             // Neither the bare word SERVER nor a value behind an empty key reaches a setting, so
             // the start value stays.
             EXPECT_EQ(c.SERVER, "old");
             EXPECT_EQ(c.HREF, "");
         }},
        {"LF and CR line ends", "ONPAY=pay.sh\nONUNDO=undo.sh\rLOGIN=DISABLE",
         [](const ClientConfig& c) {
             // The three lines end in LF, in CR and with the end of the file, and each still
             // counts as a line.
             EXPECT_EQ(c.ONPAY, "pay.sh");
             EXPECT_EQ(c.ONUNDO, "undo.sh");
             EXPECT_FALSE(c.LOGIN);
         }},
        {"silent keys keep their values", "",
         [](const ClientConfig& c) {
             EXPECT_EQ(c.SERVER, "old");
             EXPECT_TRUE(c.LOGIN);
             EXPECT_EQ(c.INFO, kInfoTray);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(folder.File("orlo.ini"), c.file);
        // Every row starts from a new copy, so what one file sets cannot carry over to the next
        // row.
        ClientConfig config = start;
        EXPECT_TRUE(ReadClientConfig(folder.File("orlo.ini"), config));
        c.expect(config);
    }
}

TEST_F(ClientConfigFile, MissingFileIsLoggedAndChangesNothing) {
    ClientConfig config;
    config.SERVER = "console";
    // The copy lets one comparison cover all settings after both failed reads.
    const ClientConfig before = config;
    EXPECT_FALSE(ReadClientConfig(folder.File("none.ini"), config));
    EXPECT_FALSE(ReadClientConfig(folder.Path(), config)) << "a folder";
    EXPECT_EQ(config, before);
    const std::string log = Log();
    EXPECT_NE(log.find("Cannot read " + folder.File("none.ini")), std::string::npos) << log;
    // This is the system's error text for the folder, so the log gives the cause and not just the
    // name.
    EXPECT_NE(log.find("Is a directory"), std::string::npos) << log;
}

TEST(ClientConfigText, OnlySettingsWithValuesInOrder) {
    // The switches and INFO have a line even at their defaults, while text settings without a
    // value have none. Keys are lower case and lines end in CR LF.
    EXPECT_EQ(ClientConfigText(ClientConfig{}),
              "shutdown=ENABLE\r\nlogin=DISABLE\r\nlogout=ENABLE\r\ninfo=ENABLE\r\n"
              "showtime=ENABLE\r\nshowprice=ENABLE\r\nshowlimit=ENABLE\r\n");
    // Designated initializers must follow the order in which ClientConfig declares its members, so
    // moving a member there breaks this list.
    const ClientConfig full{.BACKGROUND = " /usr/share/orlo/room.png ",
                            .ONLOGIN = "a",
                            .ONLOGOUT = "b",
                            .ONUNDO = "c",
                            .ONPAY = "d",
                            .SHUTDOWN = false,
                            .LOGIN = true,
                            .LOGOUT = false,
                            .HREF = "example.org",
                            .INFO = kInfoHidden,
                            .SERVER = "  ",  // blank: discovery, no line
                            .SHOWTIME = false,
                            .SHOWPRICE = true,
                            .SHOWLIMIT = false};
    // The blanks around the picture's path are gone, and no server line stands between info and
    // showtime.
    EXPECT_EQ(ClientConfigText(full),
              "background=/usr/share/orlo/room.png\r\nonlogin=a\r\nonlogout=b\r\nonundo=c\r\n"
              "onpay=d\r\nshutdown=DISABLE\r\nlogin=ENABLE\r\nlogout=DISABLE\r\n"
              "href=example.org\r\ninfo=DISABLE\r\nshowtime=DISABLE\r\nshowprice=ENABLE\r\n"
              "showlimit=DISABLE\r\n");
}

TEST(ClientConfigText, Helpers) {
    const struct {
        const char* value;
        std::int32_t mode;
    } modes[] = {{"DISABLE", 1}, {"TRAY", 2}, {"ENABLE", 0}, {"disable", 0}, {"", 0}};
    // ParseInfoMode matches upper-case words exactly, so "disable" gives 0, although
    // ReadClientConfig takes the same word in any case. A caller with raw text has to change its
    // case first.
    for (const auto& c : modes) EXPECT_EQ(ParseInfoMode(c.value), c.mode) << c.value;
    EXPECT_EQ(BoolToSetting(true), "ENABLE");
    EXPECT_EQ(BoolToSetting(false), "DISABLE");
    std::string text = "x=1\r\n";
    // A value of blanks adds no line at all; the next call shows the key put in lower case and the
    // value trimmed. What the text already held stays in front.
    AppendSetting("SERVER", " \t ", text);
    AppendSetting("Server", " host ", text);
    EXPECT_EQ(text, "x=1\r\nserver=host\r\n");
}

TEST_F(ClientConfigFile, WrittenSettingsReadBackAndGrantReading) {
    const std::string picture = folder.File("room.png");
    WriteFileBytes(picture, "png");
    // With no rights for others at the start, the bits found below can only come from
    // WriteClientConfig.
    chmod(picture.c_str(), 0600);
    const std::string file = folder.File("orlo.ini");
    WriteFileBytes(file, "SERVER=old\r\n");
    // None of the values has blanks at its ends. The writer would trim them, and the comparison of
    // the settings read back with those written would fail.
    ClientConfig written{.BACKGROUND = picture,
                         .ONLOGIN = "/bin/true --with-arguments",
                         .LOGIN = true,
                         .HREF = "example.org",
                         .INFO = kInfoTray,
                         .SERVER = "127.1.2.3",
                         .SHOWPRICE = false};
    ASSERT_TRUE(WriteClientConfig(file, written));
    // Starts from the defaults, so LOGIN, INFO and SHOWPRICE, which differ from them, must come
    // from the file.
    ClientConfig read;
    ASSERT_TRUE(ReadClientConfig(file, read));
    EXPECT_EQ(read, written);
    struct stat info {};
    ASSERT_EQ(stat(picture.c_str(), &info), 0);
    // Octal 05 is read and execute without write for others; the mask 07 leaves the owner's and
    // group's bits out of the check.
    EXPECT_EQ(info.st_mode & 07, 05u) << "others may read the picture";
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 06, 04u) << "others may read the settings, never write";
    // The new text goes through a file with ".new" added to the name, which must be gone once the
    // write has succeeded.
    EXPECT_FALSE(std::ifstream(file + ".new").good()) << "no temporary file left";
}

TEST_F(ClientConfigFile, FailedWriteKeepsTheOldFileAndLogs) {
    const std::string file = folder.File("orlo.ini");
    WriteFileBytes(file, "SERVER=old\r\n");
    // The temporary file cannot be made where a folder of its name stands.
    ASSERT_EQ(mkdir((file + ".new").c_str(), 0700), 0);
    // A folder in the way stops the write for every user, root included, which a file without
    // write permission would not do.
    EXPECT_FALSE(WriteClientConfig(file, ClientConfig{.SERVER = "new"}));
    EXPECT_EQ(ReadFileBytes(file), "SERVER=old\r\n");
    EXPECT_NE(Log().find("cannot create " + file + ".new"), std::string::npos) << Log();
}

TEST(ApplyClientConfig, ReachesBothWindows) {
    struct Recorder : ClientConfigTarget {
        std::string picture, href;
        // Each flag starts as the opposite of what is expected below, so a call that is missing or
        // swaps the limit with another flag shows.
        bool logout = false, time = false, price = false, limit = true;
        void SetBackgroundPicture(const std::string& path) override { picture = path; }
        void SetInformationOptions(bool l, const std::string& h, bool t, bool p, bool m) override {
            logout = l, href = h, time = t, price = p, limit = m;
        }
    } recorder;
    ApplyClientConfig({.BACKGROUND = " /pictures/a.png ", .HREF = "x", .SHOWLIMIT = false},
                      recorder);
    // The path arrives trimmed although the setting itself holds blanks on both sides.
    EXPECT_EQ(recorder.picture, "/pictures/a.png");
    EXPECT_EQ(recorder.href, "x");
    EXPECT_TRUE(recorder.logout);
    EXPECT_TRUE(recorder.time);
    EXPECT_TRUE(recorder.price);
    EXPECT_FALSE(recorder.limit);
}

TEST(ClientConfigFileName, DefaultAndOverride) {
    EXPECT_EQ(ClientConfigFileName(), "/etc/orlo/orlo.ini");
    // The override holds for the whole process, so the test ends by bringing the default name back
    // for those that run after it.
    OverrideClientConfigFileName("/tmp/x.ini");
    EXPECT_EQ(ClientConfigFileName(), "/tmp/x.ini");
    OverrideClientConfigFileName("");
    EXPECT_EQ(ClientConfigFileName(), "/etc/orlo/orlo.ini");
}

}  // namespace
}  // namespace orlo::client
