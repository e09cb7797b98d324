/*
 * Gives a database file object positioned reads and writes, byte-range locks and share modes on
 * top of the Linux file calls. An open goes through OpenDescriptor, which registers the descriptor
 * and takes the share-mode locks; afterwards data moves by explicit offsets and position_ is only
 * a remembered number. Range locks are entered in FileLockTable first and then, where needed, in
 * the kernel. A failed read, write, truncation, size query or flush can pass through ReopenIfLost
 * for one second attempt before an EZEMException reports lastError_. Process-wide hooks can inject
 * faults and observe changes.
 */
#include "engine/storage/file/database_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/storage/file/design_time_mode.h"

namespace orlo::engine {

namespace {

std::atomic<FileFaultHook> faultHook{nullptr};
std::atomic<FileReadHook> readHook{nullptr};
std::atomic<FileChangeHook> changeHook{nullptr};

FileFault AskFaultHook(FileOperation operation, std::int64_t size) {
    FileFaultHook hook = faultHook.load(std::memory_order_relaxed);
    return hook ? hook(operation, size) : FileFault{};
}

// What offset means depends on the kind: for Write it is where the data starts, for Truncate it is
// the new file size.
void TellChangeHook(FileChangeKind kind, const std::string& fileName, std::int64_t offset = 0,
                    const void* data = nullptr, std::int64_t count = 0) {
    if (FileChangeHook hook = changeHook.load(std::memory_order_relaxed)) {
        hook({kind, fileName, offset, data, count});
    }
}

// Share-mode emulation: every open holds read locks on some of these bytes, and tests
// the others for locks of other open file descriptions. They lie far beyond any
// offset the engine reads, writes or locks.
constexpr std::int64_t kShareBase = 0x7FFFFFFFFFFFFF00;
// Read-locked by every open whatever its access mode, so that a kShareNone open can detect any
// other handle. TrySoleUse turns this same lock into a write lock.
constexpr std::int64_t kOpenForRead = kShareBase + 0;
constexpr std::int64_t kOpenForWrite = kShareBase + 1;
// Held by kShareNone opens and tested by every open, since every access mode includes reading.
constexpr std::int64_t kDeniesRead = kShareBase + 2;
// Held by every open whose share mode is not kShareReadWrite; only opens that write test it.
constexpr std::int64_t kDeniesWrite = kShareBase + 3;
// Write-locked by a hold on a file about to be replaced: every open waits meanwhile.
constexpr std::int64_t kBeingReplaced = kShareBase + 4;

// Errors at the first lock that mean the file system has no byte-range locks.
bool MeansLockingUnsupported(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;
}

// Every mode but kAccessRead opens for reading and writing, because a kernel read lock needs a
// readable descriptor and a write lock a writable one.
int DescriptorFlags(std::uint8_t accessMode) {
    return (accessMode == TZEMDatabaseFile::kAccessRead ? O_RDONLY : O_RDWR) | O_CLOEXEC;
}

// Whether another open file description holds a lock that excludes a write lock here.
bool HeldElsewhere(int fd, std::int64_t offset, std::int64_t count) {
    // The zeroed structure matters: commands on open file description locks demand an l_pid of 0.
    struct flock probe {};
    // A write lock conflicts with read and write locks alike, so one probe finds both kinds. Locks
    // held through fd itself do not conflict and are not reported.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = offset;
    probe.l_len = count;
    // A probe that fails counts as not held.
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
    return probe.l_type != F_UNLCK;
}

// ReadAll notes error 0 when the file ends before the wanted bytes, hence the text for 0.
const char* ErrorText(int error) {
    return error == 0 ? "Unexpected end of file" : std::strerror(error);
}

}  // namespace

void SetFileFaultHook(FileFaultHook hook) {
    faultHook.store(hook);
}

void SetFileReadHook(FileReadHook hook) {
    readHook.store(hook);
}

void SetFileChangeHook(FileChangeHook hook) {
    changeHook.store(hook);
}

// Goes to CloseDescriptor and not CloseFile, because CloseFile raises on a failed close and a
// destructor must not throw.
TZEMDatabaseFile::~TZEMDatabaseFile() {
    if (isOpen_) CloseDescriptor();
}

void TZEMDatabaseFile::RequireOpen(const char* operation) const {
    if (!isOpen_) {
        throw EZEMException::CreateFmt(30376, "Cannot perform this operation (%s) on a closed file",
                                       operation);
    }
}

void TZEMDatabaseFile::RequireClosed(const char* operation) const {
    if (isOpen_) {
        throw EZEMException::CreateFmt(30377, "Cannot perform this operation (%s) on a opened file",
                                       operation);
    }
}

// Sets errno as well, so that cleanup calls in between cannot leave a different error for a caller
// that looks there.
void TZEMDatabaseFile::NoteError(int error) {
    lastError_ = error;
    errno = error;
}

// Does not wait: a conflicting lock elsewhere gives false with EAGAIN or EACCES in lastError_. The
// lock belongs to the open file description, so two handles of one process exclude each other too,
// and closing one does not drop the locks of the other.
bool TZEMDatabaseFile::OsLock(short type, std::int64_t offset, std::int64_t count) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = count;
    while (fcntl(handle_, F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) {
            NoteError(errno);
            return false;
        }
    }
    return true;
}

