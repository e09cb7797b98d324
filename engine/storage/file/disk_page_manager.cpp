/*
 * Moves pages between memory and the database file, and makes a session's changes reach the file
 * as a whole or not at all. Opening locates the signature, derives the fixed offsets from it,
 * rolls back a journal left behind under the header lock, and then checks header, password and
 * lock area. A commit saves old images in a journal, marks the header as writing, writes map
 * changes and pages, stores the final header and then finishes the journal. A transaction too
 * large for the cache spills pages to the file early under a journal held in spill_, which its
 * commit goes on using or its rollback plays back. Content kept in memory between reads depends on
 * sole use of the file and is dropped when one of its pages is written.
 */
#include "engine/storage/file/disk_page_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <exception>
#include <thread>

#include "engine/foundation/ciphers/cipher.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/hashes/crc32.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/storage/file/database_free_space_manager.h"
#include "engine/storage/file/design_time_mode.h"
#include "engine/storage/file/disk_table_pages_cache_manager.h"
#include "engine/storage/file/rollback_journal.h"
#include "platform/os/secure_random.h"

namespace orlo::engine {

namespace {

constexpr std::int32_t kVersionInvalid = page_header::kVersionInvalid;

[[noreturn]] void RaiseInvalidFormat() {
    throw EZEMException(20237, "Invalid database format");
}

// Opens the file, waiting while another handle holds it in sole use (a transaction
// writing it early); false when that outlasts the lock waits.
bool OpenWaiting(TZEMDatabaseFile& file, const std::string& fileName, std::uint8_t access,
                 std::uint8_t share) {
    return TZEMDiskPageManager::RetryOperation(
        TZEMDiskPageManager::LockRetryTries, TZEMDiskPageManager::LockRetryDelayMs,
        [&] { return file.TryOpenFile(fileName, access, share); });
}

// Whether the file can only be read: no write permission, a failing read-write open,
// or a byte that cannot be written back.
bool IsFileReadOnly(const std::string& fileName, bool& multiUser) {
    // A file without any write bit counts as read-only even for a user the system would let write,
    // such as root. Clearing multiUser then spares the version checks against the file that pages
    // of a shared database need.
    struct stat st {};
    if (stat(fileName.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        multiUser = false;
        return true;
    }
    if (access(fileName.c_str(), W_OK) != 0) return true;
    TZEMDatabaseFile probe;
    try {
        if (!OpenWaiting(probe, fileName, TZEMDatabaseFile::kAccessReadWrite,
                         TZEMDatabaseFile::kShareReadWrite)) {
            throw EZEMException(20230, "Database is locked");
        }
    } catch (const EZEMException& e) {
        // A lock that outlasted the waits says nothing about permissions, so it goes on to the
        // caller; any other failure to open for writing means read-only.
        if (e.NativeError() == 20230) throw;
        return true;
    }
    std::uint8_t byte = 0;
    // An empty file has no byte to test, and the read-write open has already succeeded, so it
    // counts as writable.
    if (!probe.TryReadBuffer(&byte, 0, 1)) return false;
    try {
        // The byte just read is put back unchanged, so the probe tests writing without altering
        // the content.
        probe.WriteBuffer(&byte, 0, 0, 1);
    } catch (const EZEMException&) {
        return true;
    }
    return false;
}

// Used for the signature found in a foreign file, which may be any binary data: bytes outside 32
// to 126 become '?', so the error message stays readable.
std::string Printable(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += bytes[i] >= 32 && bytes[i] < 127 ? static_cast<char>(bytes[i]) : '?';
    }
    return text;
}

}  // namespace

// Opens the file around an operation while a form designer keeps it closed between
// operations; does nothing otherwise.
class TZEMDiskPageManager::FileAccess {
  public:
    // Whether the scope is active is settled once, here. The destructor goes by that answer, so
    // opens and releases stay paired even if the flag changes in between.
    explicit FileAccess(TZEMDiskPageManager& manager)
        : file_(manager.file_),
          active_(DesignTimeMode.load() && !manager.file_.FileName().empty()) {
        if (active_) file_.AcquireOpen();
    }
    ~FileAccess() {
        if (!active_) return;
        // A destructor may run while another exception unwinds, so a failing release is swallowed
        // here.
        try {
            file_.ReleaseOpen();
        } catch (const EZEMException&) {
        }
    }

