// TZEMBTreeRecordIndex: the B+-tree index of a table's records: the key of every record
// (built from the index definition's columns) beside its record id, entries with equal
// keys ordered by record id. Serves navigation in index order, key lookups, range scans,
// record numbers, estimates and uniqueness. Rules: (1) every record of the table has
// exactly one entry (in a partial temporary index, every record listed at its build); (2) the
// tree's root page number lives in the index definition, and a rebuild hands the new one to the
// index manager's definition too; (3) every page and key buffer an operation takes is released on
// every path; (4) a partial index built over the records of a store only this process
// writes holds their stored forms, which its reads take instead of the table's pages while
// neither the table's change stamp nor its store's layout has moved since the build.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/foundation/search/key_path.h"
#include "engine/storage/index/index.h"
#include "engine/storage/index/record_key_ref.h"

namespace orlo::engine {

class TZEMBaseRecordManager;
class TZEMBTreePage;
class TZEMPageManager;

// The stored forms of the records a partial index lists, taken as it was built: read in the
// index's order, a table larger than the page cache would be read a page per record. Valid
// while the table's change stamp and its store's layout version are those of the build (any
// change, commit or rollback moves one of them). The forms lie in the order the build read
// them; `entries` names them in the index's order, so that a walk in that order finds each
// next one without a search, and `byId` finds any of them by record id.
struct TZEMHeldRecords {
    struct Entry {
        std::uint64_t id;  // HeldRecordKey of the record id
        std::uint32_t at;  // the form's number in `bytes`
    };
    struct ByID {
        std::uint64_t id;
        std::uint32_t entry;  // its number in `entries`
    };
    std::int32_t changeCounter = 0;
    std::uint64_t layout = 0;
    std::size_t size = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<Entry> entries;
    std::vector<ByID> byId;  // ascending by id
};

class TZEMBTreeRecordIndex : public TZEMIndex {
  public:
    using TZEMIndex::TZEMIndex;

    void CreateIndex(TZEMCursor* cursor, TZEMIndexDef& indexDef) override;
    // CreateIndex over the listed records only (every record when records is null).
    void CreateIndexOver(TZEMCursor* cursor, TZEMIndexDef& indexDef,
                         const std::vector<TZEMRecordID>* records);
    void DropIndex(std::int32_t sessionId) override;
    void EmptyIndex(std::int32_t sessionId) override;
    void OpenIndex(const TZEMIndexDef& indexDef) override;
    void RebuildIndex(TZEMCursor* cursor) override;
    void GetRecord(std::int32_t sessionId, TZEMNavigationInfo& request, std::int32_t changeCounter,
                   TZEMIndexPositionCache* positionCache) override;
    void GetRecordNearKey(std::int32_t sessionId, TZEMNavigationInfo& request,
                          std::int32_t changeCounter,
                          TZEMIndexPositionCache* positionCache) override;
    bool FindRecordKey(std::int32_t sessionId, const TZEMRecordID& recordId, TZEMKeyPath* keyPath,
                       const std::uint8_t* recordBuffer) override;
    std::int32_t CompareKeyPaths(const TZEMKeyPath* keyPath1, const TZEMKeyPath* keyPath2) override;
    std::int64_t GetRecNo(std::int32_t sessionId, const TZEMRecordID& recordId,
                          const std::uint8_t* recordBuffer) override;
    // recNo below 1 counts as 1.
    void GetRecordIDByRecNo(std::int32_t sessionId, TZEMRecordID& recordId,
                            std::int64_t recNo) override;
    void RemoveDuplicateKeys(std::int32_t sessionId, TZEMRecordBitmap* recordBitmap,
                             std::int32_t columnCount) override;
    void* CreateScanPosition() override;
    void FreeScanPosition(void* scanPosition) override;
    bool ScanNext(std::int32_t sessionId, bool restart, void* scanPosition, TZEMRecordID& recordId,
                  std::uint8_t* recordBuffer, const TZEMScanSearchCondition* endCondition,
                  const TZEMScanSearchCondition* startCondition, bool forward) override;
    bool ScanFirst(std::int32_t sessionId, const TZEMScanSearchCondition& condition,
                   TZEMRecordID& recordId) override;
    std::int32_t CompareRecordKeys(const std::uint8_t* buffer1, const std::uint8_t* buffer2,
                                   std::int32_t columnCount) override;
    std::int32_t GetConditionBoundSide(const TZEMScanSearchCondition* condition) override;
    std::int64_t EstimateRangeRecordCount(std::int32_t sessionId,
                                          const TZEMScanSearchCondition* condition1,
                                          const TZEMScanSearchCondition* condition2,
                                          std::int64_t recordCount) override;
    bool IsKeyUnique(std::int32_t sessionId, const std::uint8_t* recordBuffer) override;
    // A key past the last entry of the leaf the last insert kept (ascending keys, a table
    // filled in key order): no entry equals it.
    bool EqualKeyKnownAbsent(std::int32_t sessionId,
                             const TZEMScanSearchCondition& condition) override;
    bool IsChangedKeyUnique(std::int32_t sessionId, const std::uint8_t* oldBuffer,
                            const std::uint8_t* newBuffer) override;
    void InsertRecordKey(TZEMCursor* cursor) override;
    void DeleteRecordKey(TZEMCursor* cursor) override;
    void UpdateRecordKey(TZEMCursor* cursor, bool removePhase) override;
    std::int32_t GetKeysPerPage() override;
    void GetKeyAtPath(std::int32_t sessionId, TZEMKeyPath* keyPath,
                      TZEMRecordID& recordId) override;

