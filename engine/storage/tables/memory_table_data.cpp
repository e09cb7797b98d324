// The table object of the "MEMORY" database.
#include "engine/storage/tables/memory_table_data.h"

#include <cstring>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/bits_array.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/streams/temporary_stream.h"
#include "engine/storage/index/index_manager.h"
#include "engine/storage/records/cursor.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/session/local_blob_stream.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/database_data.h"

namespace orlo::engine {

namespace {

// Keeps a table's records, index pages and BLOB values in process memory. A record buffer holds
// only a pointer to each BLOB block, so ownership is tracked beside it: pendingBlobs_ maps a block
// made for an edit to its cursor, and storedBlobs_ lists the blocks that AdoptBlobs has handed to
// the table. StoreBlobStream and WriteBlob make pending blocks, InsertRecord and UpdateRecord have
// them adopted, and updates, deletes and emptying free what no record keeps. A record change runs
// under the database lock and brings the indexes and the cursor's bitmap along before
// CommitForCursor.
void NilPointer(std::int32_t code) {
    throw EZEMException(code, "Nil pointer occured");
}

// Points cursor->OldRecord at another buffer for a scope.
class OldRecordScope {
  public:
    OldRecordScope(TZEMCursor* cursor, std::uint8_t* oldRecord)
        : cursor_(cursor), saved_(cursor->OldRecord) {
        cursor_->OldRecord = oldRecord;
    }
    // Restores the pointer also when an index or record call throws, so the cursor is not left
    // with the address of a scratch copy that is gone.
    ~OldRecordScope() { cursor_->OldRecord = saved_; }
    OldRecordScope(const OldRecordScope&) = delete;
    OldRecordScope& operator=(const OldRecordScope&) = delete;

