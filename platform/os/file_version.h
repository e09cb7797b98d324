// The version the build stamps into each program, read back from a program
// file. The stamp is the ELF section ".orlo_version" (see
// cmake/version_stamp.cpp.in), 20 bytes, little-endian:
//   0  "ORLV"
//   4  four 16-bit version parts, most significant first
//   12 32-bit file flags, 16 32-bit mask of the valid flags
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#define ORLO_VERSION_SECTION ".orlo_version"

namespace orlo::platform {

struct FileVersion {
    std::array<std::uint16_t, 4> parts{};
    std::uint32_t flags = 0;
    std::uint32_t flags_mask = 0;
};

// The stamp of a 64-bit little-endian ELF file; nothing when the file cannot
// be read, is no such file or carries no valid stamp. Never throws.
std::optional<FileVersion> ReadFileVersion(const std::string& path);

}  // namespace orlo::platform
