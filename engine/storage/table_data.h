// TZEMTableData: one open table, shared by every cursor of every session that has it
// open. It owns the table's field, index, constraint and record managers and works under
// its database's lock (Lock and Unlock enter and leave it; the lock is re-entrant). The
// destructor frees the managers and takes the table out of its database's Tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/base_record_manager.h"
#include "engine/storage/navigation_info.h"

namespace orlo::engine {

class TZEMBaseConstraintManager;
class TZEMBaseFieldManager;
class TZEMBaseIndexManager;
class TZEMBaseSession;
class TZEMConstraintDefs;
class TZEMCursor;
class TZEMDatabaseData;
class TZEMFieldDefs;
class TZEMIndexDefs;
class TZEMLocalBLOBStream;
class TZEMPageManager;

// The stored form of a BLOB value as a table hands it between tables unpacked: all zero
// for a NULL field.
struct TZEMBlobHeader {
    std::int32_t BlockCount = 0;
    std::int64_t UncompressedSize = 0;
    std::int64_t StoredSize = 0;
};

class TZEMTableData {
  public:
    TZEMTableData(TZEMDatabaseData* database, std::string tableName);
    virtual ~TZEMTableData();
    TZEMTableData(const TZEMTableData&) = delete;
    TZEMTableData& operator=(const TZEMTableData&) = delete;

    // (Re)creates the record manager for the current record size.
    virtual void CreateRecordManager() = 0;
    // Gives every definition of the list a new object id and makes copies of them the
    // table's columns: layouts computed, auto-increment counters reset.
    virtual void SetFieldDefs(TZEMFieldDefs& fieldDefs);
    // Tells the cursor where the first column starts and how large a record is. A table
    // without columns raises 10131 unless the designer flag is set (then the size is 0).
    virtual void InitCursorLayout(TZEMCursor* cursor);
    // Outside a transaction, commits (or drops) the session's page changes.
    virtual void CommitChanges(std::int32_t sessionId, bool inTransaction);
    virtual void RollbackChanges(std::int32_t sessionId, bool inTransaction);
    virtual void CreateTable(TZEMCursor* cursor, const TZEMFieldDefs& fieldDefs,
                             const TZEMIndexDefs& indexDefs,
                             const TZEMConstraintDefs& constraintDefs) = 0;
    // Unless forced, a table with attached cursors raises 20017; cursor may be nil.
    virtual void DeleteTable(TZEMCursor* cursor, bool force);
    // Attached cursors raise 10150; otherwise the table takes the new name.
    virtual void RenameTable(const std::string& newName, TZEMCursor* cursor);
    virtual void ConnectCursor(TZEMCursor* cursor);
    virtual void DisconnectCursor(TZEMCursor* cursor);
    // Renames a column and the index columns that name it: 30343 when oldName is no
    // column, 30344 when newName already is one.
    virtual void RenameField(const std::string& oldName, const std::string& newName);
    // Exclusive upper bound of the physical numbers of the session's view of the table.
    virtual std::int64_t GetPageRecordLimit(std::int32_t sessionId) = 0;
    virtual std::int64_t RecordIDToPhysicalNo(const TZEMRecordID& recordId) = 0;
    virtual void PhysicalNoToRecordID(TZEMRecordID& recordId, std::int64_t physicalNo) = 0;
    // Drops what the table caches for a record buffer that is about to be freed.
    virtual void ReleaseRecordBuffer(std::uint8_t*) {}
    // Stores an edited BLOB value and writes its reference into the record buffer.
    virtual void StoreBlobStream(TZEMCursor* cursor, std::int32_t fieldNo,
                                 TZEMLocalBLOBStream* stream) = 0;
    virtual void ReleaseBlobCache(std::uint8_t*, std::int32_t) {}
    // ReleaseBlobCache for every BLOB column.
    virtual void ReleaseAllBlobCaches(std::uint8_t* buffer);
    // A BLOB stream over a column of the cursor's current record; written from empty
    // with isInsert, mode 0 or a NULL field.
    virtual TZEMLocalBLOBStream* OpenBlobStream(TZEMCursor* cursor, bool isInsert,
                                                std::int32_t fieldNo, std::uint8_t mode) = 0;
    // The stored form of a BLOB column: header and a new memory block (none for NULL).
    virtual void ReadBlob(TZEMCursor* cursor, std::int32_t fieldNo, std::uint8_t* recordBuffer,
                          TZEMBlobHeader& header, void*& data) = 0;
    // Makes such a stored form the column's value; an empty one leaves the column NULL.
    virtual void WriteBlob(TZEMCursor* cursor, std::int32_t fieldNo, std::uint8_t* recordBuffer,
                           const TZEMBlobHeader& header, const void* data) = 0;
    virtual void FreeBlob(TZEMCursor* cursor, std::int32_t fieldNo, std::uint8_t* recordBuffer,
                          const TZEMBlobHeader& header, void*& data) = 0;
    // Stores the cursor's record buffer as a new record (indexes and bitmap updated).
    virtual bool InsertRecord(TZEMCursor* cursor) = 0;
    virtual bool DeleteRecord(TZEMCursor* cursor) = 0;
    virtual bool UpdateRecord(TZEMCursor* cursor) = 0;
    // 1-based record number in physical order.
    virtual void GotoPhysicalNo(TZEMCursor* cursor, std::int64_t physicalNo) = 0;
    virtual std::int64_t GetPhysicalNo(TZEMCursor* cursor) = 0;
    virtual std::int64_t GetTableRecordCount(TZEMCursor* cursor) = 0;
    // The last auto-increment value the column gave in the session; 0 in the base.
    virtual std::int64_t GetLastAutoincValue(std::int32_t fieldNo, TZEMBaseSession* session);
    // Called for every open table when a session rolls back.
    virtual void RollbackTable(std::int32_t sessionId);

    void Lock();
    void Unlock();

    TZEMPageManager* PageManager = nullptr;
    TZEMDatabaseData* Database;
    std::string TableName;
    std::unique_ptr<TZEMBaseFieldManager> FieldManager;
    std::unique_ptr<TZEMBaseConstraintManager> ConstraintManager;
    std::unique_ptr<TZEMBaseIndexManager> IndexManager;
    std::unique_ptr<TZEMBaseRecordManager> RecordManager;
    std::vector<TZEMCursor*> Cursors;  // not owned
    bool MemoryOnly = false;
};

}  // namespace orlo::engine
