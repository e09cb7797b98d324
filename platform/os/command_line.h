// Splitting of a command line into program arguments, so that configured
// command lines (event commands, restart lines) keep their meaning: blanks
// separate arguments, double quotes group them, backslashes escape only a
// quote that follows them. No shell is involved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orlo::platform {

// Arguments separated by blanks or tabs. The first argument (the program) ends
// at the next quote when it starts with one, else at the next blank; its
// backslashes are literal. In later arguments, 2n backslashes before a quote
// give n backslashes and the quote opens or closes a quoted run; 2n+1 give n
// backslashes and a literal quote; two quotes inside a quoted run give one
// literal quote; other backslashes are literal. "" is an empty argument.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// Whether an argument is the switch: "/NAME" or "-NAME", the name in any case.
bool HasSwitch(const std::vector<std::string>& arguments, std::string_view name);

}  // namespace orlo::platform
