// TZEMIndex: one open index of a table (its implementation is the B-tree record index).
// It keeps its own copy of the index definition, from which it reads the root page and
// the unique and primary flags; through its index manager it reaches the table, the
// table's record manager and the page store.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/metadata/index_def.h"
#include "engine/storage/records/navigation_info.h"

namespace orlo::engine {

class TZEMBaseIndexManager;
class TZEMCursor;
class TZEMIndexPositionCache;
class TZEMKeyPath;
class TZEMRecordBitmap;
class TZEMScanSearchCondition;

class TZEMIndex {
  public:
    explicit TZEMIndex(TZEMBaseIndexManager* indexManager) : IndexManager(indexManager) {}
    virtual ~TZEMIndex() = default;
    TZEMIndex(const TZEMIndex&) = delete;
    TZEMIndex& operator=(const TZEMIndex&) = delete;

    // Takes a copy of the definition (nothing when given its own), allocates the root in
    // the cursor's session (-2 without cursor), stores the root page number in both
    // definitions and, with a cursor, inserts the key of every record.
    virtual void CreateIndex(TZEMCursor* cursor, TZEMIndexDef& indexDef);
    virtual void DropIndex(std::int32_t sessionId) = 0;
    virtual void EmptyIndex(std::int32_t sessionId) = 0;
    // Takes a copy of the definition and prepares the key layout.
    virtual void OpenIndex(const TZEMIndexDef& indexDef);
    virtual void RebuildIndex(TZEMCursor* cursor) = 0;
    // Next or prior record in index order (current mode is refused), by the rules of
    // navigation_info.h.
    virtual void GetRecord(std::int32_t sessionId, TZEMNavigationInfo& request,
                           std::int32_t changeCounter, TZEMIndexPositionCache* positionCache) = 0;
    // The same from the key of the request's record buffer, for a record that is gone.
    virtual void GetRecordNearKey(std::int32_t sessionId, TZEMNavigationInfo& request,
                                  std::int32_t changeCounter,
                                  TZEMIndexPositionCache* positionCache) = 0;
    virtual bool FindRecordKey(std::int32_t sessionId, const TZEMRecordID& recordId,
                               TZEMKeyPath* keyPath, const std::uint8_t* recordBuffer) = 0;
    virtual std::int32_t CompareKeyPaths(const TZEMKeyPath* keyPath1,
                                         const TZEMKeyPath* keyPath2) = 0;
    // 1-based position in index order; -1 when the entry is not found.
    virtual std::int64_t GetRecNo(std::int32_t sessionId, const TZEMRecordID& recordId,
                                  const std::uint8_t* recordBuffer) = 0;
    virtual void GetRecordIDByRecNo(std::int32_t sessionId, TZEMRecordID& recordId,
                                    std::int64_t recNo) = 0;
    virtual void RemoveDuplicateKeys(std::int32_t sessionId, TZEMRecordBitmap* recordBitmap,
                                     std::int32_t columnCount) = 0;
    virtual void* CreateScanPosition() = 0;
    virtual void FreeScanPosition(void* scanPosition) = 0;
    virtual bool ScanNext(std::int32_t sessionId, bool restart, void* scanPosition,
                          TZEMRecordID& recordId, std::uint8_t* recordBuffer,
                          const TZEMScanSearchCondition* endCondition,
                          const TZEMScanSearchCondition* startCondition, bool forward) = 0;
    // The first entry of the condition's range in index order: the first step of a forward
    // scan from a new position. False when the range is empty.
    virtual bool ScanFirst(std::int32_t sessionId, const TZEMScanSearchCondition& condition,
                           TZEMRecordID& recordId);
    virtual std::int32_t CompareRecordKeys(const std::uint8_t* buffer1, const std::uint8_t* buffer2,
                                           std::int32_t columnCount) = 0;
    // -1 for a lower bound, 1 for an upper bound, 0 for equality.
    virtual std::int32_t GetConditionBoundSide(const TZEMScanSearchCondition* condition) = 0;
    virtual std::int64_t EstimateRangeRecordCount(std::int32_t sessionId,
                                                  const TZEMScanSearchCondition* condition1,
                                                  const TZEMScanSearchCondition* condition2,
                                                  std::int64_t recordCount) = 0;
    virtual bool IsKeyUnique(std::int32_t sessionId, const std::uint8_t* recordBuffer) = 0;
    // True when an equality condition on every column of the index is known, without a
    // search, to match no entry; false when only a search can tell.
    virtual bool EqualKeyKnownAbsent(std::int32_t sessionId,
                                     const TZEMScanSearchCondition& condition) {
        (void)sessionId;
        (void)condition;
        return false;
    }
    virtual bool IsChangedKeyUnique(std::int32_t sessionId, const std::uint8_t* oldBuffer,
                                    const std::uint8_t* newBuffer) = 0;
    virtual void InsertRecordKey(TZEMCursor* cursor) = 0;
    virtual void DeleteRecordKey(TZEMCursor* cursor) = 0;
    virtual void UpdateRecordKey(TZEMCursor* cursor, bool removePhase) = 0;
    // Page data size / (key size + 4): the radix of key-path position numbers.
    virtual std::int32_t GetKeysPerPage() = 0;
    // The record id of the entry at a path of positions; the path becomes the entry's full
    // path (each level's page, position and entry count), as a search leaves it.
    virtual void GetKeyAtPath(std::int32_t sessionId, TZEMKeyPath* keyPath,
                              TZEMRecordID& recordId) = 0;

    std::unique_ptr<TZEMIndexDef> IndexDef;
    TZEMBaseIndexManager* IndexManager;

  protected:
    // Replaces the own copy by a fresh copy of source (nothing when it is the own copy).
    void TakeCopy(const TZEMIndexDef& source);
};

}  // namespace orlo::engine