    bool First(std::int32_t sessionId, TZEMKeyPath& path);
    bool Last(std::int32_t sessionId, TZEMKeyPath& path);
    bool Next(std::int32_t sessionId, TZEMKeyPath& path);
    bool Prior(std::int32_t sessionId, TZEMKeyPath& path);
    bool Navigate(std::int32_t sessionId, bool firstOrLast, TZEMKeyPath& path, bool forward);
    void GetRefAtPath(std::int32_t sessionId, const TZEMKeyPath& path, TZEMRecordID& recordId);
    // Visits every leaf entry in index order with its path, record id and stored key (valid
    // during the visit), reading each leaf page once; stops early when visit answers false.
    using TEntryVisit =
        std::function<bool(const TZEMKeyPath&, const TZEMRecordID&, const std::uint8_t*)>;
    void WalkEntries(std::int32_t sessionId, const TEntryVisit& visit);
    // Checks the whole tree (the integrity errors of the node pages).
    void CheckIntegrity(std::int32_t sessionId);

    // Key entry by key buffer and record id, for callers that hold no cursor.
    void InsertKey(std::int32_t sessionId, const std::uint8_t* recordBuffer,
                   const TZEMRecordID& recordId);
    bool DeleteKey(std::int32_t sessionId, const std::uint8_t* recordBuffer,
                   const TZEMRecordID& recordId);

    std::unique_ptr<TZEMRecordKeyRef> KeyRef;
    // Whether inserts keep their leaf for the next insert (see OpenKeptLeaf); tests turn
    // it off to compare with descents from the root.
    static inline bool KeepInsertLeaf = true;
    // Whether an insert into the kept leaf whose key (not only its record id) lies past the
    // leaf's last entry puts the entry at the end without the leaf's search for its place;
    // tests turn it off to compare with the search.
    static inline bool KeptLeafEndsAllowed = true;
    // Whether a key's comparison with the tree's last entry (the unique check's and the kept
    // leaf's) orders keys of integer columns by their integers alone, as the leaves' searches
    // do, before the general comparison; tests turn it off to compare with it.
    static inline bool IntegerEntryComparesAllowed = true;
    // Whether a key search (EqualKeyKnownAbsent) and the unique check of a key that holds a
    // prefix of a value answer for a key past the last entry without a search; tests turn
    // it off to compare with the searches.
    static inline bool PastLastAnswersAllowed = true;
    // Whether a partial index holds its records' stored forms (TZEMHeldRecords); tests turn
    // it off to compare with reads from the table's pages.
    static inline bool HoldListedRecords = true;
    // Bytes of stored records a partial index holds at most; above it, it holds none.
    static inline std::size_t HeldRecordBytes = std::size_t{32} << 20;
    // Whether a read of a held record first tries the entries beside the last one read (a
    // walk in the index's order) before it looks the record id up; tests turn it off.
    static inline bool StepHeldRecords = true;
    // Whether a bulk load reads the listed records in record-id order (their pages one after
    // another) and, its entries then in record-id order, orders ranked entries by a counting
    // pass over the ranks instead of a sort; tests turn it off to compare with the listed
    // order and the sort.
    static inline bool ReadListedInRecordOrder = true;

    // Whether a bulk load orders its entries by their key's rank among the distinct keys
    // (RankEntries); tests turn it off to compare with the sort by the key comparison.
    static inline bool RankKeys = true;

