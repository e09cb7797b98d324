/*
 * Keeps one index of a table as a B+-tree of pages whose leaf entries are a key and a record id,
 * and serves inserts, deletes, stepping, searches, range scans and uniqueness checks on it.
 * CreateIndex or OpenIndex must come first, as they set up IndexDef and KeyRef for the rest.
 * Inserts and searches remember the leaf they ended in, and later calls try it before descending
 * from the root. Each remembered leaf carries the layout version, session and root it was seen
 * under and is passed over once one of them differs; the caller then takes the ordinary descent.
 */
#include "engine/storage/index/btree_record_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/search/index_position_cache.h"
#include "engine/foundation/search/scan_search_condition.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/page_manager.h"
#include "engine/storage/index/btree_bulk_load.h"
#include "engine/storage/index/btree_page.h"
#include "engine/storage/index/index_manager.h"
#include "engine/storage/metadata/constraint_def.h"
#include "engine/storage/metadata/make_index_constraint.h"
#include "engine/storage/records/base_record_manager.h"
#include "engine/storage/records/cursor.h"
#include "engine/storage/records/disk_record_manager.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/table_data.h"

namespace orlo::engine {

namespace {

// What a scan carries from one ScanNext call to the next. Started turns true only when a first
// call has delivered an entry, and from then on Path is where the following step starts.
struct TScanPosition {
    bool Forward = true;
    bool Started = false;
    // The last entry of the range, itself included. It is found once, on the first call, so later
    // steps compare tree positions instead of keys. Without a value the scan runs to the end of
    // the tree.
    std::optional<TZEMKeyPath> EndPath;
    TZEMKeyPath Path;
};

// Sets the compared column count and partial lengths of one operation and restores them.
class TCompareScope {
  public:
    // Holds a reference to the key description and changes it in place, so KeyRef must not be
    // replaced while a scope is alive, and a comparison made inside the scope sees the reduced
    // column count.
    TCompareScope(TZEMRecordKeyRef& keyRef, std::int32_t columnCount)
        : keyRef_(keyRef), saved_(keyRef.CompareColumnCount) {
        keyRef.CompareColumnCount = columnCount;
    }
    TCompareScope(const TCompareScope&) = delete;
    TCompareScope& operator=(const TCompareScope&) = delete;
    ~TCompareScope() {
        // The column count returns to what it was, while the partial lengths go to -1 for every
        // column and not to earlier values. Lengths set before an inner scope opens are therefore
        // gone when it closes.
        keyRef_.CompareColumnCount = saved_;
        std::fill(keyRef_.PartialLengths.begin(), keyRef_.PartialLengths.end(), -1);
    }

