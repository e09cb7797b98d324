/*
 * Runs shell commands through popen and collects what they print; a Python script takes the same
 * path, first written to a temporary file and then passed by its quoted name to the interpreter.
 */
#include "tests/support/command_output.h"

#include <cstdio>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace orlo::test {

std::optional<std::string> CommandOutput(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    return ::pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

std::optional<std::string> PythonOutput(const std::string& script, const std::string& arguments) {
    TempFolder folder;
    const std::string program = folder.File("oracle.py");
    // The unnamed stream closes at the end of this statement, so the whole script is in the file
    // before Python starts.
    std::ofstream(program) << script;
    return CommandOutput("/usr/bin/python3 " + ShellQuoted(program) + " " + arguments);
}

bool PythonHasModule(const std::string& module) {
    return PythonOutput("import " + module + "\n", "").has_value();
}

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and opens them again: it's becomes
            // 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace orlo::test
