// The form in which two schema scripts are compared: every run of blanks, control
// characters, line breaks and apostrophes becomes one blank, none at either end, so
// layout and the quoting of names never make two scripts differ.
#pragma once

#include <string>
#include <string_view>

namespace orlo::setup {

std::string NormalizeSqlText(std::string_view text);

}  // namespace orlo::setup
