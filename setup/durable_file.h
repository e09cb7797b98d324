// File steps that a crash at any moment leaves whole: a copy is written beside its
// target under "<target>.new", flushed, and renamed over the target; every rename is
// followed by a flush of its folder. A crash therefore leaves the old target or the
// complete new one, plus at most a ".new" leftover that the next run removes.
#pragma once

#include <sys/types.h>

#include <string>

namespace orlo::setup {

// The name of the temporary beside a target.
std::string PendingName(const std::string& target);

// Flushes a file's contents to the disk; throws std::system_error.
void SyncFile(const std::string& path);

// Renames and flushes the folder; throws std::system_error.
void RenameDurably(const std::string& from, const std::string& to);

// Copies source over target through the temporary (mode of the new file: `mode`);
// throws std::system_error naming the file, the target then as it was.
void CopyFileDurably(const std::string& source, const std::string& target, mode_t mode);

// Removes a leftover temporary of a target; a leftover that cannot go is left.
void RemovePending(const std::string& target);

}  // namespace orlo::setup
