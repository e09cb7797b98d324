/*
 * Splits a command line in one pass from left to right, reading the program name by simpler rules
 * than the arguments after it, and finds switches in the result.
 */
#include "platform/os/command_line.h"

#include <strings.h>

namespace orlo::platform {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n && IsBlank(line[i])) ++i;
    if (i == n) return arguments;

    // The program name: quotes delimit it, backslashes mean nothing.
    std::string program;
    if (line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"') program += line[i++];
        // Steps over the closing quote, if there is one. Text directly after it starts a new
        // argument: "a b"c gives a b and then c.
        if (i < n) ++i;
    } else {
        while (i < n && !IsBlank(line[i])) program += line[i++];
    }
    arguments.push_back(std::move(program));

    for (;;) {
        while (i < n && IsBlank(line[i])) ++i;
        if (i == n) break;
        std::string argument;
        bool quoted = false;
        while (i < n && (quoted || !IsBlank(line[i]))) {
            if (line[i] == '\\') {
                std::size_t slashes = 0;
                while (i < n && line[i] == '\\') ++slashes, ++i;
                // Three backslashes and a quote give one backslash and a literal quote. After two,
                // the quote is left for the next turn, where it opens or closes a run.
                if (i < n && line[i] == '"') {
                    argument.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                } else {
                    argument.append(slashes, '\\');
                }
            } else if (line[i] == '"') {
                // The run stays open after a doubled quote: "a""b" gives a"b.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    argument += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += line[i++];
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

bool HasSwitch(const std::vector<std::string>& arguments, std::string_view name) {
    for (const std::string& argument : arguments) {
        // Comparing the sizes first makes argument[0] exist and rules out longer words that merely
        // begin with the name.
        if (argument.size() == name.size() + 1 && (argument[0] == '/' || argument[0] == '-') &&
            strncasecmp(argument.c_str() + 1, name.data(), name.size()) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace orlo::platform
