// The rollback journal of a commit, a file beside the database named after it with
// "-journal" appended. Rules that make a commit all or nothing:
// (1) before the first byte of the database is overwritten, the journal holds the
//     database's length, its main header and the old image of every existing page the
//     commit will write, and (with flush) is durable;
// (2) a page that turns out to need writing later is appended (and made durable)
//     before it is overwritten;
// (3) the journal is deleted only after the commit's last write (and flush);
// (4) a record counts once the journal's header counts it: records are written, then
//     (with flush) synced, then the header with the new record count, then synced again,
//     and only then may the pages they protect be overwritten;
// (5) whoever finds a journal, holding the header lock, copies its valid records back
//     and restores the header and length. A record is valid at its place only: it
//     carries its sequence number and a CRC-32 from a per-journal random start. Records
//     past the count that check out are applied too (an old image written back over an
//     untouched page changes nothing); the first one that does not ends the walk (a torn
//     tail). A counted record that is missing or fails its check is damage; so is,
//     with one header slot left (its count may be older), any record that fails its
//     check or a journal cut anywhere but after a whole record;
// (6) on damage, when the database was touched (its main header differs from the
//     journal's copy: a commit's first write sets FileState 1, and so does a spill
//     before its first page), the restored header reads FileState 1 (repair needed) and
//     the journal is kept aside as "<file>-journal.damaged[.N]", never replaced and
//     never deleted; so is a journal without a valid header beside a database in
//     FileState 1. A journal of the older form (no count) cannot show that it is whole:
//     its valid records are applied and the database is marked for repair.
// Layout, little-endian: two header slots of 128 bytes, at 0 and 512 (each rewrite goes
// to the slot not holding the latest, so a torn or damaged one leaves the other):
//   0 "ZEMJRNL2" | 8 u32 page size | 12 u32 record CRC start | 16 i64 database start |
//   24 i64 page-0 offset | 32 i64 database length | 40 [76] main header |
//   116 u32 record count | 120 u32 header update number (the higher valid slot counts) |
//   124 u32 CRC-32 (start 0xFFFFFFFF) of bytes 0..123
// then from 1024 the records: i32 page number | u32 sequence (0, 1, ...) | u32 CRC of
// page number, sequence and image | page image.
// The older form ("ZEMJRNL1") had one header at 0 with 8 zero bytes at 116 and records
// from 128 of i32 page number | u32 CRC | page image.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/storage/file/database_file.h"

namespace orlo::engine {

class RollbackJournal {
  public:
    static std::string NameFor(const std::string& databaseFileName) {
        return databaseFileName + "-journal";
    }
    // The first name under which a damaged journal is kept; ".2", ".3" ... follow it.
    static std::string DamagedNameFor(const std::string& journalName) {
        return journalName + ".damaged";
    }

    struct Geometry {
        std::int64_t databaseStart;
        std::int64_t pageZeroOffset;
        std::uint16_t pageSize;
        std::int32_t totalPages;  // pages at or above this need no old image
    };

    // Writes a journal of the current images of `pages`; `fresh` pages hold nothing the
    // old state refers to and are never journalled. Write failures raise with `ioCode`;
    // the journal file is removed again in that case.
    RollbackJournal(TZEMDatabaseFile& database, const Geometry& geometry,
                    const std::vector<std::int32_t>& pages, const std::vector<std::int32_t>& fresh,
                    bool flush, std::int32_t ioCode);
    ~RollbackJournal() = default;  // a journal neither finished nor rolled back stays
    RollbackJournal(const RollbackJournal&) = delete;
    RollbackJournal& operator=(const RollbackJournal&) = delete;

    // Makes sure the pages' old images are journalled (and, with flush, durable) before
    // they are overwritten.
    void Protect(std::int32_t pageNo);
    void Protect(const std::vector<std::int32_t>& pages);
    // The journalled old image of the page into `buffer` (page size bytes); false when
    // the journal holds none.
    bool ReadOldImage(std::int32_t pageNo, std::uint8_t* buffer);
    // From now on the journal is durable before anything it protects is overwritten.
    void MakeDurable();
    // The commit is complete: the journal goes (the database was flushed before).
    void Finish();
    // The commit failed: the database gets its old state back from the journal.
    void RollBack();

    // Rolls the database back from a journal left by a dead commit, if there is one.
    // True when the old state could not be made whole and the database is marked for
    // repair. A journal that is unreadable or belongs to another database start is
    // removed without touching the database, unless a commit was writing the database
    // (FileState 1); then, as on damage, it is kept aside.
    static bool Recover(TZEMDatabaseFile& database, std::int64_t databaseStart,
                        std::int32_t ioCode);

    // The FileState of the database when the journal began: a repair mark it carried
    // stays through the commit.
    std::uint8_t OldFileState() const;

  private:
    void AppendRecords(const std::vector<std::int32_t>& pages);
    // Makes the appended records count: synced, then the header with their count written
    // (and synced), with flush.
    void CountRecords();
    void WriteHeaderSlot();

    TZEMDatabaseFile& database_;
    TZEMDatabaseFile journal_;
    std::string name_;
    Geometry geometry_;
    bool flush_;
    std::int32_t ioCode_;
    std::uint32_t recordSeed_ = 0;
    std::uint32_t count_ = 0;           // records written
    std::uint32_t counted_ = 0;         // records the header counts
    std::uint32_t updates_ = 0;         // header rewrites
    std::vector<std::uint8_t> header_;  // the slot as last written
    bool IsFresh(std::int32_t pageNo) const;

    std::vector<std::int32_t> fresh_;                         // ascending
    std::unordered_set<std::int32_t> protected_;              // journalled
    std::unordered_map<std::int32_t, std::int64_t> imageAt_;  // journal offset of an old image
    bool done_ = false;
};

}  // namespace orlo::engine
