// The process-wide list of open database objects. Lock order: this list's lock is taken
// before any database object's lock, never while one is held by the same thread. The lock
// is re-entrant, so a database object may remove itself (its destructor does) while the
// thread that frees it holds the list.
#pragma once

#include <mutex>
#include <vector>

namespace orlo::engine {

class TZEMDatabaseData;

class TZEMDatabaseList {
  public:
    TZEMDatabaseList() = default;
    TZEMDatabaseList(const TZEMDatabaseList&) = delete;
    TZEMDatabaseList& operator=(const TZEMDatabaseList&) = delete;

    // Takes the lock and hands out the list until UnlockList.
    std::vector<TZEMDatabaseData*>& LockList();
    void UnlockList();

    // Appends under the lock.
    void Add(TZEMDatabaseData* database);
    // Removes every occurrence under the lock; nothing when absent.
    void Remove(TZEMDatabaseData* database) noexcept;
    bool Contains(const TZEMDatabaseData* database);

  private:
    std::recursive_mutex lock_;
    std::vector<TZEMDatabaseData*> items_;
};

// Holds the list's lock for a scope.
class TZEMDatabaseListLock {
  public:
    explicit TZEMDatabaseListLock(TZEMDatabaseList& list) : list_(list), items_(list.LockList()) {}
    ~TZEMDatabaseListLock() { list_.UnlockList(); }
    TZEMDatabaseListLock(const TZEMDatabaseListLock&) = delete;
    TZEMDatabaseListLock& operator=(const TZEMDatabaseListLock&) = delete;

    std::vector<TZEMDatabaseData*>& Items() const { return items_; }

  private:
    TZEMDatabaseList& list_;
    std::vector<TZEMDatabaseData*>& items_;
};

// The one list of the process.
TZEMDatabaseList& DatabaseList();

}  // namespace orlo::engine