  private:
    TZEMRecordKeyRef& keyRef_;
    std::int32_t saved_;
};

// A record id as one number, ordered as the index orders equal keys (page, then slot).
std::uint64_t HeldRecordKey(const TZEMRecordID& recordId) {
    // The page number is widened to 64 bits before the shift, so none of its bits are lost, and
    // the slot fills the low 16 bits. Page 3, slot 5 gives 3 * 65536 + 5 = 196613, which sorts
    // after any slot of page 2.
    return std::uint64_t{LoadLE<std::uint32_t>(recordId.data())} << 16 |
           LoadLE<std::uint16_t>(recordId.data() + 4);
}

bool HeldRecordKeyBefore(const TZEMRecordID& a, const TZEMRecordID& b) {
    return HeldRecordKey(a) < HeldRecordKey(b);
}

// Copies a kept leaf's way to or from its keeper: the levels a search or an insert reads,
// its own and the one past them (the seed of an insert into the leaf). Levels further on
// are only seeds of deeper descents, hints an insert checks before it takes one.
void CopyReadLevels(const TZEMKeyPath& source, TZEMKeyPath& target) {
    if (!TZEMBTreeRecordIndex::UsedPathLevelsAllowed) {
        target = source;
        return;
    }
    target.Count = source.Count;
    target.Level = source.Level;
    // A path with Count 3 copies levels 0 to 3: three that were walked and one seed. A path that
    // already fills the array has no level past its last, hence the bound. Levels beyond the
    // copied ones keep what the target held before.
    const std::int32_t levels = std::min(source.Count + 1, TZEMKeyPath::kMaxLevels);
    std::copy_n(source.Levels.begin(), levels, target.Levels.begin());
}

}  // namespace

// The one place that decides which page manager holds this tree. ShapeUnchanged compares against
// its answer, so a leaf remembered under another manager is refused.
TZEMPageManager* TZEMBTreeRecordIndex::Pages() const {
    // Temporary indexes keep their pages where the index manager says.
    TZEMPageManager* pages =
        IndexManager != nullptr && IndexManager->Table != nullptr && IndexDef != nullptr
            ? IndexManager->GetIndexPageManager(*IndexDef)
            : nullptr;
    if (pages == nullptr) throw EZEMException(20058, "Pointer is nil");
    return pages;
}

// The caller passes its own error code, so the number raised tells which operation met an index
// without a root. It runs ahead of Pages(), which means a null IndexDef raises that code and not
// 20058.
void TZEMBTreeRecordIndex::CheckRoot(std::int32_t code) const {
    if (IndexDef == nullptr || KeyRef == nullptr || IndexDef->RootPageNo == -1) {
        throw EZEMException(code, "Invalid page number");
    }
}

std::unique_ptr<TZEMBTreePage> TZEMBTreeRecordIndex::OpenRoot(std::int32_t sessionId,
                                                              std::int32_t code) {
    CheckRoot(code);
    return TZEMBTreePage::OpenPage(Pages(), KeyRef.get(), sessionId, IndexDef->RootPageNo);
}

// Returns a reference into one of the two holders the caller supplies, so both must outlive every
// use of it. The in-place form builds the page view inside the optional and spares a heap
// allocation for each search.
TZEMBTreePage& TZEMBTreeRecordIndex::OpenRootIn(std::optional<TZEMBTreePage>& inPlace,
                                                std::unique_ptr<TZEMBTreePage>& made,
                                                std::int32_t sessionId, std::int32_t code) {
    if (!RootInPlaceAllowed) {
        made = OpenRoot(sessionId, code);
        return *made;
    }
    CheckRoot(code);
    TZEMPageManager* pages = Pages();
    inPlace.emplace(pages, KeyRef.get());
    inPlace->Open(sessionId, IndexDef->RootPageNo);
    return *inPlace;
}

// Needs IndexManager and IndexDef to be set. The new key description replaces KeyRef only after
// the size check has passed, so a failure leaves the former one in place.
void TZEMBTreeRecordIndex::BuildKeyRef() {
    TZEMTableData* table = IndexManager != nullptr ? IndexManager->Table : nullptr;
    if (table == nullptr) throw EZEMException(20044, "Pointer is nil");
    if (table->FieldManager == nullptr) throw EZEMException(20045, "Pointer is nil");
    auto keyRef = std::make_unique<TZEMRecordKeyRef>();
    keyRef->Init(*IndexDef, table->FieldManager->FieldDefs, table->RecordManager.get());
    keyRef->RefSize = kRecordIDSize;
    // Splits need at least three entries per page, leaves and inner nodes alike.
    const std::int32_t body = Pages()->PageSize - Pages()->HeaderSize - TZEMBTreePage::kHeaderSize;
    // Leaves store a record id beside the key and inner nodes a child reference, so the larger of
    // the two decides the widest entry.
    const std::int32_t widest =
        keyRef->KeySize + std::max<std::int32_t>(kRecordIDSize, TZEMBTreePage::kChildRefSize);
    // With a body of 4000 bytes and references of 6 bytes, a key of 1300 bytes passes (4000 / 1306
    // is 3), while one of 1330 bytes is refused (4000 / 1336 is 2).
    if (keyRef->KeySize <= 0 || body / widest < 3) {
        throw EZEMException::CreateFmt(
            20297, "Index key of %d bytes is too long for the database page size", keyRef->KeySize);
    }
    KeyRef = std::move(keyRef);
}

// Always raises. The message names the constraint built from the index definition, or the index
// itself when there is none, and a primary key gets an error number of its own.
void TZEMBTreeRecordIndex::RaiseDuplicate() const {
    TZEMConstraintDefs constraints;
    const TZEMConstraintDefUnique* constraint = MakeIndexConstraint(*IndexDef, constraints);
    const std::string name = constraint != nullptr ? constraint->Name : IndexDef->Name;
    if (IndexDef->Primary) {
        throw EZEMException::CreateFmt(
            30319, "Primary Key constraint '%s' violated. Duplicate found.", name);
    }
    throw EZEMException::CreateFmt(30320, "Constraint unique '%s' violated. Duplicate found.",
                                   name);
}

void TZEMBTreeRecordIndex::CreateIndex(TZEMCursor* cursor, TZEMIndexDef& indexDef) {
    CreateIndexOver(cursor, indexDef, nullptr);
}

// Builds the tree in a fixed order: definition copy, key description, empty root leaf, then the
// entries. A null list means every record of the table; otherwise only the listed ones are
// indexed. Without a cursor there is nothing to read from, and the tree stays empty.
void TZEMBTreeRecordIndex::CreateIndexOver(TZEMCursor* cursor, TZEMIndexDef& indexDef,
                                           const std::vector<TZEMRecordID>* listed) {
    lastEntryKnown_ = false;
    // Dropped before the copy is taken, so that records held for an earlier build do not travel
    // into the new definition.
    indexDef.HeldRecords.reset();
    TakeCopy(indexDef);
    BuildKeyRef();
    const std::int32_t sessionId = TZEMTableData::SessionIDOf(cursor);
    {
        // The root page is released at the end of this block, before the filling below opens it
        // again. Its number goes into both definitions, because the caller's one was copied before
        // the page existed.
        auto root = TZEMBTreePage::NewPage(Pages(), KeyRef.get(), sessionId);
        root->InitRootLeaf();
        root->MarkModified();
        IndexDef->RootPageNo = root->GetPageNo();
        indexDef.RootPageNo = root->GetPageNo();
    }
    if (cursor == nullptr) return;
    TZEMBaseRecordManager* records = IndexManager->Table->RecordManager.get();
    if (records == nullptr) throw EZEMException(10015, "Nil pointer occured");
    TZEMMemoryBlock buffer(std::max(KeyRef->MemoryRecordSize, 1), true);
    TZEMNavigationInfo request;
    // The same request walks the whole table: it starts before the first record, and each read
    // leaves it on the record from which the next read goes on. Its buffer belongs to the block
    // above, which has to live as long as the loop.
    request.GetMode = grmNext;
    request.BeforeFirst = true;
    request.RecordBuffer = buffer.bytes();
    const bool unique = IndexDef->Unique || IndexDef->Primary;
    if (CanBulkLoad()) {
        BulkLoad(sessionId, *records, request, unique, listed);
        // The copy was taken before the load, so the caller's definition has to be given the held
        // records separately.
        indexDef.HeldRecords = IndexDef->HeldRecords;
        return;
    }
    for (std::size_t next = 0; NextRecord(sessionId, *records, request, listed, next);) {
        // The check has to come before the insert, or the key would meet its own entry. A
        // duplicate raises with the records before it already in the tree, unlike the bulk load,
        // which checks before it fills.
        if (unique && !IsKeyUnique(sessionId, buffer.bytes())) RaiseDuplicate();
        InsertKey(sessionId, buffer.bytes(), request.RecordID);
    }
}

bool TZEMBTreeRecordIndex::CanBulkLoad() const {
    // Pages of a database file keep the layout the inserts give them.
    return dynamic_cast<const TZEMDiskPageManager*>(Pages()) == nullptr;
}

// Two ways to advance behind one call. Without a list the request itself keeps the position and
// next stays unused. With a list each id is read directly, and ids whose record does not answer
// grOK are passed over, so fewer records may come back than were listed.
bool TZEMBTreeRecordIndex::NextRecord(std::int32_t sessionId, TZEMBaseRecordManager& records,
                                      TZEMNavigationInfo& request,
                                      const std::vector<TZEMRecordID>* listed, std::size_t& next) {
    if (listed == nullptr) {
        records.GetRecord(sessionId, request);
        return request.Result == grOK;
    }
    while (next < listed->size()) {
        request.GetMode = grmCurrent;
        // CreateIndexOver starts the request before the first record, a state that must not linger
        // when a record is asked for by its id.
        request.BeforeFirst = request.AfterLast = false;
        request.RecordID = (*listed)[next++];
        records.GetRecord(sessionId, request);
        if (request.Result == grOK) return true;
    }
    return false;
}

// Reads all entries into memory, sorts pointers to them, settles uniqueness and only then fills
// the tree in one go. A duplicate therefore raises while the root is still an empty leaf. The
// order must match that of single inserts, since later searches rely on it.
void TZEMBTreeRecordIndex::BulkLoad(std::int32_t sessionId, TZEMBaseRecordManager& records,
                                    TZEMNavigationInfo& request, bool unique,
                                    const std::vector<TZEMRecordID>* listed) {
    // Every entry (key, record id, and for prefix keys the full key that settles equal
    // prefixes) in one block, ordered as the inserts would place them: by key, equal keys
    // by record id.
    TZEMRecordKeyRef& keyRef = *KeyRef;
    const bool prefixed = keyRef.KeySize != keyRef.FullKeySize;
    // An entry is laid out as key, record id, full key. With a 10-byte key, a 6-byte id and a
    // 40-byte full key, the full key starts at 16 and the entry takes 56 bytes; without prefixes
    // it ends after the id, at 16.
    const std::size_t fullAt = static_cast<std::size_t>(keyRef.KeySize) + kRecordIDSize;
    const std::size_t entrySize = fullAt + (prefixed ? keyRef.FullKeySize : 0);
    std::vector<std::uint8_t> store;
    std::shared_ptr<TZEMHeldRecords> held =
        listed != nullptr ? StartHolding(listed->size()) : nullptr;
    // Listed in another order (a range of another index), the records would be read a page
    // per record where the table outgrows the page cache; the entries come out sorted the
    // same either way.
    std::vector<TZEMRecordID> inRecordOrder;
    // The caller's list stays as it is: a copy is sorted and the pointer turned to it. The copy is
    // declared outside this block because the reading loop below still uses it.
    if (listed != nullptr && ReadListedInRecordOrder &&
        !std::is_sorted(listed->begin(), listed->end(), HeldRecordKeyBefore)) {
        inRecordOrder = *listed;
        std::sort(inRecordOrder.begin(), inRecordOrder.end(), HeldRecordKeyBefore);
        listed = &inRecordOrder;
    }
    for (std::size_t next = 0; NextRecord(sessionId, records, request, listed, next);) {
        // An offset is kept and not a pointer, because growing the store may move it. For the same
        // reason the pointers in entries are collected only after the last record has been read.
        const std::size_t at = store.size();
        store.resize(at + entrySize);
        keyRef.BuildKey(request.RecordBuffer, store.data() + at);
        std::memcpy(store.data() + at + keyRef.KeySize, request.RecordID.data(), kRecordIDSize);
        if (prefixed) keyRef.BuildFullKey(request.RecordBuffer, store.data() + at + fullAt);
        if (held != nullptr) HoldRecord(*held, request);
    }
    // The request's buffer can stand for one record at a time and says nothing about the entries
    // compared from here on. Prefixed entries bring their full key along instead.
    keyRef.RecordBuffer = nullptr;
    std::vector<const std::uint8_t*> entries;
    entries.reserve(store.size() / entrySize);
    for (std::size_t at = 0; at < store.size(); at += entrySize) entries.push_back(&store[at]);
    // Equal prefixes do not prove equal values, so prefixed entries are settled by their full
    // keys. Otherwise the stored key is already the whole value. The record id takes no part here,
    // which lets the uniqueness tests see two records with one key as equal.
    auto compareKeys = [&](const std::uint8_t* a, const std::uint8_t* b) {
        return prefixed ? keyRef.CompareKeysWithFullKeys(a, a + fullAt, b, b + fullAt)
                        : keyRef.CompareKeys(a, b, true, sessionId, nullptr, nullptr);
    };
    auto refBefore = [&](const std::uint8_t* a, const std::uint8_t* b) {
        return TZEMBTreeKeyRef::CompareEntryRefs(a + keyRef.KeySize, b + keyRef.KeySize,
                                                 kRecordIDSize) < 0;
    };
    std::vector<std::uint32_t> ranks;
    // With few distinct keys the costly key comparison runs only among those, and the entries
    // themselves are ordered by small integers.
    const bool byRank = RankEntries(entries, entrySize, fullAt, prefixed, compareKeys, ranks);
    if (byRank && ReadListedInRecordOrder &&
        std::is_sorted(entries.begin(), entries.end(), refBefore)) {
        // Entries in record-id order placed rank by rank keep that order within a rank.
        std::vector<std::size_t> start(*std::max_element(ranks.begin(), ranks.end()) + 2, 0);
        // Counts rank r in slot r + 1. Ranks 1, 0, 1 give the counts 0, 1, 2, which the loop below
        // turns into the starts 0, 1, 3: rank 0 begins at place 0 and rank 1 at place 1.
        for (const std::uint32_t r : ranks) ++start[r + 1];
        for (std::size_t r = 1; r < start.size(); ++r) {
            // At this moment start[r] still holds the plain count of rank r - 1, so more than one
            // means a duplicate key. The test would be wrong after the next line, which adds the
            // sum of the ranks before.
            if (unique && start[r] > 1) RaiseDuplicate();
            start[r] += start[r - 1];
        }
        std::vector<const std::uint8_t*> placed(entries.size());
        // Each start moves on as its rank is filled. In the example above, the first entry of rank
        // 1 goes to place 1 and the second to place 2, in the order they were read.
        for (std::size_t i = 0; i < entries.size(); ++i) placed[start[ranks[i]]++] = entries[i];
        entries = std::move(placed);
    } else if (byRank) {
        // Entry i's rank is ranks[i]: sorted as pairs, then written back.
        std::vector<std::pair<std::uint32_t, const std::uint8_t*>> ranked(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) ranked[i] = {ranks[i], entries[i]};
        auto rankBefore = [&](const auto& a, const auto& b) {
            // Within one rank the record id decides, so that equal keys lie in the order single
            // inserts would give them.
            return a.first != b.first ? a.first < b.first : refBefore(a.second, b.second);
        };
        if (!std::is_sorted(ranked.begin(), ranked.end(), rankBefore)) {
            std::sort(ranked.begin(), ranked.end(), rankBefore);
        }
        for (std::size_t i = 0; i < ranked.size(); ++i) {
            entries[i] = ranked[i].second;
            // After the sort equal keys are neighbours, so looking one place back finds every
            // duplicate. The pairs are read, not entries, which this loop is overwriting.
            if (unique && i > 0 && ranked[i - 1].first == ranked[i].first) RaiseDuplicate();
        }
    } else {
        auto before = [&](const std::uint8_t* a, const std::uint8_t* b) {
            // The full comparison, for loads with too many distinct keys to rank: by key first,
            // and by record id when the keys are equal.
            const std::int32_t keys = compareKeys(a, b);
            return keys != 0 ? keys < 0 : refBefore(a, b);
        };
        // Records often come in key order already (a result filled in the order it is
        // grouped or sorted by next): one pass, which stops at the first entry out of order,
        // spares the sort.
        if (!std::is_sorted(entries.begin(), entries.end(), before)) {
            std::sort(entries.begin(), entries.end(), before);
        }
        if (unique) {
            for (std::size_t i = 1; i < entries.size(); ++i) {
                // Only the keys are compared, because the record ids would make any two entries
                // differ. Sorting has put equal keys side by side, so one pass is enough.
                if (compareKeys(entries[i - 1], entries[i]) == 0) RaiseDuplicate();
            }
        }
    }
    if (held != nullptr) {
        // Every record read is held, in the order read, as its entry is stored.
        std::vector<std::uint32_t> order(entries.size());
        // The distance from the start of the store gives back the number under which an entry was
        // read: with entries of 16 bytes, one at offset 32 is record 2. This holds because one
        // record was held for each entry stored.
        for (std::size_t k = 0; k < entries.size(); ++k) {
            order[k] = static_cast<std::uint32_t>((entries[k] - store.data()) / entrySize);
        }
        OrderHeldRecords(*held, order);
    }
    // The root is the empty leaf CreateIndexOver has just made. The pointers handed over lead into
    // store, which lives until the end of this method.
    FillBTree(*OpenRoot(sessionId, 20127), sessionId, entries);
    // Set last, so a load that raises earlier leaves no held records behind for a tree that was
    // never filled.
    IndexDef->HeldRecords = std::move(held);
}

// Gives each entry the rank of its key among the distinct keys, equal keys sharing one. It answers
// false when ranking does not pay; ranks may then be partly filled and must not be used.
bool TZEMBTreeRecordIndex::RankEntries(
    const std::vector<const std::uint8_t*>& entries, std::size_t entrySize, std::size_t fullAt,
    bool prefixed,
    const std::function<std::int32_t(const std::uint8_t*, const std::uint8_t*)>& compare,
    std::vector<std::uint32_t>& ranks) const {
    // An entry's key bytes: the key, and for prefix keys the full key after the record id.
    const std::size_t keySize = static_cast<std::size_t>(KeyRef->KeySize);
    const std::size_t fullSize = prefixed ? entrySize - fullAt : 0;
    // The largest number of distinct keys worth ranking. If the constant were 10, then 1000
    // entries could have 100 distinct keys, and the 101st would end the attempt. Fewer than 10
    // entries would give 0 and not be ranked at all.
    const std::size_t most = entries.size() / kEntriesPerKeyToRank;
    if (!RankKeys || most == 0) return false;
    // Leaves out the record id that lies between key and full key; otherwise every entry would
    // count as a distinct key.
    auto bytesOf = [&](const std::uint8_t* entry) {
        std::string bytes(reinterpret_cast<const char*>(entry), keySize);
        bytes.append(reinterpret_cast<const char*>(entry + fullAt), fullSize);
        return bytes;
    };
    std::unordered_map<std::string, std::uint32_t> distinct;
    std::vector<const std::uint8_t*> firsts;  // the first entry of each distinct key
    ranks.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto [found, added] =
            distinct.try_emplace(bytesOf(entries[i]), static_cast<std::uint32_t>(firsts.size()));
        if (added) {
            // Giving up at the first key too many bounds the cost of a failed attempt: the map
            // never holds more than one key above the limit.
            if (firsts.size() == most) return false;
            firsts.push_back(entries[i]);
        }
        // For now this is the key's number in order of first appearance. It becomes a rank only at
        // the end, once the distinct keys have been sorted.
        ranks[i] = found->second;
    }
    // The distinct keys in the comparison's order; keys it finds equal share a rank.
    std::vector<std::uint32_t> order(firsts.size());
    for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return compare(firsts[a], firsts[b]) < 0; });
    std::vector<std::uint32_t> rankOf(firsts.size());
    std::uint32_t rank = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        // The rank rises only where the comparison sees a difference. If it ignores case, the keys
        // a, A and b get the ranks 0, 0 and 1, although their bytes made three distinct keys in
        // the map.
        if (k > 0 && compare(firsts[order[k - 1]], firsts[order[k]]) != 0) ++rank;
        rankOf[order[k]] = rank;
    }
    for (std::uint32_t& r : ranks) r = rankOf[r];
    return true;
}

