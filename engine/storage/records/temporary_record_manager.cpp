/*
 * Stores fixed-size records in arrival order, and each record's position in that order is its
 * identifier, so no index is needed to find one. InsertRecord fills memory blocks first and then,
 * unless the store is memory-only, sends further records through the write block to a temporary
 * file. GetRecord turns a navigation request into a record number, and ReadRecord copies that
 * record from whichever place holds it. RecordCount ties these together: it is the next number to
 * give out, the end of navigation and the basis of file positions, so it must advance only after a
 * record is stored.
 */
#include "engine/storage/records/temporary_record_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/memory/memory_manager.h"

namespace orlo::engine {
namespace {

constexpr std::int32_t kChunkBytes = 64 * 1024;

}  // namespace

// A memoryLimit of 0 is accepted and sends every record to the file, unless memoryOnly is set, in
// which case the limit is ignored on insert and read.
TZEMTemporaryRecordManager::TZEMTemporaryRecordManager(std::int32_t recordSize,
                                                       std::int32_t writeBlockRecords,
                                                       std::int32_t growthRecords, bool memoryOnly,
                                                       std::int64_t memoryLimit)
    : writeBlockRecords_(std::max(writeBlockRecords, 1)),
      growthRecords_(std::max(growthRecords, 1)),
      memoryOnly_(memoryOnly) {
    // Must come first, because the lines below divide by recordSize.
    if (recordSize <= 0) throw EZEMException(10124, "Invalid record size = 0");
    RecordSize = recordSize;
    memoryLimit_ =
        memoryLimit >= 0 ? memoryLimit : MemoryManager().GetAvailableMemory() / 10 / recordSize;
    // Memory holds no more records than one block of the memory manager could.
    memoryLimit_ = std::min(memoryLimit_, TZEMMemoryManager::kMaxBlockSize / recordSize);
    // Blocks of about kChunkBytes, at least the growth step: small enough for the C heap to
    // hand out again without new pages, large enough that taking one is rare.
    chunkRecords_ = std::max(growthRecords_, std::int64_t{kChunkBytes / recordSize});
    writeBlock_ = static_cast<std::uint8_t*>(
        MemoryManager().GetMem(std::int64_t{writeBlockRecords_} * recordSize));
}

TZEMTemporaryRecordManager::~TZEMTemporaryRecordManager() {
    Clear();
    MemoryManager().FreeInDestructor(writeBlock_);
}

// The write block stays allocated, so the store can be filled again; only the destructor frees it.
// A record still waiting there is dropped unwritten. Numbering restarts at 0, so an identifier
// given out earlier may later name a different record.
void TZEMTemporaryRecordManager::Clear() noexcept {
    for (std::uint8_t*& chunk : chunks_) MemoryManager().FreeInDestructor(chunk);
    chunks_.clear();
    spillFile_.reset();
    RecordCount = memoryCount_ = memoryCapacity_ = 0;
    writeBlockCount_ = 0;
}

void TZEMTemporaryRecordManager::DeleteAllRecords(std::int32_t) {
    Clear();
    ++ChangeCounter;
}

// Number 258 becomes the bytes 2, 1, 0, 0, 0, 0.
TZEMRecordID TZEMTemporaryRecordManager::IdOf(std::int64_t number) {
    TZEMRecordID id{};
    for (int i = 0; i < kRecordIDSize; ++i) id[i] = static_cast<std::uint8_t>(number >> (8 * i));
    return id;
}

std::int64_t TZEMTemporaryRecordManager::NumberOf(const TZEMRecordID& recordId) {
    std::int64_t number = 0;
    // Each byte is widened before the shift, since shifts past 31 bits would not fit an int. Six
    // bytes cannot reach the sign bit, so the result is never negative and callers test only the
    // upper bound.
    for (int i = 0; i < kRecordIDSize; ++i) number |= std::int64_t{recordId[i]} << (8 * i);
    return number;
}

void TZEMTemporaryRecordManager::FlushWriteBlock() {
    if (writeBlockCount_ == 0) return;
    if (writeBlockCount_ > writeBlockRecords_) {
        throw EZEMException::CreateFmt(10126, "Invalid record count = %d. Limit is %d",
                                       writeBlockCount_, writeBlockRecords_);
    }
    // RecordCount already includes the waiting record but not the one being inserted. With a limit
    // of 100, 103 records, one of them waiting, and 50-byte records, the position is (103 - 100 -
    // 1) x 50 = 100, which is where ReadRecord looks for record 102.
    const std::int64_t position = (RecordCount - memoryLimit_ - writeBlockCount_) * RecordSize;
    if (spillFile_->Seek(position, TSeekOrigin::soBeginning) != position) {
        throw EZEMException::CreateFmt(10128,
                                       "Cannot set stream position to %d. Position = %d, Size = %d",
                                       position, spillFile_->Position(), spillFile_->Size());
    }
    const std::int32_t bytes = writeBlockCount_ * RecordSize;
    if (spillFile_->Write(writeBlock_, bytes) != bytes) {
        throw EZEMException(10125, "Error writing to stream");
    }
    // Cleared only after a complete write, so after a failure the record is still waiting and the
    // next flush tries the same position again.
    writeBlockCount_ = 0;
}

bool TZEMTemporaryRecordManager::InsertRecord(std::int32_t, const std::uint8_t* recordBuffer,
                                              TZEMRecordID& recordId) {
    try {
        bool inMemory = memoryCount_ < memoryCapacity_;
        if (!inMemory && (memoryOnly_ || memoryCapacity_ < memoryLimit_)) {
            // One more block, cut short at the limit.
            const std::int64_t cap =
                memoryOnly_ ? TZEMMemoryManager::kMaxBlockSize / RecordSize : memoryLimit_;
            // With blocks of 655 records and a limit of 1500, the capacity grows 655, 1310, 1500,
            // and the last block holds 190. Only the last block may be short, because InMemory
            // finds a block by dividing by chunkRecords_. The test below can fail only for a
            // memory-only store that has reached its cap.
            const std::int64_t capacity = std::min(memoryCapacity_ + chunkRecords_, cap);
            if (capacity <= memoryCapacity_) return false;
            // Reserved before the block is taken, so push_back cannot throw and lose a block that
            // nothing else refers to.
            chunks_.reserve(chunks_.size() + 1);
            chunks_.push_back(static_cast<std::uint8_t*>(
                MemoryManager().GetMem((capacity - memoryCapacity_) * RecordSize)));
            memoryCapacity_ = capacity;
            inMemory = true;
        }
        if (inMemory) {
            std::memcpy(InMemory(RecordCount), recordBuffer, static_cast<std::size_t>(RecordSize));
            ++memoryCount_;
        } else {
            if (!spillFile_) spillFile_ = TZEMFileStream::CreateTemporary();
            FlushWriteBlock();
            std::memcpy(writeBlock_ + std::int64_t{writeBlockCount_} * RecordSize, recordBuffer,
                        static_cast<std::size_t>(RecordSize));
            ++writeBlockCount_;
        }
    } catch (const std::exception&) {
        // A failed allocation ends here too and does not fall through to the file: file positions
        // assume that exactly memoryLimit_ records precede the first spilled one. The identifier,
        // RecordCount and ChangeCounter are still untouched.
        return false;
    }
    recordId = IdOf(RecordCount);
    ++RecordCount;
    ++ChangeCounter;
    return true;
}

// The number must be below RecordCount, which GetRecord has checked before it calls.
void TZEMTemporaryRecordManager::ReadRecord(std::int64_t number, std::uint8_t* buffer) {
    if (memoryOnly_ || number < memoryLimit_) {
        std::memcpy(buffer, InMemory(number), static_cast<std::size_t>(RecordSize));
        return;
    }
    // The wanted record may be the one still waiting. Reads and writes share one file position, so
    // each seeks for itself, and the flush has to precede this seek.
    FlushWriteBlock();
    const std::int64_t position = (number - memoryLimit_) * RecordSize;
    if (spillFile_->Seek(position, TSeekOrigin::soBeginning) != position) {
        throw EZEMException::CreateFmt(10129,
                                       "Cannot set stream position to %d. Position = %d, Size = %d",
                                       position, spillFile_->Position(), spillFile_->Size());
    }
    const std::int32_t read = spillFile_->Read(buffer, RecordSize);
    if (read != RecordSize) {
        throw EZEMException::CreateFmt(10130,
                                       "Cannot read from stream. Position = %d, Stream size = %d, "
                                       "Block size = %d, Bytes Read = %d",
                                       position, spillFile_->Size(), RecordSize, read);
    }
}

void TZEMTemporaryRecordManager::GetRecord(std::int32_t, TZEMNavigationInfo& request) {
    // Moves RecordID only when it answers grOK; any other answer leaves the request's position and
    // flags as they were. An empty store answers grEOF in every mode, even grmPrior.
    auto answer = [&]() -> std::uint8_t {
        if (RecordCount == 0) return grEOF;
        if (request.BeforeFirst) {
            if (request.GetMode != grmNext) return request.GetMode == grmPrior ? grBOF : grNoRecord;
            request.RecordID = IdOf(0);
            return grOK;
        }
        if (request.AfterLast) {
            if (request.GetMode != grmPrior) return request.GetMode == grmNext ? grEOF : grNoRecord;
            request.RecordID = IdOf(RecordCount - 1);
            return grOK;
        }
        const std::int64_t number = NumberOf(request.RecordID);
        switch (request.GetMode) {
            case grmCurrent:
                return number < RecordCount ? grOK : grNoRecord;
            case grmNext:
                if (number + 1 >= RecordCount) return grEOF;
                request.RecordID = IdOf(number + 1);
                return grOK;
            case grmPrior:
                if (number == 0) return grBOF;
                // An identifier past the end steps back to the last record: with 10 records,
                // number 25 gives min(25, 10) - 1 = 9.
                request.RecordID = IdOf(std::min(number, RecordCount) - 1);
                return grOK;
            default:
                return grNoRecord;
        }
    };
    request.Result = answer();
    if (request.Result != grOK) return;
    request.BeforeFirst = request.AfterLast = false;
    try {
        ReadRecord(NumberOf(request.RecordID), request.RecordBuffer);
    } catch (const std::exception&) {
        throw EZEMException(10127, "Error retrieving record");
    }
}

std::int32_t TZEMTemporaryRecordManager::CompareRecordIDs(const TZEMRecordID& id1,
                                                          const TZEMRecordID& id2) const {
    // Compared as numbers, which is insertion order. Comparing the bytes from the front would put
    // 256 (0, 1, ...) before 1 (1, 0, ...).
    const std::int64_t a = NumberOf(id1), b = NumberOf(id2);
    return a < b ? -1 : (a > b ? 1 : 0);
}

std::int64_t TZEMTemporaryRecordManager::GetApproxRecNo(std::int32_t,
                                                        const TZEMRecordID& recordId) {
    // The result is 1-based and exact here, since records are never removed singly; an identifier
    // past the end gives -1.
    const std::int64_t number = NumberOf(recordId);
    return number < RecordCount ? number + 1 : -1;
}

}  // namespace orlo::engine
