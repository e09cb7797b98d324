/*
 * Wraps a POSIX descriptor as a stream and creates temporary files. A stream gets its descriptor
 * by opening a name or, in CreateTemporary, by adopting one already opened, and closes it in the
 * destructor. The position is the kernel's own file offset, not a member, so Read, Write, Seek and
 * SetSize all work on that one shared state.
 */
#include "engine/foundation/streams/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"

namespace orlo::engine {

namespace {

[[noreturn]] void RaiseCannotCreate(const std::string& fileName) {
    throw EZEMException::CreateFmt(10104, "Cannot create file. FileName = %s", fileName);
}

// mkstemp with a suffix, close-on-exec, mode 0600; returns the descriptor and the name.
int MakeUniqueFile(std::string& name) {
    std::string pattern = TemporaryFolder() + "/ZEMXXXXXX.tmp";
    // mkostemps writes the chosen name over the six X characters in place, so it needs a writable,
    // zero-terminated buffer. Its 4 is the length of ".tmp", which has to follow the X characters
    // directly.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkostemps(buffer.data(), 4, O_CLOEXEC);
    name = buffer.data();
    return fd;
}

}  // namespace

std::string TemporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

std::string MakeTemporaryFileName() {
    std::string name;
    const int fd = MakeUniqueFile(name);
    if (fd < 0) RaiseCannotCreate(name);
    ::close(fd);
    // Only the descriptor is closed; the empty file stays on disk, which keeps the name taken
    // until the file is removed.
    return name;
}

TZEMFileStream::TZEMFileStream(int handle, std::string fileName)
    : handle_(handle), fileName_(std::move(fileName)) {}

TZEMFileStream::TZEMFileStream(const std::string& fileName, std::uint16_t mode, bool temporary)
    : fileName_(fileName), mode_(mode), temporary_(temporary) {
    if (mode == kCreate) {
        const int flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | (temporary ? O_NOFOLLOW : 0);
        handle_ = ::open(fileName.c_str(), flags, temporary ? 0600 : 0666);
        if (handle_ < 0) RaiseCannotCreate(fileName);
        // The name goes at once: the file lives as long as its descriptor.
        if (temporary) ::unlink(fileName.c_str());
        return;
    }
    static constexpr int kAccess[] = {O_RDONLY, O_WRONLY, O_RDWR};
    // Higher mode bits are ignored: mode 0x12 has low bits 2 and opens for reading and writing.
    // Low bits of 3 have no entry in the table, so nothing is opened, handle_ stays -1 and 10105
    // is raised.
    if ((mode & 3) <= 2) handle_ = ::open(fileName.c_str(), kAccess[mode & 3] | O_CLOEXEC);
    if (handle_ < 0) {
        throw EZEMException::CreateFmt(10105, "Cannot open file. FileName = %s, Mode = %d",
                                       fileName, static_cast<int>(mode));
    }
}

std::unique_ptr<TZEMFileStream> TZEMFileStream::CreateTemporary() {
    const std::string folder = TemporaryFolder();
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {  // a file system without O_TMPFILE
        std::string name;
        fd = MakeUniqueFile(name);
        if (fd < 0) RaiseCannotCreate(name);
        ::unlink(name.c_str());
    }
    // The constructor is private, which rules out make_unique. FileName() of such a stream gives
    // the folder, as the file itself has no name.
    return std::unique_ptr<TZEMFileStream>(new TZEMFileStream(fd, folder));
}

TZEMFileStream::~TZEMFileStream() {
    if (handle_ >= 0) ::close(handle_);
}

std::int32_t TZEMFileStream::Read(void* buffer, std::int32_t count) {
    std::int32_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(handle_, static_cast<char*>(buffer) + done,
                                 static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 is the end of the file and a negative one a failure; both end the loop
        // with the bytes read so far. For a count of 100, reads of 60 and 40 return 100, and 60
        // followed by 0 returns 60.
        if (n <= 0) break;
        done += static_cast<std::int32_t>(n);
    }
    return done;
}

std::int32_t TZEMFileStream::Write(const void* buffer, std::int32_t count) {
    std::int32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(handle_, static_cast<const char*>(buffer) + done,
                                  static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::int32_t>(n);
    }
    return done;
}

std::int64_t TZEMFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    const off_t moved = ::lseek(handle_, offset, kWhence[static_cast<int>(origin)]);
    // A refused seek leaves the offset where it was, and that unchanged position is returned
    // instead of an error.
    return moved >= 0 ? moved : ::lseek(handle_, 0, SEEK_CUR);
}

void TZEMFileStream::SetSize(std::int64_t newSize) {
    // ftruncate does not move the offset, so it is put back within the file afterwards: from
    // position 80, a cut to 50 gives 50, while an extension to 200 leaves 80.
    const std::int64_t position = Position();
    if (::ftruncate(handle_, newSize) != 0) {
        throw std::system_error(errno, std::generic_category(), "ftruncate " + fileName_);
    }
    Seek(std::min(position, newSize), TSeekOrigin::soBeginning);
}

std::int64_t TZEMFileStream::GetSize() {
    struct stat st {};
    return ::fstat(handle_, &st) == 0 ? st.st_size : 0;
}

}  // namespace orlo::engine