// Prepares to keep the records read during a bulk load, so a later walk of the index need not
// fetch them from the table. Null means nothing is held: holding is off, the table is not on disk,
// other processes may write to it, or the records would take too much memory.
std::shared_ptr<TZEMHeldRecords> TZEMBTreeRecordIndex::StartHolding(std::size_t count) const {
    TZEMTableData& table = *IndexManager->Table;
    const auto* records = dynamic_cast<const TZEMDiskRecordManager*>(table.RecordManager.get());
    const TZEMPageManager* pages = table.PageManager;
    if (!HoldListedRecords || records == nullptr || pages == nullptr || pages->MultiUser ||
        records->DiskRecordSize <= 0 || records->FieldManager == nullptr) {
        return nullptr;
    }
    // The stored form's conversion writes every byte of the field layout's disk size.
    const auto size = static_cast<std::size_t>(
        std::max(records->DiskRecordSize, records->FieldManager->FieldDefs.GetDiskRecordSize()));
    // Dividing the limit avoids the overflow that multiplying count by size could bring. A limit
    // of 1000 bytes and records of 300 allow 3 records. The size cannot be 0 here, as the test
    // above asked for a positive record size.
    if (count > HeldRecordBytes / size) return nullptr;
    auto held = std::make_shared<TZEMHeldRecords>();
    // The change counter and the layout version date the copy: ReadHeldRecord uses it only while
    // both still have these values.
    held->changeCounter = records->ChangeCounter;
    held->layout = pages->LayoutVersion();
    held->size = size;
    held->entries.reserve(count);
    held->bytes.reserve(count * size);
    return held;
}

// Must be called once for each entry stored, in the same order, because BulkLoad later matches
// entries and held records by that running number. The cast holds since StartHolding gives a
// holder only for a disk record manager.
void TZEMBTreeRecordIndex::HoldRecord(TZEMHeldRecords& held,
                                      const TZEMNavigationInfo& request) const {
    const auto& records =
        static_cast<const TZEMDiskRecordManager&>(*IndexManager->Table->RecordManager);
    const std::size_t at = held.bytes.size();
    held.bytes.resize(at + held.size);
    // The stored form again (the same bytes in every field and the null bits): converted
    // as the table's read converts its stored form, it fills the reader's buffer alike.
    records.FieldManager->MemoryToDisk(request.RecordBuffer, held.bytes.data() + at);
    // The second value is the number of the stored form, which times the form size gives its place
    // in bytes. It stays with the entry when the entries are put in index order, so the forms
    // themselves never move.
    held.entries.push_back(
        {HeldRecordKey(request.RecordID), static_cast<std::uint32_t>(held.entries.size())});
}

// order[k] is the read number of the entry at place k of the index. With order 2, 0, 1 the entries
// become the records read as 2, 0 and 1, and byId notes that record 0 now lies at place 1, record
// 1 at place 2 and record 2 at place 0.
void TZEMBTreeRecordIndex::OrderHeldRecords(TZEMHeldRecords& held,
                                            const std::vector<std::uint32_t>& order) {
    std::vector<TZEMHeldRecords::Entry> entries(order.size());
    std::vector<TZEMHeldRecords::ByID> byId(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        entries[k] = held.entries[order[k]];
        byId[order[k]] = {entries[k].id, static_cast<std::uint32_t>(k)};
    }
    // Read in record-id order, the ids are sorted already.
    auto before = [](const TZEMHeldRecords::ByID& a, const TZEMHeldRecords::ByID& b) {
        return a.id < b.id;
    };
    if (!std::is_sorted(byId.begin(), byId.end(), before)) {
        std::sort(byId.begin(), byId.end(), before);
    }
    held.entries = std::move(entries);
    held.byId = std::move(byId);
}

// Returns the place in index order of the record with this id, or -1. A walk asks for neighbours
// one after the other, so the places beside the last answer are tried before the binary search.
std::int64_t TZEMBTreeRecordIndex::FindHeldEntry(const TZEMHeldRecords& held,
                                                 std::uint64_t id) const {
    const auto count = static_cast<std::int64_t>(held.entries.size());
    if (StepHeldRecords) {
        // The last answer is only a hint and may come from another set of held records. The range
        // test and the id comparison keep a stale hint from giving a wrong place.
        for (const std::int64_t k : {lastHeldEntry_ + 1, lastHeldEntry_ - 1}) {
            if (k >= 0 && k < count && held.entries[static_cast<std::size_t>(k)].id == id) {
                return k;
            }
        }
    }
    const auto found = std::lower_bound(
        held.byId.begin(), held.byId.end(), id,
        [](const TZEMHeldRecords::ByID& entry, std::uint64_t key) { return entry.id < key; });
    return found != held.byId.end() && found->id == id ? found->entry : -1;
}

// Fills the request's buffer from the records held by the bulk load. False leaves the request as
// it was, and ReadRecordAt then reads through the record manager.
bool TZEMBTreeRecordIndex::ReadHeldRecord(TZEMNavigationInfo& request) {
    const TZEMHeldRecords* held = IndexDef->HeldRecords.get();
    if (held == nullptr || request.RecordBuffer == nullptr) return false;
    TZEMTableData& table = *IndexManager->Table;
    if (table.RecordManager->ChangeCounter != held->changeCounter ||
        table.PageManager->LayoutVersion() != held->layout) {
        // Once either stamp has moved, the copy may differ from the table, so it is given up for
        // good. The local pointer is dead after this line.
        IndexDef->HeldRecords.reset();
        return false;
    }
    const std::int64_t entry = FindHeldEntry(*held, HeldRecordKey(request.RecordID));
    if (entry < 0) return false;
    const auto& records = static_cast<const TZEMDiskRecordManager&>(*table.RecordManager);
    auto formOf = [held](std::int64_t k) {
        return held->bytes.data() + held->entries[static_cast<std::size_t>(k)].at * held->size;
    };
    records.FieldManager->DiskToMemory(formOf(entry), request.RecordBuffer);
    // The forms lie in the order they were read, not the index's: the next one in the
    // walk's direction is fetched while the caller works on this one.
    const std::int64_t next = entry == lastHeldEntry_ - 1 ? entry - 1 : entry + 1;
    // Coming from entry 7 to entry 6, the walk goes backward and 5 is fetched ahead. Any other
    // move, a jump included, is taken as forward. Past either end nothing is fetched.
    if (next >= 0 && next < static_cast<std::int64_t>(held->entries.size())) {
        const std::uint8_t* form = formOf(next);
        for (std::size_t line = 0; line < held->size; line += 64) {
            __builtin_prefetch(form + line);
        }
    }
    lastHeldEntry_ = entry;
    return true;
}

// Gives back every page of the tree, the root as well. RootPageNo keeps the old number, so a new
// root must be set, as CreateIndex does, before the index is used again.
void TZEMBTreeRecordIndex::DropIndex(std::int32_t sessionId) {
    lastEntryKnown_ = false;
    if (IndexDef != nullptr) IndexDef->HeldRecords.reset();
    OpenRoot(sessionId, 20119)->FreePages(sessionId, false);
}

// Unlike DropIndex this keeps the root page and turns it into an empty leaf, so the root number
// stored in other copies of the definition remains valid.
void TZEMBTreeRecordIndex::EmptyIndex(std::int32_t sessionId) {
    lastEntryKnown_ = false;
    if (IndexDef != nullptr) IndexDef->HeldRecords.reset();
    auto root = OpenRoot(sessionId, 20120);
    root->FreePages(sessionId, true);
    root->InitRootLeaf();
    root->MarkModified();
}

// Opens no page of the tree; a definition without a root shows itself only when the first
// operation asks for it.
void TZEMBTreeRecordIndex::OpenIndex(const TZEMIndexDef& indexDef) {
    lastEntryKnown_ = false;
    TakeCopy(indexDef);
    BuildKeyRef();
}

// Drops the tree and builds it again from all records of the table. The new root usually has
// another page number, which has to reach every definition that is read later.
void TZEMBTreeRecordIndex::RebuildIndex(TZEMCursor* cursor) {
    DropIndex(TZEMTableData::SessionIDOf(cursor));
    CreateIndex(cursor, *IndexDef);
    // The index manager keeps its own definition; the next open reads the root from it.
    if (IndexManager != nullptr) {
        auto* kept =
            static_cast<TZEMIndexDef*>(IndexManager->IndexDefs.FindByObjectID(IndexDef->ObjectID));
        if (kept != nullptr) kept->RootPageNo = IndexDef->RootPageNo;
    }
}

// The common test behind every remembered leaf, path and absent key: true means the tree's pages
// are arranged as they were. It says nothing about the entries inside a leaf, which callers
// compare anew or guard with the change counter. A null pages pointer stands for nothing
// remembered.
bool TZEMBTreeRecordIndex::ShapeUnchanged(TZEMPageManager* pages, std::uint64_t layout,
                                          std::int32_t session, std::int32_t root,
                                          std::int32_t sessionId) const {
    return pages != nullptr && !pages->MultiUser && session == sessionId &&
           layout == pages->LayoutVersion() && IndexDef != nullptr && KeyRef != nullptr &&
           IndexDef->RootPageNo == root && pages == Pages();
}

// A result above 0 means the key comes after the entry. Integer keys take the short way where
// KeyRef can compare them directly; the general comparison also gets the entry's record id,
// through which values longer than a prefix can be settled.
std::int32_t TZEMBTreeRecordIndex::CompareWithEntryKey(std::int32_t sessionId,
                                                       const std::uint8_t* key,
                                                       const std::uint8_t* entryKey,
                                                       const std::uint8_t* entryRef) const {
    std::int32_t order = 0;
    if (IntegerEntryComparesAllowed && KeyRef->CompareIntegerKeys(key, entryKey, order)) {
        return order;
    }
    return KeyRef->CompareKeys(key, entryKey, true, sessionId, nullptr, entryRef);
}

// Orders as the leaves do, by key and then by record id. keysEqual tells a caller whether the keys
// tied before the ids decided: a key equal to the entry's, with record id page 2 slot 5 against
// slot 3, compares as after it with keysEqual true.
std::int32_t TZEMBTreeRecordIndex::CompareWithEntry(std::int32_t sessionId, const std::uint8_t* key,
                                                    const TZEMRecordID& recordId,
                                                    const TZEMBTreePage& leaf, std::int32_t at,
                                                    bool* keysEqual) const {
    const std::int32_t order = CompareWithEntryKey(sessionId, key, leaf.KeyAt(at), leaf.RefAt(at));
    if (keysEqual != nullptr) *keysEqual = order == 0;
    if (order != 0) return order;
    return TZEMBTreeKeyRef::CompareEntryRefs(recordId.data(), leaf.RefAt(at), KeyRef->RefSize);
}