  private:
    TZEMDatabaseFile& file_;
    bool active_;
};

TZEMDiskPageManager::TZEMDiskPageManager()
    : pagesCache_(std::make_unique<TZEMDiskTablePagesCacheManager>()),
      mainHeader_(TZEMMainHeader::Initial()) {
    spillsSessions_ = true;
}

// Closing may have to commit held map changes and can fail. A destructor cannot report that, so a
// caller that needs to know calls CloseDatabaseFile itself.
TZEMDiskPageManager::~TZEMDiskPageManager() {
    try {
        CloseDatabaseFile();
    } catch (const EZEMException&) {
    }
}

// Page offsets and cipher lengths come from these values, so they are set before any page is read
// or written: at creation from the argument, at open from the checked header.
void TZEMDiskPageManager::SetGeometry(std::uint16_t pageSize) {
    PageSize = pageSize;
    HeaderSize = page_header::kSize;
    DataSize = static_cast<std::uint16_t>(pageSize - page_header::kSize);
}

// Returns at the first success. The delay follows each failure, the last one too: 3 tries of 100
// ms that all fail take at least 300 ms. With tries of 0 or less the operation is not called and
// the result is false.
bool TZEMDiskPageManager::RetryOperation(std::int32_t tries, std::int32_t delayMs,
                                         const std::function<bool()>& operation) {
    for (std::int32_t i = 0; i < tries; ++i) {
        if (operation()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    return false;
}

// Geometry and cipher code are checked before the file is created, so a refused call creates
// nothing. The fixed areas are written in file order, and the free space manager starts last, once
// they are all there.
void TZEMDiskPageManager::CreateDatabaseFile(const std::string& fileName,
                                             const TZEMPassword& password, std::uint16_t pageSize,
                                             std::uint16_t pagesPerExtent) {
    if (file_.IsOpen()) {
        throw EZEMException::CreateFmt(10461, "Error - database file %s is in use.", fileName);
    }
    TZEMMainHeader header = TZEMMainHeader::Initial();
    header.PageSize = pageSize;
    header.PagesPerExtent = pagesPerExtent;
    // An empty password means a database that is not enciphered; the algorithm in the password is
    // then ignored.
    header.Encrypted = password.Password.empty() ? 0 : 0xFF;
    // A geometry that could not be opened again, or a code that enciphers nothing.
    if (!header.GeometryIsValid() || (header.Encrypted && password.Algorithm > kMaxCipherID)) {
        RaiseInvalidFormat();
    }
    SetGeometry(pageSize);
    password_ = password;
    file_.CreateFile(fileName);
    try {
        mainHeader_ = header;
        encrypted_ = header.Encrypted != 0;
        mainHeaderOffset_ = 0;
        cryptoHeaderOffset_ = kMainHeaderSize;
        lockAreaOffset_ = cryptoHeaderOffset_ + kCryptoHeaderSize;
        nextObjectIdOffset_ = lockAreaOffset_ + kLockAreaSize;
        pageZeroOffset_ = nextObjectIdOffset_ + 4;
        cryptoHeader_ = TZEMCryptoHeader{};
        if (IsEncrypted()) {
            cryptoHeader_.CipherID = password.Algorithm;
            for (auto& b : cryptoHeader_.CheckBlock) {
                b = static_cast<std::uint8_t>(platform::RandomBelow(255));
            }
            // The CRC is taken of the plain block, before it is enciphered in place. Opening
            // deciphers the stored block and compares CRCs, which is how a wrong password is
            // noticed; with the two steps swapped the right password would be refused too.
            cryptoHeader_.CheckCRC =
                UpdateCRC32(0, cryptoHeader_.CheckBlock.data(), kCheckBlockSize);
            if (!EncipherPage(password.Algorithm, cryptoHeader_.CheckBlock.data(), kCheckBlockSize,
                              password.Password)) {
                throw EZEMException(30438, "Cannot encipher the password check block");
            }
        }
        WriteMainHeader(true);
        WriteCryptoHeader();
        WriteLockArea();
        InitNextObjectID();
        StartFreeSpace();
    } catch (...) {
        CloseDatabaseFile();
        throw;
    }
}

// Stores 0 as the last number given out, so the first GetNextObjectID returns 1. The counter has
// its own lock byte, and the lock is released on the failing path as well.
void TZEMDiskPageManager::InitNextObjectID() {
    if (!RetryOperation(LockRetryTries, LockRetryDelayMs, [&] { return LockNextObjectID(); })) {
        throw EZEMException(30401, "Cannot get NextObjectID. File area is Locked.");
    }
    try {
        if (file_.AccessMode() == TZEMDatabaseFile::kAccessReadWrite) {
            std::uint8_t zero[4] = {};
            file_.WriteBuffer(zero, 30406, nextObjectIdOffset_, 4);
        }
    } catch (...) {
        UnlockNextObjectID();
        throw;
    }
    UnlockNextObjectID();
}

void TZEMDiskPageManager::StartFreeSpace() {
    ForgetHandles();
    freeSpace_ = std::make_unique<TZEMDatabaseFreeSpaceManager>(this);
}

// readOnly goes both ways: a caller's false becomes true when the file turns out not to be
// writable. multiUser is changed for a file without write bits, while an exclusive open clears the
// member MultiUser alone. repairNeeded is set once the header was read. Any failure after the file
// is open closes it again before the exception leaves.
void TZEMDiskPageManager::OpenDatabaseFile(const std::string& fileName,
                                           const TZEMPassword& password, bool& multiUser,
                                           bool exclusive, bool& repairNeeded, bool& readOnly) {
    if (file_.IsOpen()) {
        throw EZEMException::CreateFmt(10462, "Error - database file %s is in use.", fileName);
    }
    password_ = password;
    DropKept();
    soleUse_ = false;
    // The probe opens a handle of its own, so it has to come before file_ may take the file in
    // sole use, which would keep the probe waiting.
    if (!readOnly && TZEMDatabaseFile::FileExists(fileName)) {
        readOnly = IsFileReadOnly(fileName, multiUser);
    }
    MultiUser = multiUser;
    exclusive_ = exclusive;
    std::uint8_t access = TZEMDatabaseFile::kAccessRead;
    std::uint8_t share = TZEMDatabaseFile::kShareReadWrite;
    // Exclusive use applies to a writable file alone; a read-only one stays shared, whatever the
    // caller asked for.
    if (!readOnly) {
        access = TZEMDatabaseFile::kAccessReadWrite;
        if (exclusive) {
            share = TZEMDatabaseFile::kShareNone;
            MultiUser = false;
        }
    }
    if (!OpenWaiting(file_, fileName, access, share)) {
        throw EZEMException(20230, "Database is locked");
    }
    soleUse_ = share == TZEMDatabaseFile::kShareNone;
    try {
        // The signature is found first, so that the header lock is taken at the real
        // offset of this database's lock area.
        std::int64_t start = 0;
        // Without a signature the open goes on at offset 0, so that the comparison below fails and
        // reports the bytes actually found there.
        if (!file_.FindSignature(start)) start = 0;
        mainHeaderOffset_ = start;
        cryptoHeaderOffset_ = start + kMainHeaderSize;
        lockAreaOffset_ = cryptoHeaderOffset_ + kCryptoHeaderSize;
        nextObjectIdOffset_ = lockAreaOffset_ + kLockAreaSize;
        pageZeroOffset_ = nextObjectIdOffset_ + 4;
        // In this mode the file stays closed between operations; the scope on the next line opens
        // it again for the rest of this block.
        if (DesignTimeMode.load()) file_.CloseFile();
        FileAccess scope(*this);

        const std::int64_t size = file_.GetSize();
        std::uint8_t raw[kMainHeaderSize] = {};
        file_.TryReadBuffer(
            raw, start,
            static_cast<std::int32_t>(std::clamp<std::int64_t>(size - start, 0, kMainHeaderSize)));
        if (std::memcmp(raw, kDatabaseSignature, kDatabaseSignatureSize) != 0) {
            throw EZEMException::CreateFmt(
                10470, "Invalid file format. Found signature: '%s', expected: '%s'",
                Printable(raw, kDatabaseSignatureSize), kDatabaseSignature);
        }
        // The fixed areas must all be there: with the signature at offset 0 a file shorter than
        // 380 bytes is refused before the lock area is used.
        if (size < pageZeroOffset_) RaiseInvalidFormat();

        // A commit holds this lock from before its journal is made until the journal is finished.
        // Holding it here means that a journal found belongs to an interrupted writer, not to a
        // running one, and that the header is not read half way through a commit.
        if (!RetryOperation(LockRetryTries, LockRetryDelayMs, [&] { return LockHeader(); })) {
            throw EZEMException(20230, "Database is locked");
        }
        bool unrecovered = false;
        try {
            // A read-only user cannot play a journal back, so its mere presence is reported
            // through repairNeeded.
            if (readOnly) {
                unrecovered = TZEMDatabaseFile::FileExists(RollbackJournal::NameFor(fileName));
            } else {
                RecoverFromJournal();
            }
            ReadMainHeader();
        } catch (...) {
            UnlockHeader();
            throw;
        }
        UnlockHeader();
        // Repair is asked for when the header still carries the writing mark after recovery, when
        // the format version is below 2.99, or when a read-only open left a journal in place.
        repairNeeded = mainHeader_.FileState != kFileStateConsistent ||
                       mainHeader_.FormatVersion < 2.99 || unrecovered;
        // The size is taken anew, since rolling a journal back may have changed it since it was
        // measured above.
        CheckHeaderValues(file_.GetSize());
        SetGeometry(mainHeader_.PageSize);

        ReadCryptoHeader();
        if (IsEncrypted()) {
            if (cryptoHeader_.CipherID > kMaxCipherID) RaiseInvalidFormat();
            password_.Algorithm = cryptoHeader_.CipherID;  // the stored code wins
            // Deciphering works in place, so it is done on a copy and cryptoHeader_ keeps the
            // block as stored.
            auto block = cryptoHeader_.CheckBlock;
            if (!DecipherPage(password_.Algorithm, block.data(), kCheckBlockSize,
                              password_.Password) ||
                UpdateCRC32(0, block.data(), kCheckBlockSize) != cryptoHeader_.CheckCRC) {
                throw EZEMException(30445, "Cannot open database - incorrect password");
            }
        }
        if (cryptoHeader_.Size != kCryptoHeaderSize) RaiseInvalidFormat();
        ReadLockArea();
        StartFreeSpace();
    } catch (...) {
        CloseDatabaseFile();
        throw;
    }
}

// With page 0 at offset 380, 10 pages of 4096 bytes need 41,340 bytes. A longer file is accepted:
// a growth may have reached the file without the header that counts it.
void TZEMDiskPageManager::CheckHeaderValues(std::int64_t fileSize) const {
    if (!mainHeader_.GeometryIsValid()) RaiseInvalidFormat();
    // The file holds at least the pages its header counts (the header is written before
    // a cut and after a growth).
    const std::int64_t needed =
        pageZeroOffset_ + static_cast<std::int64_t>(mainHeader_.TotalPages) * mainHeader_.PageSize;
    if (needed > fileSize) RaiseInvalidFormat();
}

// The first failure is remembered and the later steps that would write are skipped, because they
// would build on a file that is not restored. The teardown runs in either case, and the failure is
// thrown at the end, when the manager can be used for another file.
void TZEMDiskPageManager::CloseDatabaseFile() {
    // Map changes still held (a rollback's frees after another commit stored the
    // allocations) are committed on their own, so that no page stays marked used; the
    // pages of transactions that never committed are given back first.
    std::exception_ptr failure;
    if (spill_.journal != nullptr && file_.IsOpen()) {
        try {
            RestoreSpilledPages();
        } catch (...) {
            failure = std::current_exception();  // the journal stays for the next open
        }
    }
    EndSpill();
    if (!failure && freeSpace_ && file_.IsOpen()) {
        try {
            GiveBackUncommittedPages();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!failure && freeSpace_ && freeSpace_->HasPendingChanges() && file_.IsOpen()) {
        try {
            Commit(kNoSession, false);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Released after the commit above, which needs it. The lock depth goes back to 0 with it: a
    // depth left over would make the next open count on from a lock that the new handle does not
    // hold.
    freeSpace_.reset();
    headerLockDepth_ = 0;
    growthUnsynced_ = false;
    soleUse_ = false;
    DropKept();
    if (file_.IsOpen()) file_.CloseFile();
    if (failure) std::rethrow_exception(failure);
}

// Kept contents and map images are dropped before the journal is played back, as they may describe
// pages it is about to replace. A result of true tells callers that the journal was damaged, and
// they then refuse to write.
bool TZEMDiskPageManager::RecoverFromJournal() {
    if (TZEMDatabaseFile::FileExists(RollbackJournal::NameFor(file_.FileName()))) {
        DropKept();
        if (freeSpace_) freeSpace_->ForgetStoredImages();
    }
    return RollbackJournal::Recover(file_, mainHeaderOffset_, 10469);
}

// Replaces the whole in-memory header, so a change not yet written with WriteMainHeader is lost,
// except for the counts held by the free space manager, which are laid over the stored ones.
void TZEMDiskPageManager::ReadMainHeader() {
    if (!file_.IsOpen() && !DesignTimeMode.load()) {
        throw EZEMException(10459, "Error - database file is not opened.");
    }
    FileAccess scope(*this);
    std::uint8_t raw[kMainHeaderSize] = {};
    file_.ReadBuffer(raw, 10464, mainHeaderOffset_, kMainHeaderSize);
    mainHeader_ = TZEMMainHeader::Load(raw);
    encrypted_ = mainHeader_.Encrypted != 0;
    // In a commit the stored counts are current: it wrote the held ones first.
    if (freeSpace_ && !InCommit()) freeSpace_->OverlayPendingCounts(mainHeader_);
}

// checkExternalChange matters in the designer mode alone. A commit passes true for its first
// header write and false for its last: by then the stored header has the old counter and the
// commit's own writing mark, which the check would take for another program's change.
void TZEMDiskPageManager::WriteMainHeader(bool checkExternalChange) {
    if (!file_.IsOpen() && !DesignTimeMode.load()) {
        throw EZEMException(10460, "Error - database file is not opened.");
    }
    FileAccess scope(*this);
    std::uint8_t raw[kMainHeaderSize];
    if (DesignTimeMode.load()) {
        file_.ReadBuffer(raw, 20195, mainHeaderOffset_, kMainHeaderSize);
        const TZEMMainHeader stored = TZEMMainHeader::Load(raw);
        if (checkExternalChange && stored.CommitCounter != mainHeader_.CommitCounter &&
            stored.FileState == kFileStateWriting) {
            throw EZEMException(
                20196, "Cannot write changes. Database file was modified by external application");
        }
    }
    mainHeader_.Store(raw);
    // The flush has to come before the header is written, so that the new size is on disk first.
    // Clearing the flag lets further header writes go without a flush until the file grows again.
    if (growthUnsynced_) {
        file_.FlushFileBuffers();
        growthUnsynced_ = false;
    }
    file_.WriteBuffer(raw, 10462, mainHeaderOffset_, kMainHeaderSize);
}

void TZEMDiskPageManager::ReadCryptoHeader() {
    if (!file_.IsOpen() && !DesignTimeMode.load()) {
        throw EZEMException(30436, "Error - database file is not opened.");
    }
    FileAccess scope(*this);
    std::uint8_t raw[kCryptoHeaderSize];
    file_.ReadBuffer(raw, 30439, cryptoHeaderOffset_, kCryptoHeaderSize);
    cryptoHeader_ = TZEMCryptoHeader::Load(raw);
}

void TZEMDiskPageManager::WriteCryptoHeader() {
    if (!file_.IsOpen() && !DesignTimeMode.load()) {
        throw EZEMException(30437, "Error - database file is not opened.");
    }
    FileAccess scope(*this);
    std::uint8_t raw[kCryptoHeaderSize];
    cryptoHeader_.Store(raw);
    file_.WriteBuffer(raw, 30438, cryptoHeaderOffset_, kCryptoHeaderSize);
}

// Reads the size field alone and stays off the lock bytes 3 and 4, which another process may hold
// locked at this moment.
void TZEMDiskPageManager::ReadLockArea() {
    if (!file_.IsOpen() && !DesignTimeMode.load()) {
        throw EZEMException(30441, "Error - database file is not opened.");
    }
    FileAccess scope(*this);
    std::uint8_t raw[2];
    file_.ReadBuffer(raw, 30442, lockAreaOffset_, 2);
    // The lock area's size places NextObjectID and page 0; only the one size is known.
    if (LoadLE<std::uint16_t>(raw) != kLockAreaSize) RaiseInvalidFormat();
    nextObjectIdOffset_ = lockAreaOffset_ + kLockAreaSize;
    pageZeroOffset_ = nextObjectIdOffset_ + 4;
}

void TZEMDiskPageManager::WriteLockArea() {
    if (!file_.IsOpen() && !DesignTimeMode.load()) {
        throw EZEMException(30443, "Error - database file is not opened.");
    }
    FileAccess scope(*this);
    std::uint8_t raw[kLockAreaSize] = {};
    StoreLE<std::uint16_t>(raw, kLockAreaSize);
    file_.WriteBuffer(raw, 30444, lockAreaOffset_, kLockAreaSize);
}

// The page number is widened before the multiplication: page 600,000 at 4096 bytes starts
// 2,457,600,000 bytes after page 0, more than an i32 holds. There is no upper limit here, as
// RestoreGrownSize asks for the position just past the last page.
std::int64_t TZEMDiskPageManager::GetPageOffset(std::int32_t pageNo) const {
    if (pageNo < 0) throw EZEMException::CreateFmt(10471, "Invalid PageNo = %d", pageNo);
    return pageZeroOffset_ + static_cast<std::int64_t>(pageNo) * PageSize;
}

// The file holds the last number given out. A stored 41 becomes 42, which is written and returned
// while the lock byte is held, so two writers cannot read the same value. The write takes effect
// at once and does not wait for a commit.
std::int32_t TZEMDiskPageManager::GetNextObjectID() {
    if (!file_.IsOpen() && !DesignTimeMode.load()) {
        throw EZEMException(30399, "Error - database file is not opened.");
    }
    FileAccess scope(*this);
    if (!RetryOperation(LockRetryTries, LockRetryDelayMs, [&] { return LockNextObjectID(); })) {
        throw EZEMException(30401, "Cannot get NextObjectID. File area is Locked.");
    }
    try {
        std::uint8_t raw[4];
        file_.ReadBuffer(raw, 30400, nextObjectIdOffset_, 4);
        std::int64_t result = static_cast<std::int64_t>(LoadLE<std::int32_t>(raw)) + 1;
        if (file_.AccessMode() == TZEMDatabaseFile::kAccessReadWrite) {
            // Checked before storing, so a counter at its limit raises an error and the stored
            // value stays as it was.
            if (result > INT_MAX) RaiseInvalidFormat();
            StoreLE<std::int32_t>(raw, static_cast<std::int32_t>(result));
            file_.WriteBuffer(raw, 30404, nextObjectIdOffset_, 4);
        } else {
            // Read-only users cannot count up; a random offset makes clashes unlikely.
            result += platform::RandomBelow(10000);
            if (result > INT_MAX) RaiseInvalidFormat();
        }
        UnlockNextObjectID();
        return static_cast<std::int32_t>(result);
    } catch (...) {
        UnlockNextObjectID();
        throw;
    }
}

// Tries the lock once, without waiting. As a side effect mainHeader_ is refreshed from the file;
// the result includes growth still held for the next commit.
std::int32_t TZEMDiskPageManager::GetPageCount() {
    if (!LockHeader()) throw EZEMException(20236, "Database is locked");
    try {
        ReadMainHeader();
    } catch (...) {
        UnlockHeader();
        throw;
    }
    UnlockHeader();
    return mainHeader_.TotalPages;
}

void TZEMDiskPageManager::TrimDatabase() {
    // Counts held for the next commit include pages of open transactions.
    if (freeSpace_ && freeSpace_->HasPendingChanges()) return;
    // Pages after the last used one: with 100 pages and page 89 the last in use, 100 - 1 - 89 = 10
    // can go.
    const std::int32_t count = mainHeader_.TotalPages - 1 - mainHeader_.LastUsedPage;
    if (count > 0) ShrinkFile(count);
}

// May cut more than asked. From 100 pages with a count of 10 the new total is 90, but if page 89
// is a map page it goes too and 89 remain. A count of 0 or less, or above the total, does nothing.
void TZEMDiskPageManager::ShrinkFile(std::int32_t count) {
    if (count <= 0 || count > mainHeader_.TotalPages) return;
    std::int32_t total = mainHeader_.TotalPages - count;
    // A file that ends on a map page would be grown later without the map pages of
    // the pages after it.
    while (total > 0 && IsMapPage(total - 1)) --total;
    if (total == mainHeader_.TotalPages) return;
    mainHeader_.TotalPages = total;
    WriteMainHeader(true);  // before the cut: the file never holds fewer pages than claimed
    file_.SetSize(pageZeroOffset_ + static_cast<std::int64_t>(total) * PageSize);
    if (freeSpace_) freeSpace_->ForgetStoredImages();  // map pages after the cut are gone
}

// Raises the count in memory only; the caller still has to get the header written. The count
// changes after SetSize, so when that throws the total still matches the file.
void TZEMDiskPageManager::ExtendFile(std::int32_t count) {
    if (count <= 0) return;
    const std::int64_t total = static_cast<std::int64_t>(mainHeader_.TotalPages) + count;
    if (total > INT_MAX) RaiseInvalidFormat();
    file_.SetSize(pageZeroOffset_ + total * PageSize);
    // The size is made durable before the next header write, which may count on it: a
    // header that reaches the disk without the size would refuse the file at open. On a
    // file no other process shares, that is the commit's, once for all its growths.
    growthUnsynced_ = true;
    mainHeader_.TotalPages = static_cast<std::int32_t>(total);
}

// Locks nest: the outermost call takes the byte in the file and inner ones only count. This lets a
// method that locks run inside a commit that already holds the lock. After a false result the
// depth is unchanged, so the caller must not unlock.
bool TZEMDiskPageManager::LockHeader() {
    if (headerLockDepth_ == 0 && !file_.LockByte(1, lockAreaOffset_ + 4)) return false;
    ++headerLockDepth_;
    return true;
}

// Releases the byte when the last nested holder leaves: at depth 2 the first call merely counts
// down and the second unlocks. Without a lock held it returns false; a file closed in the meantime
// counts as unlocked.
bool TZEMDiskPageManager::UnlockHeader() {
    if (headerLockDepth_ <= 0) return false;
    if (--headerLockDepth_ > 0) return true;
    return !file_.IsOpen() || file_.UnlockByte(1, lockAreaOffset_ + 4);
}

bool TZEMDiskPageManager::TryLockTables() {
    return file_.LockByte(1, lockAreaOffset_ + 3);
}
bool TZEMDiskPageManager::UnlockTables() {
    return file_.UnlockByte(1, lockAreaOffset_ + 3);
}
bool TZEMDiskPageManager::LockNextObjectID() {
    return file_.LockByte(1, nextObjectIdOffset_);
}
bool TZEMDiskPageManager::UnlockNextObjectID() {
    return file_.UnlockByte(1, nextObjectIdOffset_);
}

bool TZEMDiskPageManager::LockPageByte(std::int32_t pageNo, std::int32_t offset) {
    return file_.LockByte(1, GetPageOffset(pageNo) + offset);
}
bool TZEMDiskPageManager::UnlockPageByte(std::int32_t pageNo, std::int32_t offset) {
    return file_.UnlockByte(1, GetPageOffset(pageNo) + offset);
}
bool TZEMDiskPageManager::IsPageByteLocked(std::int32_t pageNo, std::int32_t offset) {
    return file_.IsByteLocked(GetPageOffset(pageNo) + offset);
}
bool TZEMDiskPageManager::IsPageRegionLocked(std::int32_t pageNo, std::int32_t offset,
                                             std::int32_t count) {
    return file_.IsRegionLocked(count, GetPageOffset(pageNo) + offset);
}

// False for every number until the free space manager exists, as the positions of map pages are
// worked out there.
bool TZEMDiskPageManager::IsMapPage(std::int32_t pageNo) const {
    return freeSpace_ && freeSpace_->IsMapPage(pageNo);
}

bool TZEMDiskPageManager::IsPageValidForSession(std::int32_t sessionId, TZEMPage* page) {
    // A shared file may have been changed by another process: a page is used unchecked only
    // when it was checked under the lock the session still holds on the table it reads.
    if (!MultiUser) return true;
    std::int32_t current = 0, checked = 0;
    return pagesCache_->GetCurrentVersion(sessionId, current) &&
           page->GetSessionVersion(sessionId, checked) && checked == current;
}

// The counterpart of IsPageValidForSession: it stamps the page with the version that check
// compares. Without a current version for the session nothing is stamped, and the page will be
// checked against the file at its next use.
void TZEMDiskPageManager::RememberPageForSession(std::int32_t sessionId, TZEMPage* page) {
    std::int32_t current = 0;
    if (MultiUser && pagesCache_->GetCurrentVersion(sessionId, current)) {
        page->SetSessionVersion(sessionId, current);
    }
}

// Gives the page a number and a buffer but reads nothing from the file; the caller fills the
// content.
void TZEMDiskPageManager::AllocatePage(TZEMPage* page) {
    if (!freeSpace_) throw EZEMException(30399, "Error - database file is not opened.");
    page->PageNo = freeSpace_->AllocatePage();
    page->AllocateBuffer();
}

// The invalid version is written while the page still belongs to the caller. Once the map shows it
// free, another process may allocate it, and a version written then would spoil the new owner's
// page. Other processes that still cache the page find the marker when they compare versions. Kept
// content is dropped here because WritePageVersion does not do it.
void TZEMDiskPageManager::FreePageNo(std::int32_t pageNo) {
    if (!freeSpace_) throw EZEMException(30399, "Error - database file is not opened.");
    DropKeptOf(pageNo);
    WritePageVersion(pageNo, kVersionInvalid);
    freeSpace_->FreePage(pageNo);
}

// Returns false, with the version marked invalid, when the page cannot be read in full, for
// example past the end of the file. A body that does not decipher to its stored CRC throws
// instead.
bool TZEMDiskPageManager::ReadPage(TZEMPage* page) {
    FileAccess scope(*this);
    if (page->Buffer == nullptr) page->AllocateBuffer();
    // While another session's uncommitted copy of this page is on the file, a reader gets the
    // image saved in the journal. The spilling session itself reads the file, where its own change
    // is. If the journal has no image of the page, the read falls through to the file.
    const bool oldImage = spill_.journal != nullptr && page->SessionID != spill_.sessionId &&
                          spill_.Holds(page->PageNo) &&
                          spill_.journal->ReadOldImage(page->PageNo, page->Buffer);
    if (!oldImage && !file_.TryReadBuffer(page->Buffer, GetPageOffset(page->PageNo), PageSize)) {
        page->SetVersion(kVersionInvalid);
        return false;
    }
    // Map pages are stored plain, so they skip this. The cipher code comes from the page's own
    // header, and the CRC covers the plain body, so it is compared after deciphering.
    if (IsEncrypted() && !IsMapPage(page->PageNo)) {
        const std::uint8_t cipherId = page->Buffer[page_header::kPageCipherID];
        const std::uint32_t stored = LoadLE<std::uint32_t>(page->Buffer + page_header::kPageCRC);
        if (cipherId > kMaxCipherID ||
            !pageCipher_.Decipher(cipherId, page->GetData(), DataSize, password_.Password) ||
            UpdateCRC32(0, page->GetData(), DataSize) != stored) {
            throw EZEMException::CreateFmt(
                30446, "Decrypt page error. Check CRC failed. PageNo: %d", page->PageNo);
        }
    }
    page->Reloaded = true;
    return true;
}

void TZEMDiskPageManager::WritePage(TZEMPage* page) {
    WritePageImage(page, nullptr);
}

bool TZEMDiskPageManager::EnciphersOnWrite(const TZEMPage& page) const {
    return IsEncrypted() && !IsMapPage(page.PageNo) && page.Encrypt;
}

// `image` is either null or a whole-page buffer whose body is already enciphered. In the second
// case just the header is copied into it, because version, cipher code and CRC are set here, after
// the group was enciphered. Raising the version is what lets other processes see that their cached
// copy is out of date.
void TZEMDiskPageManager::WritePageImage(TZEMPage* page, std::uint8_t* image) {
    FileAccess scope(*this);
    const std::int32_t version = page->Version();
    // Versions cycle through 0 .. 0x7FFFFFFC and never reach the invalid marker.
    page->SetVersion(version >= 0x7FFFFFFC ? 0 : version + 1);
    const std::uint8_t* written = page->Buffer;
    if (EnciphersOnWrite(*page)) {
        page->Buffer[page_header::kPageCipherID] = password_.Algorithm;
        StoreLE<std::uint32_t>(page->Buffer + page_header::kPageCRC,
                               UpdateCRC32(0, page->GetData(), DataSize));
        // The body is enciphered in a copy: the page keeps its plain body, and a failing
        // cipher leaves nothing half enciphered anywhere.
        if (image != nullptr) {
            std::memcpy(image, page->Buffer, HeaderSize);
        } else {
            scratch_.assign(page->Buffer, page->Buffer + PageSize);
            if (!pageCipher_.Encipher(password_.Algorithm, scratch_.data() + HeaderSize, DataSize,
                                      password_.Password)) {
                throw EZEMException::CreateFmt(10469, "Cannot encipher page %d", page->PageNo);
            }
            image = scratch_.data();
        }
        written = image;
    }
    // Both steps precede the write: content kept from this page is about to become wrong, and the
    // journal can save the old image only while the file still holds it.
    DropKeptOf(page->PageNo);
    ProtectBeforeWrite(page->PageNo);
    file_.WriteBuffer(written, 10469, GetPageOffset(page->PageNo), PageSize);
}

// Enciphers several pages in one call where it can. If kLanes were 4, ten pages would go as groups
// of 4, 4 and 2. A group of one page, or one with a page that is not enciphered, takes the
// single-page way in WritePageImage. The caller has put the old images in the journal beforehand.
void TZEMDiskPageManager::WriteSpilledPages(const std::vector<TZEMPage*>& pages) {
    constexpr std::size_t kLanes = TCipher::kChainLanes;
    const auto pageBytes = static_cast<std::size_t>(PageSize);
    for (std::size_t at = 0; at < pages.size(); at += kLanes) {
        const std::size_t count = std::min(kLanes, pages.size() - at);
        bool grouped = GroupedEncipherAllowed && count > 1;
        for (std::size_t i = 0; i < count && grouped; ++i)
            grouped = EnciphersOnWrite(*pages[at + i]);
        std::uint8_t* bodies[kLanes] = {};
        if (grouped) {
            spillImages_.resize(kLanes * pageBytes);
            for (std::size_t i = 0; i < count; ++i) {
                std::uint8_t* image = spillImages_.data() + i * pageBytes;
                // The page itself keeps its plain body, so a failed spill leaves the session's
                // copies usable.
                std::memcpy(image, pages[at + i]->Buffer, pageBytes);
                bodies[i] = image + HeaderSize;
            }
            // Where keying fails, each page's own write raises as it always did.
            grouped = pageCipher_.EncipherAll(password_.Algorithm, bodies,
                                              static_cast<std::int32_t>(count), DataSize,
                                              password_.Password);
        }
        for (std::size_t i = 0; i < count; ++i) {
            TZEMPage* page = pages[at + i];
            // A page counts as spilled before it is written: from then on other sessions
            // read its old image, and its session the copy it still holds.
            spill_.Add(page->PageNo);
            // bodies[i] points just after the page header inside the image, so stepping back by
            // HeaderSize gives the start of the whole page.
            WritePageImage(page, grouped ? bodies[i] - HeaderSize : nullptr);
        }
    }
}

// The check runs before the base class records the removal, so a map page is not put on a
// session's list of pages to free.
void TZEMDiskPageManager::RemovePage(std::int32_t sessionId, std::int32_t pageNo) {
    if (freeSpace_) freeSpace_->CheckNotMapPage(pageNo);
    TZEMPageManager::RemovePage(sessionId, pageNo);
}

void TZEMDiskPageManager::CheckPageNumber(std::int32_t pageNo) const {
    if (freeSpace_) freeSpace_->CheckNotMapPage(pageNo);
}

// Compares the four version bytes first and reads the whole page only when they differ. An invalid
// stored version is copied to the page without a read. The result of ReadPage can be ignored, as a
// failed read marks the page invalid by itself.
void TZEMDiskPageManager::RefreshIfChanged(TZEMPage* page) {
    if (!MultiUser) return;
    const std::int32_t stored = ReadPageVersion(page->PageNo);
    if (stored == kVersionInvalid || stored == page->Version()) {
        page->SetVersion(stored);
        return;
    }
    ReadPage(page);
}

void TZEMDiskPageManager::ReadPageBytes(void* buffer, std::int32_t pageNo, std::uint16_t count,
                                        std::uint16_t offset) {
    // Both values are 16-bit but are added as int, so the sum cannot wrap: 60000 + 10000 gives
    // 70000 and is refused, not taken for 4464.
    if (offset + count > PageSize) {
        throw EZEMException::CreateFmt(10476, "Error - invalid page offset = %d, page size = %d",
                                       offset + count, PageSize);
    }
    // The bytes come as stored. For an enciphered page the body part is not deciphered here; the
    // page header is plain.
    FileAccess scope(*this);
    file_.ReadBuffer(buffer, 10474, GetPageOffset(pageNo) + offset, count);
}

void TZEMDiskPageManager::WritePageBytes(const void* buffer, std::int32_t pageNo,
                                         std::uint16_t count, std::uint16_t offset) {
    if (offset + count > PageSize) {
        throw EZEMException::CreateFmt(10477, "Error - invalid page offset = %d, page size = %d",
                                       offset + count, PageSize);
    }
    FileAccess scope(*this);
    DropKeptOf(pageNo);
    ProtectBeforeWrite(pageNo);
    file_.WriteBuffer(buffer, 10475, GetPageOffset(pageNo) + offset, count);
}

// A database used by one process has no outside changes to detect, so it answers 0 without
// touching the file. A negative number or a failed read, such as past the end, counts as an
// invalid page and does not throw.
std::int32_t TZEMDiskPageManager::ReadPageVersion(std::int32_t pageNo) {
    if (!MultiUser) return 0;
    FileAccess scope(*this);
    std::uint8_t raw[4];
    if (pageNo < 0 || !file_.TryReadBuffer(raw, GetPageOffset(pageNo) + page_header::kVersion, 4)) {
        return kVersionInvalid;
    }
    return LoadLE<std::int32_t>(raw);
}

void TZEMDiskPageManager::WritePageVersion(std::int32_t pageNo, std::int32_t version) {
    FileAccess scope(*this);
    std::uint8_t raw[4];
    StoreLE<std::int32_t>(raw, version);
    ProtectBeforeWrite(pageNo);
    file_.WriteBuffer(raw, 20198, GetPageOffset(pageNo) + page_header::kVersion, 4);
}

// The condition for everything kept between reads: with no other process able to write, the drops
// made by this manager's own writes are enough. soleUse_ comes from an exclusive open; the
// temporary sole use taken for a spill does not set it.
bool TZEMDiskPageManager::InSoleUse() const {
    return soleUse_ && file_.IsOpen() && !DesignTimeMode.load();
}

// The pointer leads into the map and lasts until the entry is replaced or DropKept runs, which a
// write to a kept page causes. Callers should take what they need before they write pages.
const TZEMDiskPageManager::DirectChain* TZEMDiskPageManager::KeptDirectChain(
    std::int32_t firstPage) const {
    if (!InSoleUse()) return nullptr;
    const auto found = directChains_.find(firstPage);
    return found == directChains_.end() ? nullptr : &found->second;
}

void TZEMDiskPageManager::KeepDirectChain(std::int32_t firstPage, DirectChain chain) {
    if (!InSoleUse() || !KeepsInternalFiles) return;
    // The page numbers are registered before the chain is moved from. Without them DropKeptOf
    // would not recognise a write to these pages, and an outdated chain would stay.
    keptPages_.insert(chain.pages.begin(), chain.pages.end());
    directChains_[firstPage] = std::move(chain);
}

// Kept content is the state that sessions without changes of their own see. A session that has
// modified or spilled a page of the chain gets null and reads its own pages.
const std::vector<std::uint8_t>* TZEMDiskPageManager::KeptContent(std::int32_t sessionId,
                                                                  std::int32_t firstPage) const {
    if (!InSoleUse()) return nullptr;
    const auto found = keptContents_.find(firstPage);
    if (found == keptContents_.end() || SessionChangedAny(sessionId, found->second.chain)) {
        return nullptr;
    }
    return &found->second.content;
}

void TZEMDiskPageManager::KeepContent(std::int32_t sessionId, std::int32_t firstPage,
                                      const std::vector<std::int32_t>& chain,
                                      std::vector<std::uint8_t> content) {
    // Content read by a session that changed part of the chain is its private state, and keeping
    // it would show uncommitted data to other sessions.
    if (!InSoleUse() || !KeepsInternalFiles || SessionChangedAny(sessionId, chain)) return;
    keptPages_.insert(chain.begin(), chain.end());
    keptContents_[firstPage] = KeptContentEntry{chain, std::move(content)};
}

// Looks in both places where a session's uncommitted pages can be: its list in memory and the
// pages it spilled to the file. An unknown session has changed nothing.
bool TZEMDiskPageManager::SessionChangedAny(std::int32_t sessionId,
                                            const std::vector<std::int32_t>& pages) const {
    const SessionRecord* session = FindSession(sessionId);
    if (session == nullptr) return false;
    return std::any_of(pages.begin(), pages.end(), [&](std::int32_t pageNo) {
        return session->pages.IndexOf(pageNo) >= 0 || IsSpilled(sessionId, pageNo);
    });
}

void TZEMDiskPageManager::DropKept() noexcept {
    ++keptGeneration_;
    directChains_.clear();
    keptContents_.clear();
    keptPages_.clear();
}

// keptPages_ does not record which chain a page belongs to, so a write to one kept page drops
// everything kept.
void TZEMDiskPageManager::DropKeptOf(std::int32_t pageNo) noexcept {
    if (keptPages_.count(pageNo) != 0) DropKept();
}

// journal_ is set while a commit writes; at other times this does nothing. A spill writes its
// pages with journal_ null and gives their numbers to its own journal before that.
void TZEMDiskPageManager::ProtectBeforeWrite(std::int32_t pageNo) {
    if (journal_ != nullptr) journal_->Protect(pageNo);
}

std::vector<std::int32_t> TZEMDiskPageManager::FreshPagesOf(std::int32_t sessionId) const {
    const SessionRecord* session = FindSession(sessionId);
    return session != nullptr ? session->newPages.ToVector() : std::vector<std::int32_t>{};
}

// Lists the pages whose old images the journal needs. Say pages 5 and 9 are modified, 9 is fresh
// and 12 is freed: the result is 5, 12 and the two map pages of 12. A freed page that was fresh is
// left out itself, but its map pages are still listed. Numbers can repeat, as two freed pages may
// share a map page. freeSpace_ must exist.
std::vector<std::int32_t> TZEMDiskPageManager::PagesACommitWrites(std::int32_t sessionId) const {
    std::vector<std::int32_t> pages;
    const SessionRecord* session = FindSession(sessionId);
    if (session == nullptr) return pages;
    // Pages allocated by this session held nothing that the old state refers to.
    std::vector<std::int32_t> sorted;
    std::vector<bool> freshBits;
    if (CommitBitmapsAllowed) {
        // With fresh pages 3 and 7 the bitmap has 8 bits, and page 9 falls past its end, so it is
        // not fresh. Without fresh pages highest stays -1 and the bitmap is empty.
        std::int32_t highest = -1;
        session->newPages.ForEach(
            [&](std::int32_t pageNo) { highest = std::max(highest, pageNo); });
        freshBits.resize(static_cast<std::size_t>(highest + 1));
        session->newPages.ForEach([&](std::int32_t pageNo) {
            if (pageNo >= 0) freshBits[static_cast<std::size_t>(pageNo)] = true;
        });
    } else {
        sorted = session->newPages.ToVector();
        std::sort(sorted.begin(), sorted.end());
    }
    const auto isFresh = [&](std::int32_t pageNo) {
        if (!CommitBitmapsAllowed) return std::binary_search(sorted.begin(), sorted.end(), pageNo);
        return pageNo >= 0 && static_cast<std::size_t>(pageNo) < freshBits.size() &&
               freshBits[static_cast<std::size_t>(pageNo)];
    };
    for (std::int32_t i = 0; i < session->pages.Count(); ++i) {
        const std::int32_t pageNo = session->pages.At(i)->PageNo;
        if (!isFresh(pageNo)) pages.push_back(pageNo);
    }
    for (std::int32_t pageNo : session->freedPages) {
        if (!isFresh(pageNo)) pages.push_back(pageNo);
        pages.push_back(freeSpace_->PFSPageOf(pageNo));
        pages.push_back(freeSpace_->EAMPageOf(pageNo));
    }
    return pages;
}

void TZEMDiskPageManager::SetFlushesCommits(std::int32_t sessionId, bool on) {
    if (on) {
        flushingSessions_.insert(sessionId);
    } else {
        flushingSessions_.erase(sessionId);
    }
}

// Up to journal.Finish a failure is undone from the journal, and the caller gets the exception.
// The header lock is held throughout, so other processes see the file before or after the commit
// but not during it. kNoSession serves to write held map changes alone.
void TZEMDiskPageManager::Commit(std::int32_t sessionId, bool flush) {
    // One session that asked for flushing makes every commit flush, also those of other sessions.
    flush = flush || !flushingSessions_.empty();
    // A session that spilled already has its journal beside the file. Its commit goes on with that
    // one and must skip RecoverFromJournal, which would take it for an interrupted commit and roll
    // the session's own pages back.
    const bool spilled = HasSpilled(sessionId);
    // This state is left by an earlier commit that failed and could not read the spilled pages
    // back: the file was rolled back and the changes are gone, so writing the rest would store
    // half a transaction.
    if (spilled && spill_.journal == nullptr) {
        throw EZEMException(10469,
                            "Cannot write changes: pages written before the commit were lost. "
                            "Roll the transaction back");
    }
    if (!spilled && !SessionHasChanges(sessionId) &&
        !(freeSpace_ && freeSpace_->HasPendingChanges())) {
        return;
    }
    if (!freeSpace_) throw EZEMException(30399, "Error - database file is not opened.");
    FileAccess scope(*this);
    if (!RetryOperation(LockRetryTries, LockRetryDelayMs, [&] { return LockHeader(); })) {
        throw EZEMException(20213, "Database is locked");
    }
    flushedCommits_ = flush;
    try {
        // Another session's spill goes back into memory: its journal cannot serve two
        // commits.
        if (spill_.journal != nullptr && !spilled) {
            // The order matters: the changes are read into memory while the file still holds them,
            // because the restore that follows puts the old images over them.
            if (!ReadBackSpilledPages()) {
                throw EZEMException(10469,
                                    "Cannot write changes: pages written early by "
                                    "another transaction cannot be read back");
            }
            RestoreSpilledPages();
        }
        // A commit of another process that died half way; when its journal was damaged,
        // this commit would clear the repair mark, so it stops instead.
        if (!spilled && RecoverFromJournal()) {
            throw EZEMException(20271,
                                "Cannot write changes. Database needs repair: the journal of an "
                                "interrupted commit is damaged");
        }
        // Read under the lock, after any recovery, because the counts and the commit counter may
        // have been changed by another process or by the rollback. The journal's geometry below is
        // built from it.
        ReadMainHeader();
        // Pages allocated by this session held nothing that the old state refers to:
        // they need no old image. The map changes held since the last commit go with
        // this one.
        std::vector<std::int32_t> pages = PagesACommitWrites(sessionId);
        const std::vector<std::int32_t> maps = freeSpace_->PendingMapPages();
        pages.insert(pages.end(), maps.begin(), maps.end());
        std::unique_ptr<RollbackJournal> own;
        if (!spilled) {
            own = std::make_unique<RollbackJournal>(
                file_,
                RollbackJournal::Geometry{mainHeaderOffset_, pageZeroOffset_, PageSize,
                                          mainHeader_.TotalPages},
                pages, FreshPagesOf(sessionId), flush, 10469);
        }
        RollbackJournal& journal = spilled ? *spill_.journal : *own;
        // From here on the write methods reach the journal through ProtectBeforeWrite, so a page
        // not in the list above is saved before it is overwritten. Both ways out clear the pointer
        // again.
        journal_ = &journal;
        try {
            // The spill began this journal with the flush setting of that time, which may have
            // been off. A flushing commit makes it durable before it overwrites anything more.
            if (spilled && flush) journal.MakeDurable();
            if (spilled) journal.Protect(pages);
            // The mark is written before the first changed page, so a process that dies in between
            // leaves a header that shows the interruption.
            mainHeader_.FileState = kFileStateWriting;
            WriteMainHeader(true);
            freeSpace_->WritePendingChanges();
            WriteSessionPages(sessionId);
            mainHeader_.CommitCounter += 1;
            // A mark for repair stays until a repair replaces the file.
            mainHeader_.FileState = journal.OldFileState() == kFileStateConsistent
                                        ? kFileStateConsistent
                                        : kFileStateWriting;
            WriteMainHeader(false);
            // The new state has to be on disk before the journal goes: once Finish has run,
            // nothing is left to undo a partial write. The held map changes are forgotten only
            // after that, since a rollback would still need them.
            if (flush) file_.FlushFileBuffers();
            journal_ = nullptr;
            journal.Finish();
            freeSpace_->ForgetPendingChanges();
        } catch (...) {
            journal_ = nullptr;
            DropKept();
            // A spilled page read back before the file is restored keeps the session's
            // change; one that cannot be leaves the transaction only a rollback.
            const bool kept = !spilled || ReadBackSpilledPages();
            // The held map images may already show what this commit wrote, and the rollback is
            // about to put the old maps back.
            freeSpace_->ForgetStoredImages();
            try {
                journal.RollBack();
                ReadMainHeader();
                if (spilled) RestoreGrownSize();
            } catch (const EZEMException&) {
                // The journal stays for the next commit or open to roll back.
            }
            if (spilled) {
                // If the changes were read back, the spill is forgotten and the session may try
                // its commit again from memory. If not, spill_ keeps the session's number without
                // a journal, which is the state that Commit refuses at its start and Rollback
                // clears.
                spill_.journal.reset();
                file_.EndSoleUse();
                if (kept) spill_ = Spill{};
            }
            throw;
        }
        if (spilled) {
            // The cache's copies of spilled pages are the old images other sessions read.
            if (CommitBitmapsAllowed) {
                spill_.ForEach([&](std::int32_t pageNo) { DropCachedCopy(pageNo); });
            } else {
                for (std::int32_t pageNo : spill_.List()) DropCachedCopy(pageNo);
            }
            EndSpill();
        }
        PublishSessionPages(sessionId);
    } catch (...) {
        UnlockHeader();
        throw;
    }
    UnlockHeader();
}

// Drops the session's changes in memory first, then restores the pages it had spilled. If the
// header lock cannot be had, the spill and its journal stay, so the call can be repeated.
void TZEMDiskPageManager::Rollback(std::int32_t sessionId) {
    DropKept();
    TZEMPageManager::Rollback(sessionId);
    if (!HasSpilled(sessionId)) return;
    // Without a journal the failed commit has already dealt with the file, and just the record of
    // the spill is left to clear.
    if (spill_.journal != nullptr) {
        if (!RetryOperation(LockRetryTries, LockRetryDelayMs, [&] { return LockHeader(); })) {
            throw EZEMException(20213, "Database is locked");
        }
        try {
            RestoreSpilledPages();
        } catch (...) {
            UnlockHeader();
            throw;
        }
        UnlockHeader();
    }
    EndSpill();
}

// Spilled pages are uncommitted data in the file itself, so no other process may be working with
// it, and it has to be writable. During a commit the answer is no, as that commit's own journal is
// at work.
bool TZEMDiskPageManager::MaySpill() const {
    return !MultiUser && !DesignTimeMode.load() && file_.IsOpen() &&
           file_.AccessMode() == TZEMDatabaseFile::kAccessReadWrite && !InCommit();
}

void TZEMDiskPageManager::EndSpill() {
    spill_ = Spill{};
    file_.EndSoleUse();
}

// When modified pages can spill, they and the clean ones share the capacity: with 1000 pages and
// 300 modified, 700 clean ones may stay; with 1200 modified, none. When nothing can spill,
// modified pages are not counted against the clean ones.
std::int32_t TZEMDiskPageManager::CleanPageBudget() const {
    if (!MaySpill()) return Capacity;
    return std::max(Capacity - ModifiedPageCount(), 0);
}

bool TZEMDiskPageManager::IsSpilled(std::int32_t sessionId, std::int32_t pageNo) const {
    return HasSpilled(sessionId) && spill_.Holds(pageNo);
}

void TZEMDiskPageManager::BeforeSessionGrows(std::int32_t sessionId) {
    // Modified pages may fill more of the cache than clean ones in a writing transaction;
    // a spill then writes an eighth of the cache size. No session is full while all of
    // them together hold fewer.
    if (ModifiedCountsFirstAllowed && CountsFirstAllowed && ModifiedPageCount() < SpillSize()) {
        return;
    }
    // An unknown session has no pages yet and is therefore not full.
    SessionRecord* session = FindSession(sessionId);
    const bool full = session != nullptr && session->pages.Count() >= SpillSize();
    // Most calls come from a session below the spill size: its count answers first.
    if (CountsFirstAllowed && !full) return;
    if (!MaySpill() || !freeSpace_) return;
    // One session at a time can have pages on the file, as there is one spill journal. Another
    // session, or one whose journal was lost in a failed commit, goes on growing in memory.
    if (spill_.sessionId != kNoSession &&
        (spill_.sessionId != sessionId || spill_.journal == nullptr)) {
        return;
    }
    if (full) SpillPages(*session);
}

void TZEMDiskPageManager::SpillPages(SessionRecord& session) {
    // The most recently used half of the cache size stays: the pages a growing structure
    // goes on changing (the leaves of an index filled in random order, say), which would
    // otherwise be written and read back again and again.
    const std::int32_t keep = Capacity / 2;
    // Walks from the least recently used page towards newer ones until half the capacity would
    // remain. With a capacity of 1000 and 620 pages in the session it takes up to 120. Pages still
    // in use are passed over because they are destroyed at the end and pointers to them would
    // dangle; so are pages about to be freed.
    std::vector<TZEMPage*> victims;
    for (TZEMPage* page = session.pages.FindOldestUnused();
         page != nullptr &&
         session.pages.Count() - static_cast<std::int32_t>(victims.size()) > keep;
         page = page->NewerUse) {
        if (page->UseCount == 0 && !IsScheduledForFreeing(session, page->PageNo)) {
            victims.push_back(page);
        }
    }
    if (victims.empty()) return;
    // Ascending order is what DeleteAscending below relies on, and it also writes the file from
    // front to back.
    std::sort(victims.begin(), victims.end(),
              [](const TZEMPage* a, const TZEMPage* b) { return a->PageNo < b->PageNo; });
    // Pages the session allocated are journalled too when the last commit counted them
    // (their free images): cheaper than a search of its allocations, and as sound.
    std::vector<std::int32_t> numbers;
    for (const TZEMPage* page : victims) numbers.push_back(page->PageNo);
    // Spilled pages are seen by no other handle: the file is kept in sole use while they
    // are on it, and without it nothing spills.
    if (spill_.journal == nullptr && !file_.TrySoleUse()) return;
    FileAccess scope(*this);
    if (!RetryOperation(LockRetryTries, LockRetryDelayMs, [&] { return LockHeader(); })) {
        // Sole use is given up only if this call took it. With a journal present, earlier spilled
        // pages are still on the file and must stay hidden from other handles.
        if (spill_.journal == nullptr) file_.EndSoleUse();
        throw EZEMException(20213, "Database is locked");
    }
    try {
        if (spill_.journal == nullptr) {
            // Any journal left by an interrupted commit must be dealt with before a new one is
            // made for the same file.
            if (RecoverFromJournal()) {
                throw EZEMException(20271,
                                    "Cannot write changes. Database needs repair: the journal of "
                                    "an interrupted commit is damaged");
            }
            // Pages past the count of the last commit hold no old state.
            std::uint8_t raw[kMainHeaderSize];
            // Read straight from the file because mainHeader_ may include growth held for the next
            // commit. If the last commit counted 100 pages and the transaction grew the file to
            // 140, page 120 needs no old image.
            file_.ReadBuffer(raw, 10464, mainHeaderOffset_, kMainHeaderSize);
            const std::int32_t committedPages = TZEMMainHeader::Load(raw).TotalPages;
            spill_.journal = std::make_unique<RollbackJournal>(
                file_,
                RollbackJournal::Geometry{mainHeaderOffset_, pageZeroOffset_, PageSize,
                                          committedPages},
                numbers, std::vector<std::int32_t>{}, flushedCommits_, 10469);
            // Set after the journal was built, so a failure up to there leaves no trace of a
            // spill.
            spill_.sessionId = session.sessionId;
            MarkStoredHeaderWriting();
        } else {
            // A further spill of the same session adds its pages to the existing journal before
            // they are overwritten.
            spill_.journal->Protect(numbers);
        }
        WriteSpilledPages(victims);
    } catch (...) {
        if (spill_.journal == nullptr) file_.EndSoleUse();
        UnlockHeader();
        throw;
    }
    UnlockHeader();
    // The pages leave memory only once all of them are written. When a write fails, the exception
    // passes this line by and the session still holds each of its pages.
    session.pages.DeleteAscending(victims);
    for (TZEMPage* page : victims) Destroy(page);
}

// Changes the state byte in the stored header and leaves mainHeader_ alone, whose counts may
// include changes that are not committed yet. A header already marked is left as it is.
void TZEMDiskPageManager::MarkStoredHeaderWriting() {
    std::uint8_t raw[kMainHeaderSize];
    file_.ReadBuffer(raw, 10464, mainHeaderOffset_, kMainHeaderSize);
    TZEMMainHeader stored = TZEMMainHeader::Load(raw);
    if (stored.FileState == kFileStateWriting) return;
    stored.FileState = kFileStateWriting;
    stored.Store(raw);
    file_.WriteBuffer(raw, 10462, mainHeaderOffset_, kMainHeaderSize);
}

void TZEMDiskPageManager::Spill::Add(std::int32_t pageNo) {
    if (static_cast<std::size_t>(pageNo) >= pages.size()) {
        // Grows at least to double, so that adding rising numbers does not resize each time. With
        // 100 entries, page 100 makes it 200; with 100 entries, page 500 makes it 501.
        pages.resize(std::max<std::size_t>(static_cast<std::size_t>(pageNo) + 1, pages.size() * 2));
    }
    pages[pageNo] = true;
}

std::vector<std::int32_t> TZEMDiskPageManager::Spill::List() const {
    std::vector<std::int32_t> numbers;
    ForEach([&](std::int32_t pageNo) { numbers.push_back(pageNo); });
    return numbers;
}

// Must run while the file still holds the spilled images and spill_ still lists them, so before
// any rollback. A page the session already has in memory is skipped, as that copy is at least as
// new. Failures come back as false, because callers use this while handling another error.
bool TZEMDiskPageManager::ReadBackSpilledPages() noexcept {
    try {
        SessionRecord& session = FindOrCreateSession(spill_.sessionId);
        for (std::int32_t pageNo : spill_.List()) {
            if (session.pages.FindPage(pageNo) == nullptr) {
                ReadBackSpilled(session, pageNo, kAnyPageType);
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

// The caller must have a spill journal. The header is read after the rollback, which may have
// replaced it, and RestoreGrownSize depends on the count read there. If the rollback throws, the
// spill is not ended here and its journal remains.
void TZEMDiskPageManager::RestoreSpilledPages() {
    if (freeSpace_) freeSpace_->ForgetStoredImages();
    spill_.journal->RollBack();
    EndSpill();
    ReadMainHeader();
    RestoreGrownSize();
}

// The rollback may cut the file to its last committed size, while the counts held for the next
// commit still include pages allocated since. With 140 pages counted, 4096 bytes each and page 0
// at 380, the file must reach 573,820 bytes.
void TZEMDiskPageManager::RestoreGrownSize() {
    const std::int64_t needed = GetPageOffset(mainHeader_.TotalPages);
    if (file_.GetSize() >= needed) return;
    file_.SetSize(needed);
    // Makes the restored size durable now, as a later header write will count on it and
    // growthUnsynced_ is not set here.
    file_.FlushFileBuffers();
}

}  // namespace orlo::engine
