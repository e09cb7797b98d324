// The table object of the "TEMP" database.
#include "engine/storage/tables/temporary_table_data.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/bits_array.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/storage/index/index_manager.h"
#include "engine/storage/records/cursor.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/session/local_blob_stream.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/database_data.h"

namespace orlo::engine {

namespace {

// Always throws, so the guards that call it need no return after them. The text is the same each
// time; the code is what tells the failed operation.
void NilPointer(std::int32_t code) {
    throw EZEMException(code, "Nil pointer occured");
}

}  // namespace

// The body creates no store: PrepareStores, CreateRecordManager and MakeBlobStore do that later.
// Both counts are kept here until CreateRecordManager passes them on.
TZEMTemporaryTableData::TZEMTemporaryTableData(TZEMDatabaseData* database, std::string tableName,
                                               std::int32_t writeBlockRecords,
                                               std::int32_t growthRecords)
    : TZEMVolatileTableData(database, std::move(tableName)),
      writeBlockRecords_(writeBlockRecords),
      growthRecords_(growthRecords) {}

// Nothing here raises: the stores go whole with their files, and the indexes give their
// pages back before the page store goes.
TZEMTemporaryTableData::~TZEMTemporaryTableData() {
    IndexManager.reset();
    RecordManager.reset();
    // PageManager merely borrows the store that pages_ owns, so it is cleared to leave no pointer
    // to a store about to go.
    PageManager = nullptr;
}

// The cast is unchecked and relies on CreateRecordManager filling RecordManager with this exact
// type. A null manager gives a null result.
TZEMTemporaryRecordManager* TZEMTemporaryTableData::Records() const {
    return static_cast<TZEMTemporaryRecordManager*>(RecordManager.get());
}

TZEMTemporaryRecordManager& TZEMTemporaryTableData::RecordsOrRaise(std::int32_t code) const {
    if (!RecordManager) NilPointer(code);
    return *Records();
}

void TZEMTemporaryTableData::CreateRecordManager() {
    // The old manager goes first, so two never exist together; if building the new one throws,
    // RecordManager stays null and RecordsOrRaise reports it.
    RecordManager.reset();
    // Record size and MemoryOnly are read once, now: the field definitions must be complete and
    // PrepareStores must have run before.
    RecordManager = std::make_unique<TZEMTemporaryRecordManager>(
        FieldManager->FieldDefs.GetMemoryRecordSize(), writeBlockRecords_, growthRecords_,
        MemoryOnly, RecordMemoryLimit);
}

// A null blobStore_ means the table has no BLOB fields, and the BLOB methods test for that.
// Calling this again discards every stored entry, so offsets still held in records become
// meaningless.
void TZEMTemporaryTableData::MakeBlobStore() {
    blobStore_.reset();
    if (FieldManager && FieldManager->HasBlobFields()) {
        blobStore_ = std::make_unique<TZEMTemporaryStream>(MemoryOnly);
    }
}

void TZEMTemporaryTableData::PrepareStores(TZEMCursor* cursor) {
    MemoryOnly = cursor->MemoryOnly;
    IndexManager.reset();  // its indexes live in the page store that is replaced
    // The assignment destroys the previous page store, so PageManager must be pointed at the new
    // one straight after. IndexManager is left null and has to be created again before records are
    // inserted or the table is emptied.
    pages_ = std::make_unique<TZEMTemporaryPageManager>(MemoryOnly, PageMemoryLimit);
    PageManager = pages_.get();
}

// One lock covers all the steps, because between them records may still hold offsets into the BLOB
// store that was just replaced. The commit comes last, under the same internal session that
// emptied indexes and records.
void TZEMTemporaryTableData::EmptyTable(TZEMCursor*) {
    TZEMDatabaseLock lock(*Database);
    MakeBlobStore();
    FieldManager->ResetAutoincCounters();
    IndexManager->EmptyAllIndexes(TZEMPageManager::kInternalSession);
    RecordsOrRaise(10133).DeleteAllRecords(TZEMPageManager::kInternalSession);
    PageManager->Commit(TZEMPageManager::kInternalSession);
}

std::int64_t TZEMTemporaryTableData::GetPageRecordLimit(std::int32_t) {
    TZEMDatabaseLock lock(*Database);
    // A table without a record manager counts as empty here, whereas GetTableRecordCount raises
    // 10133.
    return RecordManager ? RecordManager->RecordCount : 0;
}

// Gives the zero-based number without the shift GetPhysicalNo adds: an id numbered 4 yields 4 here
// and 5 there.
std::int64_t TZEMTemporaryTableData::RecordIDToPhysicalNo(const TZEMRecordID& recordId) {
    return TZEMTemporaryRecordManager::NumberOf(recordId);
}

void TZEMTemporaryTableData::PhysicalNoToRecordID(TZEMRecordID& recordId, std::int64_t physicalNo) {
    recordId = TZEMTemporaryRecordManager::IdOf(physicalNo);
}

// ---- BLOB store ----

std::int64_t TZEMTemporaryTableData::EntryOffsetOf(const std::uint8_t* recordBuffer,
                                                   std::int32_t fieldNo) const {
    // A BLOB field's slot in the record holds only the 64-bit offset of its entry in blobStore_.
    // It has meaning only while the field's null bit is clear, so callers test that bit first.
    return LoadLE<std::int64_t>(recordBuffer +
                                FieldManager->FieldDefs.GetFieldDef(fieldNo)->MemoryOffset);
}

// Entries are only ever appended: a rewritten BLOB gets a new entry and the old one stays behind,
// unused by this record, until MakeBlobStore replaces the store. The payload comes from source
// when it is given, otherwise from data.
void TZEMTemporaryTableData::AppendBlobEntry(std::uint8_t* recordBuffer, std::int32_t fieldNo,
                                             const TZEMBlobHeader& header, TStream* source,
                                             const void* data, std::int32_t seekCode,
                                             std::int32_t writeCode) {
    TStream& store = *blobStore_;
    const std::int64_t offset = store.Size();
    SetPositionChecked(store, seekCode, offset);
    std::uint8_t bytes[kBlobEntryHeaderSize];
    // Layout: BlockCount at 0, UncompressedSize at 4, StoredSize at 12, 20 bytes in all.
    // ReadEntryHeader uses the same offsets, so change both together.
    StoreLE<std::int32_t>(bytes, header.BlockCount);
    StoreLE<std::int64_t>(bytes + 4, header.UncompressedSize);
    StoreLE<std::int64_t>(bytes + 12, header.StoredSize);
    WriteBufferChecked(bytes, kBlobEntryHeaderSize, store, writeCode);
    if (source != nullptr) {
        std::uint8_t chunk[65536];
        SetPositionChecked(*source, seekCode, 0);
        // Copies through the fixed buffer; 150000 bytes go as 65536, 65536 and 18928.
        for (std::int64_t left = header.StoredSize; left > 0;) {
            const auto count =
                static_cast<std::int32_t>(std::min<std::int64_t>(left, sizeof chunk));
            ReadBufferChecked(chunk, count, *source, writeCode);
            WriteBufferChecked(chunk, count, store, writeCode);
            left -= count;
        }
    } else {
        // Each write takes a 32-bit count, so larger payloads are split: 3000000000 bytes go as
        // 2147483647 and 852516353. With StoredSize 0 the loop is skipped and data may be null.
        for (std::int64_t done = 0; done < header.StoredSize;) {
            const auto count = static_cast<std::int32_t>(
                std::min<std::int64_t>(header.StoredSize - done, INT32_MAX));
            WriteBufferChecked(static_cast<const std::uint8_t*>(data) + done, count, store,
                               writeCode);
            done += count;
        }
    }
    // The slot is set only after header and payload are written, so a write that raises leaves the
    // record with its former value.
    StoreLE<std::int64_t>(recordBuffer + FieldManager->FieldDefs.GetFieldDef(fieldNo)->MemoryOffset,
                          offset);
    SetBufferBit(false, fieldNo, recordBuffer);
}

// Leaves the store positioned on the first payload byte, which ReadBlob relies on to read on
// without another seek.
TZEMBlobHeader TZEMTemporaryTableData::ReadEntryHeader(std::int64_t offset, std::int32_t seekCode,
                                                       std::int32_t readCode) {
    TStream& store = *blobStore_;
    SetPositionChecked(store, seekCode, offset);
    std::uint8_t bytes[kBlobEntryHeaderSize];
    ReadBufferChecked(bytes, kBlobEntryHeaderSize, store, readCode);
    TZEMBlobHeader header;
    header.BlockCount = LoadLE<std::int32_t>(bytes);
    header.UncompressedSize = LoadLE<std::int64_t>(bytes + 4);
    header.StoredSize = LoadLE<std::int64_t>(bytes + 12);
    // The store is ours, but a slot of a foreign buffer may name any offset.
    const std::int64_t end = offset + kBlobEntryHeaderSize;
    // Comparing with the bytes left avoids adding an unchecked size to end, which could overflow.
    // For an entry at 100 in a store of 150 bytes, end is 120 and at most 30 is accepted.
    if (header.StoredSize < 0 || header.StoredSize > store.Size() - end) {
        throw EZEMException::CreateFmt(readCode,
                                       "Cannot read from stream. Position = %d, Stream size = %d, "
                                       "Block size = %d, Bytes Read = %d",
                                       end, store.Size(), header.StoredSize, 0);
    }
    return header;
}

void TZEMTemporaryTableData::StoreBlobStream(TZEMCursor* cursor, std::int32_t fieldNo,
                                             TZEMLocalBLOBStream* stream) {
    TZEMDatabaseLock lock(*Database);
    if (!blobStore_) NilPointer(10144);
    // An unmodified stream leaves the slot and null bit alone, so the record keeps its present
    // entry.
    if (!stream->Modified) return;
    std::uint8_t* record = cursor->CurrentRecord;
    if (record == nullptr) NilPointer(10144);
    // An empty BLOB is stored as null, with no entry written.
    if (stream->GetSize() == 0) {
        SetBufferBit(true, fieldNo, record);
        return;
    }
    const TZEMBLOBDescriptor& descriptor = stream->Stream().Descriptor();
    TZEMBlobHeader header;
    header.BlockCount = static_cast<std::int32_t>(descriptor.BlockCount);
    header.UncompressedSize = descriptor.UncompressedSize;
    // StoredSize counts the packed bytes that are copied, while UncompressedSize comes from the
    // descriptor; the two may differ.
    header.StoredSize = stream->Packed().Size();
    AppendBlobEntry(record, fieldNo, header, &stream->Packed(), nullptr, 10422, 10145);
}

// The stream works on its own copy of the payload, so edits reach the table only through
// StoreBlobStream. The caller owns the returned object.
TZEMLocalBLOBStream* TZEMTemporaryTableData::OpenBlobStream(TZEMCursor* cursor, bool isInsert,
                                                            std::int32_t fieldNo,
                                                            std::uint8_t mode) {
    TZEMDatabaseLock lock(*Database);
    if (!blobStore_) NilPointer(10140);
    TZEMBLOBDescriptor descriptor =
        NewBlobDescriptor(*FieldManager->FieldDefs.GetFieldDef(fieldNo), 10420);
    auto packed = std::make_unique<TZEMTemporaryStream>(MemoryOnly);
    std::uint8_t* record = cursor->CurrentRecord;
    // The stream starts empty on insert, in write mode, without a current record or for a null
    // field. The pointer test must stay ahead of GetBufferBit, which reads the record.
    const bool isNew = isInsert || mode == TZEMLocalBLOBStream::kModeWrite || record == nullptr ||
                       GetBufferBit(fieldNo, record);
    if (!isNew) {
        const std::int64_t offset = EntryOffsetOf(record, fieldNo);
        const TZEMBlobHeader header = ReadEntryHeader(offset, 10141, 10142);
        packed->LoadFromStreamRange(*blobStore_, offset + kBlobEntryHeaderSize, header.StoredSize);
        packed->Seek(0, TSeekOrigin::soBeginning);
        descriptor.BlockCount = header.BlockCount;
        descriptor.UncompressedSize = header.UncompressedSize;
    }
    return new TZEMLocalBLOBStream(std::move(packed), descriptor, isNew, record, mode, fieldNo);
}

void TZEMTemporaryTableData::ReadBlob(TZEMCursor*, std::int32_t fieldNo, std::uint8_t* recordBuffer,
                                      TZEMBlobHeader& header, void*& data) {
    TZEMDatabaseLock lock(*Database);
    // Outputs are cleared first, so a null field returns a zero header and null data, even in a
    // table without a BLOB store.
    header = TZEMBlobHeader{};
    data = nullptr;
    if (GetBufferBit(fieldNo, recordBuffer)) return;
    if (!blobStore_) NilPointer(10509);
    const TZEMBlobHeader stored =
        ReadEntryHeader(EntryOffsetOf(recordBuffer, fieldNo), 10509, 10510);
    if (stored.StoredSize > TZEMMemoryManager::kMaxBlockSize) {
        throw EZEMException::CreateFmt(10510,
                                       "Cannot read from stream. Position = %d, Stream size = %d, "
                                       "Block size = %d, Bytes Read = %d",
                                       blobStore_->Position(), blobStore_->Size(),
                                       stored.StoredSize, 0);
    }
    // At least one byte is requested, so an empty payload still has a valid block. The block keeps
    // ownership until release, after which the caller owns data; for an empty payload data stays
    // null.
    TZEMMemoryBlock block(std::max<std::int64_t>(stored.StoredSize, 1));
    ReadBufferChecked(block.get(), static_cast<std::int32_t>(stored.StoredSize), *blobStore_,
                      10510);
    header = stored;
    if (stored.StoredSize > 0) data = block.release();
}

void TZEMTemporaryTableData::WriteBlob(TZEMCursor* cursor, std::int32_t fieldNo,
                                       std::uint8_t* recordBuffer, const TZEMBlobHeader& header,
                                       const void* data) {
    TZEMDatabaseLock lock(*Database);
    if (!blobStore_) NilPointer(10506);
    // An explicit buffer wins over the cursor's current record.
    std::uint8_t* record = recordBuffer != nullptr ? recordBuffer : cursor->CurrentRecord;
    // Null is decided by the uncompressed size, before StoredSize and data are checked.
    if (header.UncompressedSize == 0) {
        SetBufferBit(true, fieldNo, record);
        return;
    }
    if (header.StoredSize < 0 || (header.StoredSize > 0 && data == nullptr)) NilPointer(10506);
    AppendBlobEntry(record, fieldNo, header, nullptr, data, 10507, 10508);
}

// ---- records ----

bool TZEMTemporaryTableData::InsertRecord(TZEMCursor* cursor) {
    TZEMDatabaseLock lock(*Database);
    TZEMTemporaryRecordManager& records = RecordsOrRaise(10134);
    if (cursor->CurrentRecord == nullptr) NilPointer(10135);
    TZEMRecordID id{};
    // Taken before the insert, because KeepCursorBitmap needs the counter as it stood without this
    // record.
    const std::int32_t counterBefore = records.ChangeCounter;
    // On refusal the cursor's id and the indexes are untouched and nothing is committed.
    if (!records.InsertRecord(SessionIDOf(cursor), cursor->CurrentRecord, id)) return false;
    // Must precede InsertRecordKeys, which receives only the cursor and so has no other way to get
    // the new id from here.
    cursor->CurrentRecordID = id;
    IndexManager->InsertRecordKeys(cursor);
    KeepCursorBitmap(cursor, id, true, counterBefore);
    cursor->Bof = cursor->Eof = false;
    CommitForCursor(cursor);
    return true;
}

void TZEMTemporaryTableData::GotoPhysicalNo(TZEMCursor* cursor, std::int64_t physicalNo) {
    TZEMDatabaseLock lock(*Database);
    // Called only for its check; the result is not needed.
    RecordsOrRaise(10136);
    // Physical numbers count from 1 here: 5 becomes IdOf(4), while 1, 0 and negatives all become
    // IdOf(0). No upper limit is checked.
    cursor->CurrentRecordID =
        TZEMTemporaryRecordManager::IdOf(std::max<std::int64_t>(physicalNo - 1, 0));
}

std::int64_t TZEMTemporaryTableData::GetPhysicalNo(TZEMCursor* cursor) {
    TZEMDatabaseLock lock(*Database);
    RecordsOrRaise(10137);
    // Reverses the shift in GotoPhysicalNo, so going to 5 reads back as 5.
    return TZEMTemporaryRecordManager::NumberOf(cursor->CurrentRecordID) + 1;
}

std::int64_t TZEMTemporaryTableData::GetTableRecordCount(TZEMCursor*) {
    TZEMDatabaseLock lock(*Database);
    return RecordsOrRaise(10133).RecordCount;
}

}  // namespace orlo::engine
