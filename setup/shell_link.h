// Shortcuts as desktop entries (the freedesktop.org format): a .desktop file that starts
// a program. Values are written in the entry format's escapes; the program and its
// arguments are quoted in Exec where the format requires it, so any path starts exactly
// that program.
#pragma once

#include <string>

namespace orlo::setup {

// One argument as Exec needs it (quoted when it holds a reserved character), before
// the string escapes of the file.
std::string DesktopExecArgument(const std::string& argument);

// The entry's text: its name is the link file's name without ".desktop".
std::string DesktopEntryText(const std::string& target, const std::string& arguments,
                             const std::string& workingFolder, const std::string& iconPath,
                             const std::string& description, const std::string& name);

// Writes the entry (its folder made with its parents), mode 0644; true when saved.
// `arguments` are already in Exec form; the icon index has no meaning here.
bool CreateShellLink(const std::string& target, const std::string& arguments,
                     const std::string& workingFolder, int iconIndex, const std::string& iconPath,
                     const std::string& description, const std::string& linkFile);

}  // namespace orlo::setup
