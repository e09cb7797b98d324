// Records of a disk table on its record pages.
#include "engine/storage/records/disk_record_manager.h"

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/streams/stream_fields.h"
#include "engine/storage/file/database_free_space_manager.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/page_types.h"
#include "engine/storage/index/btree_page.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/records/small_record_page.h"

namespace orlo::engine {

namespace {

// Files older than this do not mark the owner of their record pages.
constexpr double kOwnerCheckedSince = 2.99;

}  // namespace

// RecordsPerPage, DiskRecordSize and DiskBuffer get their working values in SetRecordLayout, so
// that has to run before any record is read or written.
TZEMDiskRecordManager::TZEMDiskRecordManager(TZEMDiskPageManager* pageManager, std::int32_t tableId,
                                             TZEMBaseFieldManager* fieldManager)
    : PageIndex(pageManager),
      PageManager(pageManager),
      FieldManager(fieldManager),
      TableID(tableId) {}

TZEMDiskRecordManager::~TZEMDiskRecordManager() {
    MemoryManager().FreeInDestructor(DiskBuffer);
}

// Sets the sizes that every slot position depends on. The check comes before the first change, so
// a record too large for a page raises 20174 and leaves the former layout and counters in place.
// The counters start again at 0, so saved ones have to be loaded after this call.
void TZEMDiskRecordManager::SetRecordLayout(std::int32_t memoryRecordSize,
                                            std::int32_t diskRecordSize) {
    std::int32_t perPage =
        TZEMSmallRecordPage::ComputeRecordsPerPage(PageManager->DataSize, diskRecordSize);
    if (perPage == 0) {
        throw EZEMException(20174,
                            "Cannot create table. Record is too large to fit in current database "
                            "page. Please increase page size of database file or decrease record "
                            "size");
    }
    // Room for one record in its disk form. InsertRecord and UpdateRecord both convert into it, so
    // its content lasts only until the next of these calls.
    MemoryManager().ReallocMem(DiskBuffer, diskRecordSize, true);
    RecordSize = memoryRecordSize;
    DiskRecordSize = diskRecordSize;
    RecordsPerPage = perPage;
    PageIndex.RecordsPerPage = perPage;
    RecordCount = 0;
    ChangeCounter = 0;
}

// Reads the change counter at offset and the record count 4 bytes after it, then moves offset past
// the header so that the caller can read on. A negative offset is refused first, and the room is
// tested by subtraction, so a huge offset cannot overflow the test.
void TZEMDiskRecordManager::LoadHeader(const std::uint8_t* buffer, std::int64_t bufferSize,
                                       std::int64_t& offset) {
    if (offset < 0 || bufferSize - offset < kHeaderSize) {
        throw EZEMException::CreateFmt(10433, "Invalid table counters - Offset = %d", offset);
    }
    ChangeCounter = LoadLE<std::int32_t>(buffer + offset);
    RecordCount = LoadLE<std::int32_t>(buffer + offset + 4);
    offset += kHeaderSize;
}

void TZEMDiskRecordManager::SaveHeader(std::uint8_t* buffer, std::int64_t bufferSize,
                                       std::int64_t& offset) const {
    if (offset < 0 || bufferSize - offset < kHeaderSize) {
        throw EZEMException::CreateFmt(10433, "Invalid table counters - Offset = %d", offset);
    }
    StoreLE<std::int32_t>(buffer + offset, ChangeCounter);
    // The header keeps the count in 4 bytes, the width LoadHeader reads back.
    StoreLE<std::int32_t>(buffer + offset + 4, static_cast<std::int32_t>(RecordCount));
    offset += kHeaderSize;
}

void TZEMDiskRecordManager::LoadIndexRoot(TStream& stream) {
    PageIndex.SetRootPageNo(ReadFieldChecked<std::int32_t>(stream, 10431));
}

void TZEMDiskRecordManager::SaveIndexRoot(TStream& stream) const {
    WriteFieldChecked<std::int32_t>(stream, PageIndex.RootPageNo, 10430);
}

// The record pages are found through the page index, so they have to go before the tree itself is
// freed.
void TZEMDiskRecordManager::DropRecords(std::int32_t sessionId) {
    DeleteAllRecords(sessionId);
    PageIndex.FreeTree(sessionId);
}

// Marks a change to the records. The sum is done unsigned: 0x7FFFFFFF becomes 0x80000000, kept as
// -2147483648. From -2 the next value is 0xFFFFFFFF, which is skipped, then 0, skipped too, so the
// counter goes on at 1.
void TZEMDiskRecordManager::BumpChangeCounter() {
    // Wraps without overflow and skips 0 (a new table) and -1 (a bitmap never filled).
    auto next = static_cast<std::uint32_t>(ChangeCounter) + 1;
    while (next == 0 || next == 0xFFFFFFFFu) ++next;
    ChangeCounter = static_cast<std::int32_t>(next);
}

// With IgnorePageOwner set, or in a file of a format below 2.99, the answer is true without a look
// at the page. Callers therefore have to test the page type themselves, as GetOwnPage and
// RebuildPageIndex do.
bool TZEMDiskRecordManager::IsOwnRecordPage(const TZEMPage* page) const {
    if (PageManager->FreeSpaceManager()->IgnorePageOwner ||
        PageManager->GetMainHeader().FormatVersion < kOwnerCheckedSince) {
        return true;
    }
    return page->Version() <= 0x7FFFFFFD && page->PageType() == ptTableRecord &&
           page->OwnerID() == TableID;
}

// Turns a page number taken from a record ID, which may be stale, into a held page of this table,
// or nullptr. The caller has to release a page it gets, here through a PageGuard; with nullptr
// nothing is held.
TZEMPage* TZEMDiskRecordManager::GetOwnPage(std::int32_t sessionId, std::int32_t pageNo) {
    // Page 0 is the file header; numbers past the file belong to nothing. The file's size
    // is read again (under the header lock) only for a number past the size last seen.
    if (pageNo < 1) return nullptr;
    if (pageNo >= PageManager->GetMainHeader().TotalPages &&
        pageNo >= PageManager->GetPageCount()) {
        return nullptr;
    }
    // Asked for with any type, so that a page now used for something else leads to nullptr below
    // and not to a type error.
    TZEMPage* page = PageManager->GetPage(sessionId, pageNo, TZEMPageManager::kAnyPageType, true);
    if (page->PageType() == ptTableRecord && IsOwnRecordPage(page)) return page;
    // No guard owns the page yet, so a refused page has to be released by hand.
    PageManager->ReleasePage(page);
    return nullptr;
}

// Walks the page index and gives up each record page it names. The tree is cleared only after the
// walk, because GetNextPage finds its way by the entries. No BLOB value is deleted here.
void TZEMDiskRecordManager::DeleteAllRecords(std::int32_t sessionId) {
    std::int32_t pageNo = 0;
    for (bool more = PageIndex.GetFirstPage(sessionId, pageNo); more;
         more = PageIndex.GetNextPage(sessionId, pageNo, pageNo)) {
        PageManager->RemovePage(sessionId, pageNo);
    }
    PageIndex.ClearTree(sessionId);
    RecordCount = 0;
    BumpChangeCounter();
}

// Puts the record on a page the index owes records to, else on one the index finds with a free
// slot, else on a new page. The slot is filled first and counted in the index second; recordId,
// RecordCount and the change counter follow only when both have worked.
bool TZEMDiskRecordManager::InsertRecord(std::int32_t sessionId, const std::uint8_t* recordBuffer,
                                         TZEMRecordID& recordId) {
    try {
        std::int32_t pageNo = 0;
        TZEMBTreeRecordPageIndex::TEntryHint entry;
        // The leaf of the page's entry, held open from the search to the count's change:
        // only the record page is read and written in between.
        std::unique_ptr<TZEMBTreePage> entryLeaf;
        // A page the page index owes records to takes the record without a search; its
        // count is owed too (btree_page_index.h).
        const bool owed = PageIndex.FindOwedRoom(sessionId, 1, pageNo);
        // The search runs only when no owed page has room. The page number then comes from
        // whichever of the two calls succeeded, and a new page is added when neither did.
        const bool isNew =
            !owed && !PageIndex.FindPageWithFreeSlot(sessionId, pageNo, &entry, &entryLeaf);
        TZEMPage* page = isNew ? PageManager->AddNewPage(sessionId, ptTableRecord)
                               : PageManager->GetPage(sessionId, pageNo, ptTableRecord, true);
        PageGuard guard(*PageManager, page);
        if (isNew) {
            // Without the owner's number GetOwnPage would refuse this page later, and its records
            // could be neither updated nor deleted.
            page->SetOwnerID(TableID);
            page->Modified = true;
        }
        TZEMSmallRecordPage records(page, RecordsPerPage, DiskRecordSize);
        FieldManager->MemoryToDisk(recordBuffer, DiskBuffer);
        TZEMRecordID added{};
        records.AddRecord(DiskBuffer, added);
        // An owed page gets no entry change now; the one record is added to the amount the index
        // still has to count.
        if (owed) {
            PageIndex.OweAmount(1);
        } else {
            try {
                // A new page has no entry in the index yet, so there is no hint to pass for it.
                PageIndex.AddRecords(sessionId, page->PageNo, 1, isNew ? nullptr : &entry,
                                     &entryLeaf);
            } catch (...) {
                // The page index does not count the record, so the slot must not hold it.
                records.DeleteRecord(added);
                // Passed on to the outer handler, which turns an engine exception into false; the
                // guard releases the page on the way.
                throw;
            }
        }
        recordId = added;
        ++RecordCount;
        BumpChangeCounter();
        return true;
    } catch (const EZEMException&) {
        // Only engine exceptions become false; others, such as std::bad_alloc, reach the caller.
        return false;
    }
}

// Overwrites the record in its slot, so its ID, the record count and the page index stay as they
// are. False means that the page is not the table's or that the slot did not take the update.
bool TZEMDiskRecordManager::UpdateRecord(std::int32_t sessionId, const std::uint8_t* recordBuffer,
                                         const TZEMRecordID& recordId) {
    TZEMPage* page = GetOwnPage(sessionId, DiskRecordPageNo(recordId));
    if (page == nullptr) return false;
    PageGuard guard(*PageManager, page);
    TZEMSmallRecordPage records(page, RecordsPerPage, DiskRecordSize);
    FieldManager->MemoryToDisk(recordBuffer, DiskBuffer);
    if (!records.UpdateRecord(DiskBuffer, recordId)) return false;
    BumpChangeCounter();
    return true;
}

// Frees the slot and tells the page index how many records the page has left. With 5 records on
// the page, left is 4 and the page stays; with 1, left is 0 and the page is given up as well.
bool TZEMDiskRecordManager::DeleteRecord(std::int32_t sessionId, const TZEMRecordID& recordId) {
    std::int32_t pageNo = DiskRecordPageNo(recordId);
    std::int32_t left = 0;
    {
        // The inner block ends the guard's hold on the page before RemovePage may give that page
        // up.
        TZEMPage* page = GetOwnPage(sessionId, pageNo);
        if (page == nullptr) return false;
        PageGuard guard(*PageManager, page);
        TZEMSmallRecordPage records(page, RecordsPerPage, DiskRecordSize);
        if (!records.DeleteRecord(recordId)) return false;
        left = static_cast<std::int32_t>(records.GetRecordCount());
    }
    --RecordCount;
    BumpChangeCounter();
    if (left == 0) PageManager->RemovePage(sessionId, pageNo);
    PageIndex.RemoveRecord(sessionId, pageNo, left);
    return true;
}

// Moves to the first, last, next, prior or current record as the request asks. Each branch sets
// the Result that holds if nothing is found, and only success replaces it with grOK. Without a
// RecordBuffer the request only positions. An empty table answers grEOF in every mode.
void TZEMDiskRecordManager::GetRecord(std::int32_t sessionId, TZEMNavigationInfo& request) {
    if (RecordCount == 0) {
        request.Result = grEOF;
        return;
    }
    // A copy, so that a failed request keeps its RecordID.
    TZEMRecordID found = request.RecordID;
    const bool wanted = request.RecordBuffer != nullptr;
    // Converts the slot found into the record buffer while its page is held (nothing fails
    // after it); a slot that reads as free raises the code of the step that found it.
    auto take = [&](const TZEMSmallRecordPage& records, std::int32_t code) {
        if (!wanted) return true;
        const std::uint8_t* stored = records.StoredRecord(found);
        if (stored == nullptr) throw EZEMException(code, "Record not found");
        FieldManager->DiskToMemory(stored, request.RecordBuffer);
        return true;
    };
    // The first (last) used slot of one of the table's pages.
    auto endOfPage = [&](std::int32_t pageNo, bool first) {
        TZEMPage* page = GetOwnPage(sessionId, pageNo);
        if (page == nullptr) return false;
        PageGuard guard(*PageManager, page);
        TZEMSmallRecordPage records(page, RecordsPerPage, DiskRecordSize);
        if (first) {
            records.GetFirstRecord(found);
        } else {
            records.GetLastRecord(found);
        }
        return take(records, first ? 20146 : 20148);
    };
    // The first (last) record of the table.
    auto readEdge = [&](bool first) {
        std::int32_t pageNo = 0;
        bool any = first ? PageIndex.GetFirstPage(sessionId, pageNo)
                         : PageIndex.GetLastPage(sessionId, pageNo);
        return any && endOfPage(pageNo, first);
    };
    // The record after (before) the current one: on its page, else on the neighbour page.
    auto step = [&](bool forward) {
        // Result changes here only when the index has no neighbour page. A page that is not the
        // table's returns false with Result untouched, and the grmPrior branch below relies on
        // that difference.
        std::int32_t pageNo = DiskRecordPageNo(request.RecordID);
        TZEMPage* page = GetOwnPage(sessionId, pageNo);
        if (page == nullptr) return false;
        {
            // The page is released at the end of this block, before the index is searched for the
            // neighbour.
            PageGuard guard(*PageManager, page);
            TZEMSmallRecordPage records(page, RecordsPerPage, DiskRecordSize);
            if (forward ? records.GetNextRecord(found) : records.GetPriorRecord(found)) {
                return take(records, forward ? 20145 : 20147);
            }
        }
        if (forward ? !PageIndex.GetNextPage(sessionId, pageNo, pageNo)
                    : !PageIndex.GetPriorPage(sessionId, pageNo, pageNo)) {
            request.Result = forward ? grEOF : grBOF;
            return false;
        }
        return endOfPage(pageNo, forward);
    };

    bool ok = false;
    if (request.BeforeFirst) {
        // Before the first record, prior answers grBOF, next reads the first record, and a request
        // for the current record finds none.
        request.Result = request.GetMode == grmPrior ? grBOF : grNoRecord;
        if (request.GetMode == grmNext) ok = readEdge(true);
    } else if (request.AfterLast) {
        request.Result = request.GetMode == grmNext ? grEOF : grNoRecord;
        if (request.GetMode == grmPrior) ok = readEdge(false);
    } else if (request.GetMode == grmNext) {
        request.Result = grEOF;
        ok = step(true);
    } else if (request.GetMode == grmPrior) {
        // The preset tells two failures apart. At the first record step changes it to grBOF and
        // the request ends there; if it is still grNoRecord, the last record is served. Without
        // the test, stepping back from the first record would jump to the last.
        request.Result = grNoRecord;
        ok = step(false);
        // A current record on a page that is not the table's: serve the last record.
        if (!ok && request.Result == grNoRecord) ok = readEdge(false);
    } else {
        request.Result = grNoRecord;
        TZEMPage* page = GetOwnPage(sessionId, DiskRecordPageNo(request.RecordID));
        if (page != nullptr) {
            PageGuard guard(*PageManager, page);
            TZEMSmallRecordPage records(page, RecordsPerPage, DiskRecordSize);
            // A free slot is an ordinary answer here, grNoRecord, whereas the stepping modes raise
            // for one.
            const std::uint8_t* stored = records.StoredRecord(found);
            ok = stored != nullptr;
            if (ok && wanted) FieldManager->DiskToMemory(stored, request.RecordBuffer);
        }
    }
    if (!ok) return;
    request.RecordID = found;
    request.BeforeFirst = false;
    request.AfterLast = false;
    request.Result = grOK;
}

// Reads up to most records that follow a given one, staying on its page, so one page access serves
// them all. With slots 0 to 9 used, after at slot 6 and most 5, slots 7, 8 and 9 are read and 3 is
// returned. Fewer than most, even 0, does not mean the table has ended. The caller provides most
// buffers, stride bytes apart, and most IDs.
std::int32_t TZEMDiskRecordManager::ReadOnPageAfter(std::int32_t sessionId,
                                                    const TZEMRecordID& after,
                                                    std::uint8_t* buffers, std::size_t stride,
                                                    std::int32_t most, TZEMRecordID* ids) {
    if (RecordCount == 0 || most <= 0) return 0;
    TZEMPage* page = GetOwnPage(sessionId, DiskRecordPageNo(after));
    if (page == nullptr) return 0;
    PageGuard guard(*PageManager, page);
    TZEMSmallRecordPage records(page, RecordsPerPage, DiskRecordSize);
    TZEMRecordID found = after;
    std::int32_t count = 0;
    while (count < most && records.GetNextRecord(found)) {
        // A slot that reads as free ends the records read: GetRecord's step raises for it.
        const std::uint8_t* stored = records.StoredRecord(found);
        if (stored == nullptr) break;
        // The product is formed in std::size_t, so a large batch does not overflow 32 bits.
        FieldManager->DiskToMemory(stored, buffers + static_cast<std::size_t>(count) * stride);
        ids[count] = found;
        ++count;
    }
    return count;
}

// Orders by page and then by slot, so page 5 slot 9 comes before page 7 slot 0.
std::int32_t TZEMDiskRecordManager::CompareRecordIDs(const TZEMRecordID& id1,
                                                     const TZEMRecordID& id2) const {
    std::int32_t page1 = DiskRecordPageNo(id1), page2 = DiskRecordPageNo(id2);
    if (page1 != page2) return page1 < page2 ? -1 : 1;
    std::uint16_t slot1 = DiskRecordSlot(id1), slot2 = DiskRecordSlot(id2);
    if (slot1 != slot2) return slot1 < slot2 ? -1 : 1;
    return 0;
}

// Record numbers start at 1 while the index counts from 0, hence recNo - 1. The index names the
// page and the record's place among that page's records, which need not equal its slot, since free
// slots can lie between.
void TZEMDiskRecordManager::RecNoToRecordID(std::int32_t sessionId, TZEMRecordID& recordId,
                                            std::int64_t recNo) {
    if (recNo > RecordCount)
        throw EZEMException(20113, "Cannot set RecNo greater than RecordCount");
    std::int32_t pageNo = 0, offset = 0;
    PageIndex.FindRecordByNumber(sessionId, pageNo, offset, recNo - 1);
    PageGuard guard(*PageManager, PageManager->GetPage(sessionId, pageNo, ptTableRecord, true));
    TZEMSmallRecordPage(guard.get(), RecordsPerPage, DiskRecordSize)
        .GetRecordByOrdinal(offset, recordId);
}

// The inverse of RecNoToRecordID: the records before this one on its page, plus those the index
// counts on earlier pages, plus 1. With 7 records on the first page and 4 before this one on the
// second, the number is 7 + 4 + 1 = 12.
void TZEMDiskRecordManager::RecordIDToRecNo(std::int32_t sessionId, const TZEMRecordID& recordId,
                                            std::int64_t& recNo) {
    std::int32_t pageNo = DiskRecordPageNo(recordId);
    TZEMPage* page = GetOwnPage(sessionId, pageNo);
    if (page == nullptr) throw EZEMException(20114, "Invalid page number");
    std::int32_t before = 0;
    {
        PageGuard guard(*PageManager, page);
        before =
            TZEMSmallRecordPage(page, RecordsPerPage, DiskRecordSize).CountRecordsBefore(recordId);
    }
    PageIndex.GetRecordNumber(sessionId, pageNo, recNo, before);
    ++recNo;
}

// Numbers slots, used or free, without reading a page. With 20 records per page, page 3 slot 7 is
// 3 * 20 + 7 = 67. The page number is widened first so that the product cannot overflow 32 bits.
// The numbers hold only while RecordsPerPage stays the same.
std::int64_t TZEMDiskRecordManager::RecordIDToPhysicalNo(const TZEMRecordID& recordId) const {
    return static_cast<std::int64_t>(DiskRecordPageNo(recordId)) * RecordsPerPage +
           DiskRecordSlot(recordId);
}

// Undoes RecordIDToPhysicalNo: with 20 per page, 67 / 20 gives page 3 and 67 % 20 gives slot 7.
// The ID may name a free slot or a page of another owner, as nothing is looked up.
void TZEMDiskRecordManager::PhysicalNoToRecordID(TZEMRecordID& recordId,
                                                 std::int64_t physicalNo) const {
    recordId = MakeDiskRecordID(static_cast<std::int32_t>(physicalNo / RecordsPerPage),
                                static_cast<std::uint16_t>(physicalNo % RecordsPerPage));
}

// The first physical number past the index's last page: for page 3 with 20 per page it is 80, the
// slots of that page ending at 79. A table without pages answers 1.
std::int64_t TZEMDiskRecordManager::GetPageRecordLimit(std::int32_t sessionId) {
    std::int32_t last = 0;
    if (!PageIndex.GetLastPage(sessionId, last)) return 1;
    return (static_cast<std::int64_t>(last) + 1) * RecordsPerPage;
}

// Builds the index and RecordCount anew from the pages of the file, without using the old entries.
// The tree is emptied first, or pages would be counted on top of what it held.
void TZEMDiskRecordManager::RebuildPageIndex(std::int32_t sessionId) {
    PageIndex.ClearTree(sessionId);
    RecordCount = 0;
    TZEMDatabaseFreeSpaceManager* freeSpace = PageManager->FreeSpaceManager();
    for (std::int32_t pageNo = 1; pageNo < PageManager->GetPageCount(); ++pageNo) {
        // Unused pages are passed over before they are read, so what a page given up may still
        // contain cannot bring deleted records back.
        if (freeSpace->IsMapPage(pageNo) || !freeSpace->IsPageUsed(pageNo)) continue;
        TZEMPage* page = nullptr;
        try {
            page = PageManager->GetPage(sessionId, pageNo, ptTableRecord, true);
        } catch (const EZEMException&) {
            continue;  // unreadable or of another type
        }
        PageGuard guard(*PageManager, page);
        // The owner is compared here as well because IsOwnRecordPage accepts every page when
        // owners are ignored or the file is old. By that test alone, the index could take in pages
        // of other tables.
        if (page->PageType() != ptTableRecord || page->OwnerID() != TableID ||
            !IsOwnRecordPage(page)) {
            continue;
        }
        auto count = static_cast<std::int32_t>(
            TZEMSmallRecordPage(page, RecordsPerPage, DiskRecordSize).GetRecordCount());
        // Empty pages get no entry, in line with DeleteRecord, which gives a page up with its last
        // record.
        if (count == 0) continue;
        PageIndex.AddRecords(sessionId, pageNo, count);
        RecordCount += count;
    }
}

// Hands the manager's own count to the page index for its check, then returns that same count.
std::int64_t TZEMDiskRecordManager::CheckRecordCount(std::int32_t sessionId) {
    PageIndex.CheckRecordCount(sessionId, static_cast<std::int32_t>(RecordCount));
    return RecordCount;
}

}  // namespace orlo::engine
