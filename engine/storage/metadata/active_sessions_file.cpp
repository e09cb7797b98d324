/*
 * Hands out session slots by locking single bytes of an internal file, so a slot is held for as
 * long as its byte stays locked. OpenFile must come before locking and sets how many slots are
 * searched. Acquiring, releasing and claiming first try for the whole-file lock, carry on with the
 * byte locks even if it was not obtained, and drop it before returning or throwing.
 */
#include "engine/storage/metadata/active_sessions_file.h"

#include <algorithm>

#include "engine/foundation/errors/engine_exception.h"

namespace orlo::engine {

namespace {
constexpr const char* kUnlockMessage = "Cannot unlock sessions file";
}

TZEMActiveSessionsFile::TZEMActiveSessionsFile(TZEMDiskPageManager* pageManager)
    : pageManager_(pageManager) {}

std::int32_t TZEMActiveSessionsFile::CreateFile(std::int32_t maxConnections) {
    TZEMInternalDBDirectAccessFile file(pageManager_, kPageType);
    file.CreateFile(maxConnections);
    return file.GetFirstPage();
}

void TZEMActiveSessionsFile::OpenFile(std::int32_t firstPage) {
    // Opened through a local pointer, so if opening throws, the previous file and slot count stay
    // in place.
    auto file = std::make_unique<TZEMInternalDBDirectAccessFile>(pageManager_, kPageType);
    file->OpenFile(firstPage);
    maxConnections_ = std::min(file->StoredSize(), file->Size());
    file_ = std::move(file);
}

void TZEMActiveSessionsFile::CloseFile() {
    file_.reset();
    maxConnections_ = 0;
}

TZEMInternalDBDirectAccessFile& TZEMActiveSessionsFile::OpenedFile() const {
    if (!file_) throw EZEMException(20156, "Cannot perform this operation on closed sessions file");
    return *file_;
}

bool TZEMActiveSessionsFile::WaitForFileLock() {
    TZEMInternalDBDirectAccessFile& file = OpenedFile();
    return TZEMDiskPageManager::RetryOperation(TZEMDiskPageManager::LockRetryTries,
                                               TZEMDiskPageManager::LockRetryDelayMs,
                                               [&file] { return file.LockFile(); });
}

// Uses file_ unchecked: callers have been through WaitForFileLock, which throws 20156 when the
// file is closed.
void TZEMActiveSessionsFile::EndFileLock(bool locked, std::int32_t errorCode) {
    if (locked && !file_->UnlockFile()) throw EZEMException(errorCode, kUnlockMessage);
}

void TZEMActiveSessionsFile::UnlockSlots(std::int32_t count) {
    for (std::int32_t s = 0; s < count; ++s) file_->UnlockByte(s);
}

std::int32_t TZEMActiveSessionsFile::AcquireSlot() {
    if (!pageManager_->MultiUser) return 0;
    const bool locked = WaitForFileLock();
    std::int32_t slot = -1;
    try {
        // Stops at the first byte that locks: with bytes 0 and 1 held elsewhere, slot becomes 2.
        // It stays -1 when every byte is refused.
        for (std::int32_t s = 0; s < maxConnections_ && slot < 0; ++s) {
            if (file_->LockByte(s)) slot = s;
        }
    } catch (...) {
        if (locked) file_->UnlockFile();
        throw;
    }
    if (locked && !file_->UnlockFile()) {
        // The caller gets an exception instead of the slot number and could never release it, so
        // the byte is freed here.
        if (slot >= 0) file_->UnlockByte(slot);
        throw EZEMException(20093, kUnlockMessage);
    }
    // Checked only after the whole-file lock is gone, so a full file does not leave other
    // processes blocked.
    if (slot < 0) {
        throw EZEMException(20094,
                            "Cannot connect session. Maximum connections quantity exceeded or "
                            "database is open in single-user mode");
    }
    return slot;
}

void TZEMActiveSessionsFile::ReleaseSlot(std::int32_t slot) {
    if (!pageManager_->MultiUser) return;
    const bool locked = WaitForFileLock();
    bool released = false;
    try {
        released = file_->UnlockByte(slot);
    } catch (...) {
        if (locked) file_->UnlockFile();
        throw;
    }
    // The whole-file lock is dropped first and its result ignored, so the failed slot release is
    // the error reported.
    if (!released) {
        if (locked) file_->UnlockFile();
        throw EZEMException(20095, "Cannot disconnect session");
    }
    EndFileLock(locked, 20096);
}

bool TZEMActiveSessionsFile::ClaimAllSlots() {
    const bool locked = WaitForFileLock();
    bool claimed = false;
    std::int32_t taken = 0;
    try {
        if (!file_->IsRegionLocked(0, maxConnections_)) {
            while (taken < maxConnections_ && file_->LockByte(taken)) ++taken;
            // A byte refused (another process came first) ends the claim: all or nothing.
            claimed = taken == maxConnections_;
            // Bytes 0 to taken - 1 are the ones locked here. With five slots and byte 3 refused,
            // taken is 3 and bytes 0 to 2 are freed.
            if (!claimed) UnlockSlots(taken);
        }
    } catch (...) {
        UnlockSlots(taken);
        if (locked) file_->UnlockFile();
        throw;
    }
    if (locked && !file_->UnlockFile()) {
        // An unsuccessful claim has already given its bytes back, so only a full one is undone.
        if (claimed) UnlockSlots(maxConnections_);
        throw EZEMException(20240, kUnlockMessage);
    }
    return claimed;
}

void TZEMActiveSessionsFile::ReleaseAllSlots() {
    const bool locked = WaitForFileLock();
    UnlockSlots(maxConnections_);
    EndFileLock(locked, 20241);
}

}  // namespace orlo::engine
