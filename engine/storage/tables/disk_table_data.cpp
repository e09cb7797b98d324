// The table object of a database file: its three internal files, loading and saving the
// definitions and counters, the table-level operations and the record operations.
#include "engine/storage/tables/disk_table_data.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/streams/memory_stream.h"
#include "engine/foundation/streams/stream_fields.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/disk_table_pages_cache_manager.h"
#include "engine/storage/file/page_types.h"
#include "engine/storage/file/temporary_page_manager.h"
#include "engine/storage/index/index_manager.h"
#include "engine/storage/metadata/index_def.h"
#include "engine/storage/metadata/internal_db_transacted_access_file.h"
#include "engine/storage/metadata/table_list_file.h"
#include "engine/storage/metadata/table_locks_file.h"
#include "engine/storage/records/base_session.h"
#include "engine/storage/records/cursor.h"
#include "engine/storage/records/disk_blob_manager.h"
#include "engine/storage/records/disk_record_manager.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/records/record_bitmap.h"
#include "engine/storage/session/local_blob_stream.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/database_table_lock_manager.h"
#include "engine/storage/tables/disk_database_data.h"

namespace orlo::engine {
namespace {

// Implements one table of a database file: a metadata file holds its definitions and index roots,
// a small header file its counters, and a locks file its locks. The first cursor to connect loads
// them, later cursors share them, and when the last one leaves they are unloaded or kept for
// reuse. Record changes pass through the BLOB, record and index managers, then save the header and
// commit. In multi-user mode reads hold a read lock and read the counters again; in single-user
// mode a header run can hold the header in memory until a commit.
constexpr std::int32_t kInternal = TZEMPageManager::kInternalSession;
// The metadata file is compressed with zlib at level 1.
constexpr std::uint8_t kMetadataAlgorithm = 1;
constexpr std::uint8_t kMetadataLevel = 1;
// Open locks: shared and exclusive.
constexpr std::uint8_t kSharedOpenLock = 0;
constexpr std::uint8_t kExclusiveOpenLock = 6;
// The read lock of a read operation, waited for about 90 seconds.
constexpr std::uint8_t kReadLock = 1;
// The lock of a post or delete outside a transaction.
constexpr std::uint8_t kPostLock = 4;

// Holds the database's tables lock for a scope (nothing when `take` is false).
class TablesLock {
  public:
    // A false take lets ConnectCursor serve both plain opens and table operations that already
    // hold the lock: those set InDDL, and the lock is not taken a second time.
    TablesLock(TZEMDiskDatabaseData* database, bool take) : database_(take ? database : nullptr) {
        if (database_ != nullptr) database_->LockTables();
    }
    ~TablesLock() {
        if (database_ == nullptr) return;
        try {
            database_->UnlockTables();
        } catch (...) {
            // The lock goes with the file's descriptor at the latest; a destructor never
            // throws.
        }
    }
    TablesLock(const TablesLock&) = delete;
    TablesLock& operator=(const TablesLock&) = delete;

  private:
    TZEMDiskDatabaseData* database_;
};

// Restores a flag when the scope ends.
class FlagScope {
  public:
    // The old value is copied in the initialiser list, before the body overwrites the flag. Nested
    // scopes end in reverse order, so each restores what it found.
    FlagScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
    ~FlagScope() { flag_ = saved_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

  private:
    bool& flag_;
    bool saved_;
};

// The code tells which pointer was null, for example 20135 for the record manager and 20136 for
// the record buffer, both in InsertRecord.
[[noreturn]] void RaiseNil(std::int32_t code) {
    throw EZEMException(code, "Nil pointer occured");
}

}  // namespace

TZEMDiskTableData::TZEMDiskTableData(TZEMDiskDatabaseData* database, std::string tableName)
    : TZEMTableData(database, std::move(tableName)) {
    // Borrowed, not owned. The table must be gone or unused before the database frees its page
    // manager, which is why the database frees its tables first.
    PageManager = database->PageManager.get();
}

TZEMDiskTableData::~TZEMDiskTableData() {
    FreeManagers();
    CloseFiles();
}

TZEMDiskDatabaseData* TZEMDiskTableData::DiskDatabase() const {
    return static_cast<TZEMDiskDatabaseData*>(Database);
}

TZEMDiskPageManager* TZEMDiskTableData::DiskPages() const {
    return static_cast<TZEMDiskPageManager*>(PageManager);
}

TZEMDiskRecordManager* TZEMDiskTableData::DiskRecords() const {
    return static_cast<TZEMDiskRecordManager*>(RecordManager.get());
}

// The read lock of a read operation in multi-user mode, with the table's counters read
// again under it; nothing in single-user mode.
class TZEMDiskTableData::ReadScope {
  public:
    ReadScope(TZEMDiskTableData& table, TZEMCursor* cursor)
        : table_(table), sessionId_(TZEMTableData::SessionIDOf(cursor)) {
        // Single-user mode takes no lock and reads no header. Locked keeps its initial true, so
        // the caller goes ahead, and held_ stays false, so the destructor does nothing.
        if (!table_.Database->MultiUser) return;
        Locked = table_.LockTable(sessionId_, kReadLock, ReadLockTries, ReadLockDelayMs);
        held_ = Locked;
        if (!held_) return;
        try {
            table_.ReadMostUpdatedHeader(sessionId_);
        } catch (...) {
            // A constructor that throws gets no destructor call, so the lock must be given back
            // here or it would stay held.
            table_.UnlockTable(sessionId_, kReadLock, false);
            throw;
        }
        // Pushed only after the header has been read under the lock. The destructor undoes the
        // steps in reverse: pop first, then unlock.
        table_.DiskPages()->PagesCache().PushTable(sessionId_, &table_);
    }
    ~ReadScope() {
        if (!held_) return;
        table_.DiskPages()->PagesCache().PopTable(sessionId_, &table_);
        try {
            table_.UnlockTable(sessionId_, kReadLock, false);
        } catch (...) {
            // The lock byte goes with the file's descriptor at the latest.
        }
    }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

    bool Locked = true;