  private:
    TZEMCursor* cursor_;
    std::uint8_t* saved_;
};

}  // namespace

TZEMMemoryTableData::TZEMMemoryTableData(TZEMDatabaseData* database, std::string tableName,
                                         std::int32_t growthStep)
    : TZEMVolatileTableData(database, std::move(tableName)),
      pages_(std::make_unique<TZEMMemoryPageManager>()),
      growthStep_(growthStep) {
    // pages_ owns the page store and PageManager only points to it, so the pointer has to be
    // cleared before the store goes.
    PageManager = pages_.get();
    MemoryOnly = true;
}

TZEMMemoryTableData::~TZEMMemoryTableData() {
    // Runs while the record and field managers still stand, because the stored blocks are found by
    // walking the records with the field definitions.
    FreeAllBlobs();
    // The indexes give their pages back to the store, which goes before the base's members.
    IndexManager.reset();
    PageManager = nullptr;
}

// The cast holds because CreateRecordManager makes this kind of manager. Without a manager it
// throws the caller's code, so the error tells which operation was tried.
TZEMMemoryRecordManager& TZEMMemoryTableData::Records(std::int32_t code) {
    if (!RecordManager) NilPointer(code);
    return static_cast<TZEMMemoryRecordManager&>(*RecordManager);
}

// Refuses a missing cursor or buffer with the caller's error code, so the callers can use the
// pointer without a check of their own.
std::uint8_t* TZEMMemoryTableData::CurrentRecordOf(TZEMCursor* cursor, std::int32_t code) const {
    if (cursor == nullptr || cursor->CurrentRecord == nullptr) NilPointer(code);
    return cursor->CurrentRecord;
}

void TZEMMemoryTableData::CreateRecordManager() {
    // The record size is taken from the field definitions here, so FieldManager must already hold
    // them.
    RecordManager = std::make_unique<TZEMMemoryRecordManager>(
        FieldManager->FieldDefs.GetMemoryRecordSize(), growthStep_);
}

void TZEMMemoryTableData::EmptyTable(TZEMCursor* cursor) {
    TZEMDatabaseLock lock(*Database);
    TZEMTableData::EmptyTable(cursor);
    // The blocks go before the records: FreeAllBlobs reaches the stored ones through the records
    // and would find none after DeleteAllRecords.
    FreeAllBlobs();
    Records(10033).DeleteAllRecords(TZEMPageManager::kInternalSession);
    PageManager->Commit(TZEMPageManager::kInternalSession);
    CommitForCursor(cursor);
}

std::int64_t TZEMMemoryTableData::GetPageRecordLimit(std::int32_t) {
    return RecordManager ? Records(10074).SlotLimit() : 0;
}

// The physical number is the slot itself here, unlike in GetPhysicalNo, which turns the slot into
// a record number.
std::int64_t TZEMMemoryTableData::RecordIDToPhysicalNo(const TZEMRecordID& recordId) {
    return TZEMMemoryRecordManager::SlotOf(recordId);
}

void TZEMMemoryTableData::PhysicalNoToRecordID(TZEMRecordID& recordId, std::int64_t physicalNo) {
    // Slots are 32-bit, so the cast below would turn a larger number into some other slot:
    // 2147483647 is accepted, 2147483648 is refused.
    if (physicalNo < 0 || physicalNo > INT32_MAX) {
        throw EZEMException::CreateFmt(10074, "Invalid physical record number %d", physicalNo);
    }
    recordId = TZEMMemoryRecordManager::IdOf(static_cast<std::int32_t>(physicalNo));
}

// ---- BLOB blocks ----

void* TZEMMemoryTableData::BlobBlockOf(const std::uint8_t* recordBuffer,
                                       std::int32_t fieldNo) const {
    // A set bit marks the column as null, and the slot's bytes are then not looked at.
    if (GetBufferBit(fieldNo, recordBuffer)) return nullptr;
    void* block = nullptr;
    // The slot holds the block's address as raw bytes; copying them works whatever the alignment
    // of the field's offset.
    std::memcpy(&block, recordBuffer + FieldManager->FieldDefs.GetFieldDef(fieldNo)->MemoryOffset,
                sizeof block);
    return block;
}

// Puts a block, or null, into the buffer's column. The old block is freed only when it is pending
// for this cursor; a stored one still belongs to the table's record and goes when that record is
// updated or deleted.
void TZEMMemoryTableData::SetBlobBlock(TZEMCursor* cursor, std::uint8_t* recordBuffer,
                                       std::int32_t fieldNo, void* block) {
    if (void* old = BlobBlockOf(recordBuffer, fieldNo)) FreePendingBlock(cursor, old);
    WriteBlobSlot(recordBuffer, fieldNo, block);
}

// Writes the slot and its null bit together, since BlobBlockOf trusts the bit. It frees nothing,
// so a caller that replaces a pending block has to release it first.
void TZEMMemoryTableData::WriteBlobSlot(std::uint8_t* recordBuffer, std::int32_t fieldNo,
                                        void* block) const {
    std::uint8_t* slot = recordBuffer + FieldManager->FieldDefs.GetFieldDef(fieldNo)->MemoryOffset;
    std::memcpy(slot, &block, sizeof block);
    SetBufferBit(block == nullptr, fieldNo, recordBuffer);
}

// Makes a block of three parts: the block count at offset 0 (4 bytes), the uncompressed size at
// offset 4 (8 bytes) and, from kBlobHeaderSize on, the packed bytes, which the caller fills in. It
// is registered as pending at once, so that FreeAllBlobs finds it even if it never reaches a
// record.
void* TZEMMemoryTableData::NewBlobBlock(TZEMCursor* cursor, std::int64_t blockCount,
                                        std::int64_t size, std::int64_t packedSize) {
    // The header is taken off the limit instead of being added to packedSize, so a huge size
    // cannot overflow the check.
    if (blockCount < 0 || blockCount > INT32_MAX || packedSize < 0 ||
        packedSize > TZEMMemoryManager::kMaxBlockSize - kBlobHeaderSize) {
        throw EZEMException::CreateFmt(10117,
                                       "Cannot read from stream. Position = %d, Stream size = "
                                       "%d, Block size = %d, Bytes Read = %d",
                                       0, packedSize, packedSize, 0);
    }
    void* block = MemoryManager().GetMem(kBlobHeaderSize + packedSize);
    StoreLE<std::int32_t>(block, static_cast<std::int32_t>(blockCount));
    StoreLE<std::int64_t>(static_cast<std::uint8_t*>(block) + 4, size);
    pendingBlobs_.emplace(block, cursor);
    return block;
}

// A block pending for another cursor answers false, which keeps one cursor from freeing or
// adopting the value another is editing.
bool TZEMMemoryTableData::IsPendingFor(const TZEMCursor* cursor, void* block) const {
    const auto pending = pendingBlobs_.find(block);
    return pending != pendingBlobs_.end() && pending->second == cursor;
}

// Does nothing for a stored block or one of another cursor, so callers may pass whatever the
// buffer held. The map entry goes with the block, or FreeAllBlobs would free it a second time.
void TZEMMemoryTableData::FreePendingBlock(const TZEMCursor* cursor, void* block) noexcept {
    if (!IsPendingFor(cursor, block)) return;
    pendingBlobs_.erase(block);
    MemoryManager().FreeInDestructor(block);
}

// Hands the buffer's pending blocks over to the table. It may run only after the record manager
// has taken the buffer, because from then on FreePendingBlock leaves these blocks alone. Columns
// the edit did not touch hold blocks that are not pending and are skipped.
void TZEMMemoryTableData::AdoptBlobs(const TZEMCursor* cursor, const std::uint8_t* recordBuffer) {
    if (!FieldManager->HasBlobFields()) return;
    const TZEMFieldDefs& defs = FieldManager->FieldDefs;
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
        if (!defs.GetFieldDef(i)->IsBlob()) continue;
        void* block = BlobBlockOf(recordBuffer, i);
        if (block == nullptr || !IsPendingFor(cursor, block)) continue;
        pendingBlobs_.erase(block);
        storedBlobs_.insert(block);
    }
}

