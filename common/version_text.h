// The version of a program file as text: the four parts of the version the
// build stamped into it (platform/os/file_version.h), most significant first.
#pragma once

#include <cstdint>
#include <string>

namespace orlo::common {

// "a.b.c.d" and the file's flags within their mask; the empty text and flags 0
// when the file carries no version.
std::string GetFileVersionTextAndFlags(const std::string& file_name, std::uint32_t& flags);
std::string GetFileVersionText(const std::string& file_name);

// The text up to, not including, its second "."; all of it when it has fewer.
std::string GetShortVersionText(const std::string& version);

}  // namespace orlo::common
