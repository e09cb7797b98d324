// Replacing a file's contents so that a reader or a crash sees either the old
// file or the whole new one: the text goes to "<name>.new" beside it, is
// flushed to the disk, and is renamed over the old file; the folder is
// flushed after the rename.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace orlo::platform {

// Throws std::system_error naming the step and the file; the new file is
// removed then and the old one stays as it was.
void ReplaceFileContents(const std::string& file_name, std::string_view content, mode_t mode);

// "<name>.new": where a writer of its own puts the new contents before
// ReplaceFileWithNew renames them over the file.
std::string NewFileName(const std::string& file_name);

// Flushes the written and closed NewFileName(file_name) to the disk and renames it
// over the file; throws as ReplaceFileContents does, the new file removed then.
void ReplaceFileWithNew(const std::string& file_name);

}  // namespace orlo::platform