// Finds the block to read for a column, or null for a null column. The buffer's pointer may be out
// of date, so it is first looked up by address in storedBlobs_ and pendingBlobs_, without touching
// the memory it points to; if neither knows it, the stored record is read again.
const std::uint8_t* TZEMMemoryTableData::ReadableBlobBlock(TZEMCursor* cursor,
                                                           const std::uint8_t* recordBuffer,
                                                           std::int32_t fieldNo,
                                                           std::int32_t code) {
    if (GetBufferBit(fieldNo, recordBuffer)) return nullptr;
    void* block = BlobBlockOf(recordBuffer, fieldNo);
    if (block == nullptr) NilPointer(code);
    if (storedBlobs_.count(block) != 0 || IsPendingFor(cursor, block)) {
        return static_cast<const std::uint8_t*>(block);
    }
    // Another cursor replaced, emptied or deleted the value this buffer was read with.
    TZEMMemoryBlock stored(RecordManager->RecordSize);
    if (!ReadStored(cursor, stored.bytes())) {
        throw EZEMException(code, "The record was deleted by another cursor");
    }
    // The scratch record goes at the return, but the block it points to belongs to the table and
    // stays.
    return static_cast<const std::uint8_t*>(BlobBlockOf(stored.bytes(), fieldNo));
}

// Replaces pointers in the buffer that are neither the stored record's nor pending for this
// cursor. For example, this cursor read block X, another cursor's update replaced it with Y and
// freed X: the buffer gets Y, so the update does not store a dead pointer. A column that is null
// in the buffer stays null, as that may be the edit itself.
void TZEMMemoryTableData::KeepStoredForStaleBlobs(const TZEMCursor* cursor,
                                                  std::uint8_t* recordBuffer,
                                                  const std::uint8_t* stored) {
    const TZEMFieldDefs& defs = FieldManager->FieldDefs;
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
        if (!defs.GetFieldDef(i)->IsBlob()) continue;
        void* block = BlobBlockOf(recordBuffer, i);
        void* storedBlock = BlobBlockOf(stored, i);
        if (block != nullptr && block != storedBlock && !IsPendingFor(cursor, block)) {
            WriteBlobSlot(recordBuffer, i, storedBlock);
        }
    }
}

