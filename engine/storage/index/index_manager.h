// TZEMBaseIndexManager: a table's index definitions and the work on its indexes: opening
// them on demand (at most one open object per index id), building, dropping and emptying
// them, keeping every index in step with record inserts, updates and deletes, and the
// temporary per-session indexes that serve an ordering or a search no defined index
// serves. Rules: (1) a definition's RootPageNo always follows its open index's root, so
// the stored metadata never names a page the tree has given up; (2) a failed build leaves
// no definition behind; (3) a temporary index whose ChangeCount differs from the record
// manager's ChangeCounter is stale and is rebuilt before use; (4) a partial index is made
// whole (every record's key) before any change to the table touches it; (5) the copy of the
// definitions that cursors share is made again when the list differs from it in anything
// but the roots and change counts. Every engine uses this one class; it has no lock of its
// own (callers hold the database lock).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/streams/stream.h"
#include "engine/storage/metadata/index_def.h"
#include "engine/storage/records/navigation_info.h"

namespace orlo::engine {

class TZEMCursor;
class TZEMFieldDefs;
class TZEMIndex;
class TZEMIndexPositionCache;
class TZEMPageManager;
class TZEMTableData;

class TZEMBaseIndexManager {
  public:
    // temporaryPageManager holds the pages of temporary indexes (the table's own page store
    // when there is none).
    explicit TZEMBaseIndexManager(TZEMTableData* table,
                                  TZEMPageManager* temporaryPageManager = nullptr);
    virtual ~TZEMBaseIndexManager();
    TZEMBaseIndexManager(const TZEMBaseIndexManager&) = delete;
    TZEMBaseIndexManager& operator=(const TZEMBaseIndexManager&) = delete;

    // The definitions' stream form; replacing the definitions closes every open index.
    virtual void LoadFromStream(TStream& stream);
    virtual void SaveToStream(TStream& stream) const;
    virtual void SetIndexDefs(const TZEMIndexDefs& indexDefs);
    // The definitions as a cursor reads them: a copy shared by the table's cursors instead of
    // one per open, which no one changes. Its roots and change counts may be older than the
    // list's (no cursor reads them from its copy).
    // `fresh` makes it again all the same (tests compare with a copy per open).
    std::shared_ptr<const TZEMIndexDefs> SharedIndexDefs(bool fresh = false);

    // The page store of an index's pages.
    TZEMPageManager* GetIndexPageManager(const TZEMIndexDef& indexDef) const;
    // An index whose leading columns serve the lists (temporary indexes of other sessions
    // never do): its id, or -1.
    std::int32_t FindIndex(const std::vector<std::string>& fieldNames,
                           const std::vector<std::string>& descFields,
                           const std::vector<std::string>& caseFields, std::int32_t sessionId,
                           const TZEMFieldDefs* fieldDefs) const;
    bool IndexExists(const std::vector<std::string>& fieldNames,
                     const std::vector<std::string>& descFields,
                     const std::vector<std::string>& caseFields, std::int32_t sessionId,
                     const TZEMFieldDefs* fieldDefs) const;

    // Gives indexDef a new object id, appends a copy and builds it; answers the id.
    std::int32_t AddIndex(TZEMCursor* cursor, TZEMIndexDef& indexDef,
                          const std::vector<TZEMRecordID>* records = nullptr);
    // Allocates the index's root and, with a cursor, enters every record; the kept
    // definition takes the root. On failure the definition is deleted.
    void BuildIndex(TZEMCursor* cursor, TZEMIndexDef& indexDef,
                    const std::vector<TZEMRecordID>* records = nullptr);
    void BuildAllIndexes(TZEMCursor* cursor);
    // The open index of that id, opened when it is not; no definition raises 20018.
    TZEMIndex* GetIndex(std::int32_t indexId) {
        if (lastFound_ != nullptr && lastFoundId_ == indexId && LastFoundIndexAllowed) {
            return lastFound_;
        }
        return FindOrOpenIndex(indexId);
    }
    // Off: every look-up searches the open indexes (tests compare both ways).
    static inline bool LastFoundIndexAllowed = true;
    void CloseIndex(std::int32_t indexId);
    // Frees the index's pages and deletes its definition.
    void DropIndex(std::int32_t sessionId, std::int32_t indexId);
    void EmptyIndex(std::int32_t sessionId, std::int32_t indexId);
    void EmptyAllIndexes(std::int32_t sessionId);
    // A temporary index of the cursor's session over the lists, built at once; with
    // records, a partial one over those records only.
    std::int32_t CreateTemporaryIndex(TZEMCursor* cursor,
                                      const std::vector<std::string>& fieldNames,
                                      const std::vector<std::string>& descFields,
                                      const std::vector<std::string>& caseFields,
                                      const std::vector<TZEMRecordID>* records = nullptr);
    std::int32_t FindOrCreateIndexForCursor(TZEMCursor* cursor,
                                            const std::vector<std::string>& fieldNames,
                                            const std::vector<std::string>& descFields,
                                            const std::vector<std::string>& caseFields,
                                            bool& created);
    // Serves the request in the order of its index; a current record that is gone is
    // looked for near the key in the request's record buffer.
    void GetRecordThroughIndex(std::int32_t sessionId, TZEMNavigationInfo& request,
                               std::int32_t changeCounter, TZEMIndexPositionCache* positionCache);

    // Key maintenance for the cursor's current record (CurrentRecordID, CurrentRecord and,
    // for an update, OldRecord).
    void InsertRecordKeys(TZEMCursor* cursor);
    // Called with removePhase true before the record is rewritten and false after.
    void UpdateRecordKeys(TZEMCursor* cursor, bool removePhase);
    // Nothing when the current record no longer exists. recordInBuffer: the cursor's buffer
    // is known to hold the stored record, which is then not read again.
    void DeleteRecordKeys(TZEMCursor* cursor, bool recordInBuffer = false);
    void RefreshTemporaryIndexes(TZEMCursor* cursor, bool& rebuilt);
    // Every index column that names oldName (compared without regard to case) takes newName.
    void RenameFieldInIndexes(const std::string& oldName, const std::string& newName);

    TZEMTableData* Table;
    TZEMIndexDefs IndexDefs;
    // Opened by GetIndex and closed by the calls here only (the last index found is kept).
    std::vector<std::unique_ptr<TZEMIndex>> OpenIndexes;
    TZEMPageManager* PageManager;
    TZEMPageManager* TemporaryPageManager;
    bool Refreshing = false;

  private:
    std::shared_ptr<const TZEMIndexDefs> shared_;
    // The index the last look-up answered, nil once any index is closed: a record's post
    // looks the same index up for its key search, constraint check and key maintenance. An
    // open index keeps its object id.
    TZEMIndex* lastFound_ = nullptr;
    std::int32_t lastFoundId_ = -1;
    TZEMIndex* FindOrOpenIndex(std::int32_t indexId);
    TZEMIndexDef* FindDef(std::int32_t indexId) const;
    // Copies the open index's root into the kept definition.
    void TakeRoot(TZEMIndexDef& indexDef, const TZEMIndex& index) const;
    // Rebuilds a partial index over every record; whether it was partial.
    bool MakeWhole(TZEMCursor* cursor, TZEMIndexDef& indexDef);
    void CloseAllIndexes();
};

}  // namespace orlo::engine
