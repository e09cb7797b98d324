// TZEMTemporaryTableData: a table of the "TEMP" database: append-only records in a temporary
// record manager (spilling to a private file past its memory limit), index pages in a
// temporary page store of its own, BLOB values appended to one BLOB store per table as
// entries {block count i32, unpacked size i64, stored size S i64, S packed bytes}, whose
// 64-bit offset fills the first 8 bytes of the column's 10-byte slot. Rules:
// (1) records are never updated or deleted singly; emptying the table removes them all;
// (2) a stored BLOB entry never changes: storing a column again appends a new entry;
// (3) no file of the table outlives it: the spill files and the BLOB store have no name.
// Works under its database's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/streams/temporary_stream.h"
#include "engine/storage/file/temporary_page_manager.h"
#include "engine/storage/records/temporary_record_manager.h"
#include "engine/storage/tables/volatile_table_data.h"

namespace orlo::engine {

class TZEMTemporaryTableData : public TZEMVolatileTableData {
  public:
    static constexpr std::int32_t kBlobEntryHeaderSize = 20;

    TZEMTemporaryTableData(TZEMDatabaseData* database, std::string tableName,
                           std::int32_t writeBlockRecords, std::int32_t growthRecords);
    ~TZEMTemporaryTableData() override;

    void CreateRecordManager() override;
    void EmptyTable(TZEMCursor* cursor) override;
    std::int64_t GetPageRecordLimit(std::int32_t sessionId) override;
    std::int64_t RecordIDToPhysicalNo(const TZEMRecordID& recordId) override;
    void PhysicalNoToRecordID(TZEMRecordID& recordId, std::int64_t physicalNo) override;

    // No BLOB store raises 10144; an unmodified stream stores nothing, an empty one leaves
    // the column NULL.
    void StoreBlobStream(TZEMCursor* cursor, std::int32_t fieldNo,
                         TZEMLocalBLOBStream* stream) override;
    // No BLOB store raises 10140; an entry that cannot be read 10141 / 10142.
    TZEMLocalBLOBStream* OpenBlobStream(TZEMCursor* cursor, bool isInsert, std::int32_t fieldNo,
                                        std::uint8_t mode) override;
    void ReadBlob(TZEMCursor* cursor, std::int32_t fieldNo, std::uint8_t* recordBuffer,
                  TZEMBlobHeader& header, void*& data) override;
    void WriteBlob(TZEMCursor* cursor, std::int32_t fieldNo, std::uint8_t* recordBuffer,
                   const TZEMBlobHeader& header, const void* data) override;

    // False when the record manager could not store the record.
    bool InsertRecord(TZEMCursor* cursor) override;
    bool DeleteRecord(TZEMCursor*) override { return false; }
    bool UpdateRecord(TZEMCursor*) override { return false; }
    void GotoPhysicalNo(TZEMCursor* cursor, std::int64_t physicalNo) override;
    std::int64_t GetPhysicalNo(TZEMCursor* cursor) override;
    std::int64_t GetTableRecordCount(TZEMCursor* cursor) override;

    TZEMTemporaryRecordManager* Records() const;
    TZEMTemporaryPageManager* Pages() const { return pages_.get(); }
    TStream* BlobStore() const { return blobStore_.get(); }

    // Memory limits of the stores made from now on (records, pages); -1: a tenth of the
    // free memory, measured when each store is made.
    std::int64_t RecordMemoryLimit = -1;
    std::int64_t PageMemoryLimit = -1;

  protected:
    // MemoryOnly comes from the cursor; a new page store follows it.
    void PrepareStores(TZEMCursor* cursor) override;
    void LayoutDone() override { MakeBlobStore(); }

  private:
    TZEMTemporaryRecordManager& RecordsOrRaise(std::int32_t code) const;
    // A new, empty BLOB store when the table has BLOB columns, else none.
    void MakeBlobStore();
    // The entry's offset in the column's slot.
    std::int64_t EntryOffsetOf(const std::uint8_t* recordBuffer, std::int32_t fieldNo) const;
    // Appends an entry and points the column at it.
    void AppendBlobEntry(std::uint8_t* recordBuffer, std::int32_t fieldNo,
                         const TZEMBlobHeader& header, TStream* source, const void* data,
                         std::int32_t seekCode, std::int32_t writeCode);
    // Reads the entry's header; the store stays at its stored bytes.
    TZEMBlobHeader ReadEntryHeader(std::int64_t offset, std::int32_t seekCode,
                                   std::int32_t readCode);

    std::int32_t writeBlockRecords_;
    std::int32_t growthRecords_;
    std::unique_ptr<TZEMTemporaryPageManager> pages_;
    std::unique_ptr<TZEMTemporaryStream> blobStore_;
};

}  // namespace orlo::engine
