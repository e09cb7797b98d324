/*
 * Finds the version stamp by walking the ELF section table by hand. The file header gives the
 * place of the section table, the table gives the section that holds the names, and each section
 * is then tested by size first and by name second. File contents are read through one reader that
 * checks each range against the size taken at opening, so an offset found in the file cannot lead
 * past its end. A file that fails to open shows up as a failed first read.
 */
#include "platform/os/file_version.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace orlo::platform {
namespace {

constexpr std::size_t kStampSize = 20;
constexpr char kSectionName[] = ORLO_VERSION_SECTION;

// Reads exactly `size` bytes at `offset` inside a file of `file_size` bytes.
class FileReader {
  public:
    explicit FileReader(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        // Anything but a regular file leaves size_ at 0, which makes every non-empty read fail
        // without touching the descriptor.
        if (fd_ >= 0 && fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
            size_ = static_cast<std::uint64_t>(info.st_size);
        }
    }
    ~FileReader() {
        if (fd_ >= 0) close(fd_);
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool Read(std::uint64_t offset, void* out, std::uint64_t size) const {
        std::uint64_t end = 0;
        // An offset near 2^64 would wrap to a small end and pass the range test, so the sum is
        // checked for overflow first.
        if (__builtin_add_overflow(offset, size, &end) || end > size_) return false;
        auto* bytes = static_cast<char*>(out);
        while (size > 0) {
            ssize_t got = pread(fd_, bytes, size, static_cast<off_t>(offset));
            // A result of 0 means the file became shorter after fstat; going on would loop
            // forever.
            if (got <= 0) return false;
            bytes += got;
            offset += static_cast<std::uint64_t>(got);
            size -= static_cast<std::uint64_t>(got);
        }
        return true;
    }

  private:
    int fd_;
    std::uint64_t size_ = 0;
};

// Bytes 34 12 give 0x1234, whatever the byte order of the host.
std::uint32_t Le16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
std::uint32_t Le32(const unsigned char* p) {
    return Le16(p) | (Le16(p + 2) << 16);
}

// Section headers of the host's byte order; only little-endian files are read.
std::optional<FileVersion> FindStamp(const FileReader& file) {
    Elf64_Ehdr header{};
    if (!file.Read(0, &header, sizeof header)) return std::nullopt;
    // The entry size must match because the table is indexed in steps of Elf64_Shdr.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shoff == 0) {
        return std::nullopt;
    }
    auto read_section = [&](std::uint64_t index, Elf64_Shdr& section) {
        std::uint64_t offset = 0;
        return !__builtin_mul_overflow(index, sizeof(Elf64_Shdr), &offset) &&
               !__builtin_add_overflow(offset, header.e_shoff, &offset) &&
               file.Read(offset, &section, sizeof section);
    };
    // Counts that do not fit the header live in the first section header.
    Elf64_Shdr first{};
    if (!read_section(0, first)) return std::nullopt;
    std::uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
    std::uint64_t names_index = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;

    Elf64_Shdr names{};
    if (names_index >= count || !read_section(names_index, names)) return std::nullopt;
    char name[sizeof kSectionName] = {};
    // Entry 0 is reserved by ELF. A count larger than the table ends the loop at the first header
    // that cannot be read.
    for (std::uint64_t i = 1; i < count; ++i) {
        Elf64_Shdr section{};
        if (!read_section(i, section)) return std::nullopt;
        if (section.sh_name >= names.sh_size || section.sh_size != kStampSize) continue;
        std::uint64_t name_offset = 0;
        // The name is read with its terminating zero, 14 bytes in all, so ".orlo_version2" fails
        // on its last byte and strcmp gets terminated text.
        if (__builtin_add_overflow(names.sh_offset, section.sh_name, &name_offset) ||
            !file.Read(name_offset, name, sizeof name) || name[sizeof name - 1] != '\0' ||
            std::strcmp(name, kSectionName) != 0) {
            continue;
        }
        unsigned char stamp[kStampSize];
        // A section with the right name but a wrong mark ends the search; later sections are not
        // tried.
        if (!file.Read(section.sh_offset, stamp, sizeof stamp) ||
            std::memcmp(stamp, "ORLV", 4) != 0) {
            return std::nullopt;
        }
        FileVersion version;
        for (int part = 0; part < 4; ++part) {
            version.parts[part] = static_cast<std::uint16_t>(Le16(stamp + 4 + 2 * part));
        }
        version.flags = Le32(stamp + 12);
        version.flags_mask = Le32(stamp + 16);
        return version;
    }
    return std::nullopt;
}

}  // namespace

std::optional<FileVersion> ReadFileVersion(const std::string& path) {
    FileReader file(path);
    return FindStamp(file);
}

}  // namespace orlo::platform