// Frees the blocks of a record that leaves the table, except those the record taking its place
// still points to. With X and Y leaving and X and Z kept, only Y is freed; with a null `kept`,
// both are.
void TZEMMemoryTableData::FreeRecordBlobs(const std::uint8_t* leaving,
                                          const std::uint8_t* kept) noexcept {
    const TZEMFieldDefs& defs = FieldManager->FieldDefs;
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
        if (!defs.GetFieldDef(i)->IsBlob()) continue;
        void* block = BlobBlockOf(leaving, i);
        if (block == nullptr || (kept != nullptr && BlobBlockOf(kept, i) == block)) continue;
        pendingBlobs_.erase(block);
        storedBlobs_.erase(block);
        MemoryManager().FreeInDestructor(block);
    }
}

void TZEMMemoryTableData::FreeAllBlobs() noexcept {
    // Pending blocks belong to cursor buffers, so the walk over the stored records below does not
    // reach them.
    for (const auto& pending : pendingBlobs_) {
        void* block = pending.first;
        MemoryManager().FreeInDestructor(block);
    }
    pendingBlobs_.clear();
    storedBlobs_.clear();
    // A table can be destroyed before CreateRecordManager has run, and then there are no records
    // to walk.
    if (!FieldManager || !RecordManager) return;
    bool hasBlobs = false;
    const TZEMFieldDefs& defs = FieldManager->FieldDefs;
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) hasBlobs |= defs.GetFieldDef(i)->IsBlob();
    if (!hasBlobs) return;
    const auto& records = static_cast<const TZEMMemoryRecordManager&>(*RecordManager);
    if (records.RecordCount == 0) return;
    // The range may include slots without a record, so each one is asked before its bytes are read
    // as a record.
    for (std::int32_t slot = records.MinSlot(); slot <= records.MaxSlot(); ++slot) {
        if (records.HoldsRecord(slot)) FreeRecordBlobs(records.RecordAt(slot), nullptr);
    }
}

// Copies an edited stream's packed bytes into a new pending block and puts it into the cursor's
// buffer. The stored record changes only with the InsertRecord or UpdateRecord that follows.
void TZEMMemoryTableData::StoreBlobStream(TZEMCursor* cursor, std::int32_t fieldNo,
                                          TZEMLocalBLOBStream* stream) {
    TZEMDatabaseLock lock(*Database);
    if (!stream->Modified) return;
    std::uint8_t* record = CurrentRecordOf(cursor, 10017);
    // An emptied value becomes null, so afterwards an empty BLOB and a null one cannot be told
    // apart.
    if (stream->GetSize() == 0) {
        SetBlobBlock(cursor, record, fieldNo, nullptr);
        return;
    }
    TStream& packed = stream->Packed();
    const TZEMBLOBDescriptor& descriptor = stream->Stream().Descriptor();
    const std::int64_t packedSize = packed.Size();
    void* block =
        NewBlobBlock(cursor, descriptor.BlockCount, descriptor.UncompressedSize, packedSize);
    // The column is switched only after the whole copy has succeeded; a failed or short read frees
    // the new block and leaves the buffer's old value in place.
    try {
        packed.Seek(0, TSeekOrigin::soBeginning);
        const std::int32_t read = packed.Read(static_cast<std::uint8_t*>(block) + kBlobHeaderSize,
                                              static_cast<std::int32_t>(packedSize));
        if (read != packedSize) {
            throw EZEMException::CreateFmt(10117,
                                           "Cannot read from stream. Position = %d, Stream size = "
                                           "%d, Block size = %d, Bytes Read = %d",
                                           0, packedSize, packedSize, read);
        }
    } catch (...) {
        FreePendingBlock(cursor, block);
        throw;
    }
    SetBlobBlock(cursor, record, fieldNo, block);
}

// Drops the value from this buffer only: a block pending for the cursor is freed, a stored one
// stays with its record. The column then reads as null in the buffer, whatever the stored record
// holds.
void TZEMMemoryTableData::ReleaseBlobCache(TZEMCursor* cursor, std::uint8_t* recordBuffer,
                                           std::int32_t fieldNo) {
    if (recordBuffer == nullptr || !FieldManager->HasBlobFields()) return;
    if (GetBufferBit(fieldNo, recordBuffer)) return;
    if (BlobBlockOf(recordBuffer, fieldNo) == nullptr) NilPointer(10118);
    SetBlobBlock(cursor, recordBuffer, fieldNo, nullptr);
}

