// The full path of the running program's file, with symbolic links resolved.
// Language modules sit beside it and its language setting is named by it.
#pragma once

#include <string>

namespace orlo::platform {

// The program's path, or the one set by OverrideProgramFilePath.
std::string ProgramFilePath();

// Makes ProgramFilePath return `path` (tests stand in a program of their own
// name); an empty path returns to the real one.
void OverrideProgramFilePath(std::string path);

}  // namespace orlo::platform