    // Whether a cursor's reads in a leaf take the record ids from its copy of the leaf's
    // record ids (TZEMLeafRecordIDs) instead of opening the page; tests turn it off to
    // compare with the page's reads.
    static inline bool LeafRecordIDsAllowed = true;

    // Whether an insert whose entry lies between two entries of the leaf the last delete
    // took one from goes into that leaf without a descent from the root (an UPDATE that
    // moves a key a little: the delete and insert of one record's key); tests turn it off
    // to compare with the descent.
    static inline bool VacatedLeafAllowed = true;

    // Whether an equal search of a whole key and an insert go straight to the leaf the last
    // descent from the root reached (a search, or an insert without a split) when the key lies
    // between two of its entries (keys searched, then added, between those a table holds);
    // tests turn it off to compare with the descents.
    static inline bool LastLeafAllowed = true;

    // Whether an equal search skips the last leaf once that leaf turned a key away, until a
    // search's descent or an insert lands in it again (keys looked up in no order would
    // otherwise pay a leaf read and two comparisons before every descent); tests turn it off
    // to try the leaf on every search.
    static inline bool TurnedAwayLeafSkipsAllowed = true;

    // Whether the unique check of a key takes the answer of the last failed equal search of
    // the same key bytes on every column, where nothing changed since (a key searched, then
    // added because it was not found); tests turn it off to compare with the check's search.
    static inline bool SearchedAbsenceAllowed = true;

    // Whether a unique check opens the tree's root only for its own search, after the answers
    // of the last failed search and of the kept leaf, which need no root; tests turn it off to
    // compare with the root opened first.
    static inline bool RootOpenedLateAllowed = true;

    // Whether an update's key upkeep and unique check see an unchanged key from the key
    // columns' record bytes alone, before building and comparing both full keys; tests turn
    // it off to compare with the full keys.
    static inline bool UnchangedKeyBytesAllowed = true;

    // Whether an update's key upkeep takes the answer its remove phase found for whether the
    // key changed, for the same two buffers, instead of comparing the keys again in its
    // insert phase; tests turn it off to compare with both phases comparing.
    static inline bool KeyChangeAnsweredOnceAllowed = true;

    // Whether a unique check and a key search compare a key with a copy of the tree's last
    // entry that the last insert at the kept leaf's end left (LastEntryKnown), instead of
    // opening that leaf; tests turn it off to compare with the leaf's read.
    static inline bool KnownLastEntryAllowed = true;

    // Whether a scan's first step from a search takes the record id the search read in the
    // leaf it ended in, instead of opening that leaf again; tests turn it off to compare
    // with the leaf's read.
    static inline bool SearchedRefAllowed = true;

    // Whether ScanFirst scans from a position of its own instead of one from
    // CreateScanPosition (a heap block per key search); tests turn it off to compare.
    static inline bool OwnScanPositionAllowed = true;

    // Whether ScanFirst of a range that holds one entry at most (MatchesOneEntryAtMost) takes
    // the entry its search finds without a scan position; tests turn it off to compare with
    // the scan.
    static inline bool OneEntryRangesSearchedAloneAllowed = true;

    // Whether key paths are copied and made only as far as their levels are read: a kept
    // leaf's way is copied up to the level past its own (the seed of an insert into the
    // leaf), and ScanFirst's search of one entry reuses a path of the index's own instead of
    // a new one zeroed whole; tests turn it off to compare with whole paths.
    static inline bool UsedPathLevelsAllowed = true;

    // Whether an insert at the kept leaf reads only the levels of the kept path it uses and,
    // where it split nothing, writes only the leaf's level of the path it keeps, instead of
    // copying both paths whole; tests turn it off to compare with the whole copies.
    static inline bool KeptPathsInPlaceAllowed = true;

    // Whether an equal search that misses its key in the last leaf leaves the position the
    // key takes there as the seed of an insert into that leaf, and such an insert takes a
    // seed whose two neighbours bound its key as the sign that the key lies inside the leaf
    // (a key searched, then added: one search of the leaf for both); tests turn it off to
    // compare with the insert's own search and the leaf's first and last entries.
    static inline bool SearchedInsertPositionAllowed = true;

    // Whether a key search views the tree's root in a view on its own stack and asks that
    // view for the page store its found leaf is kept in, instead of a view made and dropped
    // per search and the index asked again; tests turn it off to compare.
    static inline bool RootInPlaceAllowed = true;