// Opens a stream on a copy of the column's packed bytes, so edits reach the record only through
// StoreBlobStream. The table keeps no pointer to the returned stream, which is the caller's to
// free.
TZEMLocalBLOBStream* TZEMMemoryTableData::OpenBlobStream(TZEMCursor* cursor, bool isInsert,
                                                         std::int32_t fieldNo, std::uint8_t mode) {
    TZEMDatabaseLock lock(*Database);
    TZEMBLOBDescriptor descriptor =
        NewBlobDescriptor(*FieldManager->FieldDefs.GetFieldDef(fieldNo), 10420);
    auto packed = std::make_unique<TZEMTemporaryStream>(true);
    std::uint8_t* record = cursor->CurrentRecord;
    const std::uint8_t* block = nullptr;
    // An insert, write mode or a cursor without a buffer starts from an empty stream and does not
    // look for an old value.
    if (!isInsert && mode != TZEMLocalBLOBStream::kModeWrite && record != nullptr) {
        block = ReadableBlobBlock(cursor, record, fieldNo, 10112);
    }
    const bool isNew = block == nullptr;
    if (!isNew) {
        // The packed length is not kept in the header; it is the block's size less the header,
        // which is why NewBlobBlock asks for exactly that many bytes.
        const std::int64_t packedSize = MemoryManager().GetMemSize(block) - kBlobHeaderSize;
        WriteBufferChecked(block + kBlobHeaderSize, static_cast<std::int32_t>(packedSize), *packed,
                           10112);
        packed->Seek(0, TSeekOrigin::soBeginning);
        descriptor.BlockCount = LoadLE<std::int32_t>(block);
        descriptor.UncompressedSize = LoadLE<std::int64_t>(block + 4);
    }
    return new TZEMLocalBLOBStream(std::move(packed), descriptor, isNew, record, mode, fieldNo);
}

void TZEMMemoryTableData::ReadBlob(TZEMCursor* cursor, std::int32_t fieldNo,
                                   std::uint8_t* recordBuffer, TZEMBlobHeader& header,
                                   void*& data) {
    TZEMDatabaseLock lock(*Database);
    // The outputs are reset first, so a null column comes back as a default header with no data.
    header = TZEMBlobHeader{};
    data = nullptr;
    const std::uint8_t* block = ReadableBlobBlock(cursor, recordBuffer, fieldNo, 10511);
    if (block == nullptr) return;
    header.BlockCount = LoadLE<std::int32_t>(block);
    header.UncompressedSize = LoadLE<std::int64_t>(block + 4);
    header.StoredSize = MemoryManager().GetMemSize(block) - kBlobHeaderSize;
    if (header.StoredSize == 0) return;
    // The caller gets a copy that the table does not track and has to give it back to the memory
    // manager.
    data = MemoryManager().GetMem(header.StoredSize);
    std::memcpy(data, block + kBlobHeaderSize, static_cast<std::size_t>(header.StoredSize));
}

void TZEMMemoryTableData::WriteBlob(TZEMCursor* cursor, std::int32_t fieldNo,
                                    std::uint8_t* recordBuffer, const TZEMBlobHeader& header,
                                    const void* data) {
    TZEMDatabaseLock lock(*Database);
    // StoredSize alone decides that the column becomes null; `data` may then be null too, while
    // with any other size it may not.
    if (header.StoredSize == 0) {
        SetBlobBlock(cursor, recordBuffer, fieldNo, nullptr);
        return;
    }
    if (data == nullptr) NilPointer(10118);
    void* block =
        NewBlobBlock(cursor, header.BlockCount, header.UncompressedSize, header.StoredSize);
    std::memcpy(static_cast<std::uint8_t*>(block) + kBlobHeaderSize, data,
                static_cast<std::size_t>(header.StoredSize));
    SetBlobBlock(cursor, recordBuffer, fieldNo, block);
}

