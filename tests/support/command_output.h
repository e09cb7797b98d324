// Outside programs as oracles: a shell command's standard output, and a Python script
// run by the system's own /usr/bin/python3 (whose Debian modules — csv, html5lib,
// openpyxl, PIL — read back what the programs write).
#pragma once

#include <optional>
#include <string>

namespace orlo::test {

// The command's standard output (its errors dropped); none when it cannot run or its
// exit status is not 0.
std::optional<std::string> CommandOutput(const std::string& command);

// The script run on the arguments (quoted for the shell); its standard output, none as
// above.
std::optional<std::string> PythonOutput(const std::string& script, const std::string& arguments);

// Whether the system's Python imports the module.
bool PythonHasModule(const std::string& module);

// The text in single quotes for the shell.
std::string ShellQuoted(const std::string& text);

}  // namespace orlo::test
