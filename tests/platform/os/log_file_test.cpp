/*
 * Checks a size-limited log: how an entry is added, how old lines are dropped to make room, and
 * how the time stamp is written. AppendLogEntry is tested on exact bytes, then WriteLogToFile over
 * a long run, then WriteLog and WriteLogException with a fixed clock and file name. Clock, file
 * name and locale are shared state, which the LogStamp fixture resets after each of its tests.
 */
#include "platform/os/log_file.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/os/user_locale.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace orlo::platform {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

// The file holds "aaaa", "bbbbbbbbbb" and "cccc" entries, 30 bytes.
const std::string kThreeEntries = "aaaa\r\n\r\nbbbbbbbbbb\r\n\r\ncccc\r\n\r\n";

// Each entry ends in CR LF, plus an empty line if blank_line is set, and those bytes count against
// the limit: "dddd" takes 8, so 30 + 8 just fits in 38. An entry of 54 bytes against a limit of 40
// is still written whole, so the file can exceed the limit in that case.
TEST(AppendLogEntry, OldFileAndTextGiveNewBytes) {
    struct Case {
        const char* what;
        const char* old;  // nullptr: no file yet
        std::string text;
        std::int64_t limit;
        bool blank_line;
        std::string expected;
    } cases[] = {
        {"new file", nullptr, "x", 40, true, "x\r\n\r\n"},
        {"no second line end", "", "x\r\n", 40, true, "x\r\n\r\n"},
        {"no blank line", "", "x", 40, false, "x\r\n"},
        {"empty text", "", "", 40, true, "\r\n\r\n"},
        {"fits exactly", kThreeEntries.c_str(), "dddd", 38, true, kThreeEntries + "dddd\r\n\r\n"},
        // 30 + 10 > 38: 2 bytes must go; cut at 2 moves behind the CR LF at 4
        // and the empty line after it: "aaaa" goes.
        {"cut whole lines", kThreeEntries.c_str(), "eeeeee", 38, true,
         "bbbbbbbbbb\r\n\r\ncccc\r\n\r\neeeeee\r\n\r\n"},
        // 30 + 10 > 32: 8 must go; from 8 the next line end is at 18, the
        // empty line after it goes too: only "cccc" stays.
        {"cut within a line takes it whole", kThreeEntries.c_str(), "eeeeee", 32, true,
         "cccc\r\n\r\neeeeee\r\n\r\n"},
        // 30 + 5 > 31: 4 must go; no line end from 4 to the end: cut at 4
        {"no line end to cut at", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "b", 31, true,
         "aaaaaaaaaaaaaaaaaaaaaaaaaa"
         "b\r\n\r\n"},
        {"entry over the limit replaces the file", kThreeEntries.c_str(), std::string(50, 'z'), 40,
         true, std::string(50, 'z') + "\r\n\r\n"},
        {"limit 0 keeps everything", kThreeEntries.c_str(), "dddd", 0, true,
         kThreeEntries + "dddd\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        const std::string file = folder.File("client.log");
        if (c.old != nullptr) WriteFileBytes(file, c.old);
        // The false leaves out the time stamp, which keeps the expected bytes fixed.
        EXPECT_TRUE(AppendLogEntry(file, c.text, c.limit, false, c.blank_line));
        EXPECT_EQ(ReadFileBytes(file), c.expected);
    }
}

TEST(AppendLogEntry, FileThatCannotBeOpenedGivesFalse) {
    test::TempFolder folder;
    // The folder is missing and AppendLogEntry doesn't create it, unlike WriteLog further down.
    EXPECT_FALSE(AppendLogEntry(folder.File("missing/client.log"), "x", 100, true, true));
    EXPECT_FALSE(AppendLogEntry(folder.Path(), "x", 100, true, true)) << "a folder";
}

// A full file at the clients' limit takes a long run of entries and never
// grows past it; every cut leaves the file starting with a stamp.
TEST(AppendLogEntry, StaysWithinTheLimit) {
    test::TempFolder folder;
    const std::string file = folder.File("client.log");
    for (int i = 0; i < 1500; ++i) {
        // The changing length, 0 to 96 dots, makes the cuts fall at different places within the
        // old entries.
        ASSERT_TRUE(WriteLogToFile(file, "entry " + std::to_string(i) + std::string(i % 97, '.'),
                                   kLogLimit));
        ASSERT_LE(std::filesystem::file_size(file), static_cast<std::uintmax_t>(kLogLimit));
    }
    const std::string content = ReadFileBytes(file);
    EXPECT_NE(content.rfind("entry 1499"), std::string::npos);
    // A cut that left the empty line of a dropped entry behind would make the file start with CR
    // LF.
    EXPECT_NE(content.substr(0, 2), "\r\n");
}

class LogStamp : public ::testing::Test {
  protected:
    // Runs after failed tests too, so a fixed clock or a foreign locale doesn't reach the tests
    // that follow.
    void TearDown() override {
        SetLogClock(nullptr);
        OverrideLogFileName("");
        SetUserLocale(UserLocaleFromEnvironment());
    }
    // Builds the moment from local time, so the expected hours hold in whatever time zone the test
    // runs. tm_mon counts from 0, which makes 11 December, and tm_isdst of -1 lets mktime work out
    // summer time.
    static std::chrono::system_clock::time_point Local(int hour, int minute, int second) {
        std::tm local{};
        local.tm_year = 2026 - 1900;
        local.tm_mon = 11;
        local.tm_mday = 13;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        local.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(std::mktime(&local));
    }
};

TEST_F(LogStamp, ShortDateAndTimeLeftOutAtMidnight) {
    SetUserLocale("de_DE");
    EXPECT_EQ(LogStampText(Local(14, 5, 9)), "13.12.26 14:05:09");
    EXPECT_EQ(LogStampText(Local(0, 0, 0)), "13.12.26");
    // One millisecond past midnight brings the time back although it reads 00:00:00: the test is
    // for the exact start of the day, not for the printed seconds.
    EXPECT_EQ(LogStampText(Local(0, 0, 0) + std::chrono::milliseconds(1)), "13.12.26 00:00:00");
    SetUserLocale("en_US");
    // ICU data may put a no-break space before PM; the stamp must hold a plain one.
    EXPECT_EQ(LogStampText(Local(14, 5, 9)), "12/13/26 2:05:09 PM") << "no-break blanks go";
}

TEST_F(LogStamp, EntriesCarryTheInjectedClock) {
    SetUserLocale("de_DE");
    SetLogClock([] { return Local(9, 30, 0); });
    test::TempFolder folder;
    // Neither state nor orlo exists yet under the temporary folder.
    const std::string file = folder.File("state/orlo/client.log");
    OverrideLogFileName(file);
    EXPECT_TRUE(WriteLog("Connection lost", kLogLimit)) << "the folder is made";
    EXPECT_TRUE(WriteLogException(std::runtime_error("Host not found"), kLogLimit));
    // With a stamp but no blank line, the stamp shares the line with the text, two blanks between
    // them; the entries above have it on a line of their own.
    EXPECT_TRUE(AppendLogEntry(file, "Ping", 0, true, false));
    EXPECT_EQ(ReadFileBytes(file),
              "13.12.26 09:30:00\r\nConnection lost\r\n\r\n"
              "13.12.26 09:30:00\r\nHost not found\r\n\r\n"
              "13.12.26 09:30:00  Ping\r\n");
}

TEST(LogFileName, InTheStateFolder) {
    const std::string name = LogFileName();
    EXPECT_NE(name.find("/orlo/"), std::string::npos) << name;
    EXPECT_TRUE(name.ends_with(".log")) << name;
}

}  // namespace
}  // namespace orlo::platform
