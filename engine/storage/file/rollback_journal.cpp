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

constexpr char kMagic[8] = {'Z', 'E', 'M', 'J', 'R', 'N', 'L', '1'};
constexpr std::int32_t kHeaderSize = 128;
constexpr std::int32_t kHeaderCrcAt = 124;
constexpr std::int32_t kRecordHeader = 8;  // page number and CRC
constexpr std::int64_t kWriteChunk = 1 << 20;
constexpr int kMaxKeptAside = 1000;  // damaged journals kept beside one database

std::uint32_t RecordCrc(std::uint32_t seed, const std::uint8_t* record, std::int32_t pageSize) {
    const std::uint32_t crc = UpdateCRC32(seed, record, 4);  // the page number
    return UpdateCRC32(crc, record + kRecordHeader, pageSize);
}

// What a journal held for the database it was found beside.
enum class Found {
    kUnusable,  // no valid header for this database: nothing was touched
    kApplied,   // every record that was written whole is back
    kDamaged,   // a record failed its check before one that passes, in a touched database
};

// Whether the database's main header reads FileState 1: a commit began writing it.
bool MidCommit(TZEMDatabaseFile& database, std::int64_t databaseStart) {
    std::uint8_t raw[kMainHeaderSize];
    return !database.TryReadBuffer(raw, databaseStart, kMainHeaderSize) ||
           TZEMMainHeader::Load(raw).FileState != kFileStateConsistent;
}

// Copies every record that checks out, then the main header and length, back into the
// database. A record that fails its check before one that passes is damage, not a torn
// tail. When the commit had begun to write the database by then (its first write
// changes the main header), the old state cannot be whole: the restored header is marked
// for repair (FileState 1) and the result is kDamaged.
Found RestoreFrom(TZEMDatabaseFile& database, TZEMDatabaseFile& journal, std::int64_t databaseStart,
                  std::int32_t ioCode) {
    std::uint8_t header[kHeaderSize];
    if (!journal.TryReadBuffer(header, 0, kHeaderSize) ||
        std::memcmp(header, kMagic, sizeof kMagic) != 0 ||
        LoadLE<std::uint32_t>(header + kHeaderCrcAt) !=
            UpdateCRC32(0xFFFFFFFF, header, kHeaderCrcAt)) {
        return Found::kUnusable;
    }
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
    const bool touched = !database.TryReadBuffer(current, start, kMainHeaderSize) ||
                         std::memcmp(current, oldMainHeader, kMainHeaderSize) != 0;
    bool failedCheck = false;
    bool damaged = false;
    std::vector<std::uint8_t> record(kRecordHeader + pageSize);
    for (std::int64_t at = kHeaderSize;
         journal.TryReadBuffer(record.data(), at, kRecordHeader + pageSize);
         at += kRecordHeader + pageSize) {
        const auto pageNo = LoadLE<std::int32_t>(record.data());
        if (LoadLE<std::uint32_t>(record.data() + 4) != RecordCrc(seed, record.data(), pageSize) ||
            pageNo < 0 || pageZero + (static_cast<std::int64_t>(pageNo) + 1) * pageSize > length) {
            failedCheck = true;  // a torn tail, unless a record that checks out follows
            continue;
        }
        damaged = damaged || failedCheck;
        database.WriteBuffer(record.data() + kRecordHeader, ioCode,
                             pageZero + static_cast<std::int64_t>(pageNo) * pageSize, pageSize);
    }
    damaged = damaged && touched;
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
      fresh_(fresh) {
    std::sort(fresh_.begin(), fresh_.end());
    journal_.CreateFile(name_);
    try {
        platform::FillRandom(&recordSeed_, sizeof recordSeed_);
        recordSeed_ |= 1;  // never a start at which a record of zeros checks out
        std::uint8_t header[kHeaderSize] = {};
        std::memcpy(header, kMagic, sizeof kMagic);
        StoreLE<std::uint32_t>(header + 8, geometry.pageSize);
        StoreLE<std::uint32_t>(header + 12, recordSeed_);
        StoreLE<std::int64_t>(header + 16, geometry.databaseStart);
        StoreLE<std::int64_t>(header + 24, geometry.pageZeroOffset);
        StoreLE<std::int64_t>(header + 32, database.GetSize());
        database.ReadBuffer(header + 40, ioCode, geometry.databaseStart, kMainHeaderSize);
        StoreLE<std::uint32_t>(header + kHeaderCrcAt,
                               UpdateCRC32(0xFFFFFFFF, header, kHeaderCrcAt));
        journal_.WriteBuffer(header, ioCode, 0, kHeaderSize);
        end_ = kHeaderSize;
        AppendRecords(pages);
        if (flush_) {
            journal_.FlushFileBuffers();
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
    auto flushChunk = [&] {
        if (chunk.empty()) return;
        journal_.WriteBuffer(chunk.data(), ioCode_, end_, static_cast<std::int32_t>(chunk.size()));
        end_ += static_cast<std::int64_t>(chunk.size());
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
        database_.ReadBuffer(
            record + kRecordHeader, ioCode_,
            geometry_.pageZeroOffset + static_cast<std::int64_t>(pageNo) * geometry_.pageSize,
            geometry_.pageSize);
        StoreLE<std::uint32_t>(record + 4, RecordCrc(recordSeed_, record, geometry_.pageSize));
        imageAt_[pageNo] = end_ + static_cast<std::int64_t>(at) + kRecordHeader;
        if (static_cast<std::int64_t>(chunk.size()) >= kWriteChunk) flushChunk();
    }
    flushChunk();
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
    const std::int64_t before = end_;
    AppendRecords(pages);
    if (flush_ && end_ != before) journal_.FlushFileBuffers();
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
