#include "engine/storage/file/rollback_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/hashes/crc32.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/storage/file/database_headers.h"
#include "platform/os/secure_random.h"

namespace orlo::engine {

namespace {

constexpr char kMagic[8] = {'Z', 'E', 'M', 'J', 'R', 'N', 'L', '2'};
constexpr char kOldMagic[8] = {'Z', 'E', 'M', 'J', 'R', 'N', 'L', '1'};
constexpr std::int32_t kHeaderSize = 128;
constexpr std::int32_t kCountAt = 116;
constexpr std::int32_t kUpdateAt = 120;
constexpr std::int32_t kHeaderCrcAt = 124;
constexpr std::int64_t kSlotAt[2] = {0, 512};
constexpr std::int64_t kRecordsAt = 1024;
constexpr std::int32_t kRecordHeader = 12;  // page number, sequence and CRC
constexpr std::int64_t kOldRecordsAt = kHeaderSize;
constexpr std::int32_t kOldRecordHeader = 8;  // page number and CRC
constexpr std::int64_t kWriteChunk = 1 << 20;
constexpr int kMaxKeptAside = 1000;  // damaged journals kept beside one database

std::uint32_t HeaderCrc(const std::uint8_t* header) {
    return UpdateCRC32(0xFFFFFFFF, header, kHeaderCrcAt);
}

// The CRC of a record: of its first `covered` bytes (page number, and sequence in the
// current form), then of its image.
std::uint32_t RecordCrc(std::uint32_t seed, const std::uint8_t* record, std::int32_t covered,
                        std::int32_t headerSize, std::int32_t pageSize) {
    const std::uint32_t crc = UpdateCRC32(seed, record, covered);
    return UpdateCRC32(crc, record + headerSize, pageSize);
}

// What a journal held for the database it was found beside.
enum class Found {
    kUnusable,  // no valid header for this database: nothing was touched
    kApplied,   // every record that was written whole is back
    kDamaged,   // a counted record is missing or bad, in a touched database
};

// Whether the database's main header reads FileState 1: a commit began writing it.
bool MidCommit(TZEMDatabaseFile& database, std::int64_t databaseStart) {
    std::uint8_t raw[kMainHeaderSize];
    return !database.TryReadBuffer(raw, databaseStart, kMainHeaderSize) ||
           TZEMMainHeader::Load(raw).FileState != kFileStateConsistent;
}

bool ValidHeader(const std::uint8_t* header, const char (&magic)[8]) {
    return std::memcmp(header, magic, sizeof magic) == 0 &&
           LoadLE<std::uint32_t>(header + kHeaderCrcAt) == HeaderCrc(header);
}

// The header that counts: the valid slot of the latest update, or the older form's
// only one. False when there is none. `bothSlots`: whether both slots are valid.
bool ReadHeader(TZEMDatabaseFile& journal, std::uint8_t* header, bool& oldForm, bool& bothSlots) {
    std::uint8_t slot[2][kHeaderSize] = {};
    int best = -1;
    bothSlots = true;
    for (int i = 0; i < 2; ++i) {
        if (!journal.TryReadBuffer(slot[i], kSlotAt[i], kHeaderSize) ||
            !ValidHeader(slot[i], kMagic)) {
            bothSlots = false;
            continue;
        }
        if (best < 0 || LoadLE<std::uint32_t>(slot[i] + kUpdateAt) >
                            LoadLE<std::uint32_t>(slot[best] + kUpdateAt)) {
            best = i;
        }
    }
    oldForm = best < 0 && ValidHeader(slot[0], kOldMagic);
    if (best < 0 && !oldForm) return false;
    std::memcpy(header, slot[best < 0 ? 0 : best], kHeaderSize);
    return true;
}

// Copies every valid record, then the main header and length, back into the database.
// A counted record that is missing or fails its check is damage. With one header slot
// left, the count may be an older one: a crash in a header write leaves every record
// before it whole, so a bad, missing or cut record anywhere is damage then. When the commit had
// begun to write the database by then, the old state cannot be whole: the restored header is marked
// for repair (FileState 1) and the result is kDamaged.
Found RestoreFrom(TZEMDatabaseFile& database, TZEMDatabaseFile& journal, std::int64_t databaseStart,
                  std::int32_t ioCode) {
    std::uint8_t header[kHeaderSize];
    bool oldForm = false, bothSlots = false;
    if (!ReadHeader(journal, header, oldForm, bothSlots)) return Found::kUnusable;
    const auto pageSize = static_cast<std::int32_t>(LoadLE<std::uint32_t>(header + 8));
    const std::uint32_t seed = LoadLE<std::uint32_t>(header + 12);
    const auto start = LoadLE<std::int64_t>(header + 16);
    const auto pageZero = LoadLE<std::int64_t>(header + 24);
    const auto length = LoadLE<std::int64_t>(header + 32);
    if (start != databaseStart || pageSize <= 0 || pageSize > 65535 || pageZero < start ||
        length < pageZero) {
        return Found::kUnusable;
    }
    std::uint8_t* oldMainHeader = header + 40;
    std::uint8_t current[kMainHeaderSize];
    // A database already marked for repair is taken as touched: the first write of a
    // commit may have left its header as it was.
    const bool touched = !database.TryReadBuffer(current, start, kMainHeaderSize) ||
                         std::memcmp(current, oldMainHeader, kMainHeaderSize) != 0 ||
                         TZEMMainHeader::Load(oldMainHeader).FileState != kFileStateConsistent;
    const std::int32_t recordHeader = oldForm ? kOldRecordHeader : kRecordHeader;
    const std::int64_t recordSize = recordHeader + pageSize;
    const std::int64_t counted = oldForm ? 0 : LoadLE<std::uint32_t>(header + kCountAt);
    const std::int64_t recordsAt = oldForm ? kOldRecordsAt : kRecordsAt;
    const std::int64_t size = journal.GetSize();
    // One slot left: a journal cut anywhere but after a whole record is damage.
    bool damaged =
        !oldForm && !bothSlots && (size < recordsAt || (size - recordsAt) % recordSize != 0);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(recordSize));
    for (std::int64_t i = 0;; ++i) {
        const std::int64_t at = recordsAt + i * recordSize;
        if (!journal.TryReadBuffer(record.data(), at, static_cast<std::int32_t>(recordSize))) {
            damaged = damaged || i < counted;  // cut short
            break;
        }
        const auto pageNo = LoadLE<std::int32_t>(record.data());
        const bool valid =
            LoadLE<std::uint32_t>(record.data() + recordHeader - 4) ==
                RecordCrc(seed, record.data(), recordHeader - 4, recordHeader, pageSize) &&
            (oldForm ||
             LoadLE<std::uint32_t>(record.data() + 4) == static_cast<std::uint32_t>(i)) &&
            pageNo >= 0 && pageZero + (static_cast<std::int64_t>(pageNo) + 1) * pageSize <= length;
        if (!valid) {
            damaged = damaged || i < counted || (!oldForm && !bothSlots);
            if (oldForm || i < counted) continue;
            break;  // past the count: a torn tail
        }
        database.WriteBuffer(record.data() + recordHeader, ioCode,
                             pageZero + static_cast<std::int64_t>(pageNo) * pageSize, pageSize);
    }
    // An older-form journal can tell neither a cut at a record boundary nor, for a spill
    // (which left the main header as it was), whether the file was touched: whole or not,
    // the file it restores is marked for repair.
    damaged = oldForm || (damaged && touched);
    if (damaged) {
        TZEMMainHeader flagged = TZEMMainHeader::Load(oldMainHeader);
        flagged.FileState = kFileStateWriting;
        flagged.Store(oldMainHeader);
    }
    database.WriteBuffer(oldMainHeader, ioCode, start, kMainHeaderSize);
    database.SetSize(length);
    database.FlushFileBuffers();
    return damaged ? Found::kDamaged : Found::kApplied;
}

// Moves a journal that could not give the whole old state back out of the way under a
// name no file holds yet, so that it can be examined; it is never deleted. False when
// no such name could be given (the journal then stays where it is).
bool KeepAside(const std::string& name) {
    const std::string aside = RollbackJournal::DamagedNameFor(name);
    for (int n = 1; n <= kMaxKeptAside; ++n) {
        const std::string candidate = n == 1 ? aside : aside + "." + std::to_string(n);
        if (TZEMDatabaseFile::RenameFileNoReplace(name, candidate)) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Rolls the database back from an open journal and settles the journal: deleted when
// it gave the old state back or was never needed, kept aside when the database stands
// half written without a whole old state. True in that last case.
bool Settle(TZEMDatabaseFile& database, TZEMDatabaseFile& journal, const std::string& name,
            std::int64_t databaseStart, std::int32_t ioCode) {
    Found found = RestoreFrom(database, journal, databaseStart, ioCode);
    if (found == Found::kUnusable && MidCommit(database, databaseStart)) found = Found::kDamaged;
    journal.CloseFile();
    const bool damaged = found == Found::kDamaged;
    if (damaged) {
        KeepAside(name);
    } else {
        TZEMDatabaseFile::DeleteFile(name);
    }
    TZEMDatabaseFile::SyncFolderOf(name);
    return damaged;
}

void Remove(TZEMDatabaseFile& journal, const std::string& name) {
    if (journal.IsOpen()) journal.CloseFile();
    TZEMDatabaseFile::DeleteFile(name);
}

}  // namespace

RollbackJournal::RollbackJournal(TZEMDatabaseFile& database, const Geometry& geometry,
                                 const std::vector<std::int32_t>& pages,
                                 const std::vector<std::int32_t>& fresh, bool flush,
                                 std::int32_t ioCode)
    : database_(database),
      name_(NameFor(database.FileName())),
      geometry_(geometry),
      flush_(flush),
      ioCode_(ioCode),
      header_(kHeaderSize),
      fresh_(fresh) {
    std::sort(fresh_.begin(), fresh_.end());
    journal_.CreateFile(name_);
    try {
        platform::FillRandom(&recordSeed_, sizeof recordSeed_);
        recordSeed_ |= 1;  // never a start at which a record of zeros checks out
        std::uint8_t* header = header_.data();
        std::memcpy(header, kMagic, sizeof kMagic);
        StoreLE<std::uint32_t>(header + 8, geometry.pageSize);
        StoreLE<std::uint32_t>(header + 12, recordSeed_);
        StoreLE<std::int64_t>(header + 16, geometry.databaseStart);
        StoreLE<std::int64_t>(header + 24, geometry.pageZeroOffset);
        StoreLE<std::int64_t>(header + 32, database.GetSize());
        database.ReadBuffer(header + 40, ioCode, geometry.databaseStart, kMainHeaderSize);
        // Both slots at first, counting nothing: damage to either leaves the other.
        StoreLE<std::uint32_t>(header + kHeaderCrcAt, HeaderCrc(header));
        std::vector<std::uint8_t> slots(static_cast<std::size_t>(kRecordsAt));
        std::memcpy(slots.data() + kSlotAt[0], header, kHeaderSize);
        std::memcpy(slots.data() + kSlotAt[1], header, kHeaderSize);
        journal_.WriteBuffer(slots.data(), ioCode, 0, static_cast<std::int32_t>(slots.size()));
        AppendRecords(pages);
        const bool counting = count_ != counted_;
        CountRecords();  // syncs, with flush, when there are records to count
        if (flush_) {
            if (!counting) journal_.FlushFileBuffers();
            TZEMDatabaseFile::SyncFolderOf(name_);
        }
    } catch (...) {
        Remove(journal_, name_);
        throw;
    }
}

void RollbackJournal::AppendRecords(const std::vector<std::int32_t>& pages) {
    const std::int32_t recordSize = kRecordHeader + geometry_.pageSize;
    std::vector<std::uint8_t> chunk;
    std::int64_t chunkAt = kRecordsAt + static_cast<std::int64_t>(count_) * recordSize;
    auto flushChunk = [&] {
        if (chunk.empty()) return;
        journal_.WriteBuffer(chunk.data(), ioCode_, chunkAt,
                             static_cast<std::int32_t>(chunk.size()));
        chunkAt += static_cast<std::int64_t>(chunk.size());
        chunk.clear();
    };
    for (std::int32_t pageNo : pages) {
        if (pageNo < 0 || pageNo >= geometry_.totalPages || IsFresh(pageNo) ||
            !protected_.insert(pageNo).second) {
            continue;
        }
        const std::size_t at = chunk.size();
        chunk.resize(at + static_cast<std::size_t>(recordSize));
        std::uint8_t* record = chunk.data() + at;
        StoreLE<std::int32_t>(record, pageNo);
        StoreLE<std::uint32_t>(record + 4, count_);
        database_.ReadBuffer(
            record + kRecordHeader, ioCode_,
            geometry_.pageZeroOffset + static_cast<std::int64_t>(pageNo) * geometry_.pageSize,
            geometry_.pageSize);
        StoreLE<std::uint32_t>(
            record + 8, RecordCrc(recordSeed_, record, 8, kRecordHeader, geometry_.pageSize));
        imageAt_[pageNo] = chunkAt + static_cast<std::int64_t>(at) + kRecordHeader;
        ++count_;
        if (static_cast<std::int64_t>(chunk.size()) >= kWriteChunk) flushChunk();
    }
    flushChunk();
}

void RollbackJournal::CountRecords() {
    if (counted_ == count_) return;
    if (flush_) journal_.FlushFileBuffers();
    counted_ = count_;
    WriteHeaderSlot();
    if (flush_) journal_.FlushFileBuffers();
}

void RollbackJournal::WriteHeaderSlot() {
    ++updates_;
    std::uint8_t* header = header_.data();
    StoreLE<std::uint32_t>(header + kCountAt, counted_);
    StoreLE<std::uint32_t>(header + kUpdateAt, updates_);
    StoreLE<std::uint32_t>(header + kHeaderCrcAt, HeaderCrc(header));
    journal_.WriteBuffer(header, ioCode_, kSlotAt[updates_ % 2], kHeaderSize);
}

std::uint8_t RollbackJournal::OldFileState() const {
    return TZEMMainHeader::Load(header_.data() + 40).FileState;
}

void RollbackJournal::Protect(std::int32_t pageNo) {
    if (done_ || pageNo < 0 || pageNo >= geometry_.totalPages || protected_.count(pageNo) != 0 ||
        IsFresh(pageNo)) {
        return;
    }
    Protect(std::vector<std::int32_t>{pageNo});
}

void RollbackJournal::Protect(const std::vector<std::int32_t>& pages) {
    if (done_) return;
    AppendRecords(pages);
    CountRecords();
}

bool RollbackJournal::IsFresh(std::int32_t pageNo) const {
    return std::binary_search(fresh_.begin(), fresh_.end(), pageNo);
}

bool RollbackJournal::ReadOldImage(std::int32_t pageNo, std::uint8_t* buffer) {
    const auto found = imageAt_.find(pageNo);
    if (found == imageAt_.end()) return false;
    journal_.ReadBuffer(buffer, ioCode_, found->second, geometry_.pageSize);
    return true;
}

void RollbackJournal::MakeDurable() {
    if (flush_) return;
    journal_.FlushFileBuffers();
    TZEMDatabaseFile::SyncFolderOf(name_);
    flush_ = true;
}

void RollbackJournal::Finish() {
    if (!TZEMDatabaseFile::DeleteFile(name_)) {
        // A journal left behind would undo this finished commit at the next open; one
        // without a valid header is ignored, so cut it to nothing instead.
        const int error = errno;
        TZEMDatabaseFile cut;
        try {
            cut.OpenFile(name_, TZEMDatabaseFile::kAccessReadWrite,
                         TZEMDatabaseFile::kShareReadWrite);
            cut.SetSize(0);
            cut.FlushFileBuffers();
        } catch (const EZEMException&) {
            throw EZEMException::CreateFmt(
                ioCode_, "Cannot delete journal file '%s'. ErrorCode:%d. ErrorMessage: %s", name_,
                error, std::strerror(error));
        }
    }
    if (flush_) TZEMDatabaseFile::SyncFolderOf(name_);
    done_ = true;
}

void RollbackJournal::RollBack() {
    Settle(database_, journal_, name_, geometry_.databaseStart, ioCode_);
    done_ = true;
}

bool RollbackJournal::Recover(TZEMDatabaseFile& database, std::int64_t databaseStart,
                              std::int32_t ioCode) {
    const std::string name = NameFor(database.FileName());
    if (!TZEMDatabaseFile::FileExists(name)) return false;
    TZEMDatabaseFile journal;
    journal.OpenFile(name, TZEMDatabaseFile::kAccessRead, TZEMDatabaseFile::kShareReadWrite);
    return Settle(database, journal, name, databaseStart, ioCode);
}

}  // namespace orlo::engine
