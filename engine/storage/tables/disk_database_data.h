// TZEMDiskDatabaseData: the database object of one database file, shared by every session
// of the process that uses the file (in multi-user mode, by every session of one session
// name). Rules:
// (1) the file is open from the first ConnectSession to the last DisconnectSession; a
//     connect that fails after opening the file leaves it closed again;
// (2) in single-user mode the first session of the process claims every session slot of
//     the file; when another process holds them, this process works read-only and checks
//     its cached pages against the file before using them;
// (3) a session that leaves inside an explicit transaction is rolled back before it gives
//     up its slot;
// (4) commit locks taken for a commit are given back whether or not the commit succeeds.
// Every operation except Flush, TrimDatabase, LockTables, UnlockTables, GetPassword,
// IsEncrypted and the page-owner flag runs under the database lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/ciphers/password.h"
#include "engine/storage/tables/database_data.h"

namespace orlo::engine {

class TZEMActiveSessionsFile;
class TZEMDatabaseTableLockManager;
class TZEMDiskPageManager;
class TZEMSystemDirectory;
class TZEMTableListFile;

class TZEMDiskDatabaseData : public TZEMDatabaseData {
  public:
    // A closed database object for a file; the settings serve its creation and its first
    // open, after which the file's own values replace them.
    explicit TZEMDiskDatabaseData(std::string fileName);
    ~TZEMDiskDatabaseData() override;

    void ConnectSession(TZEMBaseSession* session) override;
    void DisconnectSession(TZEMBaseSession* session) override;
    // The names of every table of the file, in creation order.
    void GetTableNames(std::vector<std::string>& names) override;
    // Writes a new file with its system files and leaves it closed. Refused (20092) while
    // the object has the file open.
    void CreateDatabase() override;
    std::int32_t GetNextObjectID() override;
    // A disk table object for the cursor's table, added to Tables.
    TZEMTableData* CreateTableData(TZEMCursor* cursor) override;
    void Commit(std::int32_t sessionId, bool flush) override;
    void Rollback(std::int32_t sessionId) override;
    void Flush() override;
    // Every commit to the file flushed while the session asks for it.
    void SetFlushesCommits(std::int32_t sessionId, bool on);

    void OpenDatabase(TZEMBaseSession* session, bool exclusive, bool& repairNeeded);
    void CloseDatabase();
    bool IsOpen() const { return PageManager != nullptr; }

    const TZEMPassword& GetPassword() const { return Password; }
    bool IsEncrypted() const;

    // The table list, saved after each change.
    void AddTable(std::int32_t tableId, const std::string& name, std::int32_t metadataPage,
                  std::int32_t mostUpdatedPage, std::int32_t locksPage);
    void GetTableInfo(const std::string& name, std::int32_t& tableId, std::int32_t& metadataPage,
                      std::int32_t& mostUpdatedPage, std::int32_t& locksPage);
    void DeleteTable(const std::string& name);
    void RenameTable(const std::string& name, const std::string& newName);

    // The tables lock of the file, waited for with the bounded retry (20210, 20211).
    void LockTables();
    void UnlockTables();
    void TrimDatabase();
    bool GetIgnorePageOwner() const;
    void SetIgnorePageOwner(bool value);

    TZEMDiskPageManager* DiskPageManager() const;

    std::unique_ptr<TZEMSystemDirectory> SystemDirectory;
    std::unique_ptr<TZEMActiveSessionsFile> SessionsFile;
    std::unique_ptr<TZEMTableListFile> TableList;
    TZEMPassword Password;
    std::int32_t MaxConnections = 500;
    std::int32_t PageSize = 4096;
    std::int32_t PageCountInExtent = 8;
    // Pages the page cache keeps (TZEMPageManager::SetCacheSize); 0 takes the default
    // scaled to free memory. Applied when the file opens.
    std::int32_t PageCacheSize = 0;
    std::unique_ptr<TZEMDatabaseTableLockManager> TableLockManager;
    // Multi-user: the session name that, with the file, identifies this object.
    std::string SessionName;
    // This process holds every session slot of the file.
    bool SingleUserClaim = false;

  private:
    // Gives back the session's slot (or the claim, for the last single-user session).
    void ReleaseSessionSlot(TZEMBaseSession* session);
    void CloseDatabaseQuietly() noexcept;
    TZEMDiskPageManager& OpenPageManager(std::int32_t code) const;
};

}  // namespace orlo::engine
