/*
 * Copies, renames and flushes files so that the new contents reach the disk before the name points
 * to them. Copying goes through a temporary beside the target, which keeps the rename inside one
 * file system. Helpers return an error number where the caller still has to clean up, and throw
 * otherwise.
 */
#include "setup/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace orlo::setup {
namespace {

[[noreturn]] void Raise(const std::string& what, const std::string& path, int error) {
    throw std::system_error(error, std::generic_category(), what + " " + path);
}

// Closes a descriptor on every path.
class Descriptor {
  public:
    // Takes ownership of the descriptor. A failed open's -1 may be held too; the destructor skips
    // it.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the error a late write-back may give.
    int Close() {
        const int result = close(fd_);
        // Cleared even when close fails, so the destructor cannot close a number that has since
        // been given to another file.
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

// A rename changes the folder's entry, not the file, so the folder needs its own fsync. A bare
// name such as "a.zdb" has no parent and means ".".
void SyncFolderOf(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    Descriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || fsync(dir.get()) != 0) Raise("cannot flush the folder of", path, errno);
}

// Returns 0 or an errno value, so the caller can remove its temporary before throwing.
int CopyContents(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        // A write may take only part: of 65536 bytes, 40000 may go first and the loop sends the
        // other 25536. A write of 0 becomes EIO, as retrying could go on forever.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return put < 0 ? errno : EIO;
            done += put;
        }
    }
}

}  // namespace

std::string PendingName(const std::string& target) {
    return target + ".new";
}

void SyncFile(const std::string& path) {
    // Reading rights are enough: fsync flushes the file's data whichever descriptor wrote it.
    Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0 || fsync(file.get()) != 0) Raise("cannot flush", path, errno);
}

void RenameDurably(const std::string& from, const std::string& to) {
    if (rename(from.c_str(), to.c_str()) != 0) Raise("cannot rename to", to, errno);
    SyncFolderOf(to);
}

void CopyFileDurably(const std::string& source, const std::string& target, mode_t mode) {
    const std::string pending = PendingName(target);
    Descriptor from(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (from.get() < 0) Raise("cannot read", source, errno);
    // Clears a leftover so that O_EXCL can insist on a new file and nothing is written through an
    // existing file or link.
    unlink(pending.c_str());
    Descriptor to(open(pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (to.get() < 0) Raise("cannot create", pending, errno);
    int error = CopyContents(from.get(), to.get());
    // The umask may have cut the mode at creation: 0755 under umask 077 gives 0700.
    if (error == 0 && fchmod(to.get(), mode) != 0) error = errno;
    if (error == 0 && fsync(to.get()) != 0) error = errno;
    // Closes in every case, but an earlier error takes precedence.
    if (const int closed = to.Close(); error == 0) error = closed;
    if (error != 0) {
        unlink(pending.c_str());
        Raise("cannot write", pending, error);
    }
    try {
        RenameDurably(pending, target);
    } catch (...) {
        unlink(pending.c_str());
        throw;
    }
}

void RemovePending(const std::string& target) {
    std::error_code ignored;
    std::filesystem::remove(PendingName(target), ignored);
}

}  // namespace orlo::setup