// ---- records ----

bool TZEMMemoryTableData::ReadStored(TZEMCursor* cursor, std::uint8_t* buffer) {
    TZEMNavigationInfo current;
    current.GetMode = grmCurrent;
    current.RecordID = cursor->CurrentRecordID;
    current.RecordBuffer = buffer;
    RecordManager->GetRecord(SessionIDOf(cursor), current);
    return current.Result == grOK;
}

// Looks for the record to stand on after a delete, first the next and then the prior one, in the
// order of the cursor's index or, with IndexID -1, of the records. Of records 1, 2 and 3, deleting
// 2 leads to 3 and deleting 3 leads to 2; a sole record gives false.
bool TZEMMemoryTableData::FindNeighbour(TZEMCursor* cursor, const std::uint8_t* stored,
                                        TZEMRecordID& neighbour) {
    TZEMMemoryBlock scratch(RecordManager->RecordSize);
    for (std::uint8_t mode : {grmNext, grmPrior}) {
        TZEMNavigationInfo request;
        request.GetMode = mode;
        request.IndexID = cursor->IndexID;
        request.RecordID = cursor->CurrentRecordID;
        request.RecordBuffer = scratch.bytes();
        // Each try starts from the stored record again, because the first one may have written
        // into the scratch buffer.
        std::memcpy(scratch.bytes(), stored, static_cast<std::size_t>(RecordManager->RecordSize));
        if (cursor->IndexID == -1) {
            RecordManager->GetRecord(SessionIDOf(cursor), request);
        } else {
            IndexManager->GetRecordThroughIndex(SessionIDOf(cursor), request,
                                                RecordManager->ChangeCounter, nullptr);
        }
        if (request.Result == grOK) {
            neighbour = request.RecordID;
            return true;
        }
    }
    return false;
}

bool TZEMMemoryTableData::InsertRecord(TZEMCursor* cursor) {
    TZEMDatabaseLock lock(*Database);
    TZEMMemoryRecordManager& records = Records(10009);
    std::uint8_t* record = CurrentRecordOf(cursor, 10017);
    TZEMRecordID id{};
    // Read before the insert, because KeepCursorBitmap is given the counter as it stood before
    // this change.
    const std::int32_t counterBefore = records.ChangeCounter;
    // When the insert is refused, no index has been touched and the buffer's new BLOB blocks stay
    // pending for the cursor.
    if (!records.InsertRecord(SessionIDOf(cursor), record, id)) return false;
    // Set before the key insert, which is given nothing but the cursor to work from.
    cursor->CurrentRecordID = id;
    AdoptBlobs(cursor, record);
    IndexManager->InsertRecordKeys(cursor);
    KeepCursorBitmap(cursor, id, true, counterBefore);
    cursor->Bof = cursor->Eof = false;
    CommitForCursor(cursor);
    return true;
}

bool TZEMMemoryTableData::UpdateRecord(TZEMCursor* cursor) {
    TZEMDatabaseLock lock(*Database);
    TZEMMemoryRecordManager& records = Records(10010);
    std::uint8_t* record = CurrentRecordOf(cursor, 10018);
    // A record that is gone is refused before any index is touched; under the lock nothing
    // else can take it away before it is rewritten.
    TZEMMemoryBlock stored(records.RecordSize);
    if (!ReadStored(cursor, stored.bytes())) return false;
    // Has to come before the record is written, or a stale pointer would already be stored and the
    // live block freed below.
    if (FieldManager->HasBlobFields()) KeepStoredForStaleBlobs(cursor, record, stored.bytes());
    // The keys are kept in step with what is stored, whatever the caller's old buffer holds.
    OldRecordScope old(cursor, stored.bytes());
    const std::int32_t counterBefore = records.ChangeCounter;
    // Called with true before the rewrite and with false after it, so the indexes are handled on
    // both sides of the change.
    IndexManager->UpdateRecordKeys(cursor, true);
    records.UpdateRecord(SessionIDOf(cursor), record, cursor->CurrentRecordID);
    IndexManager->UpdateRecordKeys(cursor, false);
    KeepCursorBitmap(cursor, cursor->CurrentRecordID, true, counterBefore);
    // The buffer is now the stored record, so blocks that only the old one held can go. Blocks the
    // buffer points to are spared here, and the pending ones pass to the table next.
    FreeRecordBlobs(stored.bytes(), record);
    AdoptBlobs(cursor, record);
    cursor->Bof = cursor->Eof = false;
    CommitForCursor(cursor);
    return true;
}

