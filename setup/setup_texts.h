// The installer's own texts, looked up in its language module (setup.eng, setup.csy)
// under the context "setup"; the English source text when the module has none.
#pragma once

#include <string>

namespace orlo::setup {

inline constexpr char kSetupTextContext[] = "setup";

std::string SetupText(const char* source);

// The text with its first "%s" or "%d" replaced.
std::string FormatSetupText(const char* source, const std::string& value);

}  // namespace orlo::setup
