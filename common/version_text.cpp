/*
 * Formats the version stamped into a file as dotted text and shortens such text to its first two
 * parts.
 */
#include "common/version_text.h"

#include "platform/os/file_version.h"

namespace orlo::common {

std::string GetFileVersionTextAndFlags(const std::string& file_name, std::uint32_t& flags) {
    flags = 0;
    const std::optional<platform::FileVersion> version = platform::ReadFileVersion(file_name);
    if (!version) return {};
    std::string text;
    for (std::uint16_t part : version->parts) {
        if (!text.empty()) text += '.';
        text += std::to_string(part);
    }
    // Bits outside the mask carry no valid value, so they are cleared.
    flags = version->flags & version->flags_mask;
    return text;
}

std::string GetFileVersionText(const std::string& file_name) {
    std::uint32_t ignored = 0;
    return GetFileVersionTextAndFlags(file_name, ignored);
}

std::string GetShortVersionText(const std::string& version) {
    const std::size_t first = version.find('.');
    if (first == std::string::npos) return version;
    return version.substr(0, version.find('.', first + 1));
}

}  // namespace orlo::common
