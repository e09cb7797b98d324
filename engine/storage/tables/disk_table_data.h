// TZEMDiskTableData: the shared object of one table of a database file. It owns the
// table's metadata file (definitions and page-index roots, zlib level 1), its
// most-updated file (auto-increment counters, ChangeCounter, RecordCount) and its locks
// file, and the managers loaded from them while at least one cursor is attached, and also
// between cursors: on a file in sole use while the committed metadata they were loaded from
// is still the kept one; on a shared file while nothing of this process changed them, and
// the next cursor takes them only when the metadata it reads is byte for byte the one they
// were loaded from. Rules:
// (1) table-level changes (create, delete, rename, metadata) go through the internal
//     session -2 and are committed at once, under the database's tables lock;
// (2) record changes go through the cursor's session and are committed unless an
//     explicit transaction or an implicit change of the cursor defers them;
// (3) a failed create or open leaves no table list entry, no open file and no manager;
// (4) after a failed update the indexes hold the keys of the record as it is stored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/records/cursor.h"
#include "engine/storage/tables/table_data.h"

namespace orlo::engine {

class TZEMDiskBlobManager;
class TZEMDiskDatabaseData;
class TZEMDiskPageManager;
class TZEMDiskRecordManager;
class TZEMIndexDef;
class TZEMInternalDBTransactedAccessFile;
struct TZEMStoredImage;
class TZEMTableLocksFile;
class TZEMTemporaryPageManager;

class TZEMDiskTableData : public TZEMTableData {
  public:
    TZEMDiskTableData(TZEMDiskDatabaseData* database, std::string tableName);
    ~TZEMDiskTableData() override;

    TZEMDiskTableData* AsDiskTable() override { return this; }
    void CreateRecordManager() override;
    void SetFieldDefs(TZEMFieldDefs& fieldDefs) override;
    // A new temporary page store and index manager take the definitions.
    void SetIndexDefs(const TZEMIndexDefs& indexDefs) override;
    // A new constraint manager takes the definitions (unsupported kinds: 30040).
    void SetConstraintDefs(const TZEMConstraintDefs& constraintDefs) override;
    void CommitChanges(std::int32_t sessionId, bool inTransaction) override;
    // No field: 20128. Files, managers and the table list entry are made under session
    // -2 and committed together; a failure rolls all of it back.
    void CreateTable(TZEMCursor* cursor, const TZEMFieldDefs& fieldDefs,
                     const TZEMIndexDefs& indexDefs,
                     const TZEMConstraintDefs& constraintDefs) override;
    void DeleteTable(TZEMCursor* cursor, bool force) override;
    // Removes every record, BLOB value and index key of the table for the cursor's session.
    void EmptyTable(TZEMCursor* cursor) override;
    void RenameTable(const std::string& newName, TZEMCursor* cursor) override;
    // Builds the index with the cursor's session (its position kept) and, unless it is
    // temporary, adds the constraint a primary or unique index implies.
    void AddIndex(TZEMIndexDef& indexDef, TZEMCursor* cursor) override;
    // Drops the index and, for a permanent one, its constraint; the metadata is rewritten
    // only for a permanent index.
    void DeleteIndex(std::int32_t indexId, TZEMCursor* cursor) override;
    // The first cursor loads the table; an exclusive request beside other cursors 20242.
    void ConnectCursor(TZEMCursor* cursor) override;
    void DisconnectCursor(TZEMCursor* cursor) override;
    void RenameField(const std::string& oldName, const std::string& newName) override;

    // The read operations: in multi-user mode under a read lock (type 1) of the session,
    // with the table's counters read again from the file; a lock not had gives grNoRecord
    // (GetRecord) or "Table is locked".
    std::uint8_t GetRecord(TZEMCursor* cursor, std::uint8_t getMode) override;
    TZEMMatchListing ListMatches(TZEMCursor* cursor, std::vector<TZEMRecordID>& matches) override;
    bool Locate(TZEMCursor* cursor, TZEMCursorExpression* expression) override;
    bool FindKey(TZEMCursor* cursor, std::uint8_t mode) override;
    void SetRecNo(TZEMCursor* cursor, std::int64_t recNo) override;
    std::int64_t GetRecNo(TZEMCursor* cursor) override;

