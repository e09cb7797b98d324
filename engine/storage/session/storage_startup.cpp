#include "engine/storage/session/storage_startup.h"

#include "engine/foundation/memory/thread_block_cache.h"
#include "engine/storage/file/design_time_mode.h"
#include "engine/storage/index/btree_page.h"
#include "engine/storage/metadata/field_def.h"
#include "engine/storage/tables/database_list.h"
#include "engine/storage/tables/memory_database_data.h"
#include "engine/storage/tables/temporary_database_data.h"

namespace orlo::engine {

void StartStorageEngine() {
    DesignTimeMode = false;
    DatabaseList().Add(new TZEMMemoryDatabaseData());
    DatabaseList().Add(new TZEMTemporaryDatabaseData());
}

void StopStorageEngine() {
    TZEMDatabaseListLock lock(DatabaseList());
    // Each object leaves the list as it is freed.
    while (!lock.Items().empty()) delete lock.Items().back();
    // This layer's classes that derive from TZEMBlocksKeptPerThread.
    HandBackKeptBlocks<TZEMFieldDef>();
    HandBackKeptBlocks<TZEMBTreePage>();
}

}  // namespace orlo::engine