  private:
    // Entries per distinct key at least for RankEntries to rank them.
    static constexpr std::size_t kEntriesPerKeyToRank = 4;
    // With few distinct keys among the entries, each entry's rank among them: keys of equal
    // bytes compare equal, so the comparison, costly for texts under a collation, runs only
    // between distinct keys, and keys it finds equal share a rank. Ordered by rank, then by
    // record id, the entries come in the order the comparison itself gives. False when
    // there are too many distinct keys for it to pay.
    bool RankEntries(
        const std::vector<const std::uint8_t*>& entries, std::size_t entrySize, std::size_t fullAt,
        bool prefixed,
        const std::function<std::int32_t(const std::uint8_t*, const std::uint8_t*)>& compare,
        std::vector<std::uint32_t>& ranks) const;
    // A held copy for a partial index over a disk table of a store no other process writes
    // when the listed records fit HeldRecordBytes; nil otherwise.
    std::shared_ptr<TZEMHeldRecords> StartHolding(std::size_t count) const;
    void HoldRecord(TZEMHeldRecords& held, const TZEMNavigationInfo& request) const;
    // Fills the request's buffer from the held copy of its record, as the table's read
    // would; false (and the copies given up once stale) when there is none to take.
    bool ReadHeldRecord(TZEMNavigationInfo& request);
    // The entry of the held copies that holds the record id, or -1: the one after or before
    // the last one read, else the one the ids give.
    std::int64_t FindHeldEntry(const TZEMHeldRecords& held, std::uint64_t id) const;
    // Names the held forms (read in `entries` order so far) in the order of the sorted index
    // entries: entry k of the index is the form read at order[k].
    static void OrderHeldRecords(TZEMHeldRecords& held, const std::vector<std::uint32_t>& order);
    // The next record to enter: the next in the request's direction, or the next listed
    // one that still exists (listed[next] on, next moved past it).
    static bool NextRecord(std::int32_t sessionId, TZEMBaseRecordManager& records,
                           TZEMNavigationInfo& request, const std::vector<TZEMRecordID>* listed,
                           std::size_t& next);
    TZEMPageManager* Pages() const;
    // Raises `code` where the index has no root to open (no definition, keys or root page).
    void CheckRoot(std::int32_t code) const;
    std::unique_ptr<TZEMBTreePage> OpenRoot(std::int32_t sessionId, std::int32_t code);
    // The root opened as OpenRoot opens it, in a view of the caller's (RootInPlaceAllowed) or
    // one OpenRoot makes, whichever holds it.
    TZEMBTreePage& OpenRootIn(std::optional<TZEMBTreePage>& inPlace,
                              std::unique_ptr<TZEMBTreePage>& made, std::int32_t sessionId,
                              std::int32_t code);
    void BuildKeyRef();
    // The record id at the path, as GetRefAtPath reads it: from the cursor's copy of the
    // leaf's record ids where it holds under its tag, in a store no other process writes;
    // the second read of a leaf under one tag makes the copy.
    void RefAtPathThrough(std::int32_t sessionId, const TZEMKeyPath& path,
                          std::int32_t changeCounter, TZEMIndexPositionCache* positionCache,
                          TZEMRecordID& recordId);
    // Reads the record at the path into the request (the successful end of a navigation).
    void ReadRecordAt(std::int32_t sessionId, TZEMNavigationInfo& request,
                      std::int32_t changeCounter, TZEMIndexPositionCache* positionCache,
                      const TZEMKeyPath& path);
    static void AnswerFailedStep(TZEMNavigationInfo& request);
    // foundRef: nil, or receives the ref of the entry found.
    bool SearchCondition(std::int32_t sessionId, const TZEMScanSearchCondition& condition,
                         bool forward, TZEMKeyPath& path, bool partialKey,
                         std::uint8_t* foundRef = nullptr);
    // Equality on every column of a key that a constraint keeps unique: no second
    // entry can match.
    bool MatchesOneEntryAtMost(const TZEMScanSearchCondition& condition) const;
    [[noreturn]] void RaiseDuplicate() const;
    // Whether CreateIndex may sort the keys and fill the tree (BulkLoad) instead of
    // inserting them one by one; the entries come out in the same order either way.
    bool CanBulkLoad() const;
    // Reads every record from the request's start (only the listed ones when listed is
    // not null), sorts the entries and fills the empty tree; a repeated key of a unique
    // index raises as the inserts would.
    void BulkLoad(std::int32_t sessionId, TZEMBaseRecordManager& records,
                  TZEMNavigationInfo& request, bool unique,
                  const std::vector<TZEMRecordID>* listed = nullptr);