// Takes its own locks first and tests the others afterwards. Two opens racing each other may then
// both be refused, but cannot both miss the conflict, as they could if testing came first. For
// example, a kShareNone writer holds all four bytes; a later reader with kShareReadWrite locks
// kOpenForRead, finds kDeniesRead held and fails with EBUSY.
bool TZEMDatabaseFile::TakeShareLocks() {
    const bool writes = accessMode_ != kAccessRead;
    // -1 marks a byte that this combination of access and share mode does not claim.
    const std::int64_t own[] = {kOpenForRead, writes ? kOpenForWrite : -1,
                                shareMode_ == kShareNone ? kDeniesRead : -1,
                                shareMode_ != kShareReadWrite ? kDeniesWrite : -1};
    for (std::int64_t at : own) {
        if (at < 0) continue;
        if (!OsLock(F_RDLCK, at, 1)) {
            // These are read locks, so a conflict on kOpenForRead means that a handle has sole
            // use. That state passes, so the open is marked as deferred and not as refused.
            openDeferred_ = at == kOpenForRead && (lastError_ == EAGAIN || lastError_ == EACCES);
            // Once a lock has succeeded, the file system is known to support them, and the same
            // error codes are then real failures.
            if (!lockSucceeded_ && MeansLockingUnsupported(lastError_)) {
                lockingUnavailable_ = true;
                return true;  // nothing to emulate with
            }
            return false;
        }
        lockSucceeded_ = true;
    }
    // Tested after our own locks are in place, and reported as deferred because the name will soon
    // lead to another file.
    if (HeldElsewhere(handle_, kBeingReplaced, 1)) {
        openDeferred_ = true;
        NoteError(EBUSY);
        return false;
    }
    const bool violation =
        HeldElsewhere(handle_, kDeniesRead, 1) ||
        (writes && HeldElsewhere(handle_, kDeniesWrite, 1)) ||
        (shareMode_ == kShareNone && HeldElsewhere(handle_, kOpenForRead, 1)) ||
        (shareMode_ != kShareReadWrite && HeldElsewhere(handle_, kOpenForWrite, 1));
    if (violation) NoteError(EBUSY);
    return !violation;
}