    std::int64_t GetPageRecordLimit(std::int32_t sessionId) override;
    std::int64_t RecordIDToPhysicalNo(const TZEMRecordID& recordId) override;
    void PhysicalNoToRecordID(TZEMRecordID& recordId, std::int64_t physicalNo) override;
    // Drops every BLOB cache of a buffer that is about to be freed, modified ones too.
    void ReleaseRecordBuffer(std::uint8_t* buffer) override;
    void ReleaseBlobCache(TZEMCursor* cursor, std::uint8_t* buffer, std::int32_t fieldNo) override;
    // Every BLOB cache of the buffer, modified ones too.
    void ReleaseRecordBlobCache(std::uint8_t* buffer);
    void StoreBlobStream(TZEMCursor* cursor, std::int32_t fieldNo,
                         TZEMLocalBLOBStream* stream) override;
    TZEMLocalBLOBStream* OpenBlobStream(TZEMCursor* cursor, bool isInsert, std::int32_t fieldNo,
                                        std::uint8_t mode) override;
    TZEMLocalBLOBStream* OpenReadStream(TZEMCursor* cursor, std::int32_t fieldNo,
                                        std::unique_ptr<TZEMLocalBLOBStream>& spare) override;
    TZEMLocalBLOBStream* OpenWriteStream(TZEMCursor* cursor, bool isInsert, std::int32_t fieldNo,
                                         std::uint8_t mode,
                                         std::unique_ptr<TZEMLocalBLOBStream>& spare) override;
    void ReadBlob(TZEMCursor* cursor, std::int32_t fieldNo, std::uint8_t* recordBuffer,
                  TZEMBlobHeader& header, void*& data) override;
    void WriteBlob(TZEMCursor* cursor, std::int32_t fieldNo, std::uint8_t* recordBuffer,
                   const TZEMBlobHeader& header, const void* data) override;
    void FreeBlob(TZEMCursor* cursor, std::int32_t fieldNo, std::uint8_t* recordBuffer,
                  const TZEMBlobHeader& header, void*& data) override;
    bool InsertRecord(TZEMCursor* cursor) override;
    // Leaves the cursor on the next record, else the prior one, else before the first.
    bool DeleteRecord(TZEMCursor* cursor) override;
    bool UpdateRecord(TZEMCursor* cursor) override;
    void GotoPhysicalNo(TZEMCursor* cursor, std::int64_t physicalNo) override;
    std::int64_t GetPhysicalNo(TZEMCursor* cursor) override;
    std::int64_t GetTableRecordCount(TZEMCursor* cursor) override;
    std::int64_t GetLastAutoincValue(std::int32_t fieldNo, TZEMBaseSession* session) override;
    void RollbackTable(std::int32_t sessionId) override;

    void LoadMetadata(std::int32_t sessionId);
    void SaveMetadata(std::int32_t sessionId);
    void SaveMostUpdated(std::int32_t sessionId);
    void ReadMostUpdatedHeader(std::int32_t sessionId);
    // A run of record changes of one session that keeps the most-updated file's bytes in
    // memory: each change saves them there and reads them back from there, and they are
    // written to the file once, before the session commits or rolls back and at the run's
    // end, so the pages hold the same bytes at every commit as when each change wrote them.
    // The record page index owes the counts of the run's appends alike (btree_page_index.h):
    // written at the run's end and before a commit, dropped with a rollback's pages.
    // Outside multi-user mode only (no other process reads the file meanwhile).
    void BeginHeaderRun(std::int32_t sessionId);
    void EndHeaderRun();
    void RepairPageIndex(std::int32_t sessionId);
    void CheckIntegrity(TZEMCursor* cursor);
    // Frees the object when no cursor is attached and it keeps no load; true when it did so.
    bool FreeIfNoCursors();

    // Table locks of the cursor's session; always granted outside multi-user mode.
    bool LockTable(std::int32_t sessionId, std::uint8_t lockType, std::int32_t tries,
                   std::int32_t delayMs);
    bool UnlockTable(std::int32_t sessionId, std::uint8_t lockType, bool ifHeld);
    bool LockRecord(std::int32_t sessionId, const TZEMRecordID& recordId, std::int32_t tries,
                    std::int32_t delayMs);
    bool UnlockRecord(std::int32_t sessionId, const TZEMRecordID& recordId);
    // Also reloads the counters, which the dropped pages held.
    void RollbackChanges(std::int32_t sessionId, bool inTransaction) override;
    // The stamp of a read of record `id` into `buffer` now. Every change of the records bumps
    // their counter; a rollback, which may set it back, moves the page manager's layout
    // version. So on a single-user file, while both stand, no record changed since the read.
    TZEMCursor::TStampedRead StampRead(const std::uint8_t* buffer, const TZEMRecordID& id) const;
    // Whether `read` is a stamp of record `id` that stands: a single-user file whose records'
    // counter and layout version are still those of the read.
    bool StampStands(const TZEMCursor::TStampedRead& read, const TZEMRecordID& id) const;