std::unique_ptr<TZEMBTreePage> TZEMBTreeRecordIndex::OpenKeptLeaf(std::int32_t sessionId) {
    // Nothing allocated, freed, committed or rolled back since the insert, in a store no
    // other process writes: the tree has the shape that insert saw, so its leaf is still
    // the one its path leads to. Its entries may have changed; the caller compares.
    TZEMPageManager* pages = keptPages_;
    if (!ShapeUnchanged(pages, keptLayout_, keptSession_, keptRoot_, sessionId)) return nullptr;
    // lastInsert_ has at least one level here, because keptPages_ is set only for a path that ends
    // in a leaf.
    auto leaf = TZEMBTreePage::OpenPage(pages, KeyRef.get(), sessionId,
                                        lastInsert_.Levels[lastInsert_.Count - 1].PageNo);
    // Deletes may have emptied the leaf without changing the layout. Refusing an empty one lets
    // callers read the entry at EntryCount() - 1 without a test of their own.
    if (!leaf->IsLeaf() || leaf->NextPageNo() != -1 || leaf->EntryCount() == 0) return nullptr;
    return leaf;
}

// Appends a key beyond the tree's last entry without a descent, the usual case for rising keys.
// False means the tree is untouched and InsertKey goes on to its other ways.
bool TZEMBTreeRecordIndex::InsertAtKeptLeaf(std::int32_t sessionId, const std::uint8_t* key,
                                            const TZEMRecordID& recordId) {
    auto leaf = OpenKeptLeaf(sessionId);
    if (leaf == nullptr) return false;
    // Beyond the last entry of the rightmost leaf (by key, then record id) lies beyond
    // every separator too: a descent would end here.
    const std::int32_t last = leaf->EntryCount() - 1;
    bool keysEqual = false;
    if (CompareWithEntry(sessionId, key, recordId, *leaf, last, &keysEqual) <= 0) return false;
    // Past the last key, the end is the place the leaf's search tries first and takes; a tie
    // the record ids settle is left to the search.
    const bool atEnd = KeptLeafEndsAllowed && !keysEqual && KeyRef->KeySize == KeyRef->FullKeySize;
    TZEMPageManager* pages = keptPages_;
    // Compared after the insert to learn whether the leaf was split, since a split allocates a
    // page and so changes the layout.
    const std::uint64_t layoutBefore = pages->LayoutVersion();
    // The ancestors' levels as the descent would record them; the leaf's level seeds the
    // position after its last entry.
    TZEMKeyPath& path = appendPath_;
    if (KeptPathsInPlaceAllowed) {
        CopyReadLevels(lastInsert_, path);
    } else {
        path = lastInsert_;
    }
    // Cuts the path back to the ancestors, as it stands when a descent arrives at the leaf. A kept
    // path with Count 3 gets Count and Level 2, while Levels[2] stays as the seed; the insert then
    // adds the leaf's own level again.
    path.Count = path.Level = lastInsert_.Count - 1;
    path.Levels[path.Level].Position = last;
    // Cleared before the insert, so that one which raises halfway leaves no leaf marked as kept.
    // The calls below set it again.
    keptPages_ = nullptr;
    if (atEnd) {
        leaf->LeafController.InsertEntryAt(sessionId, key, path, recordId.data(), last + 1);
    } else {
        leaf->InsertEntry(sessionId, key, path, recordId.data());
    }
    leaf.reset();
    // An unchanged layout and a path that has regained its leaf level mean only that level moved,
    // so it alone is copied. In every other case the whole path is judged again.
    if (KeptPathsInPlaceAllowed && pages->LayoutVersion() == layoutBefore &&
        path.Count == lastInsert_.Count) {
        KeepLeafLevel(sessionId, pages, layoutBefore, path);
    } else {
        KeepInsertPath(sessionId, pages, layoutBefore, path);
    }
    // Kept still, the leaf took the entry without a split: at its end.
    std::int32_t changes = 0;
    // Remembers the new last entry as bytes, key first and then the record id, so that
    // PastLastEntry can answer without opening a page. Prefixed keys are left out, because their
    // stored bytes are not the whole value.
    if (keptPages_ != nullptr && KnownLastEntryAllowed && KeyRef->KeySize == KeyRef->FullKeySize &&
        TableChangeCounter(changes)) {
        const auto keySize = static_cast<std::size_t>(KeyRef->KeySize);
        lastEntry_.resize(keySize + recordId.size());
        std::memcpy(lastEntry_.data(), key, keySize);
        std::memcpy(lastEntry_.data() + keySize, recordId.data(), recordId.size());
        lastEntryChanges_ = changes;
        lastEntryKnown_ = true;
    }
    return true;
}

// The remembered entry rests on the kept leaf's stamps and, beyond those, on the table's change
// counter: a record deleted elsewhere can remove the last entry without changing the layout.
bool TZEMBTreeRecordIndex::LastEntryKnown(std::int32_t sessionId) const {
    std::int32_t changes = 0;
    return lastEntryKnown_ && KnownLastEntryAllowed && keptPages_ != nullptr &&
           ShapeUnchanged(keptPages_, keptLayout_, keptSession_, keptRoot_, sessionId) &&
           TableChangeCounter(changes) && changes == lastEntryChanges_;
}

void TZEMBTreeRecordIndex::KeepInsertPath(std::int32_t sessionId, TZEMPageManager* pages,
                                          std::uint64_t layoutBefore, const TZEMKeyPath& path) {
    // -1 when the path is empty, as there is then no level to name a leaf.
    const std::int32_t leaf = path.Count > 0 ? path.Levels[path.Count - 1].PageNo : -1;
    // Has to be worked out before the next line overwrites lastInsert_, since it compares the leaf
    // of this insert with that of the one before.
    lastInsertInRun_ = leaf != -1 && lastInsert_.Count > 0 &&
                       lastInsert_.Levels[lastInsert_.Count - 1].PageNo == leaf;
    lastInsert_ = path;
    // A split leaves the path short of its leaf and changes the layout. Only the
    // rightmost leaf is kept (the last entry of every node on the way), where rising
    // keys go.
    bool keep = KeepInsertLeaf && leaf != -1 && pages->LayoutVersion() == layoutBefore;
    // Every ancestor must have been left through its last entry: in a node with 5 entries only
    // position 4 leads on toward the rightmost leaf. For a tree that is a single leaf the loop has
    // nothing to test.
    for (std::int32_t level = 0; keep && level + 1 < path.Count; ++level) {
        keep = path.Levels[level].Position == path.Levels[level].EntryCount - 1;
    }
    keptPages_ = keep ? pages : nullptr;
    // Forgotten first, so that after a split no search or insert is sent to a leaf that has just
    // lost part of its entries.
    lastLeaf_.pages = nullptr;
    if (leaf != -1 && pages->LayoutVersion() == layoutBefore) {
        KeepLeaf(lastLeaf_, sessionId, pages, layoutBefore, path, true);
    }
    keptLayout_ = pages->LayoutVersion();
    keptSession_ = sessionId;
    keptRoot_ = IndexDef->RootPageNo;
}

void TZEMBTreeRecordIndex::KeepLeafLevel(std::int32_t sessionId, TZEMPageManager* pages,
                                         std::uint64_t layoutBefore, const TZEMKeyPath& path) {
    // What KeepInsertPath keeps for this path: the ancestors are lastInsert_'s and still the
    // last entries of their nodes, the leaf is the one before, and the layout, session and
    // root stand. Only the leaf's level moved.
    const std::int32_t leaf = path.Count - 1;
    lastInsertInRun_ = true;
    lastInsert_.Levels[leaf] = path.Levels[leaf];
    lastInsert_.Count = path.Count;
    lastInsert_.Level = path.Level;
    keptPages_ = KeepInsertLeaf ? pages : nullptr;
    // A last leaf kept from the same leaf in the same layout has the same inner levels.
    KnownLeaf& known = lastLeaf_;
    if (known.pages == pages && known.leafNo == path.Levels[leaf].PageNo &&
        known.above.Count == leaf &&
        ShapeUnchanged(known.pages, known.layout, known.session, known.root, sessionId)) {
        // Level number leaf lies one past the kept ancestors, so this renews only the seed for the
        // next insert and leaves known.above.Count alone.
        known.above.Levels[leaf] = path.Levels[leaf];
        return;
    }
    KeepLeaf(known, sessionId, pages, layoutBefore, path, true);
}

// With withLeaf the path ends in the leaf: Count 3 becomes two ancestors plus the leaf's page
// number, and its own level stays as a seed. Without it the path ends at the parent, and
// OpenKnownLeaf finds the leaf through the parent's position.
void TZEMBTreeRecordIndex::KeepLeaf(KnownLeaf& known, std::int32_t sessionId,
                                    TZEMPageManager* pages, std::uint64_t layout,
                                    const TZEMKeyPath& path, bool withLeaf) {
    // Cleared at the start and set again after the path and leaf number are in place, so an early
    // return means nothing is known rather than an old leaf.
    known.pages = nullptr;
    if (pages->MultiUser || (withLeaf && path.Count == 0)) return;
    CopyReadLevels(path, known.above);
    known.leafNo = -1;
    if (withLeaf) {
        known.above.Count = known.above.Level = path.Count - 1;
        known.leafNo = path.Levels[path.Count - 1].PageNo;
    }
    known.pages = pages;
    known.layout = layout;
    known.session = sessionId;
    known.root = IndexDef->RootPageNo;
}

// Opens the remembered leaf and fills path with the ancestors' levels, so an insert or search can
// go on as if it had descended. On null, path may already have been changed and callers must clear
// it or use another.
std::unique_ptr<TZEMBTreePage> TZEMBTreeRecordIndex::OpenKnownLeaf(const KnownLeaf& known,
                                                                   std::int32_t sessionId,
                                                                   TZEMKeyPath& path) {
    TZEMPageManager* pages = known.pages;
    if (!ShapeUnchanged(pages, known.layout, known.session, known.root, sessionId)) {
        return nullptr;
    }
    CopyReadLevels(known.above, path);
    std::int32_t leafNo = known.leafNo;
    // Only the parent is known: its child at the kept position is the leaf. With no levels at all,
    // the root itself is that leaf.
    if (leafNo == -1) {
        leafNo = IndexDef->RootPageNo;
        if (path.Count > 0) {
            const TZEMKeyPath::TLevel& parent = path.Levels[path.Count - 1];
            leafNo = TZEMBTreePage::OpenPage(pages, KeyRef.get(), sessionId, parent.PageNo)
                         ->ChildAt(parent.Position);
        }
    }
    auto leaf = TZEMBTreePage::OpenPage(pages, KeyRef.get(), sessionId, leafNo);
    // Callers accept a key only strictly between the first and the last entry, which takes two
    // entries.
    if (!leaf->IsLeaf() || leaf->EntryCount() < 2) return nullptr;
    return leaf;
}

// Inserts into a remembered leaf when the key falls strictly between its first and last entry,
// where no separator above can send it to another leaf. A full leaf is refused, so a split always
// starts from the root. False leaves the tree as it was.
bool TZEMBTreeRecordIndex::InsertInKnownLeaf(const KnownLeaf& known, std::int32_t sessionId,
                                             const std::uint8_t* key,
                                             const TZEMRecordID& recordId) {
    // Prefixed keys order their entries by the stored prefix alone.
    if (known.pages == nullptr || KeyRef->KeySize != KeyRef->FullKeySize) return false;
    TZEMKeyPath path;
    auto leaf = OpenKnownLeaf(known, sessionId, path);
    if (leaf == nullptr || !leaf->CanTakeOne()) return false;
    // A seed that fits costs two comparisons with its neighbours and gives the exact place. Only
    // when it fails are the two ends compared and the leaf searched.
    const std::int32_t seeded = SeededInsideLeaf(sessionId, key, *leaf, path);
    if (seeded < 0 &&
        (CompareWithEntry(sessionId, key, recordId, *leaf, 0) <= 0 ||
         CompareWithEntry(sessionId, key, recordId, *leaf, leaf->EntryCount() - 1) >= 0)) {
        return false;
    }
    TZEMPageManager* pages = known.pages;
    const std::uint64_t layoutBefore = pages->LayoutVersion();
    keptPages_ = nullptr;
    if (seeded < 0) {
        leaf->InsertEntry(sessionId, key, path, recordId.data());
    } else {
        leaf->LeafController.InsertEntryAt(sessionId, key, path, recordId.data(), seeded);
    }
    leaf.reset();
    KeepInsertPath(sessionId, pages, layoutBefore, path);
    return true;
}

