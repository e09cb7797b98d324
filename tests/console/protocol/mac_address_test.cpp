/*
 * Checks how hardware addresses are read from text and how one is looked up for an IP address in a
 * table laid out like Linux's ARP table. Both yield the same written form, upper-case pairs joined
 * by dashes, so addresses from different sources can be compared as text.
 */
#include "console/protocol/mac_address.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

TEST(ParseMacAddress, ReadsPairsBetweenSeparatorsOnly) {
    const struct {
        const char* text;
        std::size_t count;
        const char* written;  // MacToText of what was read
    } cases[] = {
        {"00-1A-2B-3C-4D-5E", 6, "00-1A-2B-3C-4D-5E"},
        {"00:1a:2b:3c:4d:5e", 6, "00-1A-2B-3C-4D-5E"},
        {"00.1A.2B.3C.4D.5E.", 6, "00-1A-2B-3C-4D-5E"},  // one trailing separator
        {" 00,1A;2B ", 3, "00-1A-2B"},
        {"0a", 1, "0A"},
        {"01-02-03-04-05-06-07-08", 8, "01-02-03-04-05-06-07-08"},
        {"01-02-03-04-05-06-07-08-09", 0, ""},  // nine pairs
        {"001A2B3C4D5E", 0, ""},                // no separators
        {"00-1A-2", 0, ""},                     // a pair cut short
        {"00-1G-2B", 0, ""},                    // a pair that is no hex number
        {"00 1A", 0, ""},                       // a blank is no separator
        {"00--1A", 0, ""},
        {"", 0, ""},
    };
    for (const auto& each : cases) {
        MacBytes bytes{};
        // Filled with a value other than zero, so the zeros expected beyond the count must have
        // been written by the parser. For a refused text the count is 0 and the whole array has to
        // be cleared.
        bytes.fill(0x77);
        const std::size_t count = ParseMacAddress(each.text, bytes);
        EXPECT_EQ(count, each.count) << each.text;
        EXPECT_EQ(MacToText(bytes.data(), count), each.written) << each.text;
        for (std::size_t i = count; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << each.text;
    }
}

TEST(LookUpMacAddress, TakesTheFirstCompleteRowOfTheAddress) {
    test::TempFolder folder;
    const std::string table = folder.File("arp");
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before the first lookup reads it.
    std::ofstream(table)
        << "IP address       HW type     Flags       HW address            Mask     Device\n"
           "10.0.0.7         0x1         0x0         00:00:00:00:00:00     *        eth0\n"
           "10.0.0.70        0x1         0x2         aa:aa:aa:aa:aa:aa     *        eth0\n"
           "10.0.0.7         0x1         0x2         00:1a:2b:3c:4d:5e     *        eth0\n"
           "10.0.0.8         0x1         0x2         00:00:00:00:00:00     *        eth0\n"
           "10.0.0.9         0x1         0x0         11:22:33:44:55:66     *        eth0\n"
           "10.0.0.7         0x1         0x2         99:99:99:99:99:99     *        eth1\n";
    EXPECT_EQ(LookUpMacAddress("10.0.0.7", table), "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(LookUpMacAddress("10.0.0.8", table), "") << "zeros: incomplete";
    EXPECT_EQ(LookUpMacAddress("10.0.0.9", table), "") << "no completed flag";
    EXPECT_EQ(LookUpMacAddress("10.0.0.1", table), "");
    // A table that cannot be opened gives the same empty text as an address that is not listed.
    EXPECT_EQ(LookUpMacAddress("10.0.0.7", folder.File("missing")), "");
}

}  // namespace
}  // namespace orlo::console
