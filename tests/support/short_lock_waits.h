// Short waits for locks while a test runs: a lock that another process or page
// manager holds fails within milliseconds instead of after the production waits
// of a minute and more. Covers every lock wait setting of the storage engine (page
// manager, disk table reads, the cursor's multi-user protocol); the settings in
// force before are restored on scope exit, whatever they were.
#pragma once

#include <cstdint>

#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/session/local_cursor.h"
#include "engine/storage/tables/disk_table_data.h"

namespace orlo::test {

class ShortLockWaits {
  public:
    ShortLockWaits() {
        using engine::TZEMDiskPageManager, engine::TZEMDiskTableData, engine::TZEMLocalCursor;
        TZEMDiskPageManager::LockRetryTries = kTries;
        TZEMDiskPageManager::LockRetryDelayMs = kDelayMs;
        TZEMDiskTableData::ReadLockTries = kTries;
        TZEMDiskTableData::ReadLockDelayMs = kDelayMs;
        TZEMLocalCursor::Waits = {kTries, kDelayMs, kTries, kDelayMs,
                                  kTries, kDelayMs, kTries, kDelayMs};
    }
    ~ShortLockWaits() {
        using engine::TZEMDiskPageManager, engine::TZEMDiskTableData, engine::TZEMLocalCursor;
        TZEMDiskPageManager::LockRetryTries = pageTries_;
        TZEMDiskPageManager::LockRetryDelayMs = pageDelayMs_;
        TZEMDiskTableData::ReadLockTries = readTries_;
        TZEMDiskTableData::ReadLockDelayMs = readDelayMs_;
        TZEMLocalCursor::Waits = cursor_;
    }
    ShortLockWaits(const ShortLockWaits&) = delete;
    ShortLockWaits& operator=(const ShortLockWaits&) = delete;

  private:
    static constexpr std::int32_t kTries = 3, kDelayMs = 1;
    std::int32_t pageTries_ = engine::TZEMDiskPageManager::LockRetryTries;
    std::int32_t pageDelayMs_ = engine::TZEMDiskPageManager::LockRetryDelayMs;
    std::int32_t readTries_ = engine::TZEMDiskTableData::ReadLockTries;
    std::int32_t readDelayMs_ = engine::TZEMDiskTableData::ReadLockDelayMs;
    engine::TZEMLocalCursor::LockWaits cursor_ = engine::TZEMLocalCursor::Waits;
};

}  // namespace orlo::test
