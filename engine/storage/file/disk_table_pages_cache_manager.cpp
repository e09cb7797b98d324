/*
 * Keeps, for each session, a list of table entries and a stack of tables, and answers from them
 * whether the session's current operation may tie pages to a stamp. SetVersion draws the stamp
 * from one counter shared by all sessions, and the recording counts only while a lock on the table
 * is held. PushTable and PopTable bracket an operation, and GetCurrentVersion looks at the entry
 * of the table on top. Dropping the last lock clears the recording, so the next one never reuses
 * its stamp.
 */
#include "engine/storage/file/disk_table_pages_cache_manager.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace orlo::engine {

// The returned reference lasts only until a later call adds another table, because push_back may
// move the entries.
TZEMDTPCTableInfo& TZEMDTPCSessionInfo::Find(const TZEMDiskTableData* table) {
    for (auto& info : Tables) {
        if (info.Table == table) return info;
    }
    Tables.push_back(TZEMDTPCTableInfo{table});
    return Tables.back();
}

TZEMDTPCSessionInfo& TZEMDiskTablePagesCacheManager::Session(std::int32_t sessionId) {
    if (sessionId < -2) throw std::out_of_range("session id below -2");
    // Ids start at -2, so -2 goes to index 0 and 5 to index 7. The check above must come first, as
    // a smaller id would become a huge index when cast.
    const auto index = static_cast<std::size_t>(sessionId) + 2;
    // Sessions are held by pointer, so growing the vector leaves references to existing ones
    // valid.
    if (index >= sessions_.size()) sessions_.resize(index + 1);
    if (!sessions_[index]) sessions_[index] = std::make_unique<TZEMDTPCSessionInfo>();
    return *sessions_[index];
}

void TZEMDiskTablePagesCacheManager::ForgetIfUnlocked(TZEMDTPCTableInfo& info) {
    // Either kind of lock keeps the recording: with one of each held, releasing the read lock
    // leaves a sum of 1 and the version stays.
    if (info.ReadLocks + info.CommitLocks > 0) return;
    info.HasVersion = false;
    info.Version = -1;
    info.Stamp = -1;
}

void TZEMDiskTablePagesCacheManager::AddReadLock(std::int32_t sessionId,
                                                 const TZEMDiskTableData* table) {
    ++Session(sessionId).Find(table).ReadLocks;
}

void TZEMDiskTablePagesCacheManager::RemoveReadLock(std::int32_t sessionId,
                                                    const TZEMDiskTableData* table) {
    auto& info = Session(sessionId).Find(table);
    // Without the test an unmatched release would bring the count to -1 and cancel out a commit
    // lock in the sum that ForgetIfUnlocked takes.
    if (info.ReadLocks > 0) --info.ReadLocks;
    ForgetIfUnlocked(info);
}

void TZEMDiskTablePagesCacheManager::AddCommitLock(std::int32_t sessionId,
                                                   const TZEMDiskTableData* table) {
    ++Session(sessionId).Find(table).CommitLocks;
}

void TZEMDiskTablePagesCacheManager::RemoveCommitLock(std::int32_t sessionId,
                                                      const TZEMDiskTableData* table) {
    auto& info = Session(sessionId).Find(table);
    if (info.CommitLocks > 0) --info.CommitLocks;
    ForgetIfUnlocked(info);
}

bool TZEMDiskTablePagesCacheManager::HasVersion(std::int32_t sessionId,
                                                const TZEMDiskTableData* table) {
    return Session(sessionId).Find(table).HasVersion;
}

std::int32_t TZEMDiskTablePagesCacheManager::Version(std::int32_t sessionId,
                                                     const TZEMDiskTableData* table) {
    return Session(sessionId).Find(table).Version;
}

void TZEMDiskTablePagesCacheManager::SetVersion(std::int32_t sessionId,
                                                const TZEMDiskTableData* table,
                                                std::int32_t version) {
    auto& info = Session(sessionId).Find(table);
    // The first recording stands until the locks go; replacing it would change the stamp and
    // disown pages already checked under it.
    if (info.HasVersion) return;
    info.HasVersion = true;
    info.Version = version;
    // Once the stamps are used up the recording gets none, and its pages are checked.
    info.Stamp = nextStamp_ < INT_MAX ? nextStamp_++ : -1;
}

void TZEMDiskTablePagesCacheManager::PushTable(std::int32_t sessionId,
                                               const TZEMDiskTableData* table) {
    Session(sessionId).CurrentTables.push_back(table);
}

void TZEMDiskTablePagesCacheManager::PopTable(std::int32_t sessionId,
                                              const TZEMDiskTableData* table) {
    auto& stack = Session(sessionId).CurrentTables;
    const auto found = std::find(stack.begin(), stack.end(), table);
    if (found != stack.end()) stack.erase(found);
}

bool TZEMDiskTablePagesCacheManager::GetCurrentVersion(std::int32_t sessionId,
                                                       std::int32_t& stamp) {
    auto& session = Session(sessionId);
    if (session.CurrentTables.empty()) return false;
    const auto& info = session.Find(session.CurrentTables.back());
    // The stamp may be assigned even where the result is false, so it has a meaning only after
    // true. The lock test is needed because SetVersion does not ask for a lock.
    stamp = info.Stamp;
    return info.ReadLocks + info.CommitLocks > 0 && info.HasVersion && info.Stamp >= 0;
}

}  // namespace orlo::engine