    // The rightmost leaf of the tree, as the last insert of the session left it, when
    // that insert changed no page layout since (see KeepInsertPath); nil otherwise. A key
    // beyond its last entry belongs at its end, which spares the descent from the root.
    std::unique_ptr<TZEMBTreePage> OpenKeptLeaf(std::int32_t sessionId);
    // Whether key (built by KeyRef->BuildKey) orders after every entry, known from the kept
    // leaf's last entry or, with walkEdge, from the rightmost edge; false where that takes
    // a search.
    bool PastLastEntry(std::int32_t sessionId, const std::uint8_t* key, bool walkEdge);
    // Whether the last EqualKeyKnownAbsent found its key past the last entry.
    bool searchesPassLast_ = true;
    // The key EqualKeyKnownAbsent builds, kept to spare an allocation per search.
    std::vector<std::uint8_t> searchKey_;
    bool InsertAtKeptLeaf(std::int32_t sessionId, const std::uint8_t* key,
                          const TZEMRecordID& recordId);
    // The entry the last insert placed at the end of the kept leaf (its key, then its record
    // id), the tree's last while the kept leaf stands and the table's change counter is the
    // one of that insert (every record inserted, updated or deleted moves it; the insert of
    // a record's keys comes after its own move); lastEntryKnown_ false when there is none.
    // Every change of the tree through this index drops it. Only keys stored whole.
    bool LastEntryKnown(std::int32_t sessionId) const;
    std::vector<std::uint8_t> lastEntry_;
    std::int32_t lastEntryChanges_ = 0;
    bool lastEntryKnown_ = false;
    // Records the path of an insert: the seed of the next descent, and the kept leaf when
    // the insert made no page layout change and ended in a leaf.
    void KeepInsertPath(std::int32_t sessionId, TZEMPageManager* pages, std::uint64_t layoutBefore,
                        const TZEMKeyPath& path);
    // KeepInsertPath for an insert at the kept leaf that split nothing: path differs from
    // lastInsert_ in the leaf's level alone, which is the only one written.
    void KeepLeafLevel(std::int32_t sessionId, TZEMPageManager* pages, std::uint64_t layoutBefore,
                       const TZEMKeyPath& path);
    // Whether nothing was allocated, freed, committed or rolled back in the session's store
    // since a path was taken there from the root of that time, in a store no other process
    // writes: the tree has the shape the path saw.
    bool ShapeUnchanged(TZEMPageManager* pages, std::uint64_t layout, std::int32_t session,
                        std::int32_t root, std::int32_t sessionId) const;
    // The order of key against an entry's key (entryRef its record id), as the tree's search
    // compares them.
    std::int32_t CompareWithEntryKey(std::int32_t sessionId, const std::uint8_t* key,
                                     const std::uint8_t* entryKey,
                                     const std::uint8_t* entryRef) const;
    // The order of (key, recordId) against the page's entry at; keysEqual, where given, tells
    // whether the keys tie (the record ids then answer).
    std::int32_t CompareWithEntry(std::int32_t sessionId, const std::uint8_t* key,
                                  const TZEMRecordID& recordId, const TZEMBTreePage& leaf,
                                  std::int32_t at, bool* keysEqual = nullptr) const;
    // A leaf a descent from the root reached, and the inner levels on its way, where that
    // way stays valid as for keptPages_: a descent to the leaf passes the same inner entries.
    // pages nil when there is none.
    struct KnownLeaf {
        TZEMKeyPath above;         // the inner levels, root first
        std::int32_t leafNo = -1;  // -1: the child the last inner level names (or the root)
        TZEMPageManager* pages = nullptr;
        std::uint64_t layout = 0;
        std::int32_t session = -1;
        std::int32_t root = -1;
    };
    // Keeps the inner levels of `path` and its leaf: its last level when withLeaf, else the
    // child its last level names. Nothing is kept in a store other processes write.
    void KeepLeaf(KnownLeaf& known, std::int32_t sessionId, TZEMPageManager* pages,
                  std::uint64_t layout, const TZEMKeyPath& path, bool withLeaf);
    // The known leaf while its way is valid and it is a leaf of two entries or more, with
    // `path` set to its inner levels; nil otherwise.
    std::unique_ptr<TZEMBTreePage> OpenKnownLeaf(const KnownLeaf& known, std::int32_t sessionId,
                                                 TZEMKeyPath& path);
    // Inserts into the known leaf when the key lies between two of its entries and the leaf
    // takes it without a split: a descent would end there (every leaf holds the entries
    // between its first and last) and insert the same way.
    bool InsertInKnownLeaf(const KnownLeaf& known, std::int32_t sessionId, const std::uint8_t* key,
                           const TZEMRecordID& recordId);
    // The insertion position seeded on path's leaf level when the entries on either side of
    // it bound key strictly: the key lies between the leaf's first and last entries, and an
    // insert takes that position. -1 otherwise.
    std::int32_t SeededInsideLeaf(std::int32_t sessionId, const std::uint8_t* key,
                                  TZEMBTreePage& leaf, const TZEMKeyPath& path);
    // An equal search of a whole key that lies between two entries of the last leaf a
    // descent reached: every entry equal to it lies in that leaf, which the search's descent
    // would reach. False when it does not apply; found is the search's answer otherwise.
    bool SearchLastLeaf(std::int32_t sessionId, const TZEMScanSearchCondition& condition,
                        bool forward, bool partialKey, const std::uint8_t* key, TZEMKeyPath& path,
                        std::uint8_t* foundRef, bool& found);

