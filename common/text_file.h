// Writing a whole text file at once, bytes as they are.
#pragma once

#include <string>
#include <string_view>

namespace orlo::common {

// With force_folder, first creates the file's folder and its missing parents
// (errors of that step are ignored: the write reports them). Then creates or
// replaces the file and writes `content` unchanged, no line end added. Any
// error of creating, writing or closing throws std::system_error.
void WriteTextFile(const std::string& file_name, std::string_view content, bool force_folder);

}  // namespace orlo::common
