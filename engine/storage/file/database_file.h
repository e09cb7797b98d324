// TZEMDatabaseFile: the disk engine's only door to the operating system's files.
// One descriptor (O_CLOEXEC), positioned reads and writes that loop until every byte
// moved, size, flush, and byte-range locks with these rules: a range fails while any
// overlapping range is held, through another process, another handle or this one;
// locks are not counted; a lock ends by its unlock or by closing the handle. Share
// modes of an open are emulated with locks on bytes far beyond any real offset.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/file/file_lock_table.h"

namespace orlo::engine {

// The text that starts a database and the size of the header it opens, by which a
// database is found inside a larger file.
inline constexpr char kDatabaseSignature[] = "ZEMVARIDDATABASE";
inline constexpr std::int32_t kDatabaseSignatureSize = 16;
inline constexpr std::uint16_t kMainHeaderSize = 76;

// Fault injection for tests: the hook is asked before each mutating file operation.
// A non-zero `error` makes the operation fail with that errno; `writeLimit` >= 0 lets a
// write store only that many bytes before it fails. The hook may also end the process.
enum class FileOperation { Write, Sync, Truncate, Delete, Stat, Rename };
struct FileFault {
    int error = 0;
    std::int64_t writeLimit = -1;
};
using FileFaultHook = FileFault (*)(FileOperation operation, std::int64_t size);
void SetFileFaultHook(FileFaultHook hook);
// Observation for tests: the hook is told of every read before it runs.
using FileReadHook = void (*)(std::int64_t offset, std::int64_t count);
void SetFileReadHook(FileReadHook hook);
// Observation for tests: the hook is told of every change that reached a file once it
// did: the bytes of a write (the stored part of a failed one), a new size, a sync, a
// created or removed name, a sync of the folder that holds `fileName`.
enum class FileChangeKind { Create, Write, Truncate, Sync, Delete, SyncFolder };
struct FileChange {
    FileChangeKind kind;
    const std::string& fileName;
    std::int64_t offset;  // of a write; the new size of a truncate
    const void* data;     // the bytes of a write
    std::int64_t count;   // bytes written
};
using FileChangeHook = void (*)(const FileChange& change);
void SetFileChangeHook(FileChangeHook hook);

class TZEMDatabaseFile {
  public:
    // Access modes and share modes of OpenFile.
    static constexpr std::uint8_t kAccessRead = 0;
    static constexpr std::uint8_t kAccessReadWrite = 1;
    static constexpr std::uint8_t kShareNone = 0;
    static constexpr std::uint8_t kShareReadWrite = 1;
    static constexpr std::uint8_t kShareRead = 2;

    TZEMDatabaseFile() = default;
    ~TZEMDatabaseFile();
    TZEMDatabaseFile(const TZEMDatabaseFile&) = delete;
    TZEMDatabaseFile& operator=(const TZEMDatabaseFile&) = delete;

    // Replaces an existing file unless another handle has it open or locked.
    void CreateFile(const std::string& fileName);
    void OpenFile(const std::string& fileName, std::uint8_t accessMode, std::uint8_t shareMode);
    // OpenFile, but false instead of an error while another handle holds the file in sole
    // use (see TrySoleUse) or a replace holds it, or when the name came to mean another
    // file during the open: the caller may wait and try again.
    bool TryOpenFile(const std::string& fileName, std::uint8_t accessMode, std::uint8_t shareMode);
    void CloseFile();
    void AcquireOpen();
    void ReleaseOpen();

    bool Seek(std::int64_t offset);
    void SeekOrRaise(std::int32_t code, std::int64_t offset);
    void SetPosition(std::int64_t offset) { SeekOrRaise(0, offset); }
    std::int64_t GetPosition();
    void SetSize(std::int64_t size);
    std::int64_t GetSize();

    // True only when all `count` bytes were read.
    bool TryReadBuffer(void* buffer, std::int64_t offset, std::int32_t count);
    void ReadBuffer(void* buffer, std::int32_t code, std::int64_t offset, std::int32_t count);
    void WriteBuffer(const void* buffer, std::int32_t code, std::int64_t offset,
                     std::int32_t count);
    void FlushFileBuffers();

