/*
 * Checks the reading of a version stamp from a named section of an ELF file. SmallElf builds a
 * tiny 64-bit file around a given stamp, WriteBytes stores it in a temporary folder, and
 * ReadFileVersion must return the decoded fields or nothing. The tests go from this program's own
 * stamp through a known one to invalid files and random damage.
 */
#include "platform/os/file_version.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>

#include "platform/os/program_path.h"
#include "tests/support/temp_folder.h"

namespace orlo::platform {
namespace {

std::string VersionText(const FileVersion& version) {
    std::string text;
    for (std::uint16_t part : version.parts)
        text += (text.empty() ? "" : ".") + std::to_string(part);
    return text;
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on file before a
    // test reads them. Opening it truncates an earlier file of the same name.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A minimal ELF file: header, section names, the stamp and three section headers.
std::vector<unsigned char> SmallElf(const std::vector<unsigned char>& stamp) {
    // Section names are found by byte offset: 0 is the empty name, ".orlo_version" starts at 1
    // and, after its 13 characters and a NUL, ".shstrtab" starts at 15. The sh_name values below
    // must follow a change to this string.
    const char names[] = "\0.orlo_version\0.shstrtab";
    const std::size_t names_at = sizeof(Elf64_Ehdr);
    const std::size_t stamp_at = names_at + sizeof names;
    // Rounds up to a multiple of 8 to align the headers. With the 20-byte stamp: 64 + 25 = 89, the
    // stamp ends at 109, and the headers start at 112.
    const std::size_t headers_at = (stamp_at + stamp.size() + 7) / 8 * 8;
    std::vector<unsigned char> file(headers_at + 3 * sizeof(Elf64_Shdr));

    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_ehsize = sizeof header;
    header.e_shoff = headers_at;
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 3;
    // Index in the sections array of the one that holds the names.
    header.e_shstrndx = 2;
    std::memcpy(file.data(), &header, sizeof header);
    std::memcpy(file.data() + names_at, names, sizeof names);
    std::memcpy(file.data() + stamp_at, stamp.data(), stamp.size());

    // Entry 0 stays zeroed, since ELF reserves the first section header as a null entry.
    Elf64_Shdr sections[3] = {};
    sections[1].sh_name = 1;
    sections[1].sh_type = SHT_PROGBITS;
    sections[1].sh_offset = stamp_at;
    sections[1].sh_size = stamp.size();
    sections[2].sh_name = 15;
    sections[2].sh_type = SHT_STRTAB;
    sections[2].sh_offset = names_at;
    sections[2].sh_size = sizeof names;
    std::memcpy(file.data() + headers_at, sections, sizeof sections);
    return file;
}

// 4.0.61.272, flags 0x21 of mask 0x3F, little-endian.
const std::vector<unsigned char> kStamp = {'O',  'R',  'L',  'V', 4, 0, 0,    0, 61, 0,
                                           0x10, 0x01, 0x21, 0,   0, 0, 0x3F, 0, 0,  0};

TEST(ReadFileVersion, ReadsTheStampTheBuildPutIntoThisProgram) {
    std::optional<FileVersion> version = ReadFileVersion(ProgramFilePath());
    ASSERT_TRUE(version.has_value());
    // The expected text is a macro the build must define to match the stamp it links in.
    EXPECT_EQ(VersionText(*version), ORLO_STAMPED_VERSION);
    EXPECT_EQ(version->flags_mask, 0x3Fu);
}

TEST(ReadFileVersion, DecodesTheStampFieldByField) {
    test::TempFolder folder;
    WriteBytes(folder.File("program"), SmallElf(kStamp));
    std::optional<FileVersion> version = ReadFileVersion(folder.File("program"));
    ASSERT_TRUE(version.has_value());
    // The last part is stored as 0x10, 0x01, low byte first: 16 + 1 * 256 = 272.
    EXPECT_EQ(VersionText(*version), "4.0.61.272");
    EXPECT_EQ(version->flags, 0x21u);
    EXPECT_EQ(version->flags_mask, 0x3Fu);
}

TEST(ReadFileVersion, FindsNothingInFilesWithoutAValidStamp) {
    test::TempFolder folder;
    std::vector<unsigned char> wrong_magic = kStamp;
    wrong_magic[0] = 'X';
    std::vector<unsigned char> whole = SmallElf(kStamp);
    // Each case fails at a different point: no ELF header, a changed first letter in the stamp, 6
    // stamp bytes in place of 20, or a file that ends 10 bytes inside its last section header.
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"empty file", {}},
        {"text file", {'h', 'e', 'l', 'l', 'o', '\n'}},
        {"wrong stamp magic", SmallElf(wrong_magic)},
        {"stamp of the wrong size", SmallElf({'O', 'R', 'L', 'V', 1, 0})},
        {"cut before the section headers", {whole.begin(), whole.end() - 10}},
    };
    for (const auto& c : cases) {
        WriteBytes(folder.File("file"), c.bytes);
        EXPECT_FALSE(ReadFileVersion(folder.File("file")).has_value()) << c.what;
    }
    EXPECT_FALSE(ReadFileVersion(folder.File("missing")).has_value());
    EXPECT_FALSE(ReadFileVersion(folder.Path()).has_value());
}

// Damaged headers (offsets, counts, name indexes) must never read out of
// bounds; damage outside the stamp's own bytes never yields a wrong version.
TEST(ReadFileVersion, SurvivesRandomDamage) {
    test::TempFolder folder;
    const std::vector<unsigned char> good = SmallElf(kStamp);
    // Locates the stamp by its content, so the test needs no knowledge of SmallElf's layout.
    const std::size_t stamp_at =
        std::search(good.begin(), good.end(), kStamp.begin(), kStamp.end()) - good.begin();
    // A fixed seed repeats the same damage on each run; the failure message gives seed and round.
    const unsigned seed = 20240601;
    std::mt19937 random(seed);
    for (int round = 0; round < 1500; ++round) {
        std::vector<unsigned char> bytes = good;
        bool stamp_hit = false;
        for (int flips = 1 + random() % 6; flips > 0; --flips) {
            std::size_t at = random() % bytes.size();
            bytes[at] = static_cast<unsigned char>(random());
            // Stays true once one of the one to six writes lands in the stamp, where a different
            // version would be legitimate.
            stamp_hit |= at >= stamp_at && at < stamp_at + kStamp.size();
        }
        WriteBytes(folder.File("damaged"), bytes);
        std::optional<FileVersion> version = ReadFileVersion(folder.File("damaged"));
        // Finding no version is a fine outcome for a damaged file; only a wrong one fails.
        if (version && !stamp_hit) {
            EXPECT_EQ(VersionText(*version), "4.0.61.272") << "seed " << seed << " round " << round;
        }
    }
}

}  // namespace
}  // namespace orlo::platform
