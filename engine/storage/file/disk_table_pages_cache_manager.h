// TZEMDiskTablePagesCacheManager: which cached pages of a shared database file a session may
// use without asking the file whether another process changed them. Per session and table
// it counts the read (type 1) and commit (type 4) locks the session holds, which keep
// writers of other processes away, and the table's change counter recorded under them.
// Rules: (1) a page checked during a locked operation is stamped with the stamp of the
// recording it was checked under; (2) a stamp is issued once per recording and never again
// (when the stamps run out, nothing is served unchecked any more), so a stamp names one
// table, one counter value and one span of locks; (3) a recording is forgotten when the
// session's last type-1 or type-4 lock on the table goes.
// Used under the database object's lock; no lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orlo::engine {

class TZEMDiskTableData;

struct TZEMDTPCTableInfo {
    const TZEMDiskTableData* Table = nullptr;
    std::int32_t ReadLocks = 0;
    std::int32_t CommitLocks = 0;
    bool HasVersion = false;
    std::int32_t Version = -1;  // the table's change counter when recorded
    std::int32_t Stamp = -1;    // what pages checked under this recording carry
};

struct TZEMDTPCSessionInfo {
    std::vector<TZEMDTPCTableInfo> Tables;
    std::vector<const TZEMDiskTableData*> CurrentTables;  // a stack

    // The table's info, made on first use.
    TZEMDTPCTableInfo& Find(const TZEMDiskTableData* table);
};

class TZEMDiskTablePagesCacheManager {
  public:
    TZEMDiskTablePagesCacheManager() = default;
    TZEMDiskTablePagesCacheManager(const TZEMDiskTablePagesCacheManager&) = delete;
    TZEMDiskTablePagesCacheManager& operator=(const TZEMDiskTablePagesCacheManager&) = delete;

    // Counting of granted type-1 and type-4 locks and their release; the last release of
    // both kinds forgets the recorded version. A release without a grant counts nothing.
    void AddReadLock(std::int32_t sessionId, const TZEMDiskTableData* table);
    void RemoveReadLock(std::int32_t sessionId, const TZEMDiskTableData* table);
    void AddCommitLock(std::int32_t sessionId, const TZEMDiskTableData* table);
    void RemoveCommitLock(std::int32_t sessionId, const TZEMDiskTableData* table);

    bool HasVersion(std::int32_t sessionId, const TZEMDiskTableData* table);
    // The recorded change counter, -1 when none.
    std::int32_t Version(std::int32_t sessionId, const TZEMDiskTableData* table);
    // Records the table's change counter unless one is recorded already.
    void SetVersion(std::int32_t sessionId, const TZEMDiskTableData* table, std::int32_t version);

    // Bracket a record-reading operation of the table.
    void PushTable(std::int32_t sessionId, const TZEMDiskTableData* table);
    void PopTable(std::int32_t sessionId, const TZEMDiskTableData* table);

    // The stamp under which the session's current operation checks pages: true only while
    // the table on top of its stack is locked and has a recorded version.
    bool GetCurrentVersion(std::int32_t sessionId, std::int32_t& stamp);

  private:
    // The session's info (ids from -2 up), made on first use.
    TZEMDTPCSessionInfo& Session(std::int32_t sessionId);
    void ForgetIfUnlocked(TZEMDTPCTableInfo& info);

    std::vector<std::unique_ptr<TZEMDTPCSessionInfo>> sessions_;  // by session id + 2
    std::int32_t nextStamp_ = 0;
};

}  // namespace orlo::engine