    TZEMDiskDatabaseData* DiskDatabase() const;
    TZEMDiskPageManager* DiskPages() const;
    TZEMDiskRecordManager* DiskRecords() const;

    // Test-only: off, a shared file's table is loaded again for each first cursor.
    static inline bool SharedLoadsKeptAllowed = true;
    // Test-only: off, a kept shared load is checked against the metadata decompressed and
    // compared with the content it was loaded from, instead of against the stored
    // (compressed) bytes and header it was loaded from.
    static inline bool StoredBytesComparedAllowed = true;
    // Test-only: off, a delete reads the record again to check it exists and to build its
    // keys, also where the delete's own check has just read it (TZEMCursor::ReadForDelete).
    static inline bool DeleteReadKeptAllowed = true;
    // Test-only: off, the counters are read from the most-updated file's pages at every
    // record change of a single-user file, also where this process has just read or written
    // the bytes the session sees there and nothing could have changed them since.
    static inline bool KnownHeaderAllowed = true;
    // Test-only: off, an update looks again whether its record is stored, also where its
    // post's check has just found it and nothing changed the table since
    // (TZEMCursor::CheckedRecord).
    static inline bool CheckedRecordKeptAllowed = true;
    // Test-only: off, every save of a header run builds the counters in a new block, as a
    // save outside a run does, instead of in the run's own buffers.
    static inline bool RunHeadersInPlaceAllowed = true;
    // Test-only: off, every post of a header run loads the counters from the run's bytes,
    // also where its last save built those bytes from the counters held and nothing has
    // changed the counters since.
    static inline bool RunCountersHeldAllowed = true;
    // Test-only: off, releasing a buffer's BLOB caches walks its columns under the database
    // lock also where none of them holds a cache handle.
    static inline bool HandleFreeReleaseAllowed = true;
    // Test-only: off, the release looks for a held handle in one walk of the BLOB columns
    // and frees the caches in a second one under the lock, instead of taking the lock at
    // the first handle the one walk finds.
    static inline bool SingleWalkReleaseAllowed = true;
    // Waits for the read lock of a read operation (tests shorten them).
    static inline std::int32_t ReadLockTries = 2250;
    static inline std::int32_t ReadLockDelayMs = 40;

    std::int32_t TableID = -1;
    std::unique_ptr<TZEMTableLocksFile> LocksFile;
    std::unique_ptr<TZEMInternalDBTransactedAccessFile> MetadataFile;
    std::unique_ptr<TZEMInternalDBTransactedAccessFile> MostUpdatedFile;
    // The pages of temporary indexes.
    std::unique_ptr<TZEMTemporaryPageManager> TempPageManager;
    std::unique_ptr<TZEMDiskBlobManager> BlobManager;
    bool OpenedExclusive = false;
    bool InDDL = false;
    // Set by the cursor that opens the table: check the record count on first load.
    bool IntegrityCheck = false;
    std::int32_t SavedChangeCounter = -1;
    // The last GetRecord answered grNoRecord because its read lock could not be had, not
    // because the record is gone (read under the database lock right after the call).
    bool LastReadLockFailed = false;

  protected:
    std::int32_t UnsupportedConstraintCode() const override { return 30040; }

