// TZEMDiskRecordManager: the records of one disk table in the slots of its record pages,
// the ordered list of those pages with their record counts (the record page index), the
// table's RecordCount and ChangeCounter, and the mapping between record identifiers,
// record numbers and physical numbers (page x RecordsPerPage + slot). Rules: (1) a page is
// read as a record only when it is one of this table's record pages (type, owner and a
// valid version), so a stale or forged record identifier never reaches another table's
// data; (2) the page index counts exactly the used slots of every page, also after an
// insert that failed part-way; (3) ChangeCounter only moves forward and never takes the
// values 0 and -1 again once it has left them. No lock of its own (callers hold the
// database lock).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/foundation/streams/stream.h"
#include "engine/storage/index/btree_page_index.h"
#include "engine/storage/records/base_record_manager.h"

namespace orlo::engine {

class TZEMBaseFieldManager;
class TZEMDiskPageManager;
class TZEMPage;

class TZEMDiskRecordManager : public TZEMBaseRecordManager {
  public:
    // Bytes of the record manager's part of the most-updated file.
    static constexpr std::int64_t kHeaderSize = 8;

    TZEMDiskRecordManager(TZEMDiskPageManager* pageManager, std::int32_t tableId,
                          TZEMBaseFieldManager* fieldManager);
    ~TZEMDiskRecordManager() override;

    // Sizes of a record in memory and on disk; RecordsPerPage 0 raises 20174. Resets the
    // counters (a table that is created or opened; the owner loads them next).
    void SetRecordLayout(std::int32_t memoryRecordSize, std::int32_t diskRecordSize);
    // ChangeCounter (i32) then the low 32 bits of RecordCount (read sign-extended), at
    // offset in a buffer of bufferSize bytes; offset advances by 8. A buffer too short
    // raises 10433.
    void LoadHeader(const std::uint8_t* buffer, std::int64_t bufferSize, std::int64_t& offset);
    void SaveHeader(std::uint8_t* buffer, std::int64_t bufferSize, std::int64_t& offset) const;
    // The page index root, 4 bytes of the metadata stream (write 10430, read 10431).
    void LoadIndexRoot(TStream& stream);
    void SaveIndexRoot(TStream& stream) const;
    void CreatePageIndex() { PageIndex.CreateTree(-2); }
    void DropRecords(std::int32_t sessionId);

    void DeleteAllRecords(std::int32_t sessionId) override;
    // False (nothing changed) when the record could not be stored.
    bool InsertRecord(std::int32_t sessionId, const std::uint8_t* recordBuffer,
                      TZEMRecordID& recordId) override;
    // False when the identifier names no record of this table.
    bool UpdateRecord(std::int32_t sessionId, const std::uint8_t* recordBuffer,
                      const TZEMRecordID& recordId) override;
    bool DeleteRecord(std::int32_t sessionId, const TZEMRecordID& recordId) override;
    void GetRecord(std::int32_t sessionId, TZEMNavigationInfo& request) override;
    // The records after `after` on its page in slot order, as GetRecord's steps to the next
    // record read them there, under one hold of the page: up to `most` of them into buffers
    // `stride` bytes apart, their identifiers into ids. 0 where `after` is on no record page
    // of the table or is its page's last record.
    std::int32_t ReadOnPageAfter(std::int32_t sessionId, const TZEMRecordID& after,
                                 std::uint8_t* buffers, std::size_t stride, std::int32_t most,
                                 TZEMRecordID* ids);
    std::int32_t CompareRecordIDs(const TZEMRecordID& id1, const TZEMRecordID& id2) const override;
    std::int64_t GetApproxRecNo(std::int32_t, const TZEMRecordID&) override {
        return RecordCount / 2;
    }

    // recNo is 1-based in page-index order; beyond RecordCount raises 20113.
    void RecNoToRecordID(std::int32_t sessionId, TZEMRecordID& recordId, std::int64_t recNo);
    void RecordIDToRecNo(std::int32_t sessionId, const TZEMRecordID& recordId, std::int64_t& recNo);
    std::int64_t RecordIDToPhysicalNo(const TZEMRecordID& recordId) const;
    void PhysicalNoToRecordID(TZEMRecordID& recordId, std::int64_t physicalNo) const;
    // (last record page + 1) x RecordsPerPage, or 1 without record pages.
    std::int64_t GetPageRecordLimit(std::int32_t sessionId);
    // Rebuilds the page index and RecordCount from the pages of the file.
    void RebuildPageIndex(std::int32_t sessionId);
    // The page index's count must equal RecordCount (20292); answers it.
    std::int64_t CheckRecordCount(std::int32_t sessionId);
    bool IsOwnRecordPage(const TZEMPage* page) const;

    TZEMBTreeRecordPageIndex PageIndex;
    TZEMDiskPageManager* PageManager;
    TZEMBaseFieldManager* FieldManager;
    std::int32_t TableID;
    std::int32_t RecordsPerPage = 0;
    std::int32_t DiskRecordSize = 0;
    std::uint8_t* DiskBuffer = nullptr;

  private:
    // The page of the identifier when it is one of this table's record pages, else nil;
    // the caller releases it.
    TZEMPage* GetOwnPage(std::int32_t sessionId, std::int32_t pageNo);
    void BumpChangeCounter();
};

}  // namespace orlo::engine
