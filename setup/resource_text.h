// The installer's own resources (Qt resources under ":/setup/<type>/<name>"): the
// licence agreements, HTML of type "HTML" named "LICENSE_EN" and "LICENSE_CZ".
#pragma once

#include <cstdint>
#include <string>

namespace orlo::setup {

// The resource's bytes; empty when it is missing.
std::string ResourceToString(const std::string& type, const std::string& name);

// The licence agreement of a locale: Czech for 1029, English otherwise.
std::string LicenceText(std::uint32_t locale);

}  // namespace orlo::setup