  private:
    TZEMDiskTableData& table_;
    std::int32_t sessionId_;
    bool held_ = false;
};

// Runs an operation under the database lock and the read lock, and raises the caller's own code
// when the read lock cannot be had. The scope is declared after the guard, so the read lock is
// given back while the database lock is still held.
template <typename Operation>
auto TZEMDiskTableData::ReadOperation(TZEMCursor* cursor, std::int32_t lockCode,
                                      Operation operation) {
    TZEMDatabaseLock guard(*Database);
    ReadScope scope(*this, cursor);
    if (!scope.Locked) throw EZEMException(lockCode, "Table is locked");
    return operation();
}

TZEMTableData* TZEMDiskDatabaseData::CreateTableData(TZEMCursor* cursor) {
    TZEMDatabaseLock guard(*this);
    auto table = std::make_unique<TZEMDiskTableData>(this, cursor->TableName);
    // Listed before release, so that if push_back throws, the unique_ptr still frees the table.
    // Afterwards no smart pointer owns it, and FreeIfNoCursors can delete it.
    Tables.push_back(table.get());
    return table.release();
}

// ---- files and their content ----

std::int32_t TZEMDiskTableData::CreateFiles() {
    // The locks file is written straight to the file at the commit of session -2; it is
    // opened only when the table is.
    LocksFile = std::make_unique<TZEMTableLocksFile>(DiskPages());
    // Answered to the caller because CreateTable needs the number for the table list entry; the
    // first pages of the other two files can be asked for later.
    const std::int32_t locksPage = LocksFile->CreateFile(DiskDatabase()->MaxConnections);
    MetadataFile =
        std::make_unique<TZEMInternalDBTransactedAccessFile>(PageManager, ptTableMetaData);
    MetadataFile->CreateFile(kInternal);
    MostUpdatedFile =
        std::make_unique<TZEMInternalDBTransactedAccessFile>(PageManager, ptTableMostUpdated);
    MostUpdatedFile->CreateFile(kInternal);
    return locksPage;
}

void TZEMDiskTableData::OpenFiles(std::int32_t metadataPage, std::int32_t mostUpdatedPage,
                                  std::int32_t locksPage) {
    LocksFile = std::make_unique<TZEMTableLocksFile>(DiskPages());
    LocksFile->OpenFile(locksPage);
    MetadataFile =
        std::make_unique<TZEMInternalDBTransactedAccessFile>(PageManager, ptTableMetaData);
    MetadataFile->OpenFile(metadataPage);
    MostUpdatedFile =
        std::make_unique<TZEMInternalDBTransactedAccessFile>(PageManager, ptTableMostUpdated);
    MostUpdatedFile->OpenFile(mostUpdatedPage);
}

// The metadata and header files are deleted under the internal session, so DeleteTable's closing
// commit for that session settles the deletion. Files that are not open are skipped.
void TZEMDiskTableData::DeleteFiles() {
    if (LocksFile) LocksFile->DeleteFile();
    if (MetadataFile) MetadataFile->DeleteFile(kInternal);
    if (MostUpdatedFile) MostUpdatedFile->DeleteFile(kInternal);
}

void TZEMDiskTableData::CloseFiles() noexcept {
    LocksFile.reset();
    MetadataFile.reset();
    MostUpdatedFile.reset();
}

// The temporary page manager comes before the index manager, which is given a plain pointer to it.
// The record and BLOB managers are not made here, as they need field definitions first.
void TZEMDiskTableData::MakeManagers() {
    FieldManager = std::make_unique<TZEMBaseFieldManager>(this);
    TempPageManager = std::make_unique<TZEMTemporaryPageManager>(MemoryOnly);
    IndexManager = std::make_unique<TZEMBaseIndexManager>(this, TempPageManager.get());
    ConstraintManager = std::make_unique<TZEMBaseConstraintManager>(this);
}

// Users go before what they use: the BLOB manager points to the record and field managers, and the
// index manager to the temporary page manager. Keep this order when adding a manager.
void TZEMDiskTableData::FreeManagers() noexcept {
    BlobManager.reset();
    RecordManager.reset();
    ConstraintManager.reset();
    IndexManager.reset();
    TempPageManager.reset();
    FieldManager.reset();
}

// Starts again with an empty index manager. It is made together with the temporary page manager
// because it works on the one it was given at construction.
void TZEMDiskTableData::SetIndexDefs(const TZEMIndexDefs& indexDefs) {
    TempPageManager = std::make_unique<TZEMTemporaryPageManager>(MemoryOnly);
    IndexManager = std::make_unique<TZEMBaseIndexManager>(this, TempPageManager.get());
    TZEMTableData::SetIndexDefs(indexDefs);
}

void TZEMDiskTableData::SetConstraintDefs(const TZEMConstraintDefs& constraintDefs) {
    ConstraintManager = std::make_unique<TZEMBaseConstraintManager>(this);
    TZEMTableData::SetConstraintDefs(constraintDefs);
}

void TZEMDiskTableData::CommitChanges(std::int32_t sessionId, bool inTransaction) {
    TZEMDatabaseLock guard(*Database);
    // What is still owed has to be written before the base commit, so that it is committed with
    // the rest of the session's pages. Inside a transaction it stays owed until the commit that
    // ends it.
    if (!inTransaction && sessionId == headerRunSession_) WriteOwedHeader();
    // The records the page index owes are written with the pages they went to.
    if (!inTransaction && RecordManager) DiskRecords()->PageIndex.WriteOwed(sessionId);
    TZEMTableData::CommitChanges(sessionId, inTransaction);
    if (TempPageManager) TempPageManager->Commit(sessionId);
}

// Needs the field definitions in place, since both record sizes are computed from them.
// LoadMetadata and CreateTable therefore call it only after filling the field manager.
void TZEMDiskTableData::CreateRecordManager() {
    RequireFields(FieldManager->FieldDefs, 20142);
    const std::int32_t diskSize = FieldManager->FieldDefs.GetDiskRecordSize();
    auto records =
        std::make_unique<TZEMDiskRecordManager>(DiskPages(), TableID, FieldManager.get());
    records->SetRecordLayout(FieldManager->FieldDefs.GetMemoryRecordSize(), diskSize);
    RecordManager = std::move(records);
}

// Must follow CreateRecordManager: the BLOB manager takes the record manager's address as it is
// now and does not notice a later replacement.
void TZEMDiskTableData::CreateBlobManager() {
    BlobManager = std::make_unique<TZEMDiskBlobManager>(PageManager);
    BlobManager->FieldManager = FieldManager.get();
    BlobManager->RecordManager = RecordManager.get();
}

// Replaces the field manager object, so it has to come before CreateRecordManager and
// CreateBlobManager, which hand its address on.
void TZEMDiskTableData::SetFieldDefs(TZEMFieldDefs& fieldDefs) {
    FieldManager = std::make_unique<TZEMBaseFieldManager>(this);
    TZEMTableData::SetFieldDefs(fieldDefs);
}

void TZEMDiskTableData::LoadMetadata(std::int32_t sessionId) {
    // On a file in sole use the committed content is kept between loads of the table.
    TZEMDiskPageManager& pages = *DiskPages();
    const std::int32_t firstPage = MetadataFile->GetFirstPage();
    // Cleared before anything can throw, so a load that breaks off is never taken for one that can
    // be reused.
    loadedCommitted_ = false;
    // New managers hold no counters until the header is read.
    runCountersHeld_ = false;
    // With other processes on the file, the page manager's kept content is not relied on. The
    // table then remembers what it loaded, so that SharedLoadStands can compare it with the file
    // later.
    const bool keepShared = SharedLoadsKeptAllowed && !pages.InSoleUse();
    const std::vector<std::uint8_t>* content = pages.KeptContent(sessionId, firstPage);
    std::vector<std::uint8_t> read;
    std::unique_ptr<TZEMStoredImage> image;
    if (content == nullptr) {
        if (keepShared && StoredBytesComparedAllowed) image = std::make_unique<TZEMStoredImage>();
        // The image, when there is one, is filled during this same read, so it describes exactly
        // the bytes the managers are loaded from.
        read = MetadataFile->ReadContent(sessionId, true, image.get());
        if (pages.InSoleUse()) {
            try {
                pages.KeepContent(sessionId, firstPage, MetadataFile->ChainPages(sessionId), read);
            } catch (const EZEMException&) {
                // Nothing is kept; the content read stands.
            }
        }
        content = &read;
    }
    TZEMMemoryStream stream;
    stream.Write(content->data(), static_cast<std::int32_t>(content->size()));
    stream.Seek(0, TSeekOrigin::soBeginning);
    // The stream has to be read in the order SaveMetadata writes it: fields, indexes, constraints,
    // record index root, BLOB index root. A part added in one place must be added at the same
    // point in the other.
    FieldManager->LoadFromStream(stream);
    IndexManager->LoadFromStream(stream);
    ConstraintManager->LoadFromStream(stream);
    // Made in the middle of the stream on purpose: they need the field definitions just loaded,
    // and they must exist to receive the two index roots that come next.
    CreateRecordManager();
    CreateBlobManager();
    DiskRecords()->LoadIndexRoot(stream);
    BlobManager->LoadIndexRoot(stream);
    // KeepsLoad compares this number later; if it has moved on by then, the load is not reused.
    loadedGeneration_ = pages.KeptGeneration();
    // Asked again instead of assumed, because keeping the content may have failed above. The load
    // counts as committed only if the page manager really holds the content.
    loadedCommitted_ = pages.KeptContent(sessionId, firstPage) != nullptr;
    loadedContent_.clear();
    loadedImage_.reset();
    // At most one of the two is kept. The full copy serves when no image was made, either because
    // comparing stored bytes is switched off or because the content did not come from a read here.
    if (keepShared && image) {
        loadedImage_ = std::move(image);
    } else if (keepShared) {
        loadedContent_ = *content;
    }
}

// Writes under the given session and does not commit. The callers do that, so definitions and
// index roots take effect together with the change that made them necessary.
void TZEMDiskTableData::SaveMetadata(std::int32_t sessionId) {
    // The managers now hold what they were not loaded from.
    loadedContent_.clear();
    loadedImage_.reset();
    TZEMMemoryStream stream;
    FieldManager->SaveToStream(stream);
    IndexManager->SaveToStream(stream);
    ConstraintManager->SaveToStream(stream);
    DiskRecords()->SaveIndexRoot(stream);
    BlobManager->SaveIndexRoot(stream);
    MetadataFile->WriteFile(sessionId, stream.Memory(), kMetadataLevel, kMetadataAlgorithm,
                            static_cast<std::int32_t>(stream.GetSize()));
}

// An upper limit, not the stored length: a table with 5 fields gives (8 * 5 + 8) * 4 = 192 bytes.
// FillMostUpdated answers how many of them are used, and ReadMostUpdatedHeader refuses content
// longer than this.
std::int32_t TZEMDiskTableData::MostUpdatedBufferSize() const {
    return (8 * FieldManager->FieldDefs.GetCount() + 8) * 4;
}

// Both savers move the offset on, so its final value is the length in use. ReadMostUpdatedHeader
// loads in the same order: autoincrement counters first, then the record header.
std::int64_t TZEMDiskTableData::FillMostUpdated(std::vector<std::uint8_t>& buffer) const {
    std::int64_t offset = 0;
    FieldManager->SaveAutoincCounters(buffer.data(), static_cast<std::int64_t>(buffer.size()),
                                      offset);
    DiskRecords()->SaveHeader(buffer.data(), static_cast<std::int64_t>(buffer.size()), offset);
    return offset;
}

// Outside a header run the header goes to its file at once. Inside one it only replaces runHeader_
// and is marked as owed, so 100 inserts with no commit in between make 100 images in memory and a
// single write.
void TZEMDiskTableData::SaveMostUpdated(std::int32_t sessionId) {
    // Cleared first, so that if filling the buffer throws, nobody takes the managers' counters for
    // those in runHeader_.
    runCountersHeld_ = false;
    const auto size = static_cast<std::size_t>(MostUpdatedBufferSize());
    if (sessionId == headerRunSession_ && RunHeadersInPlaceAllowed) {
        // The savers write every byte up to the length they answer, so the scratch needs
        // no clearing; a save that raises leaves the run's header as it was.
        runScratch_.resize(size);
        const auto length = static_cast<std::ptrdiff_t>(FillMostUpdated(runScratch_));
        runHeader_.assign(runScratch_.begin(), runScratch_.begin() + length);
        headerOwed_ = true;
        // From here the managers' counters and runHeader_ agree, which lets the next
        // ReadMostUpdatedHeader skip decoding.
        runCountersHeld_ = true;
        SavedChangeCounter = RecordManager->ChangeCounter;
        return;
    }
    std::vector<std::uint8_t> buffer(size);
    buffer.resize(static_cast<std::size_t>(FillMostUpdated(buffer)));
    if (sessionId == headerRunSession_) {
        runHeader_ = std::move(buffer);
        headerOwed_ = true;
        runCountersHeld_ = true;
    } else {
        WriteMostUpdatedFile(sessionId, std::move(buffer));
    }
    SavedChangeCounter = RecordManager->ChangeCounter;
}

// Takes the bytes by value because they are remembered after the write. SaveMostUpdated moves its
// buffer in, while WriteOwedHeader passes a copy, since the run goes on using its own.
void TZEMDiskTableData::WriteMostUpdatedFile(std::int32_t sessionId,
                                             std::vector<std::uint8_t> bytes) {
    // A write cut short leaves bytes nobody knows.
    knownHeader_.sessionId = -1;
    MostUpdatedFile->WriteFile(sessionId, bytes.data(), 0, 0,
                               static_cast<std::int32_t>(bytes.size()));
    KnowHeader(sessionId, std::move(bytes));
}

// Answers the header bytes last read or written, or null when they may be stale: another session,
// a changed page layout, or a shared file that other processes write to. Negative sessions are
// refused because -1 marks an empty memory and would otherwise match it.
const std::vector<std::uint8_t>* TZEMDiskTableData::KnownHeader(std::int32_t sessionId) const {
    if (!KnownHeaderAllowed || Database->MultiUser || knownHeader_.sessionId != sessionId ||
        sessionId < 0 || knownHeader_.layoutVersion != PageManager->LayoutVersion()) {
        return nullptr;
    }
    return &knownHeader_.bytes;
}

void TZEMDiskTableData::KnowHeader(std::int32_t sessionId, std::vector<std::uint8_t> bytes) {
    knownHeader_.sessionId = sessionId;
    knownHeader_.layoutVersion = PageManager->LayoutVersion();
    knownHeader_.bytes = std::move(bytes);
}

// Starts holding back the header and the page index records of one session. In multi-user mode it
// does nothing, since other processes read the counters from the file. End the run with
// EndHeaderRun, which writes what is still owed.
void TZEMDiskTableData::BeginHeaderRun(std::int32_t sessionId) {
    if (Database->MultiUser || !MostUpdatedFile) return;
    headerRunSession_ = sessionId;
    runHeader_.clear();
    headerOwed_ = false;
    runCountersHeld_ = false;
    if (RecordManager) DiskRecords()->PageIndex.BeginOwing(sessionId);
}

void TZEMDiskTableData::WriteOwedHeader() {
    if (!headerOwed_ || !MostUpdatedFile) return;
    WriteMostUpdatedFile(headerRunSession_, runHeader_);
    // Cleared only after the write succeeded, so a header whose write threw is still owed.
    headerOwed_ = false;
}

void TZEMDiskTableData::EndHeaderRun() {
    if (headerRunSession_ < 0 && !headerOwed_) return;
    if (RecordManager) DiskRecords()->PageIndex.EndOwing();
    // Has to come before the session is reset to -1, because the owed header is written under
    // headerRunSession_.
    WriteOwedHeader();
    headerRunSession_ = -1;
    runHeader_.clear();
    runCountersHeld_ = false;
}

// Brings the managers' counters in line with the newest header the session may see. The sources
// are tried in order: the run's own bytes, the bytes remembered by KnowHeader, then the file.
void TZEMDiskTableData::ReadMostUpdatedHeader(std::int32_t sessionId) {
    if (!MostUpdatedFile) throw EZEMException(20176, "Pointer is nil");
    const bool inRun = sessionId == headerRunSession_;
    // The caller may change the counters next: a load after that loads them again.
    const bool held = std::exchange(runCountersHeld_, false);
    if (inRun && held && RunCountersHeldAllowed && !runHeader_.empty()) {
        // Loading the run's bytes would give the counters held.
        SavedChangeCounter = RecordManager->ChangeCounter;
        return;
    }
    const std::vector<std::uint8_t>* content = &runHeader_;
    if (!inRun || runHeader_.empty()) {
        content = KnownHeader(sessionId);
        if (content == nullptr) {
            // In multi-user mode the bytes are stored here merely to have something to decode
            // from; KnownHeader will not hand them out again, so the next call reads the file
            // anew.
            KnowHeader(sessionId, MostUpdatedFile->ReadContent(sessionId, true));
            content = &knownHeader_.bytes;
        }
        // The first read inside a run seeds runHeader_, so that later reads in the run no longer
        // depend on the file.
        if (inRun) runHeader_ = *content;
    }
    // Checked before decoding, so content too long for this table's field count never reaches the
    // counters.
    if (static_cast<std::int64_t>(content->size()) > MostUpdatedBufferSize()) {
        throw EZEMException(20164, "Invalid table header data");
    }
    std::int64_t offset = 0;
    const auto size = static_cast<std::int64_t>(content->size());
    FieldManager->LoadAutoincCounters(content->data(), size, offset);
    DiskRecords()->LoadHeader(content->data(), size, offset);
    SavedChangeCounter = RecordManager->ChangeCounter;
    if (Database->MultiUser) {
        DiskPages()->PagesCache().SetVersion(sessionId, this, RecordManager->ChangeCounter);
    }
}

void TZEMDiskTableData::RepairPageIndex(std::int32_t sessionId) {
    // The comparison is strict, so a record exactly as large as a page's data area is refused as
    // well.
    if (DiskRecords()->DiskRecordSize < DiskPages()->DataSize) {
        DiskRecords()->RebuildPageIndex(sessionId);
        return;
    }
    throw EZEMException::CreateFmt(
        10512, "Cannot repair page index for large table. Table name: \"%s\"", TableName);
}

// The header is read first because the check is about the record count it holds. On a mismatch the
// page index is rebuilt and the result committed at once.
void TZEMDiskTableData::CheckIntegrity(TZEMCursor* cursor) {
    const std::int32_t sessionId = TZEMTableData::SessionIDOf(cursor);
    ReadMostUpdatedHeader(sessionId);
    try {
        DiskRecords()->CheckRecordCount(sessionId);
    } catch (const EZEMException& e) {
        // Only a count that disagrees with the page index is repaired; any other failure
        // (a lock time-out, an unreadable page) passes on, so that no repair drops records.
        if (e.NativeError() != 20292) throw;
        RepairPageIndex(sessionId);
        // The metadata holds the index root and the header holds the counters, so both are saved
        // after the rebuild and before the commit.
        SaveMetadata(sessionId);
        SaveMostUpdated(sessionId);
        CommitChanges(sessionId, false);
    }
}

// ---- table-level operations ----

void TZEMDiskTableData::CreateTable(TZEMCursor* cursor, const TZEMFieldDefs& fieldDefs,
                                    const TZEMIndexDefs& indexDefs,
                                    const TZEMConstraintDefs& constraintDefs) {
    TZEMDatabaseLock guard(*Database);
    // Checked before an id is drawn or a page is made, so a refusal here has nothing to undo.
    RequireFields(fieldDefs, Database->NoFieldsCode());
    TableName = cursor->TableName;
    MemoryOnly = cursor->MemoryOnly;
    TableID = Database->GetNextObjectID();
    // Held until the method returns, so the new pages and the list entry are made and committed
    // with the tables lock held throughout.
    TablesLock tables(DiskDatabase(), true);
    try {
        const std::int32_t locksPage = CreateFiles();
        MakeManagers();
        // SetFieldDefs takes a reference it is free to change, and the caller's definitions are
        // const, so it gets a copy.
        TZEMFieldDefs fields;
        fields.Assign(fieldDefs);
        SetFieldDefs(fields);
        SetIndexDefs(indexDefs);
        SetConstraintDefs(constraintDefs);
        CreateRecordManager();
        CreateBlobManager();
        SaveMostUpdated(kInternal);
        DiskRecords()->CreatePageIndex();
        if (FieldManager->HasBlobFields()) BlobManager->CreatePageIndex();
        IndexManager->BuildAllIndexes(nullptr);
        // Comes after the page indexes and all other indexes are built, because the metadata
        // records their roots.
        SaveMetadata(kInternal);
        DiskDatabase()->AddTable(TableID, TableName, MetadataFile->GetFirstPage(),
                                 MostUpdatedFile->GetFirstPage(), locksPage);
        // One commit covers the table's pages and its list entry, so neither is in the file
        // without the other.
        DiskPages()->Commit(kInternal);
    } catch (...) {
        // Nothing of the table stays: its pages, its list entry (the list is read again
        // from the file) and its managers.
        DiskPages()->Rollback(kInternal);
        try {
            DiskDatabase()->TableList->Load();
        } catch (...) {
            // The table list keeps the entry in memory only; the file never had it.
        }
        FreeManagers();
        CloseFiles();
        throw;
    }
    // A new table is left unloaded, and the first cursor to connect loads it from the file like
    // any other.
    FreeManagers();
    CloseFiles();
}

void TZEMDiskTableData::DeleteTable(TZEMCursor* cursor, bool force) {
    TZEMDatabaseLock guard(*Database);
    TZEMTableData::DeleteTable(cursor, force);
    TablesLock tables(DiskDatabase(), true);
    // Makes ConnectCursor skip the tables lock already held here, and makes KeepsLoad refuse, so
    // DisconnectCursor unloads the table.
    FlagScope inDDL(InDDL, true);
    // The cursor is made exclusive for the whole operation, so connecting fails if the table is
    // open elsewhere. DisconnectCursor derives the lock to release from the same flag.
    FlagScope exclusive(cursor->Exclusive, true);
    ConnectCursor(cursor);
    std::exception_ptr failure;
    try {
        // Takes the first index each time, because dropping one shortens the list; stepping an
        // index forward would miss every second one.
        while (IndexManager->IndexDefs.GetCount() != 0) {
            IndexManager->DropIndex(kInternal, IndexManager->IndexDefs.GetItem(0)->ObjectID);
        }
        BlobManager->DropBlobs(kInternal);
        DiskRecords()->DropRecords(kInternal);
        // The lock has to go while LocksFile still exists. Clearing TableLocked then keeps
        // DisconnectCursor from unlocking a second time.
        UnlockTable(TZEMTableData::SessionIDOf(cursor), kExclusiveOpenLock, false);
        cursor->TableLocked = false;
        DeleteFiles();
        CloseFiles();
    } catch (...) {
        // A failure in dropping the contents does not keep the table alive: the list entry is
        // still removed and committed, and the exception is thrown afterwards.
        failure = std::current_exception();
    }
    DisconnectCursor(cursor);
    DiskDatabase()->DeleteTable(TableName);
    DiskPages()->Commit(kInternal);
    if (failure) std::rethrow_exception(failure);
}

void TZEMDiskTableData::EmptyTable(TZEMCursor* cursor) {
    TZEMDatabaseLock guard(*Database);
    // The counters are about to change, so they no longer stand for the run's header.
    runCountersHeld_ = false;
    FlagScope exclusive(cursor->Exclusive, true);
    // The table is loaded afresh for the change and unloaded after it, as when nothing is
    // kept between cursors.
    FlagScope noKeep(noKeep_, true);
    ConnectCursor(cursor);
    try {
        const std::int32_t sessionId = TZEMTableData::SessionIDOf(cursor);
        TZEMTableData::EmptyTable(cursor);
        BlobManager->DeleteAllBlobs(sessionId);
        RecordManager->DeleteAllRecords(sessionId);
        // Follows the deletions so that the header holds the counters of the emptied table, and
        // precedes the commit so that both take effect together.
        SaveMostUpdated(sessionId);
        CommitChanges(sessionId, TZEMTableData::InTransaction(cursor));
    } catch (...) {
        DisconnectCursor(cursor);
        throw;
    }
    DisconnectCursor(cursor);
}

void TZEMDiskTableData::RenameTable(const std::string& newName, TZEMCursor* cursor) {
    TZEMDatabaseLock guard(*Database);
    TablesLock tables(DiskDatabase(), true);
    FlagScope exclusive(cursor->Exclusive, true);
    FlagScope inDDL(InDDL, true);
    // Attaching exclusively proves that nobody else has the table open.
    ConnectCursor(cursor);
    DisconnectCursor(cursor);
    // The list is changed and committed while the object still has its old name. If either step
    // throws, TableName has not yet moved to a name the file may not know.
    DiskDatabase()->RenameTable(TableName, newName);
    DiskPages()->Commit(kInternal);
    TZEMTableData::RenameTable(newName, cursor);
}

void TZEMDiskTableData::AddIndex(TZEMIndexDef& indexDef, TZEMCursor* cursor) {
    TZEMDatabaseLock guard(*Database);
    TZEMTableData::AddIndex(indexDef, cursor);
    const std::int32_t sessionId = TZEMTableData::SessionIDOf(cursor);
    // Index definitions and roots are stored in the metadata, so it is saved under the cursor's
    // session. Within a transaction the new index is settled with the rest of it.
    SaveMetadata(sessionId);
    CommitChanges(sessionId, TZEMTableData::InTransaction(cursor));
}

void TZEMDiskTableData::DeleteIndex(std::int32_t indexId, TZEMCursor* cursor) {
    TZEMDatabaseLock guard(*Database);
    // Looked up before the base method removes the definition, since the pointer must not be used
    // after that.
    const auto* def =
        static_cast<const TZEMIndexDef*>(IndexManager->IndexDefs.FindByObjectID(indexId));
    const bool temporary = def != nullptr && def->Temporary;
    TZEMTableData::DeleteIndex(indexId, cursor);
    if (cursor == nullptr) return;
    const std::int32_t sessionId = TZEMTableData::SessionIDOf(cursor);
    if (!temporary) SaveMetadata(sessionId);
    CommitChanges(sessionId, TZEMTableData::InTransaction(cursor));
}

// Loads everything or nothing: on any failure the managers and files are freed, so a null
// FieldManager reliably means not loaded, which FreeIfNoCursors depends on.
void TZEMDiskTableData::LoadTable(TZEMCursor* cursor) {
    MemoryOnly = cursor->MemoryOnly;
    std::int32_t metadataPage = -1, mostUpdatedPage = -1, locksPage = -1;
    DiskDatabase()->GetTableInfo(TableName, TableID, metadataPage, mostUpdatedPage, locksPage);
    try {
        OpenFiles(metadataPage, mostUpdatedPage, locksPage);
        MakeManagers();
        LoadMetadata(TZEMTableData::SessionIDOf(cursor));
        if (IntegrityCheck) {
            CheckIntegrity(cursor);
        } else {
            ReadMostUpdatedHeader(TZEMTableData::SessionIDOf(cursor));
        }
    } catch (...) {
        FreeManagers();
        CloseFiles();
        throw;
    }
    OpenedExclusive = cursor->Exclusive;
}

void TZEMDiskTableData::ConnectCursor(TZEMCursor* cursor) {
    TZEMDatabaseLock guard(*Database);
    TablesLock tables(DiskDatabase(), !InDDL);
    // OpenedExclusive holds the mode of the cursor that loaded the table. A later exclusive cursor
    // is let in only if that one was exclusive too.
    if (!Cursors.empty() && cursor->Exclusive && !OpenedExclusive) {
        throw EZEMException::CreateFmt(
            20242, "Cannot access table '%s' in exclusive mode. Table is open by another cursors",
            TableName);
    }
    // Only the first cursor loads. If the kept load cannot be reused, whatever is left of it is
    // unloaded before the files are opened again.
    if (Cursors.empty() && !ReuseLoad(cursor)) {
        Unload();
        LoadTable(cursor);
    }
    TZEMTableData::ConnectCursor(cursor);
    const std::uint8_t lockType = cursor->Exclusive ? kExclusiveOpenLock : kSharedOpenLock;
    // Allows 50 tries with a delay of 100 ms, so a cursor waits about 5 seconds before it is
    // refused.
    if (!LockTable(TZEMTableData::SessionIDOf(cursor), lockType, 50, 100)) {
        if (cursor->Exclusive) {
            throw EZEMException::CreateFmt(
                20208, "Cannot access table '%s' in exclusive mode. Table is open by another user",
                TableName);
        }
        throw EZEMException::CreateFmt(20209, "Cannot open table '%s'. Table is locked", TableName);
    }
    // Set only once the lock is held. After a failed lock, DisconnectCursor therefore detaches the
    // cursor without trying to unlock.
    cursor->TableLocked = true;
}

void TZEMDiskTableData::DisconnectCursor(TZEMCursor* cursor) {
    TZEMDatabaseLock guard(*Database);
    const bool attached = std::find(Cursors.begin(), Cursors.end(), cursor) != Cursors.end();
    if (attached && LocksFile && cursor->TableLocked) {
        // The lock type is worked out again from cursor->Exclusive, so that flag must not change
        // between connecting and disconnecting. That is why the table operations keep it set for
        // their whole scope.
        UnlockTable(TZEMTableData::SessionIDOf(cursor),
                    cursor->Exclusive ? kExclusiveOpenLock : kSharedOpenLock, false);
        cursor->TableLocked = false;
    }
    TZEMTableData::DisconnectCursor(cursor);
    if (Cursors.empty() && !KeepsLoad(TZEMTableData::SessionIDOf(cursor))) Unload();
}

// Deletes the object itself, so after a true answer the caller must not touch the pointer. A table
// whose load is kept between cursors still has a field manager and stays.
bool TZEMDiskTableData::FreeIfNoCursors() {
    if (!Cursors.empty() || FieldManager != nullptr) return false;
    delete this;
    return true;
}

// Decides whether the loaded definitions may outlive the last cursor. They must match either
// content kept by the page manager or a copy or image held here, with every manager and file still
// in place and no table operation in progress.
bool TZEMDiskTableData::KeepsLoad(std::int32_t sessionId) const {
    const bool sharedLoad = SharedLoadsKeptAllowed && (!loadedContent_.empty() || loadedImage_);
    if ((!loadedCommitted_ && !sharedLoad) || noKeep_ || InDDL || Deferred != nullptr ||
        !FieldManager || !IndexManager || !MetadataFile || !MostUpdatedFile || !LocksFile) {
        return false;
    }
    // A rollback, a failed commit or the file's closing moves the generation on.
    const TZEMDiskPageManager& pages = *DiskPages();
    if (pages.KeptGeneration() != loadedGeneration_ ||
        (loadedCommitted_ &&
         pages.KeptContent(sessionId, MetadataFile->GetFirstPage()) == nullptr)) {
        return false;
    }
    const TZEMIndexDefs& indexes = IndexManager->IndexDefs;
    for (std::int32_t i = 0; i < indexes.GetCount(); ++i) {
        // A temporary index would otherwise be carried over to the next cursor that opens the
        // table.
        if (indexes.GetIndexDef(i)->Temporary) return false;
    }
    return true;
}

// On false the old load is left as it is, and ConnectCursor unloads it. On an exception it is
// unloaded here, so the next attempt starts from the file.
bool TZEMDiskTableData::ReuseLoad(TZEMCursor* cursor) {
    const std::int32_t sessionId = TZEMTableData::SessionIDOf(cursor);
    // MemoryOnly must agree because the temporary page manager was built with it.
    if (MemoryOnly != cursor->MemoryOnly || !KeepsLoad(sessionId)) return false;
    try {
        std::int32_t tableId = -1, metadataPage = -1, mostUpdatedPage = -1, locksPage = -1;
        DiskDatabase()->GetTableInfo(TableName, tableId, metadataPage, mostUpdatedPage, locksPage);
        // The name alone proves nothing: a table dropped and created again under the same name has
        // another id, and its files may start at other pages.
        if (tableId != TableID || metadataPage != MetadataFile->GetFirstPage() ||
            mostUpdatedPage != MostUpdatedFile->GetFirstPage() ||
            locksPage != LocksFile->GetFirstPage()) {
            return false;
        }
        // Another process may have changed the definitions or the index roots since.
        if (!loadedCommitted_ && !SharedLoadStands(sessionId)) return false;
        if (IntegrityCheck) {
            CheckIntegrity(cursor);
        } else {
            ReadMostUpdatedHeader(sessionId);
        }
    } catch (...) {
        Unload();
        throw;
    }
    OpenedExclusive = cursor->Exclusive;
    return true;
}

// Reached only for a load that is not committed content, and KeepsLoad has then made sure that an
// image or a non-empty copy is there to compare.
bool TZEMDiskTableData::SharedLoadStands(std::int32_t sessionId) {
    // Equal stored bytes decode to the content loaded; other ones are loaded again in full.
    if (loadedImage_) return MetadataFile->HoldsImage(sessionId, *loadedImage_);
    return MetadataFile->ReadContent(sessionId, true) == loadedContent_;
}

// An owed header is dropped here, not written, so a run whose counters are to be kept must be
// ended or committed first. May be called on a table that is not loaded.
void TZEMDiskTableData::Unload() noexcept {
    headerRunSession_ = -1;
    runHeader_.clear();
    runCountersHeld_ = false;
    headerOwed_ = false;
    knownHeader_ = {};
    FreeManagers();
    CloseFiles();
    loadedCommitted_ = false;
    loadedContent_.clear();
    loadedImage_.reset();
}

// Saved and committed at once under the internal session, so a user's transaction neither delays
// the new name nor takes it back.
void TZEMDiskTableData::RenameField(const std::string& oldName, const std::string& newName) {
    TZEMDatabaseLock guard(*Database);
    TZEMTableData::RenameField(oldName, newName);
    SaveMetadata(kInternal);
    DiskPages()->Commit(kInternal);
}

// ---- locks ----

bool TZEMDiskTableData::LockTable(std::int32_t sessionId, std::uint8_t lockType, std::int32_t tries,
                                  std::int32_t delayMs) {
    // In single-user mode no table lock is needed, so the request succeeds at once. UnlockTable,
    // LockRecord and UnlockRecord answer the same way.
    if (!Database->MultiUser) return true;
    if (!DiskDatabase()->TableLockManager->LockTable(sessionId, lockType, *LocksFile, tries,
                                                     delayMs, false, true)) {
        return false;
    }
    // Read and commit locks keep writers of other processes away: pages checked under
    // them may be used unchecked until the last of them goes.
    if (lockType == kReadLock) DiskPages()->PagesCache().AddReadLock(sessionId, this);
    if (lockType == kPostLock) DiskPages()->PagesCache().AddCommitLock(sessionId, this);
    return true;
}

bool TZEMDiskTableData::UnlockTable(std::int32_t sessionId, std::uint8_t lockType, bool ifHeld) {
    if (!Database->MultiUser) return true;
    // The page cache is told only when the lock was really given back, mirroring LockTable, which
    // tells it only when the lock was obtained.
    if (!DiskDatabase()->TableLockManager->UnlockTable(sessionId, lockType, *LocksFile, ifHeld,
                                                       false)) {
        return false;
    }
    if (lockType == kReadLock) DiskPages()->PagesCache().RemoveReadLock(sessionId, this);
    if (lockType == kPostLock) DiskPages()->PagesCache().RemoveCommitLock(sessionId, this);
    return true;
}

bool TZEMDiskTableData::LockRecord(std::int32_t sessionId, const TZEMRecordID& recordId,
                                   std::int32_t tries, std::int32_t delayMs) {
    if (!Database->MultiUser) return true;
    return DiskDatabase()->TableLockManager->LockRecord(sessionId, *LocksFile, recordId, tries,
                                                        delayMs);
}

bool TZEMDiskTableData::UnlockRecord(std::int32_t sessionId, const TZEMRecordID& recordId) {
    if (!Database->MultiUser) return true;
    return DiskDatabase()->TableLockManager->UnlockRecord(sessionId, *LocksFile, recordId);
}

void TZEMDiskTableData::RollbackChanges(std::int32_t sessionId, bool inTransaction) {
    TZEMDatabaseLock guard(*Database);
    // The owed header is written first so that it becomes part of the session's uncommitted pages
    // and goes with them, leaving nothing owed. This must happen before the base rollback.
    if (!inTransaction && sessionId == headerRunSession_) {
        // The bytes the rollback drops are read again from the file.
        WriteOwedHeader();
        runHeader_.clear();
    }
    // The records the page index owes go with the pages the rollback drops.
    if (!inTransaction && RecordManager) DiskRecords()->PageIndex.DropOwed(sessionId);
    TZEMTableData::RollbackChanges(sessionId, inTransaction);
    if (TempPageManager) TempPageManager->Rollback(sessionId);
    // The rollback drops pages but not the counters already in the managers, so those are loaded
    // again, and only after the pages are back to their old state.
    if (!inTransaction && MostUpdatedFile) ReadMostUpdatedHeader(sessionId);
}

// ---- physical numbers ----

std::int64_t TZEMDiskTableData::GetPageRecordLimit(std::int32_t sessionId) {
    return DiskRecords()->GetPageRecordLimit(sessionId);
}

std::int64_t TZEMDiskTableData::RecordIDToPhysicalNo(const TZEMRecordID& recordId) {
    return DiskRecords()->RecordIDToPhysicalNo(recordId);
}

void TZEMDiskTableData::PhysicalNoToRecordID(TZEMRecordID& recordId, std::int64_t physicalNo) {
    DiskRecords()->PhysicalNoToRecordID(recordId, physicalNo);
}

// Changes only the cursor's record id; the record itself is not read into the buffer here.
void TZEMDiskTableData::GotoPhysicalNo(TZEMCursor* cursor, std::int64_t physicalNo) {
    ReadOperation(cursor, 20219, [&] {
        DiskRecords()->RecNoToRecordID(TZEMTableData::SessionIDOf(cursor), cursor->CurrentRecordID,
                                       physicalNo);
        return true;
    });
}

std::int64_t TZEMDiskTableData::GetPhysicalNo(TZEMCursor* cursor) {
    return ReadOperation(cursor, 20220, [&] {
        std::int64_t recNo = 0;
        DiskRecords()->RecordIDToRecNo(TZEMTableData::SessionIDOf(cursor), cursor->CurrentRecordID,
                                       recNo);
        return recNo;
    });
}

// In multi-user mode the count is current because ReadOperation reads the header again before the
// lambda runs.
std::int64_t TZEMDiskTableData::GetTableRecordCount(TZEMCursor* cursor) {
    return ReadOperation(cursor, 20218, [&] { return RecordManager->RecordCount; });
}

std::int64_t TZEMDiskTableData::GetLastAutoincValue(std::int32_t fieldNo,
                                                    TZEMBaseSession* session) {
    TZEMDatabaseLock guard(*Database);
    return FieldManager->GetSessionLastAutoincValue(session, fieldNo);
}

// Unlike RollbackChanges, this runs after the session's pages have been rolled back, so what is
// owed is simply dropped; writing it now would bring the undone counters back.
void TZEMDiskTableData::RollbackTable(std::int32_t sessionId) {
    if (!MostUpdatedFile) return;  // not loaded: nothing of the session's is held here
    if (Cursors.empty()) {
        // A load kept between cursors: the rollback dropped what it was loaded from.
        Unload();
        return;
    }
    if (sessionId == headerRunSession_) {
        // The pages the owed bytes were meant for are rolled back already.
        headerOwed_ = false;
        runHeader_.clear();
    }
    // So are those of the records the page index owes.
    if (RecordManager) DiskRecords()->PageIndex.DropOwed(sessionId);
    // Comes after runHeader_ is cleared, otherwise the counters would be loaded from the very
    // bytes the rollback made invalid.
    ReadMostUpdatedHeader(sessionId);
    TempPageManager->Rollback(sessionId);
    TZEMTableData::RollbackTable(sessionId);
    // Settles whatever the base step left in the temporary pages, after the session's earlier
    // changes there were rolled back.
    TempPageManager->Commit(sessionId);
}

// ---- BLOBs ----

void TZEMDiskTableData::ReleaseRecordBuffer(std::uint8_t* buffer) {
    ReleaseRecordBlobCache(buffer);
}

// Frees the cached values of every BLOB column in a record buffer. With both switches on, one walk
// finds and frees them; with only the first on, a test without the lock skips buffers that hold no
// handle; with it off, the lock is always taken.
void TZEMDiskTableData::ReleaseRecordBlobCache(std::uint8_t* buffer) {
    if (HandleFreeReleaseAllowed && SingleWalkReleaseAllowed) {
        if (buffer != nullptr && BlobManager) ReleaseHeldBlobCaches(buffer);
        return;
    }
    // Handles are written only into the buffer their cursor uses: a buffer without one has
    // nothing to release, and the walk under the lock would write its zero handles again.
    if (HandleFreeReleaseAllowed &&
        (buffer == nullptr || !BlobManager || !FieldManager->HasBlobFields() ||
         !BlobManager->HoldsCacheHandle(buffer))) {
        return;
    }
    TZEMDatabaseLock guard(*Database);
    // Repeated here because the test above is passed over when HandleFreeReleaseAllowed is off.
    if (buffer == nullptr || !BlobManager || !FieldManager->HasBlobFields()) return;
    const TZEMFieldDefs& defs = FieldManager->FieldDefs;
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
        if (defs.GetFieldDef(i)->IsBlob()) BlobManager->FreeBlobCache(buffer, i, true);
    }
}

void TZEMDiskTableData::ReleaseHeldBlobCaches(std::uint8_t* buffer) {
    // Handles are written only into the buffer their cursor uses, so they are read without
    // the lock; the BLOB columns before the first that holds one have nothing to release.
    const TZEMFieldDefs& defs = FieldManager->FieldDefs;
    const std::int32_t count = defs.GetCount();
    bool firstBlob = true;
    for (std::int32_t i = 0; i < count; ++i) {
        const TZEMFieldDef& def = *defs.GetFieldDef(i);
        if (!def.IsBlob()) continue;
        // The first BLOB column needs a block size: HasBlobFields raises its error.
        if (firstBlob && def.BlobBlockSize <= 0) FieldManager->HasBlobFields();
        firstBlob = false;
        if (!BlobManager->HoldsCacheHandle(buffer, i)) continue;
        TZEMDatabaseLock guard(*Database);
        // Goes on from the column that was found, using the same i. If columns 1, 3 and 4 are
        // BLOBs and only 3 holds a handle, column 1 is passed without the lock, then 3 and 4 are
        // both freed under it.
        for (; i < count; ++i) {
            if (defs.GetFieldDef(i)->IsBlob()) BlobManager->FreeBlobCache(buffer, i, true);
        }
        return;
    }
}

void TZEMDiskTableData::ReleaseBlobCache(TZEMCursor*, std::uint8_t* buffer, std::int32_t fieldNo) {
    TZEMDatabaseLock guard(*Database);
    if (buffer != nullptr && BlobManager) BlobManager->FreeBlobCache(buffer, fieldNo, false);
}

void TZEMDiskTableData::StoreBlobStream(TZEMCursor* cursor, std::int32_t fieldNo,
                                        TZEMLocalBLOBStream* stream) {
    TZEMDatabaseLock guard(*Database);
    BlobManager->StoreFromStream(cursor->CurrentRecord, fieldNo, *stream);
}

TZEMLocalBLOBStream* TZEMDiskTableData::OpenBlobStream(TZEMCursor* cursor, bool isInsert,
                                                       std::int32_t fieldNo, std::uint8_t mode) {
    std::unique_ptr<TZEMLocalBLOBStream> none;
    // There is no earlier stream to offer, so an empty spare is passed.
    return OpenWriteStream(cursor, isInsert, fieldNo, mode, none);
}

TZEMLocalBLOBStream* TZEMDiskTableData::OpenWriteStream(
    TZEMCursor* cursor, bool isInsert, std::int32_t fieldNo, std::uint8_t mode,
    std::unique_ptr<TZEMLocalBLOBStream>& spare) {
    TZEMDatabaseLock guard(*Database);
    // For an insert the requested mode is ignored and the stream is opened for writing.
    const std::uint8_t openMode = isInsert ? TZEMLocalBLOBStream::kModeWrite : mode;
    return BlobManager->OpenBlobStream(TZEMTableData::SessionIDOf(cursor), cursor->CurrentRecord,
                                       fieldNo, openMode, MemoryOnly, &spare);
}

TZEMLocalBLOBStream* TZEMDiskTableData::OpenReadStream(
    TZEMCursor* cursor, std::int32_t fieldNo, std::unique_ptr<TZEMLocalBLOBStream>& spare) {
    TZEMDatabaseLock guard(*Database);
    return BlobManager->OpenBlobStream(TZEMTableData::SessionIDOf(cursor), cursor->CurrentRecord,
                                       fieldNo, TZEMLocalBLOBStream::kModeRead, MemoryOnly, &spare);
}

// The answered pointer leads into the BLOB cache. The caller must not free it, and must not use it
// once FreeBlob has been called for the same buffer and column.
void TZEMDiskTableData::ReadBlob(TZEMCursor* cursor, std::int32_t fieldNo,
                                 std::uint8_t* recordBuffer, TZEMBlobHeader& header, void*& data) {
    TZEMDatabaseLock guard(*Database);
    const void* stored = nullptr;
    BlobManager->ReadBlobData(TZEMTableData::SessionIDOf(cursor), recordBuffer, stored, header,
                              fieldNo);
    data = const_cast<void*>(stored);  // the cache's; FreeBlob lets it go
}

void TZEMDiskTableData::WriteBlob(TZEMCursor*, std::int32_t fieldNo, std::uint8_t* recordBuffer,
                                  const TZEMBlobHeader& header, const void* data) {
    TZEMDatabaseLock guard(*Database);
    BlobManager->WriteBlobData(recordBuffer, data, header, fieldNo);
}

void TZEMDiskTableData::FreeBlob(TZEMCursor*, std::int32_t fieldNo, std::uint8_t* recordBuffer,
                                 const TZEMBlobHeader&, void*& data) {
    TZEMDatabaseLock guard(*Database);
    BlobManager->FreeBlobCache(recordBuffer, fieldNo, false);
    // Cleared because the cached value it pointed to has just been let go.
    data = nullptr;
}

// ---- records ----

template <typename Result, typename Operation>
Result TZEMDiskTableData::ReadRecords(TZEMCursor* cursor, Result unread, Operation operation) {
    // Unlike ReadOperation, a failed read lock does not throw: the caller gets the given unread
    // value, and LastReadLockFailed lets it tell a locked table from a missing record.
    TZEMDatabaseLock guard(*Database);
    ReadScope scope(*this, cursor);
    LastReadLockFailed = !scope.Locked;
    if (!scope.Locked) return unread;
    if (Database->MultiUser) {
        bool rebuilt = false;
        // Brought up to date before the operation, which may navigate by such an index. The
        // temporary pages are committed only if something was rebuilt.
        IndexManager->RefreshTemporaryIndexes(cursor, rebuilt);
        if (rebuilt) TempPageManager->Commit(TZEMTableData::SessionIDOf(cursor));
    }
    return operation();
}

std::uint8_t TZEMDiskTableData::GetRecord(TZEMCursor* cursor, std::uint8_t getMode) {
    return ReadRecords(cursor, std::uint8_t{grNoRecord},
                       [&] { return TZEMTableData::GetRecord(cursor, getMode); });
}

TZEMMatchListing TZEMDiskTableData::ListMatches(TZEMCursor* cursor,
                                                std::vector<TZEMRecordID>& matches) {
    return ReadRecords(cursor, TZEMMatchListing::NotRead,
                       [&] { return TZEMTableData::ListMatches(cursor, matches); });
}

// Goes through ReadOperation, as do FindKey, SetRecNo and GetRecNo, so a table that stays locked
// raises an error with the method's own code instead of setting LastReadLockFailed.
bool TZEMDiskTableData::Locate(TZEMCursor* cursor, TZEMCursorExpression* expression) {
    return ReadOperation(cursor, 20214, [&] { return TZEMTableData::Locate(cursor, expression); });
}

bool TZEMDiskTableData::FindKey(TZEMCursor* cursor, std::uint8_t mode) {
    return ReadOperation(cursor, 20215, [&] { return TZEMTableData::FindKey(cursor, mode); });
}

void TZEMDiskTableData::SetRecNo(TZEMCursor* cursor, std::int64_t recNo) {
    ReadOperation(cursor, 20216, [&] {
        TZEMTableData::SetRecNo(cursor, recNo);
        return true;
    });
}

std::int64_t TZEMDiskTableData::GetRecNo(TZEMCursor* cursor) {
    return ReadOperation(cursor, 20217, [&] { return TZEMTableData::GetRecNo(cursor); });
}

// Looks up the id in a request of its own, so the cursor's position, flags and buffer are not
// changed.
bool TZEMDiskTableData::CurrentRecordExists(TZEMCursor* cursor) {
    // Without a buffer the slot is only looked at, not converted.
    TZEMNavigationInfo request;
    request.GetMode = grmCurrent;
    request.RecordID = cursor->CurrentRecordID;
    request.RecordBuffer = nullptr;
    RecordManager->GetRecord(TZEMTableData::SessionIDOf(cursor), request);
    return request.Result == grOK;
}

bool TZEMDiskTableData::HoldsRecordReadForDelete(const TZEMCursor& cursor) const {
    // Every change of the table's records, this process's or another's (whose header a
    // shared file reads again first), moves the counter.
    const TZEMCursor::TReadForDelete& read = cursor.ReadForDelete;
    // Buffer and id are both compared, because a cursor can move or change its buffer while the
    // table's counter stands still. Tables with BLOB fields do not qualify and go through the full
    // check.
    return DeleteReadKeptAllowed && read.Buffer != nullptr && read.Buffer == cursor.CurrentRecord &&
           read.RecordID == cursor.CurrentRecordID &&
           read.ChangeCounter == RecordManager->ChangeCounter && !FieldManager->HasBlobFields();
}

// Records the table's state along with the read, so StampStands can later tell whether the record
// must be looked up again. A stamp taken at change counter 41 fails as soon as the counter is 42.
TZEMCursor::TStampedRead TZEMDiskTableData::StampRead(const std::uint8_t* buffer,
                                                      const TZEMRecordID& id) const {
    return {buffer, id, RecordManager->ChangeCounter, PageManager->LayoutVersion()};
}

// Refused in multi-user mode, where the counter in memory says nothing of another process's change
// until the header is read again.
bool TZEMDiskTableData::StampStands(const TZEMCursor::TStampedRead& read,
                                    const TZEMRecordID& id) const {
    return read.Buffer != nullptr && !Database->MultiUser && read.RecordID == id &&
           read.ChangeCounter == RecordManager->ChangeCounter &&
           read.LayoutVersion == PageManager->LayoutVersion();
}

// The header is saved before the commit, so the counters and the record they count are committed
// together. An implicit change is saved but not committed here.
void TZEMDiskTableData::CommitRecordChange(TZEMCursor* cursor) {
    SaveMostUpdated(TZEMTableData::SessionIDOf(cursor));
    if (!cursor->ImplicitChange)
        CommitChanges(TZEMTableData::SessionIDOf(cursor), TZEMTableData::InTransaction(cursor));
}

bool TZEMDiskTableData::InsertRecord(TZEMCursor* cursor) {
    TZEMDatabaseLock guard(*Database);
    runCountersHeld_ = false;
    if (!RecordManager) RaiseNil(20135);
    if (cursor->CurrentRecord == nullptr) RaiseNil(20136);
    if (Database->MultiUser) {
        bool rebuilt = false;
        IndexManager->RefreshTemporaryIndexes(cursor, rebuilt);
    }
    // Done before the record is stored, as in UpdateRecord, because it works on the same buffer
    // that is then written.
    BlobManager->SaveRecordBlobs(TZEMTableData::SessionIDOf(cursor), cursor->CurrentRecord);
    if (!RecordManager->InsertRecord(TZEMTableData::SessionIDOf(cursor), cursor->CurrentRecord,
                                     cursor->CurrentRecordID)) {
        return false;
    }
    // The keys need the record id, which the cursor has only once the record is inserted. If the
    // insert answers false, no key has been added.
    IndexManager->InsertRecordKeys(cursor);
    cursor->Bof = false;
    cursor->Eof = false;
    CommitRecordChange(cursor);
    return true;
}

// Finds the cursor's next position while the record is still in place, then removes its BLOB
// values, its index keys and finally the record. A false answer for a record already gone leaves
// everything untouched.
bool TZEMDiskTableData::DeleteRecord(TZEMCursor* cursor) {
    TZEMDatabaseLock guard(*Database);
    runCountersHeld_ = false;
    if (!RecordManager) RaiseNil(20137);
    const std::int32_t sessionId = TZEMTableData::SessionIDOf(cursor);
    if (Database->MultiUser) {
        ReadMostUpdatedHeader(sessionId);
        bool rebuilt = false;
        IndexManager->RefreshTemporaryIndexes(cursor, rebuilt);
    }
    // A record that is gone keeps its BLOB values and keys untouched: they are no longer
    // its own. One the delete has just read and found unchanged is there.
    const bool readForDelete = HoldsRecordReadForDelete(*cursor);
    if (!readForDelete && !CurrentRecordExists(cursor)) return false;
    // Where the cursor goes afterwards: the next record in its order, else the prior one,
    // else before the first. The search reads into a scratch buffer from the record's own
    // position.
    const TZEMRecordID deleted = cursor->CurrentRecordID;
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(cursor->RecordSize) + kRecordIDSize +
                                      1);
    std::uint8_t* const record = cursor->CurrentRecord;
    bool hasNeighbour = false;
    TZEMRecordID neighbour{};
    // GetRecord fills the cursor's current buffer, but the deleted record's own bytes are still
    // needed for its BLOB values and keys, so the search writes elsewhere.
    cursor->CurrentRecord = scratch.data();
    try {
        // In the order A, B, C, deleting B leads to C; deleting C finds no next record and leads
        // back to B; deleting the only record finds neither.
        for (const std::uint8_t mode : {grmNext, grmPrior}) {
            // Reset on each round, because a failed search forward may have moved the cursor or
            // set its end flags.
            cursor->CurrentRecordID = deleted;
            cursor->Bof = false;
            cursor->Eof = false;
            if (TZEMTableData::GetRecord(cursor, mode) == grOK) {
                hasNeighbour = true;
                neighbour = cursor->CurrentRecordID;
                break;
            }
        }
    } catch (...) {
        // The scratch buffer is freed as the exception leaves this method, so the cursor must not
        // go on pointing to it.
        cursor->CurrentRecord = record;
        throw;
    }
    cursor->CurrentRecord = record;
    cursor->CurrentRecordID = deleted;
    cursor->Bof = false;
    cursor->Eof = false;
    ReleaseAllBlobCaches(cursor, record);
    BlobManager->DeleteRecordBlobs(sessionId, record);
    // Told whether the buffer is known to hold the stored record, as established by
    // HoldsRecordReadForDelete above.
    IndexManager->DeleteRecordKeys(cursor, readForDelete);
    if (!RecordManager->DeleteRecord(sessionId, deleted)) return false;
    CommitRecordChange(cursor);
    if (cursor->RecordBitmap != nullptr) cursor->RecordBitmap->ExcludeRecord(deleted);
    // Bof is set only when no neighbour was found; otherwise the cursor now stands on that
    // neighbour, though its buffer has not been read for it.
    cursor->Bof = !hasNeighbour;
    cursor->Eof = false;
    if (hasNeighbour) cursor->CurrentRecordID = neighbour;
    return true;
}