    bool LockByte(std::int32_t count, std::int64_t offset);
    bool UnlockByte(std::int32_t count, std::int64_t offset);
    bool IsByteLocked(std::int64_t offset) { return IsRegionLocked(1, offset); }
    bool IsRegionLocked(std::int32_t count, std::int64_t offset);
    // Sole use: true when no other handle, of this process or another, has the file open;
    // until EndSoleUse (or the close) none can open it. False on a handle opened for
    // reading or without byte-range locks.
    bool TrySoleUse();
    void EndSoleUse();
    bool InSoleUse() const { return soleUse_; }
    // Test-only: false takes every byte lock of a file opened for no sharing from the system
    // too; true keeps them in this process's lock table alone, as while that open holds no
    // other open file description of the file can exist (the share locks refuse them all).
    static inline bool UnsharedLocksInProcessAllowed = true;

    // Finds the 16-byte signature followed by the u16 value 76; the position is kept.
    bool FindSignature(std::int64_t& offset);

    const std::string& FileName() const { return fileName_; }
    bool IsOpen() const { return isOpen_; }
    std::uint8_t AccessMode() const { return accessMode_; }
    bool LockingUnavailable() const { return lockingUnavailable_; }

    static bool FileExists(const std::string& fileName);
    // Removes a file; false (errno set) when it could not be removed.
    static bool DeleteFile(const std::string& fileName);
    // Gives a file a name that no file holds yet, never replacing one; false (errno set,
    // EEXIST when the name is taken) when it could not.
    static bool RenameFileNoReplace(const std::string& from, const std::string& to);
    // Makes a created or deleted name durable (fsync of its folder).
    static void SyncFolderOf(const std::string& fileName);
    // Puts the closed file `from` in place of `to` in one step (same folder): its content
    // is synced first, so that a crash leaves either file whole under `to`, and the folder
    // after. False (errno set) when `to` was left as it was.
    static bool ReplaceFile(const std::string& from, const std::string& to);

  private:
    void RequireOpen(const char* operation) const;
    void RequireClosed(const char* operation) const;
    bool ReopenIfLost();
    bool OpenDescriptor(int flags);
    bool TakeShareLocks();
    void CloseDescriptor();
    bool LockAttempt(std::int64_t count, std::int64_t offset);
    bool UnlockAttempt(std::int64_t count, std::int64_t offset);
    bool OsLock(short type, std::int64_t offset, std::int64_t count);
    bool WriteAll(const void* buffer, std::int64_t offset, std::int64_t count);
    bool ReadAll(void* buffer, std::int64_t offset, std::int64_t count);
    std::int64_t SizeOrMinusOne() const;
    void NoteError(int error);
    [[noreturn]] void RaiseIo(std::int32_t code, const char* verb, std::int64_t offset,
                              std::int32_t count);

    std::string fileName_;
    std::uint8_t accessMode_ = kAccessRead;
    std::uint8_t shareMode_ = kShareNone;
    int handle_ = -1;
    bool isOpen_ = false;
    std::int32_t openCount_ = 0;
    bool lockingUnavailable_ = false;
    bool lockSucceeded_ = false;   // a lock was granted by the OS on this object
    bool locksInProcess_ = false;  // opened for no sharing: byte locks skip the OS
    bool soleUse_ = false;
    bool openDeferred_ = false;  // the last open was refused for now (sole use, replace)
    FileIdentity identity_;
    std::int64_t position_ = 0;
    int lastError_ = 0;
};

// A hold on a file about to be replaced (closed, then another renamed over it): while it
// lives every open of the file waits (TryOpenFile answers false), so nothing can be
// written to it that the replace would drop. Taken while the file is still open
// exclusively, it leaves no moment for another open in between.
class TZEMReplaceHold {
  public:
    explicit TZEMReplaceHold(const std::string& fileName);  // raises 30364 when it cannot
    ~TZEMReplaceHold();
    TZEMReplaceHold(const TZEMReplaceHold&) = delete;
    TZEMReplaceHold& operator=(const TZEMReplaceHold&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace orlo::engine
