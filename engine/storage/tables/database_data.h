// TZEMDatabaseData: one open database (disk file, "TEMP" or "MEMORY"): its lock, its
// attached sessions, its open tables and its page store. Rules:
// (1) the database lock is re-entrant and is the only lock of the storage layer: table
//     objects, record managers, indexes and cursors of this database work under it;
// (2) lock order: the process-wide database list, then a database, then its table lock
//     manager; never the list while a database lock is held;
// (3) Tables owns the open table objects; a table removes itself when it is freed. A
//     table of a file in sole use may stay, loaded, after its last cursor until the file
//     closes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/file/page_manager.h"
#include "engine/storage/tables/reentrant_lock.h"

namespace orlo::engine {

class TZEMBaseSession;
class TZEMCursor;
class TZEMTableData;

class TZEMDatabaseData {
  public:
    TZEMDatabaseData() = default;
    // Frees every open table and takes the object out of the process-wide list.
    virtual ~TZEMDatabaseData();
    TZEMDatabaseData(const TZEMDatabaseData&) = delete;
    TZEMDatabaseData& operator=(const TZEMDatabaseData&) = delete;

    // Attaches the session and gives it session id 0.
    virtual void ConnectSession(TZEMBaseSession* session);
    virtual void DisconnectSession(TZEMBaseSession* session);
    // Frees the object when no session is attached; true when it did so (the object is
    // then gone). The caller must not hold this object's lock.
    virtual bool FreeIfUnused();
    // Appends the name of every open table.
    virtual void GetTableNames(std::vector<std::string>& names);
    virtual void CreateDatabase() {}
    // Makes the engine's table object for the cursor's table name and adds it to Tables.
    virtual TZEMTableData* CreateTableData(TZEMCursor* cursor) = 0;
    // The open table whose name equals the cursor's table name without regard to case.
    virtual TZEMTableData* FindTableData(TZEMCursor* cursor);
    // FindTableData, else CreateTableData.
    virtual TZEMTableData* GetTableData(TZEMCursor* cursor);
    // A new object id, unique within the database.
    virtual std::int32_t GetNextObjectID() = 0;
    virtual void Commit(std::int32_t sessionId, bool flush);
    virtual void Rollback(std::int32_t sessionId);
    virtual void Flush() {}
    // The code a table of this database raises when it is created without fields: a
    // disk table's here, MEMORY and TEMP tables have their own.
    virtual std::int32_t NoFieldsCode() const { return 20128; }

    void Lock() { lock_.Lock(); }
    void Unlock() { lock_.Unlock(); }
    // Whether GetTableNames lists the name, compared without regard to case.
    bool TableExists(const std::string& name);

    // Called by a table object's destructor.
    void RemoveTable(TZEMTableData* table) noexcept;
    std::int32_t SessionCount();

    std::vector<TZEMBaseSession*> Sessions;
    std::vector<TZEMTableData*> Tables;  // owned
    std::string DatabaseName;
    std::unique_ptr<TZEMPageManager> PageManager;
    bool ReadOnly = false;
    bool MultiUser = false;

  protected:
    // Frees every open table; for destructors of derived objects that must drop their
    // tables before their own page store goes.
    void FreeTables() noexcept;
    // Frees the tables no cursor is attached to, before the page store they use closes.
    void FreeTablesWithoutCursors() noexcept;

  private:
    TZEMReentrantLock lock_;
};

// Holds a database's lock for a scope.
class TZEMDatabaseLock {
  public:
    explicit TZEMDatabaseLock(TZEMDatabaseData& database) : database_(database) {
        database_.Lock();
    }
    ~TZEMDatabaseLock() { database_.Unlock(); }
    TZEMDatabaseLock(const TZEMDatabaseLock&) = delete;
    TZEMDatabaseLock& operator=(const TZEMDatabaseLock&) = delete;

  private:
    TZEMDatabaseData& database_;
};

}  // namespace orlo::engine