// Takes the old index keys out, writes BLOB values and record, then puts the new keys in. If the
// write throws or answers false, the old keys are put back, so the indexes still match the stored
// record.
bool TZEMDiskTableData::UpdateRecord(TZEMCursor* cursor) {
    TZEMDatabaseLock guard(*Database);
    runCountersHeld_ = false;
    if (!RecordManager) RaiseNil(20138);
    if (cursor->CurrentRecord == nullptr) RaiseNil(20139);
    const std::int32_t sessionId = TZEMTableData::SessionIDOf(cursor);
    if (Database->MultiUser) ReadMostUpdatedHeader(sessionId);
    if (Database->MultiUser) {
        bool rebuilt = false;
        IndexManager->RefreshTemporaryIndexes(cursor, rebuilt);
    }
    // A record that is gone is left alone, its BLOB values above all. One the post's check
    // has just found is there.
    const bool checked =
        CheckedRecordKeptAllowed && StampStands(cursor->CheckedRecord, cursor->CurrentRecordID);
    if (!checked && !CurrentRecordExists(cursor)) return false;
    // With true the old record's keys are removed; with false keys are added from the cursor's
    // current buffer. The removal comes first, while the stored record is still the old one.
    IndexManager->UpdateRecordKeys(cursor, true);
    // A record that keeps its old values gets its old keys back: the index keys of the
    // old record are added from the old buffer.
    auto restoreKeys = [cursor, this] {
        // The keys are built from CurrentRecord, so the old buffer takes its place for the one
        // call.
        std::swap(cursor->CurrentRecord, cursor->OldRecord);
        try {
            IndexManager->UpdateRecordKeys(cursor, false);
        } catch (...) {
            // The buffers must be swapped back on this path too, or the caller would find its
            // edited record under OldRecord.
            std::swap(cursor->CurrentRecord, cursor->OldRecord);
            throw;
        }
        std::swap(cursor->CurrentRecord, cursor->OldRecord);
    };
    bool updated = false;
    try {
        BlobManager->SaveRecordBlobs(sessionId, cursor->CurrentRecord);
        updated =
            RecordManager->UpdateRecord(sessionId, cursor->CurrentRecord, cursor->CurrentRecordID);
    } catch (...) {
        restoreKeys();
        throw;
    }
    if (!updated) {
        restoreKeys();
        return false;
    }
    IndexManager->UpdateRecordKeys(cursor, false);
    CommitRecordChange(cursor);
    return true;
}

}  // namespace orlo::engine
