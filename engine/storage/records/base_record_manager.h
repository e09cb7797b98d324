// TZEMBaseRecordManager: the store of one table's records in physical order, behind which
// the disk, temporary and memory engines keep their records. Records go in and out as
// memory record buffers; each is named by the 6-byte record identifier its manager issued.
// No lock of its own: callers hold the owning database's lock.
#pragma once

#include <cstdint>

#include "engine/storage/records/navigation_info.h"

namespace orlo::engine {

class TZEMBaseRecordManager {
  public:
    TZEMBaseRecordManager() = default;
    virtual ~TZEMBaseRecordManager() = default;
    TZEMBaseRecordManager(const TZEMBaseRecordManager&) = delete;
    TZEMBaseRecordManager& operator=(const TZEMBaseRecordManager&) = delete;

    // Removes every record; RecordCount becomes 0.
    virtual void DeleteAllRecords(std::int32_t sessionId) = 0;
    // Stores a memory record buffer as a new record; false when it could not be stored.
    virtual bool InsertRecord(std::int32_t sessionId, const std::uint8_t* recordBuffer,
                              TZEMRecordID& recordId) = 0;
    virtual bool UpdateRecord(std::int32_t sessionId, const std::uint8_t* recordBuffer,
                              const TZEMRecordID& recordId) = 0;
    virtual bool DeleteRecord(std::int32_t sessionId, const TZEMRecordID& recordId) = 0;
    // Serves a navigation request in physical order; the request's IndexID is ignored.
    virtual void GetRecord(std::int32_t sessionId, TZEMNavigationInfo& request) = 0;
    // -1, 0 or 1 by physical order.
    virtual std::int32_t CompareRecordIDs(const TZEMRecordID& id1,
                                          const TZEMRecordID& id2) const = 0;
    // The record number shown for physical order; RecordCount / 2 where that is costly.
    virtual std::int64_t GetApproxRecNo(std::int32_t sessionId, const TZEMRecordID& recordId) = 0;

    std::int64_t RecordCount = 0;
    // Stamp that temporary indexes and record bitmaps compare with their own.
    std::int32_t ChangeCounter = 0;
    // Memory record size.
    std::int32_t RecordSize = 0;
};

}  // namespace orlo::engine
