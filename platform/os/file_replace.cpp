/*
 * Writes new contents to a file beside the old one, flushes it and renames it into place. Both
 * public functions share these steps; one writes the contents itself, the other only flushes what
 * its caller wrote. Until the rename the old file is untouched, so a failure before it only costs
 * the new file.
 */
#include "platform/os/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace orlo::platform {
namespace {

[[noreturn]] void Raise(const std::string& what, const std::string& file_name, int error) {
    throw std::system_error(error, std::generic_category(), what + " " + file_name);
}

// Writes, flushes and closes; the descriptor is closed on every path.
int WriteAndClose(int fd, std::string_view content) {
    int error = 0;
    while (!content.empty() && error == 0) {
        const ssize_t written = write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that returns 0 sets no errno; EIO stands in, as the loop would otherwise
            // never end.
            error = written < 0 ? errno : EIO;
        } else {
            content.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    // The flush must come before the rename, or a crash could leave the name on a file whose
    // contents never reached the disk.
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    return error;
}

// Renames the flushed new file over the old one and flushes the folder.
void RenameOver(const std::string& temporary, const std::string& file_name) {
    if (rename(temporary.c_str(), file_name.c_str()) != 0) {
        // Saved first, because unlink may overwrite errno.
        const int error = errno;
        unlink(temporary.c_str());
        Raise("cannot replace", file_name, error);
    }
    std::string folder = std::filesystem::path(file_name).parent_path().string();
    // A bare file name has no parent path; its folder is the current one.
    if (folder.empty()) folder.assign(1, '.');
    if (const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

}  // namespace

std::string NewFileName(const std::string& file_name) {
    return file_name + ".new";
}

void ReplaceFileContents(const std::string& file_name, std::string_view content, mode_t mode) {
    const std::string temporary = NewFileName(file_name);
    // The mode, less the umask, applies only when open creates the file.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) Raise("cannot create", temporary, errno);
    if (const int error = WriteAndClose(fd, content); error != 0) {
        unlink(temporary.c_str());
        Raise("cannot write", temporary, error);
    }
    RenameOver(temporary, file_name);
}

void ReplaceFileWithNew(const std::string& file_name) {
    const std::string temporary = NewFileName(file_name);
    const int fd = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Raise("cannot open", temporary, errno);
    // With no content the write loop is skipped, leaving the flush and the close.
    if (const int error = WriteAndClose(fd, {}); error != 0) {
        unlink(temporary.c_str());
        Raise("cannot flush", temporary, error);
    }
    RenameOver(temporary, file_name);
}

}  // namespace orlo::platform
