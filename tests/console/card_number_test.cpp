// Card numbers: the worked cases, typed forms and refusals as a table, and CardNumberText
// with ParseCardNumber against python3-stdnum's Luhn over seeded random CIDs.
#include "console/data/card_number.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

// The last digit is a Luhn check digit. For CID 1 the digit doubled is 2, so 8 fills up to 10 and
// gives "18", then zeros in front. For 19 the sum is 9 + 1 = 10 already, so the digit is 0.
TEST(CardNumberTest, NumberTextOfWorkedCids) {
    const struct {
        std::int32_t cid;
        const char* text;
        const char* shows;
    } cases[] = {
        {1, "00000018", "padded to 8"},
        {12345, "00123455", "padded to 8"},
        {123456789, "1234567897", "8 or more characters get no zeros"},
        {19, "00000190", "a check digit of 0"},
        {2147483647, "21474836471", "the largest CID"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CardNumberText(c.cid), c.text) << c.shows;
        // Each text is also parsed back, so the padding must not change the CID.
        EXPECT_EQ(ParseCardNumber(c.text), c.cid) << c.shows;
        EXPECT_EQ(CardCheckSum(c.text), 0) << c.shows;
    }
}

// A refused text gives 0, which cannot be mistaken for a card because the CIDs tested here start
// at 1.
TEST(CardNumberTest, TypedNumbers) {
    const struct {
        const char* typed;
        std::int32_t cid;
        const char* shows;
    } cases[] = {
        {"00000018", 1, "leading zeros"},
        {"18", 1, "without zeros"},
        {"  18\t", 1, "blanks around"},
        {"00000017", 0, "wrong check digit"},
        {"", 0, "empty"},
        {"   ", 0, "blanks only"},
        {"0", 0, "a check digit alone"},
        {"1a8", 0, "no number"},
        {"1 8", 0, "a blank inside"},
        {"21474836489", 0, "beyond 32 bits (2147483648 with its digit)"},
        {"123456789012345678901234567891", 0, "30 digits"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseCardNumber(c.typed), c.cid) << c.shows << ": '" << c.typed << "'";
    }
    // Without this the two long numbers might be refused for a wrong check digit, and the range
    // limit would go untested.
    ASSERT_EQ(CardCheckSum("21474836489"), 0) << "the beyond-32-bit case must pass the check";
    ASSERT_EQ(CardCheckSum("123456789012345678901234567891"), 0);
    EXPECT_EQ(CardCheckSum("7a"), CardCheckSum("70")) << "a non-digit counts 0";
}

// The numbers python3-stdnum's Luhn makes of the CIDs, one line each, and whether its
// checksum of each given text is 0.
std::vector<std::string> StdnumLines(const std::string& program, const std::string& input) {
    orlo::test::TempFolder folder;
    const std::string script = folder.File("oracle.py");
    const std::string data = folder.File("input.txt");
    // The unnamed streams close at the end of their statements, so both files are complete before
    // Python reads them.
    std::ofstream(script) << program;
    std::ofstream(data) << input;
    std::vector<std::string> lines;
    // Error output is dropped; a missing module shows only as a failed exit status.
    FILE* pipe = popen(("/usr/bin/python3 " + script + " < " + data + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return lines;
    char buffer[256];
    std::string all;
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) all += buffer;
    // Output of a failed run is thrown away, so the caller sees either a full answer or none.
    if (pclose(pipe) != 0) return {};
    std::istringstream split(all);
    for (std::string line; std::getline(split, line);) lines.push_back(line);
    return lines;
}

TEST(CardNumberTest, AgreesWithStdnumLuhn) {
    // A fixed seed makes the same CIDs in every run, and the failure messages name it.
    constexpr unsigned kSeed = 20261213;
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<std::int32_t> cids(1, 2147483647);
    // One CID in four is drawn from 1 to 100000, the others from the whole range.
    std::uniform_int_distribution<int> small(0, 3);
    std::vector<std::int32_t> chosen;
    std::string input;
    for (int i = 0; i < 10000; ++i) {
        // Short CIDs too, where the padding shows.
        const std::int32_t cid = small(random) == 0 ? cids(random) % 100000 + 1 : cids(random);
        chosen.push_back(cid);
        input += std::to_string(cid) + "\n";
    }
    const std::vector<std::string> expected = StdnumLines(
        "import sys\nfrom stdnum import luhn\n"
        "for line in sys.stdin:\n"
        "    cid = line.strip()\n"
        "    print((cid + luhn.calc_check_digit(cid)).zfill(8))\n",
        input);
    if (expected.empty()) GTEST_SKIP() << "python3-stdnum is not installed";
    // Checked before the loop, which indexes expected by the position of the CID.
    ASSERT_EQ(expected.size(), chosen.size());
    std::string typed;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        ASSERT_EQ(CardNumberText(chosen[i]), expected[i])
            << "seed " << kSeed << " CID " << chosen[i];
        ASSERT_EQ(ParseCardNumber(expected[i]), chosen[i]) << "seed " << kSeed;
        // The same number with one digit changed: stdnum decides whether it still passes.
        std::string changed = expected[i];
        const std::size_t at = random() % changed.size();
        // Adds 1 to 9 modulo 10, so the digit always changes: a 7 with a draw of 4 becomes (7 + 1
        // + 4) % 10 = 2.
        changed[at] = static_cast<char>('0' + (changed[at] - '0' + 1 + random() % 9) % 10);
        typed += changed + "\n";
    }
    const std::vector<std::string> valid = StdnumLines(
        "import sys\nfrom stdnum import luhn\n"
        "for line in sys.stdin:\n"
        "    print(1 if luhn.checksum(line.strip()) == 0 else 0)\n",
        typed);
    // One verdict for each changed number, in the same order; the loop below pairs them by
    // position.
    ASSERT_EQ(valid.size(), chosen.size());
    std::istringstream numbers(typed);
    std::string number;
    for (std::size_t i = 0; std::getline(numbers, number); ++i) {
        EXPECT_EQ(CardCheckSum(number) == 0, valid[i] == "1") << "seed " << kSeed << " " << number;
        // Luhn catches any single changed digit, so the parser is expected to refuse these numbers
        // with 0.
        if (valid[i] == "0") {
            EXPECT_EQ(ParseCardNumber(number), 0) << number;
        }
    }
}

}  // namespace
}  // namespace orlo::console
