// A database file's bytes for comparison with another written alike: each page's write
// counter starts at a random value, so it is zeroed. Pages follow the file header, each
// opening with its magic; the first magic found marks the first page.
#pragma once

#include <cstddef>
#include <string>

#include "engine/storage/file/page.h"
#include "tests/support/file_bytes.h"

namespace orlo::test {

inline std::string DatabaseBytesWithoutWriteCounters(const std::string& name,
                                                     std::size_t pageSize = 4096) {
    using namespace engine::page_header;
    std::string bytes = ReadFileBytes(name);
    const std::string magic = "ZEMP";
    for (std::size_t at = bytes.find(magic); at != std::string::npos && at + 8 <= bytes.size();
         at += pageSize) {
        if (bytes.compare(at + kMagic, magic.size(), magic) == 0) {
            bytes.replace(at + kVersion, 4, 4, '\0');
        }
    }
    return bytes;
}

}  // namespace orlo::test
