/*
 * Builds the text of a desktop entry and saves it as a link file. CreateShellLink makes the
 * folder, gets the text from DesktopEntryText and hands it to ReplaceFileContents; a standard
 * exception on the way becomes a false result. Two layers of escaping apply in a fixed order:
 * DesktopExecArgument quotes the target for Exec, then EscapeValue escapes the whole value for the
 * file.
 */
#include "setup/shell_link.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/os/file_replace.h"

namespace orlo::setup {
namespace {

// The string escapes of a desktop entry value.
std::string EscapeValue(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\t':
                escaped += "\\t";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace

std::string DesktopExecArgument(const std::string& argument) {
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string text;
    for (const char c : argument) {
        text += c;
        if (c == '%') text += '%';  // field codes start with "%"
    }
    // An empty argument also goes on to the quotes, as "", since without them it would vanish from
    // the command line.
    if (!text.empty() && text.find_first_of(kReserved) == std::string::npos) return text;
    // Both layers show on a$b: the quoting here gives "a\$b", and EscapeValue later doubles the
    // backslash, so the file holds "a\\$b".
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

std::string DesktopEntryText(const std::string& target, const std::string& arguments,
                             const std::string& workingFolder, const std::string& iconPath,
                             const std::string& description, const std::string& name) {
    std::string exec = DesktopExecArgument(target);
    // The arguments are appended as they are; quoting them here would join them into one argument.
    if (!arguments.empty()) exec += ' ' + arguments;
    std::string text = "[Desktop Entry]\nType=Application\nName=" + EscapeValue(name) +
                       "\nExec=" + EscapeValue(exec) + "\n";
    if (!workingFolder.empty()) text += "Path=" + EscapeValue(workingFolder) + "\n";
    if (!iconPath.empty()) text += "Icon=" + EscapeValue(iconPath) + "\n";
    if (!description.empty()) text += "Comment=" + EscapeValue(description) + "\n";
    return text + "Terminal=false\nCategories=Office;\n";
}

bool CreateShellLink(const std::string& target, const std::string& arguments,
                     const std::string& workingFolder, int /*iconIndex*/,
                     const std::string& iconPath, const std::string& description,
                     const std::string& linkFile) {
    // stem() cuts the last extension, so a link file menu/Orlo.desktop gives the entry name Orlo.
    const std::filesystem::path link(linkFile);
    try {
        std::filesystem::create_directories(link.parent_path());
        platform::ReplaceFileContents(linkFile,
                                      DesktopEntryText(target, arguments, workingFolder, iconPath,
                                                       description, link.stem().string()),
                                      0644);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace orlo::setup