// In a leaf with keys 10, 20 and 30, the key 25 and a seed of 2, entry 1 lies before the key and
// entry 2 after it, so 2 is returned. The first and the past-the-end place lack a neighbour on one
// side and give -1, as does a key equal to a neighbour.
std::int32_t TZEMBTreeRecordIndex::SeededInsideLeaf(std::int32_t sessionId, const std::uint8_t* key,
                                                    TZEMBTreePage& leaf, const TZEMKeyPath& path) {
    if (!SearchedInsertPositionAllowed) return -1;
    TZEMBTreeLeafController& entries = leaf.LeafController;
    const std::int32_t at = entries.SeededPosition(path);
    // Entries on both sides of it bound the key strictly: so do the leaf's first and last,
    // and no other position does.
    const bool inside = at > 0 && at < leaf.EntryCount() &&
                        entries.CompareEntryKey(true, sessionId, at - 1, key) > 0 &&
                        entries.CompareEntryKey(true, sessionId, at, key) < 0;
    return inside ? at : -1;
}

bool TZEMBTreeRecordIndex::SearchLastLeaf(std::int32_t sessionId,
                                          const TZEMScanSearchCondition& condition, bool forward,
                                          bool partialKey, const std::uint8_t* key,
                                          TZEMKeyPath& path, std::uint8_t* foundRef, bool& found) {
    // The leaf can speak for the whole tree only when the search is for equality on every column
    // with whole values. Other conditions may have their first match in another leaf.
    if (condition.Operator != scoEqual || partialKey ||
        condition.ColumnCount < KeyRef->GetColumnCount() ||
        KeyRef->KeySize != KeyRef->FullKeySize) {
        return false;
    }
    auto leaf = OpenKnownLeaf(lastLeaf_, sessionId, path);
    if (leaf == nullptr) return false;
    // Compared as the leaf's own search compares: strictly inside, the key has no equal in
    // another leaf, and every separator on the way bounds it as it bounds the leaf.
    TZEMBTreePageController& entries = leaf->Controller();
    // A key equal to the first or last entry is turned away too, because equal entries may go on
    // in the next leaf. The flag outlives the call and lets SearchCondition skip a leaf that keys
    // keep missing.
    lastLeafTurnedAway_ =
        entries.CompareEntryKey(true, sessionId, 0, key) <= 0 ||
        entries.CompareEntryKey(true, sessionId, leaf->EntryCount() - 1, key) >= 0;
    if (lastLeafTurnedAway_) return false;
    std::int32_t at = -1;
    found = leaf->LeafController.SearchEqual(sessionId, forward, path, key, foundRef, at);
    // The leaf's level past the kept way seeds an insert into it: an insert of the key
    // missed here tries the position the search found for it first.
    TZEMKeyPath& kept = lastLeaf_.above;
    if (!found && SearchedInsertPositionAllowed && kept.Count < TZEMKeyPath::kMaxLevels) {
        // If a missed key belongs at place 2, position 1 is stored and the insert tries place 2
        // first. A search followed by an insert of the same key thus pays for one search of the
        // leaf.
        kept.Levels[kept.Count] = {leaf->GetPageNo(), at - 1, leaf->EntryCount()};
    }
    return true;
}

// Tries the places where the entry probably belongs, cheapest first: the rightmost leaf, the leaf
// a delete has just left, the leaf last used, and at last a descent from the root. The first three
// refuse any key they cannot place for certain, so the order affects speed and not the resulting
// tree.
void TZEMBTreeRecordIndex::InsertKey(std::int32_t sessionId, const std::uint8_t* recordBuffer,
                                     const TZEMRecordID& recordId) {
    if (KeyRef == nullptr) CheckRoot(20127);  // raises: an index without keys
    lastEntryKnown_ = false;
    // One key, measured once, for the leaves tried first and for the descent.
    TZEMKeyBuffer key(*KeyRef);
    KeyRef->BuildKey(recordBuffer, key.get());
    TZEMRecordKeyRef::TMeasuredKey measured(*KeyRef, key.get());
    if (keptPages_ != nullptr && InsertAtKeptLeaf(sessionId, key.get(), recordId)) {
        vacated_.pages = nullptr;
        return;
    }
    // DeleteKey leaves this leaf for the one insert that follows, as in the two phases of
    // UpdateRecordKey. Whatever the outcome it is then forgotten.
    if (VacatedLeafAllowed && InsertInKnownLeaf(vacated_, sessionId, key.get(), recordId)) {
        vacated_.pages = nullptr;
        return;
    }
    vacated_.pages = nullptr;
    if (LastLeafAllowed && InsertInKnownLeaf(lastLeaf_, sessionId, key.get(), recordId)) {
        lastLeafTurnedAway_ = false;
        return;
    }
    auto root = OpenRoot(sessionId, 20127);
    TZEMPageManager* pages = Pages();
    const std::uint64_t layoutBefore = pages->LayoutVersion();
    // Once two inserts in a row ended in one leaf, keys are likely ascending: the next
    // descent tries the same path first (checked at every level, so never stale).
    TZEMKeyPath path;
    if (lastInsert_.Count > 0 && lastInsertInRun_) {
        path = lastInsert_;
        path.Clear();
    }
    keptPages_ = nullptr;
    root->InsertEntry(sessionId, key.get(), path, recordId.data());
    root.reset();
    KeepInsertPath(sessionId, pages, layoutBefore, path);
}

// Removes the entry with this key and this record id, and answers false when there is none. All
// that was remembered about the vacated leaf and the last entry is dropped first, as the delete
// may make it untrue.
bool TZEMBTreeRecordIndex::DeleteKey(std::int32_t sessionId, const std::uint8_t* recordBuffer,
                                     const TZEMRecordID& recordId) {
    vacated_.pages = nullptr;
    lastEntryKnown_ = false;
    auto root = OpenRoot(sessionId, 20127);
    TZEMPageManager* pages = Pages();
    const std::uint64_t layoutBefore = pages->LayoutVersion();
    TZEMKeyBuffer key(*KeyRef);
    KeyRef->BuildKey(recordBuffer, key.get());
    TZEMRecordKeyRef::TMeasuredKey measured(*KeyRef, key.get());
    TZEMKeyPath path;
    if (!root->DeleteEntry(sessionId, key.get(), path, recordId.data())) return false;
    // Without a merge the path still leads to the leaf the entry left.
    if (pages->LayoutVersion() == layoutBefore) {
        KeepLeaf(vacated_, sessionId, pages, layoutBefore, path, false);
    }
    return true;
}

void TZEMBTreeRecordIndex::InsertRecordKey(TZEMCursor* cursor) {
    InsertKey(TZEMTableData::SessionIDOf(cursor), cursor->CurrentRecord, cursor->CurrentRecordID);
}

void TZEMBTreeRecordIndex::DeleteRecordKey(TZEMCursor* cursor) {
    if (!DeleteKey(TZEMTableData::SessionIDOf(cursor), cursor->CurrentRecord,
                   cursor->CurrentRecordID)) {
        throw EZEMException(20027, "Index error: cannot delete entry. Entry not found");
    }
}

// Whether an update moves the record within the index. Identical bytes settle it at once.
// Otherwise full keys are compared, since a 3-byte prefix would take abcd and abce for the same,
// while values with different bytes may still compare equal.
bool TZEMBTreeRecordIndex::KeyChanged(const std::uint8_t* oldRecord,
                                      const std::uint8_t* newRecord) const {
    if (UnchangedKeyBytesAllowed && KeyRef->SameKeyBytes(oldRecord, newRecord)) return false;
    TZEMKeyBuffer oldKey(*KeyRef, true), newKey(*KeyRef, true);
    KeyRef->BuildFullKey(oldRecord, oldKey.get());
    KeyRef->BuildFullKey(newRecord, newKey.get());
    return KeyRef->CompareFullKeys(oldKey.get(), newKey.get()) != 0;
}

// Called twice for each update: first with removePhase, to take out the old key, then without it,
// to insert the new one. Both calls must agree on whether the key changed, or an entry would be
// lost or doubled.
void TZEMBTreeRecordIndex::UpdateRecordKey(TZEMCursor* cursor, bool removePhase) {
    // Taken out and cleared in one step, so the answer serves the very next call only, even when
    // that call raises.
    const ChangedKey removed = std::exchange(removedKey_, {});
    bool changed;
    // The remembered answer counts only for the same two buffers, recognised by address; a null
    // old record marks that nothing is remembered.
    if (!removePhase && KeyChangeAnsweredOnceAllowed && removed.oldRecord == cursor->OldRecord &&
        removed.newRecord == cursor->CurrentRecord && removed.oldRecord != nullptr) {
        changed = removed.changed;
    } else {
        changed = KeyChanged(cursor->OldRecord, cursor->CurrentRecord);
    }
    if (removePhase) removedKey_ = {cursor->OldRecord, cursor->CurrentRecord, changed};
    if (!changed) return;
    const std::int32_t sessionId = TZEMTableData::SessionIDOf(cursor);
    if (!removePhase) {
        InsertKey(sessionId, cursor->CurrentRecord, cursor->CurrentRecordID);
    } else if (!DeleteKey(sessionId, cursor->OldRecord, cursor->CurrentRecordID)) {
        throw EZEMException(20250, "Index error: cannot delete entry. Entry not found");
    }
}

bool TZEMBTreeRecordIndex::First(std::int32_t sessionId, TZEMKeyPath& path) {
    path.Clear();
    return OpenRoot(sessionId, 20121)->GoFirst(sessionId, path);
}

bool TZEMBTreeRecordIndex::Last(std::int32_t sessionId, TZEMKeyPath& path) {
    path.Clear();
    return OpenRoot(sessionId, 20122)->GoLast(sessionId, path);
}

bool TZEMBTreeRecordIndex::Next(std::int32_t sessionId, TZEMKeyPath& path) {
    return BTreeStepNext(Pages(), KeyRef.get(), sessionId, path, 20069, 20070);
}

bool TZEMBTreeRecordIndex::Prior(std::int32_t sessionId, TZEMKeyPath& path) {
    return BTreeStepPrior(Pages(), KeyRef.get(), sessionId, path, 20069, 20071);
}

bool TZEMBTreeRecordIndex::Navigate(std::int32_t sessionId, bool firstOrLast, TZEMKeyPath& path,
                                    bool forward) {
    if (firstOrLast) return forward ? First(sessionId, path) : Last(sessionId, path);
    return forward ? Next(sessionId, path) : Prior(sessionId, path);
}

