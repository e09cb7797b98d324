/*
 * Writes a text straight into the target file through POSIX calls, turning a failure's errno into
 * an exception.
 */
#include "common/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace orlo::common {
namespace {

// Reads errno, so no call that may change it can come between the failure and this one.
[[noreturn]] void RaiseFileError(const std::string& what, const std::string& file_name) {
    throw std::system_error(errno, std::generic_category(), what + " " + file_name);
}

}  // namespace

void WriteTextFile(const std::string& file_name, std::string_view content, bool force_folder) {
    if (force_folder) {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(file_name).parent_path(),
                                            ignored);
    }
    const int fd = open(file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) RaiseFileError("cannot create", file_name);
    const char* next = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        // One write may take only part of the bytes; the loop goes on from where it stopped.
        const ssize_t written = write(fd, next, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // close may overwrite errno, so the cause is kept across it. A write of 0 bytes sets
            // no errno and is reported as EIO.
            const int error = written < 0 ? errno : EIO;
            close(fd);
            errno = error;
            RaiseFileError("cannot write", file_name);
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    if (close(fd) != 0) RaiseFileError("cannot close", file_name);
}

}  // namespace orlo::common
