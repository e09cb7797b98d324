// A database file in a fresh folder for the storage tests: created once, then opened by
// as many page managers (and forked processes) as a test needs, single- or multi-user.
// Lock waits are cut to a few milliseconds while the object lives.
#pragma once

#include <memory>
#include <string>

#include "engine/storage/file/disk_page_manager.h"
#include "tests/support/short_lock_waits.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine::testing {

class TestDatabase {
  public:
    explicit TestDatabase(std::uint16_t pageSize = 4096, const std::string& password = "",
                          std::uint8_t algorithm = 0)
        : password_{password, algorithm} {
        TZEMDiskPageManager pm;
        pm.CreateDatabaseFile(name, password_, pageSize, 8);
    }
    // A page manager on the file; multi-user ones share it with other processes.
    std::unique_ptr<TZEMDiskPageManager> Open(bool multiUser = false,
                                              bool exclusive = false) const {
        auto pm = std::make_unique<TZEMDiskPageManager>();
        bool repairNeeded = false, readOnly = false;
        pm->OpenDatabaseFile(name, password_, multiUser, exclusive, repairNeeded, readOnly);
        return pm;
    }

    test::TempFolder folder;
    const std::string name = folder.File("orlosrv.zdb");

  private:
    test::ShortLockWaits shortWaits_;
    TZEMPassword password_;
};

// A committed system file of `slots` slots (sessions or table locks) in the database;
// returns its first page.
template <class SystemFile>
std::int32_t CreateCommittedFile(const TestDatabase& db, std::int32_t slots) {
    auto pm = db.Open();
    SystemFile file(pm.get());
    const std::int32_t first = file.CreateFile(slots);
    pm->Commit(TZEMPageManager::kInternalSession);
    return first;
}

}  // namespace orlo::engine::testing