// Checks the path against the leaf as it is now, because entries may have gone since the path was
// made. A position that no longer exists raises instead of reading past the entries.
void TZEMBTreeRecordIndex::GetRefAtPath(std::int32_t sessionId, const TZEMKeyPath& path,
                                        TZEMRecordID& recordId) {
    if (path.Count == 0) throw EZEMException(20068, "Index error: invalid position");
    const TZEMKeyPath::TLevel& level = path.Levels[path.Count - 1];
    auto leaf = TZEMBTreePage::OpenPage(Pages(), KeyRef.get(), sessionId, level.PageNo);
    if (!leaf->IsLeaf() || level.Position < 0 || level.Position >= leaf->EntryCount()) {
        throw EZEMException(20068, "Index error: invalid position");
    }
    std::memcpy(recordId.data(), leaf->RefAt(level.Position), kRecordIDSize);
}

// Visits all entries in index order until visit returns false. A leaf stays open while its entries
// are handed out, so a page is opened once per leaf and not once per entry. visit must not change
// the index, as the entry count is read only on opening the leaf.
void TZEMBTreeRecordIndex::WalkEntries(std::int32_t sessionId, const TEntryVisit& visit) {
    TZEMKeyPath path;
    if (!First(sessionId, path)) return;
    TZEMRecordID recordId;
    for (;;) {
        TZEMKeyPath::TLevel& leafLevel = path.Levels[path.Count - 1];
        {
            auto leaf = TZEMBTreePage::OpenPage(Pages(), KeyRef.get(), sessionId, leafLevel.PageNo);
            if (!leaf->IsLeaf() || leaf->EntryCount() != leafLevel.EntryCount) {
                RaiseDamagedIndexPage(leafLevel.PageNo);
            }
            for (; leafLevel.Position < leafLevel.EntryCount; ++leafLevel.Position) {
                std::memcpy(recordId.data(), leaf->RefAt(leafLevel.Position), kRecordIDSize);
                if (!visit(path, recordId, leaf->KeyAt(leafLevel.Position))) return;
            }
        }
        // Stepping on from the leaf's last entry opens the next leaf.
        leafLevel.Position = leafLevel.EntryCount - 1;
        if (!Next(sessionId, path)) return;
    }
}

void TZEMBTreeRecordIndex::CheckIntegrity(std::int32_t sessionId) {
    TZEMKeyPath path;
    OpenRoot(sessionId, 20121)->CheckIntegrity(sessionId, path);
}

// Puts the cursor just past the end it ran into: a failed next leaves it after the last record, so
// a following prior starts at the last one again.
void TZEMBTreeRecordIndex::AnswerFailedStep(TZEMNavigationInfo& request) {
    const bool next = request.GetMode == grmNext;
    request.Result = next ? grEOF : grBOF;
    request.BeforeFirst = !next;
    request.AfterLast = next;
}

// Reads a record id through a cache of one leaf's ids. The first visit to a leaf only notes its
// tag, the second copies all its ids, and from the third on they are served without opening the
// page. A single step into a leaf thus never pays for copying it whole.
void TZEMBTreeRecordIndex::RefAtPathThrough(std::int32_t sessionId, const TZEMKeyPath& path,
                                            std::int32_t changeCounter,
                                            TZEMIndexPositionCache* positionCache,
                                            TZEMRecordID& recordId) {
    TZEMPageManager* pages = Pages();
    if (!LeafRecordIDsAllowed || positionCache == nullptr || pages->MultiUser || path.Count == 0) {
        GetRefAtPath(sessionId, path, recordId);
        return;
    }
    // Without other writers, a page under the same layout version, change stamp and session
    // holds what it held: every change of an entry moves the stamp, every page allocated or
    // freed, commit and rollback the layout.
    const TZEMKeyPath::TLevel& level = path.Levels[path.Count - 1];
    const TZEMLeafRecordIDs::TTag tag{
        pages, pages->LayoutVersion(), sessionId, IndexDef->ObjectID, changeCounter, level.PageNo};
    TZEMLeafRecordIDs& leaf = positionCache->Leaf;
    const bool known = leaf.Tag == tag;
    if (known && level.Position >= 0 &&
        static_cast<std::size_t>(level.Position) < leaf.RecordIDs.size()) {
        recordId = leaf.RecordIDs[static_cast<std::size_t>(level.Position)];
        return;
    }
    // Reading the entry first means that an invalid path raises before the cache is touched.
    GetRefAtPath(sessionId, path, recordId);
    leaf.RecordIDs.clear();
    if (!known) {
        leaf.Tag = tag;
        return;
    }
    auto page = TZEMBTreePage::OpenPage(pages, KeyRef.get(), sessionId, level.PageNo);
    const std::int32_t count = page->EntryCount();
    leaf.RecordIDs.resize(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        std::memcpy(leaf.RecordIDs[static_cast<std::size_t>(i)].data(), page->RefAt(i),
                    kRecordIDSize);
    }
}

void TZEMBTreeRecordIndex::ReadRecordAt(std::int32_t sessionId, TZEMNavigationInfo& request,
                                        std::int32_t changeCounter,
                                        TZEMIndexPositionCache* positionCache,
                                        const TZEMKeyPath& path) {
    request.Result = grOK;
    request.BeforeFirst = false;
    request.AfterLast = false;
    RefAtPathThrough(sessionId, path, changeCounter, positionCache, request.RecordID);
    TZEMBaseRecordManager* records = IndexManager->Table->RecordManager.get();
    if (records == nullptr) throw EZEMException(10015, "Nil pointer occured");
    if (!ReadHeldRecord(request)) {
        const std::uint8_t mode = request.GetMode;
        // The record id is known by now, so the table is asked for exactly that record. The
        // request belongs to the caller, who needs its own mode back for the next step, even after
        // an exception.
        request.GetMode = grmCurrent;
        try {
            records->GetRecord(sessionId, request);
        } catch (...) {
            request.GetMode = mode;
            throw;
        }
        request.GetMode = mode;
    }
    if (positionCache != nullptr) {
        // Lets the next GetRecord step on from this path instead of searching the entry again. A
        // read that raises does not get here, and the earlier position remains.
        positionCache->Remember(IndexDef->ObjectID, request.RecordID, changeCounter, path);
    }
}

// Moves one entry forward or backward from where the request stands and reads the record there. In
// the middle of the index, RecordBuffer must hold the record RecordID names on entry, because the
// key to find the place is built from it.
void TZEMBTreeRecordIndex::GetRecord(std::int32_t sessionId, TZEMNavigationInfo& request,
                                     std::int32_t changeCounter,
                                     TZEMIndexPositionCache* positionCache) {
    if (request.GetMode == grmCurrent) {
        throw EZEMException(20053, "Invalid 'get record' mode for index: grmCurrent");
    }
    // A position remembered at this change stamp was reached through the root, which a step
    // from it needs no more than the path's own pages do.
    const bool remembered =
        IndexDef != nullptr && KeyRef != nullptr && IndexDef->RootPageNo != -1 &&
        !request.BeforeFirst && !request.AfterLast && positionCache != nullptr &&
        positionCache->Matches(IndexDef->ObjectID, request.RecordID, changeCounter);
    // The page itself is not needed; opening it raises the error of a missing root before anything
    // else is tried.
    if (!remembered) OpenRoot(sessionId, 20123);
    TZEMKeyPath path;
    bool reached;
    // From before the first entry only next reads one, from after the last only prior: a
    // step past the end the cursor stands at answers that end again.
    if (request.BeforeFirst) {
        reached = request.GetMode == grmNext && First(sessionId, path);
    } else if (request.AfterLast) {
        reached = request.GetMode == grmPrior && Last(sessionId, path);
    } else {
        if (remembered) {
            path.Assign(positionCache->KeyPath);
        } else if (!FindRecordKey(sessionId, request.RecordID, &path, request.RecordBuffer)) {
            // The record the request stands on has no entry in the index, so there is no place to
            // step from.
            request.Result = grNoRecord;
            return;
        }
        reached = request.GetMode == grmNext ? Next(sessionId, path) : Prior(sessionId, path);
    }
    if (!reached) {
        AnswerFailedStep(request);
        return;
    }
    ReadRecordAt(sessionId, request, changeCounter, positionCache, path);
}

// Steps from a key rather than from an entry, so it works even when no entry with that key exists.
// The search is strict: entries equal to the key are passed over in both directions.
void TZEMBTreeRecordIndex::GetRecordNearKey(std::int32_t sessionId, TZEMNavigationInfo& request,
                                            std::int32_t changeCounter,
                                            TZEMIndexPositionCache* positionCache) {
    auto root = OpenRoot(sessionId, 20293);
    TZEMKeyBuffer key(*KeyRef);
    KeyRef->BuildKey(request.RecordBuffer, key.get());
    TZEMKeyPath path;
    const bool next = request.GetMode == grmNext;
    if (!root->Search(sessionId, next, path, next ? scoGreater : scoLess, key.get())) {
        AnswerFailedStep(request);
        return;
    }
    root.reset();
    ReadRecordAt(sessionId, request, changeCounter, positionCache, path);
}

// The record id picks the right entry among equal keys. On success the path ends at that entry;
// keyPath must not be null.
bool TZEMBTreeRecordIndex::FindRecordKey(std::int32_t sessionId, const TZEMRecordID& recordId,
                                         TZEMKeyPath* keyPath, const std::uint8_t* recordBuffer) {
    auto root = OpenRoot(sessionId, 20124);
    keyPath->Clear();
    TZEMKeyBuffer key(*KeyRef);
    KeyRef->BuildKey(recordBuffer, key.get());
    return root->FindEntry(sessionId, key.get(), *keyPath, recordId.data());
}

std::int32_t TZEMBTreeRecordIndex::CompareKeyPaths(const TZEMKeyPath* keyPath1,
                                                   const TZEMKeyPath* keyPath2) {
    if (keyPath1 == nullptr) throw EZEMException(10384, "Nil pointer occured");
    if (keyPath2 == nullptr) throw EZEMException(10385, "Nil pointer occured");
    return keyPath1->Compare(*keyPath2);
}

// Numbers count from 1. An entry at position 2 of the third leaf, after leaves of 10 and 12
// entries, is 3 + 12 + 10 = 25. Every earlier leaf is opened, so the cost grows with the distance
// from the start. A record not in the index gives -1.
std::int64_t TZEMBTreeRecordIndex::GetRecNo(std::int32_t sessionId, const TZEMRecordID& recordId,
                                            const std::uint8_t* recordBuffer) {
    TZEMKeyPath path;
    if (!FindRecordKey(sessionId, recordId, &path, recordBuffer)) return -1;
    const TZEMKeyPath::TLevel& level = path.Levels[path.Count - 1];
    std::int64_t recNo = level.Position + 1;
    std::int32_t pageNo = level.PageNo;
    TZEMPageChainGuard guard(pageNo);
    for (;;) {
        pageNo = TZEMBTreePage::OpenPage(Pages(), KeyRef.get(), sessionId, pageNo)->PrevPageNo();
        if (pageNo == -1) return recNo;
        guard.Visit(pageNo);
        recNo += TZEMBTreePage::OpenPage(Pages(), KeyRef.get(), sessionId, pageNo)->EntryCount();
    }
}