// On success handle_ and identity_ are set and the share locks are taken, but isOpen_ is left to
// the caller. On failure the descriptor is closed and handle_ is -1.
bool TZEMDatabaseFile::OpenDescriptor(int flags) {
    const int fd = open(fileName_.c_str(), flags, 0644);
    if (fd < 0) {
        NoteError(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        NoteError(errno);
        close(fd);
        return false;
    }
    // Must be set before TakeShareLocks, which locks and probes through handle_.
    handle_ = fd;
    identity_ = {st.st_dev, st.st_ino};
    // A kShareNone open keeps every other handle out by its share locks, so its range locks can
    // stay in the process table and spare the kernel calls.
    locksInProcess_ = shareMode_ == kShareNone && UnsharedLocksInProcessAllowed;
    FileLockTable::Instance().AddDescriptor(fd);
    if (!TakeShareLocks()) {
        // Saved because the cleanup below may overwrite the error that explains the refusal.
        const int error = lastError_;
        FileLockTable::Instance().RemoveDescriptor(fd);
        close(fd);
        handle_ = -1;
        NoteError(error);
        return false;
    }
    return true;
}

// Raises nothing; a failed close is left in lastError_. The kernel drops the locks of the
// description with the close, but the entries in the process table have to be removed by hand.
void TZEMDatabaseFile::CloseDescriptor() {
    FileLockTable::Instance().RemoveAll(identity_, this);
    soleUse_ = false;
    const int fd = handle_;
    handle_ = -1;
    isOpen_ = false;
    // Unregistered before the close, because the number may be given to another open as soon as
    // close returns. handle_ can already be -1 here after a reopen that failed.
    if (fd >= 0) FileLockTable::Instance().RemoveDescriptor(fd);
    // On Linux the descriptor is released even when close reports EINTR, so that is no error and
    // must not be retried.
    if (fd >= 0 && close(fd) != 0 && errno != EINTR) NoteError(errno);
}

// Leaves the new file open for reading and writing with kShareNone and position 0. An existing
// file of that name is deleted first, unless another handle holds a lock on it.
void TZEMDatabaseFile::CreateFile(const std::string& fileName) {
    if (fileName.empty()) throw EZEMException(30374, "Cannot create file with blank FileName");
    RequireClosed("CreateFile");
    auto fail = [&](int error) {
        return EZEMException::CreateFmt(30361,
                                        "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                                        fileName, error, ErrorText(error));
    };
    const int probe = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe >= 0) {
        // Another handle that has the file open or locked keeps it: replacing it would
        // pull the file away from under a live database.
        const bool inUse = HeldElsewhere(probe, 0, 0);
        close(probe);
        if (inUse) throw fail(EBUSY);
        if (AskFaultHook(FileOperation::Delete, 0).error != 0 || unlink(fileName.c_str()) != 0) {
            throw fail(errno != 0 ? errno : EIO);
        }
        TellChangeHook(FileChangeKind::Delete, fileName);
    }
    fileName_ = fileName;
    accessMode_ = kAccessReadWrite;
    shareMode_ = kShareNone;
    // O_EXCL makes the create fail if the name is still taken or was taken again since the delete,
    // so a file made meanwhile is never overwritten.
    if (!OpenDescriptor(O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC)) throw fail(lastError_);
    TellChangeHook(FileChangeKind::Create, fileName);
    isOpen_ = true;
    position_ = 0;
}

void TZEMDatabaseFile::OpenFile(const std::string& fileName, std::uint8_t accessMode,
                                std::uint8_t shareMode) {
    if (!TryOpenFile(fileName, accessMode, shareMode)) {
        throw EZEMException::CreateFmt(30364,
                                       "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                                       fileName, lastError_, ErrorText(lastError_));
    }
}

// Returns false only for a passing state (sole use elsewhere, a replacement under way, a file just
// replaced), in which the caller may try again. Bad modes and every other failure raise.
bool TZEMDatabaseFile::TryOpenFile(const std::string& fileName, std::uint8_t accessMode,
                                   std::uint8_t shareMode) {
    RequireClosed("OpenFile");
    if (accessMode > kAccessReadWrite) {
        throw EZEMException::CreateFmt(30366, "Unknown Access mode: '%d'", accessMode);
    }
    if (shareMode > kShareRead) {
        throw EZEMException::CreateFmt(30367, "Unknown Share mode: '%d'", shareMode);
    }
    fileName_ = fileName;
    accessMode_ = accessMode;
    shareMode_ = shareMode;
    openDeferred_ = false;
    if (!OpenDescriptor(DescriptorFlags(accessMode))) {
        if (openDeferred_) return false;
        throw EZEMException::CreateFmt(30364,
                                       "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                                       fileName, lastError_, ErrorText(lastError_));
    }
    // A file renamed over the name while the locks were taken: what was opened is gone.
    struct stat named {};
    // Device and inode of the name must match those of the descriptor; otherwise reads and writes
    // would go to a file no longer reachable by that name.
    if (stat(fileName.c_str(), &named) != 0 ||
        FileIdentity{named.st_dev, named.st_ino} != identity_) {
        CloseDescriptor();
        openDeferred_ = true;
        return false;
    }
    isOpen_ = true;
    position_ = 0;
    return true;
}

// True means that no other handle has the file open and none can complete an open until EndSoleUse
// or the close. A refusal leaves the read lock of the open in place.
bool TZEMDatabaseFile::TrySoleUse() {
    RequireOpen("TrySoleUse");
    if (soleUse_) return true;
    // A write lock needs a writable descriptor and a file system with locks; without either, sole
    // use cannot be proved.
    if (lockingUnavailable_ || accessMode_ == kAccessRead) return false;
    // Our own read lock on the open byte becomes a write lock unless another open file
    // description holds it too; new opens then fail to take theirs.
    soleUse_ = OsLock(F_WRLCK, kOpenForRead, 1);
    return soleUse_;
}

void TZEMDatabaseFile::EndSoleUse() {
    if (!soleUse_ || !isOpen_) return;
    soleUse_ = false;
    // Goes back to a read lock instead of unlocking: the handle is still open, and a kShareNone
    // open elsewhere must still find it.
    OsLock(F_RDLCK, kOpenForRead, 1);
}

void TZEMDatabaseFile::CloseFile() {
    RequireOpen("CloseFile");
    // Cleared so that an error found below can only come from this close. When it raises, the
    // object already counts as closed.
    lastError_ = 0;
    CloseDescriptor();
    if (lastError_ != 0) {
        throw EZEMException::CreateFmt(30365,
                                       "Cannot close file:'%s' Error code: %d. ErrorMessage: %s",
                                       fileName_, lastError_, ErrorText(lastError_));
    }
}

// Counts nested users of one handle: the first opens with the stored name and modes, the last
// ReleaseOpen closes. The count rises only after the open succeeded, so a raising open needs no
// release.
void TZEMDatabaseFile::AcquireOpen() {
    if (openCount_ == 0) OpenFile(fileName_, accessMode_, shareMode_);
    ++openCount_;
}

void TZEMDatabaseFile::ReleaseOpen() {
    // A release without a matching acquire is ignored, so the count never goes below zero.
    if (openCount_ < 1) return;
    if (--openCount_ == 0) CloseFile();
}

// True means that the handle is usable, either because it was never lost or because it was
// reopened with its locks; the caller then repeats its operation once.
bool TZEMDatabaseFile::ReopenIfLost() {
    struct stat st {};
    const FileFault fault = AskFaultHook(FileOperation::Stat, 0);
    if (fault.error == 0 && fstat(handle_, &st) == 0) return true;
    // The handle is gone (a network share that reconnected). Open the file again and take
    // back every lock this handle held, or give up: a silent reopen without them would
    // let other processes into ranges this one believes it owns.
    const auto held = FileLockTable::Instance().RangesOf(identity_, this);
    const FileIdentity before = identity_;
    auto drop = [&] {
        if (handle_ < 0) return;
        FileLockTable::Instance().RemoveDescriptor(handle_);
        close(handle_);
        handle_ = -1;
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The old description goes first, since any locks it still held would conflict with those
        // of the new one.
        drop();
        // A different file under the same name is not accepted: the held ranges and everything
        // read so far belong to the old one.
        if (OpenDescriptor(DescriptorFlags(accessMode_)) && identity_ == before) {
            bool relocked = true;
            for (const auto& range : held) {
                relocked = relocked && (lockingUnavailable_ || locksInProcess_ ||
                                        OsLock(accessMode_ == kAccessRead ? F_RDLCK : F_WRLCK,
                                               range.offset, range.count));
            }
            relocked = relocked && (!soleUse_ || OsLock(F_WRLCK, kOpenForRead, 1));
            if (relocked) return true;
        }
        // Three attempts with a second between them, so a lost file blocks the caller for at least
        // two seconds.
        if (attempt < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    // The object stays open in name; every later operation fails until it is closed.
    drop();
    // Restored so that the later CloseDescriptor finds and removes the ranges still in the table.
    identity_ = before;
    return false;
}

// Raises nothing and accepts a lost handle, so error messages can include the size while the file
// itself is failing.
std::int64_t TZEMDatabaseFile::SizeOrMinusOne() const {
    struct stat st {};
    return handle_ >= 0 && fstat(handle_, &st) == 0 ? st.st_size : -1;
}

// Moves no kernel file offset. Positions beyond the end are accepted; only negative ones are
// refused.
bool TZEMDatabaseFile::Seek(std::int64_t offset) {
    RequireOpen("Seek");
    if (offset < 0) return false;
    position_ = offset;
    return true;
}

// A code of 0 stands for the general 30372; other callers pass their own code so that a bad offset
// is reported as their failure.
void TZEMDatabaseFile::SeekOrRaise(std::int32_t code, std::int64_t offset) {
    if (!Seek(offset)) {
        throw EZEMException::CreateFmt(code == 0 ? 30372 : code,
                                       "Cannot Set File Position to %d. FileName='%s'. "
                                       "FilePosition = %d, FileSize = %d",
                                       offset, fileName_, position_, SizeOrMinusOne());
    }
}

std::int64_t TZEMDatabaseFile::GetPosition() {
    RequireOpen("GetPosition");
    return position_;
}

void TZEMDatabaseFile::SetSize(std::int64_t size) {
    RequireOpen("SetSize");
    // Refuses a negative size with 30372, and leaves the position at the new end: SetSize(4096)
    // ends with position_ at 4096.
    SeekOrRaise(0, size);
    auto attempt = [&] {
        const FileFault fault = AskFaultHook(FileOperation::Truncate, size);
        if (fault.error != 0) {
            NoteError(fault.error);
            return false;
        }
        if (ftruncate(handle_, size) == 0) {
            TellChangeHook(FileChangeKind::Truncate, fileName_, size);
            return true;
        }
        NoteError(errno);
        return false;
    };
    // The second attempt runs only if the first failed and ReopenIfLost vouches for the handle.
    if (!attempt() && !(ReopenIfLost() && attempt())) {
        throw EZEMException::CreateFmt(
            30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
            fileName_, size, lastError_, ErrorText(lastError_));
    }
}

std::int64_t TZEMDatabaseFile::GetSize() {
    RequireOpen("GetSize");
    std::int64_t size = SizeOrMinusOne();
    if (size < 0) {
        NoteError(errno);
        if (ReopenIfLost()) size = SizeOrMinusOne();
    }
    if (size < 0) {
        throw EZEMException::CreateFmt(
            30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s", fileName_,
            lastError_, ErrorText(lastError_));
    }
    return size;
}

// Reads on until count bytes have arrived, since pread may return fewer. On failure the buffer may
// be partly filled.
bool TZEMDatabaseFile::ReadAll(void* buffer, std::int64_t offset, std::int64_t count) {
    if (FileReadHook hook = readHook.load(std::memory_order_relaxed)) hook(offset, count);
    auto* at = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        const ssize_t n = pread(handle_, at, static_cast<std::size_t>(count), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            NoteError(n < 0 ? errno : 0);  // 0: the file ends first
            return false;
        }
        at += n;
        offset += n;
        count -= n;
    }
    return true;
}

bool TZEMDatabaseFile::WriteAll(const void* buffer, std::int64_t offset, std::int64_t count) {
    const FileFault fault = AskFaultHook(FileOperation::Write, count);
    std::int64_t limit = count;
    if (fault.error != 0 || fault.writeLimit >= 0) {
        // An injected fault can store part of the data: with a writeLimit of 100 and a count of
        // 512, the first 100 bytes really reach the file and the call then fails. An error without
        // a limit writes nothing.
        limit = fault.writeLimit >= 0 ? std::min(fault.writeLimit, count) : 0;
    }
    const auto* at = static_cast<const std::uint8_t*>(buffer);
    std::int64_t left = limit;
    // The stored part is told on every path, so that an observer sees what the file holds.
    auto tell = [&] {
        // offset has moved on with each pwrite, so the start is found by going back. For 512 bytes
        // at 1000 that stop after 300, offset is 1300 and left is 212, which gives start 1000 and
        // length 300.
        if (left < limit)
            TellChangeHook(FileChangeKind::Write, fileName_, offset - (limit - left), buffer,
                           limit - left);
    };
    while (left > 0) {
        const ssize_t n = pwrite(handle_, at, static_cast<std::size_t>(left), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A pwrite that stores nothing gives no errno, so it is noted as a full disk; looping
            // on could go on forever.
            NoteError(n < 0 ? errno : ENOSPC);
            tell();
            return false;
        }
        at += n;
        offset += n;
        left -= n;
    }
    tell();
    if (limit < count) {
        NoteError(fault.error != 0 ? fault.error : EIO);
        return false;
    }
    return true;
}

bool TZEMDatabaseFile::TryReadBuffer(void* buffer, std::int64_t offset, std::int32_t count) {
    RequireOpen("ReadBuffer");
    if (offset < 0 || count < 0) return false;
    auto attempt = [&] {
        // Set before reading, so that after a failure the position stands at the start of the
        // wanted block.
        position_ = offset;
        if (!ReadAll(buffer, offset, count)) return false;
        position_ = offset + count;
        return true;
    };
    // Error 0 means that the file is too short, which reopening would not change.
    return attempt() || (lastError_ != 0 && ReopenIfLost() && attempt());
}

void TZEMDatabaseFile::RaiseIo(std::int32_t code, const char* verb, std::int64_t offset,
                               std::int32_t count) {
    throw EZEMException::CreateFmt(code,
                                   "Cannot %s file: '%s' Position = %d, Count = %d, FilePosition = "
                                   "%d, FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
                                   verb, fileName_, offset, count, position_, SizeOrMinusOne(),
                                   lastError_, ErrorText(lastError_));
}

void TZEMDatabaseFile::ReadBuffer(void* buffer, std::int32_t code, std::int64_t offset,
                                  std::int32_t count) {
    if (!TryReadBuffer(buffer, offset, count)) RaiseIo(code, "Read from", offset, count);
}

void TZEMDatabaseFile::WriteBuffer(const void* buffer, std::int32_t code, std::int64_t offset,
                                   std::int32_t count) {
    RequireOpen("WriteBuffer");
    SeekOrRaise(code, offset);
    if (count < 0) {
        NoteError(EINVAL);
        RaiseIo(code, "Write to", offset, count);
    }
    auto attempt = [&] {
        if (!WriteAll(buffer, offset, count)) return false;
        position_ = offset + count;
        return true;
    };
    // The retry writes the whole block again from its first byte, which also covers a part stored
    // by the first attempt.
    if (!attempt() && !(ReopenIfLost() && attempt())) RaiseIo(code, "Write to", offset, count);
}

void TZEMDatabaseFile::FlushFileBuffers() {
    RequireOpen("FlushFileBuffers");
    auto attempt = [&] {
        const FileFault fault = AskFaultHook(FileOperation::Sync, 0);
        if (fault.error != 0) {
            NoteError(fault.error);
            return false;
        }
        // fdatasync stores the data and the metadata needed to read it back, such as a changed
        // size, but may leave out timestamps.
        if (fdatasync(handle_) == 0) {
            TellChangeHook(FileChangeKind::Sync, fileName_);
            return true;
        }
        NoteError(errno);
        return false;
    };
    if (!attempt() && !(ReopenIfLost() && attempt())) {
        throw EZEMException::CreateFmt(
            30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
            fileName_, lastError_, ErrorText(lastError_));
    }
}

// Takes count before offset, as LockByte and UnlockByte do, while the table and OsLock take offset
// first. The range stays in the table only if the lock is granted.
bool TZEMDatabaseFile::LockAttempt(std::int64_t count, std::int64_t offset) {
    auto& table = FileLockTable::Instance();
    if (!table.TryAdd(identity_, this, offset, count)) return false;  // held in this process
    if (lockingUnavailable_ || locksInProcess_) return true;
    // A descriptor opened for reading can only hold read locks; they still exclude
    // every writer and are excluded by it.
    if (OsLock(accessMode_ == kAccessRead ? F_RDLCK : F_WRLCK, offset, count)) {
        lockSucceeded_ = true;
        return true;
    }
    if (!lockSucceeded_ && MeansLockingUnsupported(lastError_)) {
        lockingUnavailable_ = true;
        return true;
    }
    // Taken back because the kernel refused; a leftover entry would claim a range that this handle
    // does not own.
    table.Remove(identity_, this, offset, count);
    return false;
}

bool TZEMDatabaseFile::UnlockAttempt(std::int64_t count, std::int64_t offset) {
    // A range that is not in the table under this handle fails with ENOLCK, and the kernel is not
    // asked. DesignTimeMode turns either failure into success.
    if (!FileLockTable::Instance().Remove(identity_, this, offset, count)) {
        NoteError(ENOLCK);
        return DesignTimeMode.load();
    }
    return lockingUnavailable_ || locksInProcess_ || OsLock(F_UNLCK, offset, count) ||
           DesignTimeMode.load();
}

bool TZEMDatabaseFile::LockByte(std::int32_t count, std::int64_t offset) {
    RequireOpen("LockByte");
    std::int64_t end = 0;
    // The exclusive end may reach kShareBase but not pass it, so data locks never touch the
    // share-mode bytes: one byte at kShareBase - 1 is accepted, two are refused.
    if (count <= 0 || offset < 0 || __builtin_add_overflow(offset, count, &end) ||
        end > kShareBase) {
        return false;
    }
    if (LockAttempt(count, offset)) return true;
    // A conflict is an answer; only a failing OS call is worth a reopen and a retry.
    return lastError_ != EAGAIN && lastError_ != EACCES && lastError_ != 0 && ReopenIfLost() &&
           LockAttempt(count, offset);
}

bool TZEMDatabaseFile::UnlockByte(std::int32_t count, std::int64_t offset) {
    RequireOpen("UnlockByte");
    return UnlockAttempt(count, offset);
}

// Tests by really taking the lock and releasing it, so the range is briefly locked. Arguments that
// LockByte refuses, such as a count of 0, are reported as locked.
bool TZEMDatabaseFile::IsRegionLocked(std::int32_t count, std::int64_t offset) {
    RequireOpen("IsRegionLocked");
    if (!LockByte(count, offset)) return true;
    UnlockByte(count, offset);
    return false;
}

// Looks at the start of the file first and then scans it all. offset is written only on success,
// and the file position is restored on a normal return.
bool TZEMDatabaseFile::FindSignature(std::int64_t& offset) {
    constexpr std::int64_t kWindow = 10000;
    constexpr std::int64_t kNeeded = kDatabaseSignatureSize + 2;  // signature and u16 size
    const std::int64_t remembered = GetPosition();
    auto matches = [](const std::uint8_t* at) {
        // The size field after the signature must fit as well, so signature bytes that merely
        // occur in other data are not enough.
        return std::memcmp(at, kDatabaseSignature, kDatabaseSignatureSize) == 0 &&
               LoadLE<std::uint16_t>(at + kDatabaseSignatureSize) == kMainHeaderSize;
    };
    TZEMMemoryBlock buffer(kWindow);
    std::uint8_t* window = buffer.bytes();
    bool found = false;
    if (TryReadBuffer(window, 0, kNeeded) && matches(window)) {
        offset = 0;
        found = true;
    }
    const std::int64_t size = found ? 0 : GetSize();
    // Windows overlap by kNeeded - 1 bytes, so a match across an edge lies whole in the
    // next window.
    for (std::int64_t start = 0; !found && start < size;) {
        const std::int64_t n = std::min(kWindow, size - start);
        if (n < kNeeded || !TryReadBuffer(window, start, static_cast<std::int32_t>(n))) {
            break;
        }
        for (std::int64_t h = 0; h + kNeeded <= n; ++h) {
            if (matches(window + h)) {
                offset = start + h;
                found = true;
                break;
            }
        }
        if (start + n >= size) break;
        // If kNeeded were 10, the first window would test starts 0 to 9990 and the next would
        // begin at 9991, so each start is tested once. A match at 9995 would then lie at index 4
        // of the second window.
        start += n - (kNeeded - 1);
    }
    SetPosition(remembered);
    return found;
}

bool TZEMDatabaseFile::FileExists(const std::string& fileName) {
    struct stat st {};
    return stat(fileName.c_str(), &st) == 0;
}

bool TZEMDatabaseFile::DeleteFile(const std::string& fileName) {
    const FileFault fault = AskFaultHook(FileOperation::Delete, 0);
    if (fault.error != 0) {
        errno = fault.error;
        return false;
    }
    if (unlink(fileName.c_str()) != 0) return false;
    TellChangeHook(FileChangeKind::Delete, fileName);
    return true;
}

bool TZEMDatabaseFile::RenameFileNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // These two errors mean that the flag or the call is not supported. Any other, such as EEXIST
    // for a taken name, is the final answer.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: a hard link fails on a taken name too.
    return link(from.c_str(), to.c_str()) == 0 && unlink(from.c_str()) == 0;
}

// The order is what makes this survive a crash: the new content is flushed before the rename, so
// the name never leads to a half-stored file, and the folder is flushed after it, so the rename
// itself lasts. On false, errno holds the reason.
bool TZEMDatabaseFile::ReplaceFile(const std::string& from, const std::string& to) {
    const int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const FileFault syncFault = AskFaultHook(FileOperation::Sync, 0);
    const bool synced = syncFault.error == 0 && fsync(fd) == 0;
    // Kept before close, which may change errno.
    const int syncError = syncFault.error != 0 ? syncFault.error : errno;
    close(fd);
    if (!synced) {
        errno = syncError;
        return false;
    }
    TellChangeHook(FileChangeKind::Sync, from);
    const FileFault renameFault = AskFaultHook(FileOperation::Rename, 0);
    if (renameFault.error != 0) {
        errno = renameFault.error;
        return false;
    }
    // Switches the name in one step: whoever opens it gets the old file or the new one, never
    // none.
    if (rename(from.c_str(), to.c_str()) != 0) return false;
    SyncFolderOf(to);
    return true;
}

void TZEMDatabaseFile::SyncFolderOf(const std::string& fileName) {
    const auto slash = fileName.find_last_of('/');
    // The slash is kept, so "/a.db" gives "/" and "data/a.db" gives "data/"; a bare name gives the
    // current folder.
    const std::string folder = slash == std::string::npos ? "." : fileName.substr(0, slash + 1);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const FileFault fault = AskFaultHook(FileOperation::Sync, 0);
    // A failure here is not reported; the change hook simply hears nothing.
    if (fault.error == 0 && fsync(fd) == 0) TellChangeHook(FileChangeKind::SyncFolder, fileName);
    close(fd);
}

// Write-locks kBeingReplaced, which TakeShareLocks probes, so opens of the old file are deferred
// while this object lives. One that gets past after the release is caught by the identity check in
// TryOpenFile. A second hold on the same file does not wait but raises 30364.
TZEMReplaceHold::TZEMReplaceHold(const std::string& fileName) {
    fd_ = open(fileName.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        throw EZEMException::CreateFmt(30364,
                                       "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                                       fileName, error, ErrorText(error));
    }
    FileLockTable::Instance().AddDescriptor(fd_);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kBeingReplaced;
    lock.l_len = 1;
    int result = 0;
    while ((result = fcntl(fd_, F_OFD_SETLK, &lock)) != 0 && errno == EINTR) {
    }
    // Without byte-range locks there is nothing to hold by; a file being replaced already
    // is no file to replace again.
    if (result != 0 && !MeansLockingUnsupported(errno)) {
        const int error = errno;
        // Cleaned up here because the destructor does not run for an object whose constructor
        // throws.
        FileLockTable::Instance().RemoveDescriptor(fd_);
        close(fd_);
        throw EZEMException::CreateFmt(30364,
                                       "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                                       fileName, error, ErrorText(error));
    }
}

// Closing the descriptor also releases the lock, so the object has to live until the replacement
// is finished.
TZEMReplaceHold::~TZEMReplaceHold() {
    FileLockTable::Instance().RemoveDescriptor(fd_);
    close(fd_);
}

}  // namespace orlo::engine