    // The path of the last InsertKey, and whether it ended in the leaf of the one
    // before: the seed of the next insert's descent.
    TZEMKeyPath lastInsert_;
    bool lastInsertInRun_ = false;
    // The path of an insert at the kept leaf, kept to spare zeroing a new one: where only the
    // levels read are copied (KeptPathsInPlaceAllowed), those past the kept leaf's next are
    // an earlier insert's, only seeds, which a descent checks.
    TZEMKeyPath appendPath_;
    // Where lastInsert_ stays valid as a whole (its levels are a fresh descent's to its
    // leaf): the page manager, its layout version after that insert, the session and
    // the root; keptPages_ nil when it is not.
    TZEMPageManager* keptPages_ = nullptr;
    std::uint64_t keptLayout_ = 0;
    std::int32_t keptSession_ = -1;
    std::int32_t keptRoot_ = -1;
    // The leaf the last DeleteKey took an entry from, when it changed no page layout. Any
    // insert uses it up.
    KnownLeaf vacated_;
    // The leaf the last descent from the root ended in: a search that found its entry, or an
    // insert without a split.
    KnownLeaf lastLeaf_;
    // Whether lastLeaf_ turned the last key it was tried with away, and no search or insert
    // has landed in it since.
    bool lastLeafTurnedAway_ = false;
    // The path of ScanFirst's search of one entry: every search sets the levels it reads.
    TZEMKeyPath searchedPath_;
    // Whether the record in `newRecord` holds another key than the one in `oldRecord`.
    bool KeyChanged(const std::uint8_t* oldRecord, const std::uint8_t* newRecord) const;
    // The remove phase's answer of KeyChanged for the buffers it was given, which its insert
    // phase takes and drops: between the two the table writes only the record's BLOB
    // references (no BLOB column is a key column) and the buffers stay where they are.
    // A remove phase that raises leaves it to the next remove phase, which replaces it.
    struct ChangedKey {
        const std::uint8_t* oldRecord = nullptr;
        const std::uint8_t* newRecord = nullptr;
        bool changed = false;
    };
    ChangedKey removedKey_;
    // The key of the last failed equal search on every column, and where that answer holds:
    // the tree's shape as for keptPages_ and the table's change counter (every record
    // inserted, updated or deleted moves it); absentPages_ nil when there is none. Only
    // keys stored whole: a prefix's comparison reads the record buffer it was built from.
    void KeepAbsentKey(std::int32_t sessionId, const TZEMScanSearchCondition& condition,
                       bool partialKey, const std::uint8_t* key);
    bool KeyKnownAbsent(std::int32_t sessionId, const std::uint8_t* key) const;
    // The table's change counter; false for an index without a table.
    bool TableChangeCounter(std::int32_t& counter) const;
    std::vector<std::uint8_t> absentKey_;
    TZEMPageManager* absentPages_ = nullptr;
    std::uint64_t absentLayout_ = 0;
    std::int32_t absentSession_ = -1;
    std::int32_t absentRoot_ = -1;
    std::int32_t absentChanges_ = 0;
    // The held entry last read: where the next read in the index's order looks first.
    mutable std::int64_t lastHeldEntry_ = -1;
};

}  // namespace orlo::engine
