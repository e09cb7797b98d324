// TZEMTemporaryRecordManager: the append-only records of a temporary table. The first
// MemoryLimit records (a tenth of the free memory when the store is made, unless a limit is
// given) live back to back in memory blocks of ChunkRecords records each, taken as they
// fill, so no record is ever moved; later ones go to a private temporary file
// that has no name and vanishes with its descriptor: record n at (n - MemoryLimit) x
// RecordSize. At most one record waits in the write block, written before the next spilled
// record and before any read of the file. A record id is the record's 0-based number, 48-bit
// little-endian. Records are never updated or deleted singly; ChangeCounter advances on
// every insert and on emptying.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/streams/file_stream.h"
#include "engine/storage/records/base_record_manager.h"

namespace orlo::engine {

class TZEMTemporaryRecordManager : public TZEMBaseRecordManager {
  public:
    // A record size of 0 raises 10124. memoryLimit < 0: computed from the free memory.
    TZEMTemporaryRecordManager(std::int32_t recordSize, std::int32_t writeBlockRecords,
                               std::int32_t growthRecords, bool memoryOnly,
                               std::int64_t memoryLimit = -1);
    ~TZEMTemporaryRecordManager() override;

    // Frees the memory block and the spill file (which goes with it).
    void DeleteAllRecords(std::int32_t sessionId) override;
    // False, with nothing stored, when the record could not be stored.
    bool InsertRecord(std::int32_t sessionId, const std::uint8_t* recordBuffer,
                      TZEMRecordID& recordId) override;
    bool UpdateRecord(std::int32_t, const std::uint8_t*, const TZEMRecordID&) override {
        return false;
    }
    bool DeleteRecord(std::int32_t, const TZEMRecordID&) override { return false; }
    // A record that cannot be read raises 10127.
    void GetRecord(std::int32_t sessionId, TZEMNavigationInfo& request) override;
    std::int32_t CompareRecordIDs(const TZEMRecordID& id1, const TZEMRecordID& id2) const override;
    std::int64_t GetApproxRecNo(std::int32_t sessionId, const TZEMRecordID& recordId) override;

    static std::int64_t NumberOf(const TZEMRecordID& recordId);
    static TZEMRecordID IdOf(std::int64_t number);

    std::int64_t MemoryLimit() const { return memoryLimit_; }
    std::int64_t MemoryCount() const { return memoryCount_; }
    std::int64_t ChunkRecords() const { return chunkRecords_; }
    TZEMFileStream* SpillFile() const { return spillFile_.get(); }

  private:
    void FlushWriteBlock();
    void ReadRecord(std::int64_t number, std::uint8_t* buffer);
    std::uint8_t* InMemory(std::int64_t number) const {
        return chunks_[static_cast<std::size_t>(number / chunkRecords_)] +
               number % chunkRecords_ * RecordSize;
    }
    void Clear() noexcept;

    std::int32_t writeBlockRecords_;
    std::int64_t growthRecords_;
    bool memoryOnly_;
    std::int64_t memoryLimit_;
    // Memory block i holds records i x chunkRecords_ onwards; the last may be shorter.
    std::vector<std::uint8_t*> chunks_;
    std::int64_t chunkRecords_ = 1;
    std::int64_t memoryCount_ = 0;
    std::int64_t memoryCapacity_ = 0;
    std::uint8_t* writeBlock_ = nullptr;
    std::int32_t writeBlockCount_ = 0;
    std::unique_ptr<TZEMFileStream> spillFile_;
};

}  // namespace orlo::engine
