// The watches of deferred result rows: one list for the process, looked at before every
// change of a disk table; empty, a change pays one atomic read.
#include "engine/storage/session/deferred_rows.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "engine/storage/metadata/meta_object_def.h"

namespace orlo::engine {
namespace {

struct Watch {
    TZEMDatabaseData* database;
    std::string tableName;
    std::shared_ptr<TZEMDeferredRows> rows;
};

struct Watches {
    std::mutex mutex;
    std::vector<Watch> items;
    std::atomic<std::size_t> count{0};
};

Watches& AllWatches() {
    static Watches watches;
    return watches;
}

}  // namespace

void WatchTableChanges(TZEMDatabaseData* database, const std::string& tableName,
                       const std::shared_ptr<TZEMDeferredRows>& rows) {
    Watches& watches = AllWatches();
    std::lock_guard<std::mutex> guard(watches.mutex);
    watches.items.push_back({database, tableName, rows});
    watches.count = watches.items.size();
}

void UnwatchTableChanges(const TZEMDeferredRows* rows) {
    Watches& watches = AllWatches();
    if (watches.count.load() == 0) return;
    std::lock_guard<std::mutex> guard(watches.mutex);
    std::erase_if(watches.items, [&](const Watch& watch) { return watch.rows.get() == rows; });
    watches.count = watches.items.size();
}

void BeforeTableChange(TZEMDatabaseData* database, const std::string& tableName) {
    Watches& watches = AllWatches();
    if (watches.count.load() == 0 || database == nullptr) return;
    // Taken off the list first: the fills run without the list's lock, and each is kept
    // alive by its own reference while it runs.
    std::vector<std::shared_ptr<TZEMDeferredRows>> due;
    {
        std::lock_guard<std::mutex> guard(watches.mutex);
        std::erase_if(watches.items, [&](const Watch& watch) {
            if (watch.database != database) return false;
            if (!tableName.empty() && !SameMetaName(watch.tableName, tableName)) return false;
            due.push_back(watch.rows);
            return true;
        });
        watches.count = watches.items.size();
    }
    for (const std::shared_ptr<TZEMDeferredRows>& rows : due) rows->FillAll();
}

}  // namespace orlo::engine