bool TZEMMemoryTableData::DeleteRecord(TZEMCursor* cursor) {
    TZEMDatabaseLock lock(*Database);
    TZEMMemoryRecordManager& records = Records(10013);
    std::uint8_t* record = CurrentRecordOf(cursor, 10017);
    // As for an update: a record that is gone is refused before the indexes are touched.
    TZEMMemoryBlock stored(records.RecordSize);
    if (!ReadStored(cursor, stored.bytes())) return false;
    // Blocks the buffer was given for an edit that the delete now abandons.
    std::vector<void*> abandoned;
    // Collected now because the key removal overwrites the buffer and the pointers in it.
    const TZEMFieldDefs& defs = FieldManager->FieldDefs;
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
        if (!defs.GetFieldDef(i)->IsBlob()) continue;
        void* block = BlobBlockOf(record, i);
        if (block != nullptr && IsPendingFor(cursor, block)) abandoned.push_back(block);
    }
    TZEMRecordID neighbour{};
    // The search starts from the record itself, so it has to run before the keys and the record
    // are removed.
    const bool hasNeighbour = FindNeighbour(cursor, stored.bytes(), neighbour);
    const std::int32_t counterBefore = records.ChangeCounter;
    IndexManager->DeleteRecordKeys(cursor);  // reads the stored record into the buffer
    records.DeleteRecord(SessionIDOf(cursor), cursor->CurrentRecordID);
    // Needs the deleted record's id, so it comes before the cursor moves to the neighbour.
    KeepCursorBitmap(cursor, cursor->CurrentRecordID, false, counterBefore);
    FreeRecordBlobs(stored.bytes(), nullptr);
    for (void* block : abandoned) FreePendingBlock(cursor, block);
    if (hasNeighbour) {
        cursor->CurrentRecordID = neighbour;
        cursor->Bof = cursor->Eof = false;
    } else {
        cursor->CurrentRecordID = TZEMRecordID{};
        cursor->Bof = true;
        cursor->Eof = false;
    }
    CommitForCursor(cursor);
    return true;
}

// A number that matches no record leaves the cursor where it was, without an error. On a match
// only the id changes; the record is not read into the buffer here.
void TZEMMemoryTableData::GotoPhysicalNo(TZEMCursor* cursor, std::int64_t physicalNo) {
    TZEMDatabaseLock lock(*Database);
    std::int32_t slot = 0;
    if (Records(10014).SlotOfRecordNumber(physicalNo, slot)) {
        cursor->CurrentRecordID = TZEMMemoryRecordManager::IdOf(slot);
    }
}

std::int64_t TZEMMemoryTableData::GetPhysicalNo(TZEMCursor* cursor) {
    TZEMDatabaseLock lock(*Database);
    return Records(10014).RecordNumberOfSlot(
        TZEMMemoryRecordManager::SlotOf(cursor->CurrentRecordID));
}

// The cursor is not looked at, so no filter or range of its own narrows the count.
std::int64_t TZEMMemoryTableData::GetTableRecordCount(TZEMCursor*) {
    TZEMDatabaseLock lock(*Database);
    return Records(10033).RecordCount;
}

// Needs no record manager, unlike the record methods: the value comes from the field manager and
// is the one for the given session.
std::int64_t TZEMMemoryTableData::GetLastAutoincValue(std::int32_t fieldNo,
                                                      TZEMBaseSession* session) {
    TZEMDatabaseLock lock(*Database);
    return FieldManager->GetSessionLastAutoincValue(session, fieldNo);
}

}  // namespace orlo::engine
