// The process-wide list of open database objects.
#include "engine/storage/tables/database_list.h"

#include <algorithm>

namespace orlo::engine {

std::vector<TZEMDatabaseData*>& TZEMDatabaseList::LockList() {
    lock_.lock();
    return items_;
}

void TZEMDatabaseList::UnlockList() {
    lock_.unlock();
}

void TZEMDatabaseList::Add(TZEMDatabaseData* database) {
    std::lock_guard guard(lock_);
    items_.push_back(database);
}

void TZEMDatabaseList::Remove(TZEMDatabaseData* database) noexcept {
    std::lock_guard guard(lock_);
    std::erase(items_, database);
}

bool TZEMDatabaseList::Contains(const TZEMDatabaseData* database) {
    std::lock_guard guard(lock_);
    return std::find(items_.begin(), items_.end(), database) != items_.end();
}

TZEMDatabaseList& DatabaseList() {
    static TZEMDatabaseList list;
    return list;
}

}  // namespace orlo::engine