  private:
    // ReleaseRecordBlobCache in one walk: the lock is taken at the first column that holds
    // a cache handle.
    void ReleaseHeldBlobCaches(std::uint8_t* buffer);
    class ReadScope;
    // Runs a read operation: in multi-user mode under a read lock (lockCode when it cannot
    // be had), with the counters read again.
    template <typename Operation>
    auto ReadOperation(TZEMCursor* cursor, std::int32_t lockCode, Operation operation);
    // Runs a read as GetRecord does: in multi-user mode under a read lock (unread when it
    // cannot be had, LastReadLockFailed telling so) with the counters read again and the
    // temporary indexes brought up to date.
    template <typename Result, typename Operation>
    Result ReadRecords(TZEMCursor* cursor, Result unread, Operation operation);
    // Whether the cursor's current record is still stored.
    bool CurrentRecordExists(TZEMCursor* cursor);
    // Whether the cursor's buffer holds its current record as its delete's check read it,
    // with nothing changed in the table since and no BLOB handles in the buffer that the
    // removal rewrites.
    bool HoldsRecordReadForDelete(const TZEMCursor& cursor) const;
    void CreateBlobManager();
    // Answers the locks file's first page.
    std::int32_t CreateFiles();
    void OpenFiles(std::int32_t metadataPage, std::int32_t mostUpdatedPage, std::int32_t locksPage);
    void DeleteFiles();
    void CloseFiles() noexcept;
    // A new, empty set of managers for the table's definitions.
    void MakeManagers();
    void FreeManagers() noexcept;
    // Loads the table for its first cursor; a failure leaves it unloaded.
    void LoadTable(TZEMCursor* cursor);
    // Whether the managers loaded stay when the last cursor goes: they were loaded from the
    // committed metadata the page manager still keeps on a file in sole use, or from the
    // metadata bytes kept beside them on a shared one, and nothing of a cursor's lives in
    // them (temporary indexes, rows served from the table).
    bool KeepsLoad(std::int32_t sessionId) const;
    // For the first cursor: takes the load kept since the last cursor went when it still
    // stands (the table list names the same files and, on a shared file, the metadata read
    // now is the one it was loaded from), with the counters read again as a load reads
    // them; false when there is none or it no longer stands.
    bool ReuseLoad(TZEMCursor* cursor);
    void Unload() noexcept;
    // After a table-level change: the cursor's session commits unless a transaction or an
    // implicit change defers it.
    void CommitRecordChange(TZEMCursor* cursor);
    std::int32_t MostUpdatedBufferSize() const;
    // The counters as the most-updated file holds them, written at the start of `buffer`
    // (MostUpdatedBufferSize bytes); answers how many bytes they take.
    std::int64_t FillMostUpdated(std::vector<std::uint8_t>& buffer) const;
    // Writes the bytes a header run saved in memory and has not written yet.
    void WriteOwedHeader();
    // Writes the most-updated file as the session sees it; its bytes are known from then on.
    void WriteMostUpdatedFile(std::int32_t sessionId, std::vector<std::uint8_t> bytes);
    // The most-updated bytes the session sees in the file when they are known: this process
    // read or wrote them last for that session and no page has been allocated, freed,
    // committed or rolled back since (the layout version stands), on a file no other process
    // writes. Nothing otherwise.
    const std::vector<std::uint8_t>* KnownHeader(std::int32_t sessionId) const;
    void KnowHeader(std::int32_t sessionId, std::vector<std::uint8_t> bytes);

    // The page manager's kept generation when the managers were loaded, and whether they
    // were loaded from the committed metadata it kept.
    std::uint64_t loadedGeneration_ = 0;
    bool loadedCommitted_ = false;
    // On a shared file, the metadata the managers were loaded from: its content, or with
    // StoredBytesComparedAllowed its stored image; empty or null when they were not, or when
    // this process has saved other metadata since.
    std::vector<std::uint8_t> loadedContent_;
    std::unique_ptr<TZEMStoredImage> loadedImage_;
    // Whether the metadata the session sees is still the one loadedContent_ or loadedImage_
    // holds.
    bool SharedLoadStands(std::int32_t sessionId);
    // Set while a table-level change runs whose load must not outlive it.
    bool noKeep_ = false;
    // The header run's session (-1: none), the most-updated bytes it last read or saved
    // (empty: none yet), and whether the saved ones are still to be written.
    std::int32_t headerRunSession_ = -1;
    std::vector<std::uint8_t> runHeader_;
    bool headerOwed_ = false;
    // Whether the counters held are the ones runHeader_ was saved from: set by a run's save,
    // dropped by whatever may change either (a load, a record change, a rollback).
    bool runCountersHeld_ = false;
    // Where a run's saves build the counters before they become runHeader_.
    std::vector<std::uint8_t> runScratch_;
    // The most-updated bytes last read or written, for the session and layout version then.
    struct KnownHeaderBytes {
        std::int32_t sessionId = -1;  // -1: none known
        std::uint64_t layoutVersion = 0;
        std::vector<std::uint8_t> bytes;
    };
    KnownHeaderBytes knownHeader_;
};

}  // namespace orlo::engine
