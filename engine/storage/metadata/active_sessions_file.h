// The sessions file: a direct internal file of page type 5 with one byte per session slot.
// Byte s is the lock target of slot s (its content is never used); the whole-file lock
// serialises slot searches between processes. Rules:
// (1) a slot search or claim that did not get the whole-file lock still decides by the
//     slot byte locks alone, and never unlocks a whole-file lock it does not hold;
// (2) a slot or claim taken is given back on every path that ends in an error;
// (3) a single-user claim holds every slot byte or none.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/file/page_types.h"
#include "engine/storage/metadata/internal_db_direct_access_file.h"

namespace orlo::engine {

class TZEMActiveSessionsFile {
  public:
    static constexpr std::uint16_t kPageType = ptActiveSessionList;

    explicit TZEMActiveSessionsFile(TZEMDiskPageManager* pageManager);

    // A new sessions file of maxConnections bytes; returns its first page, object closed.
    std::int32_t CreateFile(std::int32_t maxConnections);
    // MaxConnections := min(the stored size, the size known after loading the chain).
    void OpenFile(std::int32_t firstPage);
    void CloseFile();

    // Multi-user mode: the first free slot, its byte kept locked (20094 when none). Single
    // user: 0, nothing locked.
    std::int32_t AcquireSlot();
    void ReleaseSlot(std::int32_t slot);
    // Locks every slot byte when none is locked by anyone; false otherwise.
    bool ClaimAllSlots();
    void ReleaseAllSlots();

    std::int32_t MaxConnections() const { return maxConnections_; }
    TZEMInternalDBDirectAccessFile* File() const { return file_.get(); }

  private:
    TZEMInternalDBDirectAccessFile& OpenedFile() const;
    // Waits for the whole-file lock; whether it was taken.
    bool WaitForFileLock();
    // Unlocks the whole-file lock when it was taken; a failure raises errorCode.
    void EndFileLock(bool locked, std::int32_t errorCode);
    void UnlockSlots(std::int32_t count);

    TZEMDiskPageManager* pageManager_;
    std::unique_ptr<TZEMInternalDBDirectAccessFile> file_;
    std::int32_t maxConnections_ = 0;
};

}  // namespace orlo::engine