void TZEMBTreeRecordIndex::GetRecordIDByRecNo(std::int32_t sessionId, TZEMRecordID& recordId,
                                              std::int64_t recNo) {
    TZEMKeyPath path;
    if (!First(sessionId, path)) {
        throw EZEMException(20074, "Cannot retrieve record from empty index");
    }
    // Numbers below 1 are taken as the first record, while one beyond the last raises at the end.
    recNo = std::max<std::int64_t>(recNo, 1);
    std::int64_t total = 0;
    std::int32_t pageNo = path.Levels[path.Count - 1].PageNo;
    TZEMPageChainGuard guard(pageNo);
    while (pageNo != -1) {
        auto leaf = TZEMBTreePage::OpenPage(Pages(), KeyRef.get(), sessionId, pageNo);
        if (!leaf->IsLeaf()) RaiseDamagedIndexPage(pageNo);
        if (total + leaf->EntryCount() >= recNo) {
            // For record 15 with leaves of 10 and 12 entries, total is 10 in the second leaf, so
            // the entry at 15 - 10 - 1 = 4 is taken.
            std::memcpy(recordId.data(), leaf->RefAt(static_cast<std::int32_t>(recNo - total - 1)),
                        kRecordIDSize);
            return;
        }
        total += leaf->EntryCount();
        pageNo = leaf->NextPageNo();
        if (pageNo != -1) guard.Visit(pageNo);
    }
    throw EZEMException(20075, "Cannot set RecNo greater than RecordCount");
}

void TZEMBTreeRecordIndex::RemoveDuplicateKeys(std::int32_t, TZEMRecordBitmap* recordBitmap,
                                               std::int32_t) {
    if (recordBitmap == nullptr) throw EZEMException(20076, "Pointer is nil");
    // The record bitmap is not part of the engine yet; nothing can ask for this.
    throw EZEMException(20079, "Index error: record bitmaps are not supported");
}

// The caller owns the result and must hand it to FreeScanPosition, which knows the real type
// behind the pointer.
void* TZEMBTreeRecordIndex::CreateScanPosition() {
    return new TScanPosition();
}

void TZEMBTreeRecordIndex::FreeScanPosition(void* scanPosition) {
    delete static_cast<TScanPosition*>(scanPosition);
}

// Finds the first entry that meets the condition when forward, the last one when not, and leaves
// path on it. foundRef, when given, receives its record id, which spares the caller opening the
// leaf again. Whole-value misses are remembered for the unique check that often follows.
bool TZEMBTreeRecordIndex::SearchCondition(std::int32_t sessionId,
                                           const TZEMScanSearchCondition& condition, bool forward,
                                           TZEMKeyPath& path, bool partialKey,
                                           std::uint8_t* foundRef) {
    if (condition.KeyBuffer == nullptr) throw EZEMException(20077, "Pointer is nil");
    // A known leaf stands for a root that opens.
    const bool known = LastLeafAllowed && lastLeaf_.pages != nullptr && KeyRef != nullptr &&
                       IndexDef != nullptr && IndexDef->RootPageNo == lastLeaf_.root &&
                       !(lastLeafTurnedAway_ && TurnedAwayLeafSkipsAllowed);
    std::optional<TZEMBTreePage> rootInPlace;
    std::unique_ptr<TZEMBTreePage> rootMade;
    // Without a known leaf the root is opened before the key is built; with one it is opened only
    // if that leaf cannot answer.
    TZEMBTreePage* root = known ? nullptr : &OpenRootIn(rootInPlace, rootMade, sessionId, 20123);
    TCompareScope scope(*KeyRef, condition.ColumnCount);
    KeyRef->SetPartialLengths(condition.KeyBuffer, partialKey);
    TZEMKeyBuffer key(*KeyRef);
    KeyRef->BuildKey(condition.KeyBuffer, key.get());
    TZEMRecordKeyRef::TMeasuredKey measured(*KeyRef, key.get());
    bool found = false;
    if (!known || !SearchLastLeaf(sessionId, condition, forward, partialKey, key.get(), path,
                                  foundRef, found)) {
        if (root == nullptr) root = &OpenRootIn(rootInPlace, rootMade, sessionId, 20123);
        // The attempt on the known leaf may have left ancestors' levels in the path.
        path.Clear();
        found = root->Search(sessionId, forward, path, condition.Operator, key.get(), foundRef);
        if (found && LastLeafAllowed) {
            // A descent into the leaf that turned the last key away: it serves again.
            if (lastLeaf_.pages != nullptr &&
                path.Levels[path.Count - 1].PageNo == lastLeaf_.leafNo) {
                lastLeafTurnedAway_ = false;
            }
            // Either root view was opened from Pages().
            TZEMPageManager* pages = root->PageManager;
            // The leaf reached is kept even while the turned-away flag is up. It is then not tried
            // until a second search descends into the same leaf and lowers the flag, so scattered
            // searches do not pay for an attempt each time.
            KeepLeaf(lastLeaf_, sessionId, pages, pages->LayoutVersion(), path, true);
        }
    }
    if (found) return true;
    KeepAbsentKey(sessionId, condition, partialKey, key.get());
    return false;
}

// False when the table has no record manager to ask; callers then treat what they remember as
// unusable.
bool TZEMBTreeRecordIndex::TableChangeCounter(std::int32_t& counter) const {
    if (IndexManager == nullptr || IndexManager->Table == nullptr ||
        IndexManager->Table->RecordManager == nullptr) {
        return false;
    }
    counter = IndexManager->Table->RecordManager->ChangeCounter;
    return true;
}

void TZEMBTreeRecordIndex::KeepAbsentKey(std::int32_t sessionId,
                                         const TZEMScanSearchCondition& condition, bool partialKey,
                                         const std::uint8_t* key) {
    // The comparison of such a search is the unique check's: every column, whole values.
    std::int32_t changes = 0;
    if (!SearchedAbsenceAllowed || condition.Operator != scoEqual || partialKey ||
        condition.ColumnCount < KeyRef->GetColumnCount() ||
        KeyRef->KeySize != KeyRef->FullKeySize || !TableChangeCounter(changes)) {
        return;
    }
    TZEMPageManager* pages = Pages();
    if (pages->MultiUser) return;
    // The key is kept with the layout, session, root and change counter of this moment. An insert
    // by this table or a change of the tree moves one of them, and the remembered absence no
    // longer counts.
    absentKey_.assign(key, key + KeyRef->KeySize);
    absentPages_ = pages;
    absentLayout_ = pages->LayoutVersion();
    absentSession_ = sessionId;
    absentRoot_ = IndexDef->RootPageNo;
    absentChanges_ = changes;
}

// Compares bytes only. A key that is equal under the comparison but written differently is not
// recognised and goes to the real search, so the shortcut can miss an absent key but never claims
// one wrongly.
bool TZEMBTreeRecordIndex::KeyKnownAbsent(std::int32_t sessionId, const std::uint8_t* key) const {
    std::int32_t changes = 0;
    return SearchedAbsenceAllowed &&
           ShapeUnchanged(absentPages_, absentLayout_, absentSession_, absentRoot_, sessionId) &&
           TableChangeCounter(changes) && changes == absentChanges_ &&
           absentKey_.size() == static_cast<std::size_t>(KeyRef->KeySize) &&
           std::memcmp(absentKey_.data(), key, absentKey_.size()) == 0;
}

// True only when every column is compared for equality and a primary or unique constraint is bound
// to this index. False means not known, and callers then treat the condition as an ordinary range.
bool TZEMBTreeRecordIndex::MatchesOneEntryAtMost(const TZEMScanSearchCondition& condition) const {
    if (condition.Operator != scoEqual || condition.PartialKey || KeyRef == nullptr ||
        IndexDef == nullptr || IndexManager == nullptr || IndexManager->Table == nullptr ||
        condition.ColumnCount < KeyRef->GetColumnCount()) {
        return false;
    }
    // Only a bound constraint keeps keys unique: temporary indexes and the tables of
    // the TEMP database carry the flag unchecked.
    const TZEMBaseConstraintManager* constraints = IndexManager->Table->ConstraintManager.get();
    if (constraints == nullptr) return false;
    for (std::int32_t i = 0; i < constraints->ConstraintDefs().GetCount(); ++i) {
        const TZEMConstraintDef& constraint = *constraints->ConstraintDefs().GetConstraintDef(i);
        if ((constraint.ConstraintType == kConstraintPrimaryKey ||
             constraint.ConstraintType == kConstraintUnique) &&
            constraint.TargetID == IndexDef->ObjectID) {
            return true;
        }
    }
    return false;
}

// Delivers the next entry of a range, or false at its end. restart begins at the range's first
// entry and needs an unused position. A first call without restart joins the range from the record
// recordId and recordBuffer describe. Later calls step on from the stored path.
bool TZEMBTreeRecordIndex::ScanNext(std::int32_t sessionId, bool restart, void* scanPosition,
                                    TZEMRecordID& recordId, std::uint8_t* recordBuffer,
                                    const TZEMScanSearchCondition* endCondition,
                                    const TZEMScanSearchCondition* startCondition, bool forward) {
    auto* position = static_cast<TScanPosition*>(scanPosition);
    if (position == nullptr) throw EZEMException(20077, "Pointer is nil");
    if (restart && position->Started) throw EZEMException(20078, "Index error: invalid params");
    TZEMKeyPath& path = position->Path;
    // A restart's path stays where its search ended: the entry's ref is the one the search
    // read in that leaf.
    const bool refSearched = restart && startCondition != nullptr && SearchedRefAllowed;
    TZEMRecordID searchedRef{};
    if (restart || !position->Started) {
        if (startCondition != nullptr) {
            if (!SearchCondition(sessionId, *startCondition, forward, path,
                                 startCondition->PartialKey,
                                 refSearched ? searchedRef.data() : nullptr)) {
                return false;
            }
            if (!restart) {
                TZEMKeyPath current;
                if (!FindRecordKey(sessionId, recordId, &current, recordBuffer)) return false;
                const std::int32_t order = current.Compare(path);
                if (forward ? order < 0 : order > 0) {
                    // The current record lies before the range. The path is put one entry before
                    // the range's start, so the step below lands on it: with keys 10, 20, 30, a
                    // start at 30 and the cursor on 10, the path goes to 20. Where nothing lies
                    // before the start, it is cleared.
                    if (!(forward ? Prior(sessionId, path) : Next(sessionId, path))) path.Clear();
                } else {
                    path.Assign(current);
                }
            }
        } else if (restart) {
            if (!(forward ? First(sessionId, path) : Last(sessionId, path))) return false;
        } else if (!FindRecordKey(sessionId, recordId, &path, recordBuffer)) {
            return false;
        }
        if (!position->Started && startCondition != nullptr) {
            // With one condition it bounds both ends: for equality the forward search gave the
            // first equal entry, and the search in the other direction gives the last one.
            const TZEMScanSearchCondition& end =
                endCondition != nullptr ? *endCondition : *startCondition;
            TZEMKeyPath endPath;
            if (restart && &end == startCondition && MatchesOneEntryAtMost(end)) {
                endPath.Assign(path);  // the entry found is the whole range
            } else if (!SearchCondition(sessionId, end, !forward, endPath,
                                        startCondition->PartialKey)) {
                return false;
            }
            position->EndPath = endPath;
        }
    }
    if (!restart) {
        // A path cleared above stands before the first entry in scan direction.
        const bool stepped = path.Count == 0
                                 ? (forward ? First(sessionId, path) : Last(sessionId, path))
                                 : (forward ? Next(sessionId, path) : Prior(sessionId, path));
        if (!stepped) return false;
    }
    if (position->EndPath) {
        const std::int32_t order = CompareKeyPaths(&path, &*position->EndPath);
        // The end entry still belongs to the range; only a path beyond it ends the scan. Scanning
        // backward, beyond means a lower position.
        if (forward ? order > 0 : order < 0) return false;
    }
    if (refSearched) {
        recordId = searchedRef;
    } else {
        GetRefAtPath(sessionId, path, recordId);
    }
    // Set only after an entry was delivered, so a first call that found nothing may be repeated as
    // a restart.
    if (!position->Started) {
        position->Forward = forward;
        position->Started = true;
    }
    return true;
}

