// TZEMMemoryTableData: a table of the "MEMORY" database: records in an in-memory record
// manager, index pages in a page store of its own, BLOB values in memory blocks (a 12-byte
// header {block count i32, unpacked size i64} and the packed bytes) whose address fills the
// first 8 bytes of the column's 10-byte slot. Rules:
// (1) a block belongs either to a stored record or to the pending set (made for a record
//     buffer of one cursor, not yet stored); a stored record's block is freed only after
//     the update or delete that gives it up has succeeded, so a cancelled edit never
//     leaves a stored record pointing at a freed block; a pending block may be freed at any
//     time, by the cursor it was made for;
// (2) another cursor's buffer may still name a block an update or delete freed (it read
//     the record before): such a stale block is never read, freed or stored again; it
//     reads as the value now stored, and an update keeps the stored value of that column;
// (3) a refused update or delete leaves the indexes holding the keys of the stored record;
// (4) emptying, deleting or destroying the table frees every block of both kinds.
// Works under its database's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/storage/file/memory_page_manager.h"
#include "engine/storage/records/memory_record_manager.h"
#include "engine/storage/tables/volatile_table_data.h"

namespace orlo::engine {

class TZEMMemoryTableData : public TZEMVolatileTableData {
  public:
    static constexpr std::int32_t kBlobHeaderSize = 12;

    TZEMMemoryTableData(TZEMDatabaseData* database, std::string tableName, std::int32_t growthStep);
    ~TZEMMemoryTableData() override;

    void CreateRecordManager() override;
    void EmptyTable(TZEMCursor* cursor) override;
    std::int64_t GetPageRecordLimit(std::int32_t sessionId) override;
    std::int64_t RecordIDToPhysicalNo(const TZEMRecordID& recordId) override;
    void PhysicalNoToRecordID(TZEMRecordID& recordId, std::int64_t physicalNo) override;

    // An unmodified stream stores nothing; an empty one leaves the column NULL.
    void StoreBlobStream(TZEMCursor* cursor, std::int32_t fieldNo,
                         TZEMLocalBLOBStream* stream) override;
    // Clears the column of the buffer (NULL), freeing its block when it is the cursor's
    // pending one.
    void ReleaseBlobCache(TZEMCursor* cursor, std::uint8_t* recordBuffer,
                          std::int32_t fieldNo) override;
    // A block size of 0 raises 10420; a column without its block, or with a stale block of
    // a record that is gone, 10112.
    TZEMLocalBLOBStream* OpenBlobStream(TZEMCursor* cursor, bool isInsert, std::int32_t fieldNo,
                                        std::uint8_t mode) override;
    // A column without its block, or with a stale block of a record that is gone, 10511.
    void ReadBlob(TZEMCursor* cursor, std::int32_t fieldNo, std::uint8_t* recordBuffer,
                  TZEMBlobHeader& header, void*& data) override;
    void WriteBlob(TZEMCursor* cursor, std::int32_t fieldNo, std::uint8_t* recordBuffer,
                   const TZEMBlobHeader& header, const void* data) override;

    bool InsertRecord(TZEMCursor* cursor) override;
    // False, with nothing changed, when the current record is gone.
    bool DeleteRecord(TZEMCursor* cursor) override;
    bool UpdateRecord(TZEMCursor* cursor) override;
    void GotoPhysicalNo(TZEMCursor* cursor, std::int64_t physicalNo) override;
    std::int64_t GetPhysicalNo(TZEMCursor* cursor) override;
    std::int64_t GetTableRecordCount(TZEMCursor* cursor) override;
    std::int64_t GetLastAutoincValue(std::int32_t fieldNo, TZEMBaseSession* session) override;

    // The column's block in the buffer; nil for a NULL column.
    void* BlobBlockOf(const std::uint8_t* recordBuffer, std::int32_t fieldNo) const;
    // Blocks made for record buffers and not yet owned by a stored record.
    std::size_t PendingBlobCount() const { return pendingBlobs_.size(); }

  protected:
    // A kind other than primary key, unique, NOT NULL or CHECK raises 30040.
    std::int32_t UnsupportedConstraintCode() const override { return 30040; }

  private:
    TZEMMemoryRecordManager& Records(std::int32_t code);
    std::uint8_t* CurrentRecordOf(TZEMCursor* cursor, std::int32_t code) const;
    // Makes block (nil: NULL) the column's value, freeing the old block when it is the
    // cursor's pending one.
    void SetBlobBlock(TZEMCursor* cursor, std::uint8_t* recordBuffer, std::int32_t fieldNo,
                      void* block);
    // Writes block (nil: NULL) into the column's slot and null bit; frees nothing.
    void WriteBlobSlot(std::uint8_t* recordBuffer, std::int32_t fieldNo, void* block) const;
    // A block of the header and the packed bytes, pending for the cursor.
    void* NewBlobBlock(TZEMCursor* cursor, std::int64_t blockCount, std::int64_t size,
                       std::int64_t packedSize);
    bool IsPendingFor(const TZEMCursor* cursor, void* block) const;
    void FreePendingBlock(const TZEMCursor* cursor, void* block) noexcept;
    // The cursor's pending blocks in the record buffer are now owned by its stored record.
    void AdoptBlobs(const TZEMCursor* cursor, const std::uint8_t* recordBuffer);
    // The column's block in the buffer where it is alive, else the block of the record now
    // stored at the cursor's position (nil: NULL); `code` is raised for a column without
    // its block and for a stale one of a record that is gone.
    const std::uint8_t* ReadableBlobBlock(TZEMCursor* cursor, const std::uint8_t* recordBuffer,
                                          std::int32_t fieldNo, std::int32_t code);
    // Columns of the buffer naming a block that is neither the cursor's pending one nor the
    // stored record's take the stored record's value.
    void KeepStoredForStaleBlobs(const TZEMCursor* cursor, std::uint8_t* recordBuffer,
                                 const std::uint8_t* stored);
    // Frees the blocks of a record that left the store, except those the kept record
    // (nil: none) still holds.
    void FreeRecordBlobs(const std::uint8_t* leaving, const std::uint8_t* kept) noexcept;
    // Every block of every stored record and every pending one.
    void FreeAllBlobs() noexcept;
    // The stored record at the cursor's current id into buffer; false when it is gone.
    bool ReadStored(TZEMCursor* cursor, std::uint8_t* buffer);
    // The record after (else before) the stored current one in the cursor's order.
    bool FindNeighbour(TZEMCursor* cursor, const std::uint8_t* stored, TZEMRecordID& neighbour);

    std::unique_ptr<TZEMMemoryPageManager> pages_;
    std::int32_t growthStep_;
    std::unordered_map<void*, const TZEMCursor*> pendingBlobs_;
    std::unordered_set<const void*> storedBlobs_;
};

}  // namespace orlo::engine