bool TZEMBTreeRecordIndex::ScanFirst(std::int32_t sessionId,
                                     const TZEMScanSearchCondition& condition,
                                     TZEMRecordID& recordId) {
    if (!OwnScanPositionAllowed) return TZEMIndex::ScanFirst(sessionId, condition, recordId);
    // A range of one entry at most is the entry its search finds: the scan would take the
    // search's ref and end there, without reading another page.
    if (OneEntryRangesSearchedAloneAllowed && SearchedRefAllowed &&
        MatchesOneEntryAtMost(condition)) {
        // The search writes into a local id, so recordId stays untouched when nothing is found.
        TZEMRecordID found{};
        const auto search = [&](TZEMKeyPath& path) {
            return SearchCondition(sessionId, condition, true, path, false, found.data());
        };
        bool searched;
        if (UsedPathLevelsAllowed) {
            // Uses a path kept as a member, which saves setting up a whole path for each lookup.
            searched = search(searchedPath_);
        } else {
            TZEMKeyPath path;
            searched = search(path);
        }
        if (!searched) return false;
        recordId = found;
        return true;
    }
    TScanPosition position;
    return ScanNext(sessionId, true, &position, recordId, nullptr, nullptr, &condition, true);
}

// Compares two records on the first columnCount index columns. Full keys are built because
// prefixes would hide differences beyond the prefix length.
std::int32_t TZEMBTreeRecordIndex::CompareRecordKeys(const std::uint8_t* buffer1,
                                                     const std::uint8_t* buffer2,
                                                     std::int32_t columnCount) {
    TCompareScope scope(*KeyRef, columnCount);
    TZEMKeyBuffer key1(*KeyRef, true), key2(*KeyRef, true);
    KeyRef->BuildFullKey(buffer1, key1.get());
    KeyRef->BuildFullKey(buffer2, key2.get());
    return KeyRef->CompareFullKeys(key1.get(), key2.get());
}

// -1 for a lower bound, 1 for an upper one and 0 for a condition that is neither, such as
// equality.
std::int32_t TZEMBTreeRecordIndex::GetConditionBoundSide(const TZEMScanSearchCondition* condition) {
    switch (condition->Operator) {
        case scoGreater:
        case scoGreaterOrEqual:
            return -1;
        case scoLess:
        case scoLessOrEqual:
            return 1;
        default:
            return 0;
    }
}

// Estimates from the relative positions of the two ends, without counting entries: a low end at
// 0.25 and a high end at 0.60 of 1000 records give 350. With one condition both ends are searched
// for it, one from each side. If either end finds nothing, the range is empty.
std::int64_t TZEMBTreeRecordIndex::EstimateRangeRecordCount(
    std::int32_t sessionId, const TZEMScanSearchCondition* condition1,
    const TZEMScanSearchCondition* condition2, std::int64_t recordCount) {
    OpenRoot(sessionId, 20125);
    if (condition2 == nullptr) condition2 = condition1;
    const bool firstIsLow = GetConditionBoundSide(condition1) < 0;
    const TZEMScanSearchCondition& low = firstIsLow ? *condition1 : *condition2;
    const TZEMScanSearchCondition& high = firstIsLow ? *condition2 : *condition1;
    TZEMKeyPath lowPath, highPath;
    if (!SearchCondition(sessionId, low, true, lowPath, false)) return 0;
    // The high bound is compared on the low bound's column count.
    TZEMScanSearchCondition highOnLowColumns(true);
    highOnLowColumns.Operator = high.Operator;
    highOnLowColumns.KeyBuffer = high.KeyBuffer;
    highOnLowColumns.ColumnCount = low.ColumnCount;
    if (!SearchCondition(sessionId, highOnLowColumns, false, highPath, false)) return 0;
    const double share = highPath.GetRelativePosition() - lowPath.GetRelativePosition();
    const auto estimate = static_cast<std::int64_t>(std::llround(share * recordCount));
    // Ends that cross give a negative share, which counts as an empty range; rounding cannot push
    // the result above the record count either.
    return std::clamp<std::int64_t>(estimate, 0, std::max<std::int64_t>(recordCount, 0));
}

// True when no entry has this record's key, or when the index does not demand uniqueness. It goes
// from the cheapest evidence to the dearest: a remembered miss, the last entry of the tree, and
// then a search from the root. The key's own record must not be in the index yet.
bool TZEMBTreeRecordIndex::IsKeyUnique(std::int32_t sessionId, const std::uint8_t* recordBuffer) {
    if (!IndexDef->Unique && !IndexDef->Primary) return true;
    // Late, the root is opened for the search alone: the answers before it come from what an
    // earlier search or insert saw of the tree, or open the pages they need. An empty tree
    // answers as its search does.
    std::unique_ptr<TZEMBTreePage> root;
    if (RootOpenedLateAllowed) {
        CheckRoot(20126);
    } else {
        root = OpenRoot(sessionId, 20126);
    }
    TZEMKeyBuffer key(*KeyRef);
    KeyRef->BuildKey(recordBuffer, key.get());
    if (root != nullptr && root->IsLeaf() && root->EntryCount() == 0) return true;
    TZEMRecordKeyRef::TMeasuredKey measured(*KeyRef, key.get());
    // A key just searched and not found, in the tree as that search saw it, has no equal.
    if (KeyKnownAbsent(sessionId, key.get())) return true;
    // A key past the last one in the tree (ascending keys, the usual case) has no equal.
    if (PastLastEntry(sessionId, key.get(), true)) return true;
    if (root == nullptr) root = OpenRoot(sessionId, 20126);
    TZEMKeyPath path;
    return !root->Search(sessionId, true, path, scoEqual, key.get());
}

// True proves that the key lies beyond every entry; false only means it is not shown to. The
// sources are tried by cost: the remembered bytes of the last entry, the kept rightmost leaf and,
// only if walkEdge allows it, a walk down the right edge.
bool TZEMBTreeRecordIndex::PastLastEntry(std::int32_t sessionId, const std::uint8_t* key,
                                         bool walkEdge) {
    if (KeyRef->KeySize != KeyRef->FullKeySize && !PastLastAnswersAllowed) return false;
    // Compared as the tree's search compares with an entry: values that share a key's
    // prefix are settled by the last entry's record and the key's own record buffer.
    if (LastEntryKnown(sessionId)) {
        return CompareWithEntryKey(sessionId, key, lastEntry_.data(),
                                   lastEntry_.data() + KeyRef->KeySize) > 0;
    }
    if (auto leaf = OpenKeptLeaf(sessionId)) {
        const std::int32_t at = leaf->EntryCount() - 1;
        return CompareWithEntryKey(sessionId, key, leaf->KeyAt(at), leaf->RefAt(at)) > 0;
    }
    if (!walkEdge || IndexDef->RootPageNo == -1) return false;
    auto root = OpenRoot(sessionId, 20123);
    // An empty tree has no last entry to compare with and is left to the search.
    if (root->IsLeaf() && root->EntryCount() == 0) return false;
    TZEMKeyBuffer last(*KeyRef);
    TZEMRecordID lastRef{};
    root->GetLastEntry(sessionId, last.get(), lastRef.data());
    return CompareWithEntryKey(sessionId, key, last.get(), lastRef.data()) > 0;
}

// True tells the caller that an equality search would find nothing and can be spared. False gives
// no answer, and the search has to run.
bool TZEMBTreeRecordIndex::EqualKeyKnownAbsent(std::int32_t sessionId,
                                               const TZEMScanSearchCondition& condition) {
    if (!PastLastAnswersAllowed || KeyRef == nullptr || IndexDef == nullptr ||
        condition.KeyBuffer == nullptr || condition.Operator != scoEqual || condition.PartialKey ||
        condition.ColumnCount < KeyRef->GetColumnCount()) {
        return false;
    }
    // The rightmost edge is walked only while searches keep passing the last entry (keys
    // looked up as they are added in order): elsewhere the walk would slow every search.
    // Without it and without a kept leaf there is nothing to compare with, and no key is
    // built. A tree without root or entries is left to the search and its errors.
    TZEMPageManager* pages = Pages();
    const bool walkEdge = searchesPassLast_ && pages != nullptr && !pages->MultiUser;
    if (!walkEdge && !ShapeUnchanged(keptPages_, keptLayout_, keptSession_, keptRoot_, sessionId)) {
        // The walk starts only after a key compared through a kept leaf has passed the last entry,
        // and the first key that does not pass it switches the walk off again.
        searchesPassLast_ = false;
        return false;
    }
    // The key and the comparison as SearchCondition makes them, built into a buffer kept
    // between searches.
    TCompareScope scope(*KeyRef, condition.ColumnCount);
    KeyRef->SetPartialLengths(condition.KeyBuffer, false);
    // Filled with zeros each time, so no bytes of the previous search's key can remain in the new
    // one.
    searchKey_.assign(static_cast<std::size_t>(KeyRef->KeySize), 0);
    KeyRef->BuildKey(condition.KeyBuffer, searchKey_.data());
    TZEMRecordKeyRef::TMeasuredKey measured(*KeyRef, searchKey_.data());
    searchesPassLast_ = PastLastEntry(sessionId, searchKey_.data(), walkEdge);
    return searchesPassLast_;
}

// An unchanged key must be answered before IsKeyUnique runs, because the record's own entry is
// still in the index and would be found as a duplicate.
bool TZEMBTreeRecordIndex::IsChangedKeyUnique(std::int32_t sessionId, const std::uint8_t* oldBuffer,
                                              const std::uint8_t* newBuffer) {
    if (UnchangedKeyBytesAllowed && KeyRef->SameKeyBytes(oldBuffer, newBuffer)) return true;
    if (CompareRecordKeys(oldBuffer, newBuffer, KeyRef->GetColumnCount()) == 0) return true;
    return IsKeyUnique(sessionId, newBuffer);
}

// A rough figure: with 4000 usable bytes and keys of 16 bytes it gives 4000 / 20 = 200. Unlike
// BuildKeyRef it does not take off the header of the tree page.
std::int32_t TZEMBTreeRecordIndex::GetKeysPerPage() {
    return (Pages()->PageSize - Pages()->HeaderSize) / (KeyRef->KeySize + 4);
}

// Reads only Count and the positions from the path and follows them down from the root, writing in
// the page number and entry count of each level. A path built from positions alone thus becomes
// one that Next, Prior and GetRefAtPath can use.
void TZEMBTreeRecordIndex::GetKeyAtPath(std::int32_t sessionId, TZEMKeyPath* keyPath,
                                        TZEMRecordID& recordId) {
    if (keyPath == nullptr || keyPath->Count == 0) {
        throw EZEMException(20068, "Index error: invalid position");
    }
    auto page = OpenRoot(sessionId, 20123);
    for (std::int32_t level = 0;; ++level) {
        const std::int32_t position = keyPath->Levels[level].Position;
        const bool last = level == keyPath->Count - 1;
        // Besides the range of the position, the depth must fit: a leaf is expected at the last
        // level and nowhere above it, so a path made for a tree of another height raises.
        if (position < 0 || position >= page->EntryCount() || page->IsLeaf() != last) {
            throw EZEMException(20068, "Index error: invalid position");
        }
        keyPath->Levels[level] = {page->GetPageNo(), position, page->EntryCount()};
        if (last) {
            std::memcpy(recordId.data(), page->RefAt(position), kRecordIDSize);
            return;
        }
        page = page->OpenPage(sessionId, page->ChildAt(position));
    }
}

}  // namespace orlo::engine
