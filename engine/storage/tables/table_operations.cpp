// The table operations every engine shares: filtered navigation, Locate and FindKey,
// counts and record numbers, and the one search behind them. A search turns the cursor's
// restrictions and the caller's condition into index range conditions, intersects them
// per index, costs each usable index range in page reads against a scan and runs the
// cheapest plan. Rules: (1) only a lower and an upper bound of one index are ever run as
// a range, every other condition is checked on the record; (2) a search leaves no state
// behind but the cursor's position and, when filling, its bitmap; (3) everything runs
// under the database's lock.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/search/index_position_cache.h"
#include "engine/foundation/search/key_path.h"
#include "engine/foundation/search/scan_search_condition_array.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/expression/cursor_expression.h"
#include "engine/storage/expression/record_alone_filters.h"
#include "engine/storage/file/page_manager.h"
#include "engine/storage/index/btree_record_index.h"
#include "engine/storage/index/index.h"
#include "engine/storage/index/index_manager.h"
#include "engine/storage/index/scan_condition_extraction.h"
#include "engine/storage/records/base_session.h"
#include "engine/storage/records/cursor.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/records/record_bitmap.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/table_data.h"

namespace orlo::engine {

namespace {

// Holds the database's lock for a scope (tables without a database take none).
class TableLock {
  public:
    explicit TableLock(TZEMTableData& table) : table_(table) {
        if (table_.Database != nullptr) table_.Lock();
    }
    ~TableLock() {
        if (table_.Database != nullptr) table_.Unlock();
    }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

  private:
    TZEMTableData& table_;
};

// The cursor's position, put back unless Keep is called.
class SavedPosition {
  public:
    explicit SavedPosition(TZEMCursor* cursor)
        : cursor_(cursor), id_(cursor->CurrentRecordID), bof_(cursor->Bof), eof_(cursor->Eof) {}
    ~SavedPosition() {
        if (restore_) {
            cursor_->CurrentRecordID = id_;
            cursor_->Bof = bof_;
            cursor_->Eof = eof_;
        }
    }
    void Keep() { restore_ = false; }

  private:
    TZEMCursor* cursor_;
    TZEMRecordID id_;
    bool bof_, eof_;
    bool restore_ = true;
};

bool OperatorHolds(std::uint8_t op, std::int32_t rc) {
    switch (op) {
        case scoEqual:
            return rc == 0;
        case scoLess:
            return rc < 0;
        case scoGreater:
            return rc > 0;
        case scoLessOrEqual:
            return rc <= 0;
        case scoGreaterOrEqual:
            return rc >= 0;
        default:
            return false;
    }
}

EZEMException PositionNotFound(std::int32_t code, std::int32_t indexId,
                               const TZEMRecordID& recordId) {
    return EZEMException::CreateFmt(
        code, "Cannot find record position in index %d, RecordID = %d %d", indexId,
        LoadLE<std::int32_t>(recordId.data()),
        static_cast<std::int32_t>(LoadLE<std::uint16_t>(recordId.data() + 4)));
}

bool IsIndexCondition(const TZEMScanSearchCondition& condition) {
    return condition.Expression == nullptr && condition.IndexID != -1;
}

// The cursor's index while a search collects records for an index still to be built: one
// no condition names, so the plan is costed as in another index's order.
constexpr std::int32_t kCollectingOrder = -2;

// A collecting search whose plan has no index range to lead it: it stops before it checks
// any record.
struct NoLeadingRange {};

// One search over a table for one cursor: its conditions, scratch buffer and plan.
class TableSearch {
  public:
    TableSearch(TZEMTableData& table, TZEMCursor* cursor)
        : table_(table),
          cursor_(cursor),
          sessionId_(TZEMTableData::SessionIDOf(cursor)),
          scratch_(std::max<std::int32_t>(cursor->RecordSize, 1) + kRecordIDSize, true) {}

    bool Run(TZEMCursorExpression* expression, const TZEMScanSearchCondition* keyCondition,
             bool fromStart, bool forward, TZEMRecordID& recordId, TZEMRecordBitmap* bitmap,
             bool fillBitmap);
    // The records the cursor's restrictions take, in the order the plan meets them, the
    // plan chosen and the records checked as a search in another index's order does it;
    // false (nothing checked) when no index condition leads the plan, or when a condition
    // would have been served by the ordering index itself.
    bool CollectMatches(const TZEMIndexDef& order, std::vector<TZEMRecordID>& matches);
    // The records the cursor's restrictions take, counted by the plan a count by bitmap
    // runs, up to limit; in record-id order where no index condition leads the plan. -1
    // where the plan walks a range in another order than the cursor's: the bitmap such a
    // count leaves serves the reads after it, which would walk that range again.
    std::int64_t CountMatches(std::int64_t limit);
    // The records the cursor's restrictions take, checked once each by the plan of a search
    // from the start, in record-id order without repeats (the order a complete bitmap gives
    // them in); false (nothing listed) when no index range leads the plan.
    bool ListMatches(std::vector<TZEMRecordID>& matches);

  private:
    // The records a search from the start accepts, in the order its plan meets them; false
    // (nothing collected) when no index range leads the plan.
    bool CollectFromStart(std::vector<TZEMRecordID>& matches);
    TZEMIndex* Index(std::int32_t indexId) { return table_.IndexManager->GetIndex(indexId); }
    void Collect(TZEMCursorExpression* expression, const TZEMScanSearchCondition* keyCondition,
                 bool forward);
    void AddBound(std::uint8_t op, std::uint8_t* key, std::int32_t columns);
    bool Intersect();
    void RemoveDuplicates(std::vector<std::unique_ptr<TZEMScanSearchCondition>>& list);
    void Choose(bool forward, std::int32_t& p, std::int32_t& s);
    double Cost(std::int32_t i, std::int32_t j);
    bool NeedsRecordCheck(std::int32_t p, std::int32_t s);
    // The side (-1 lower, 1 upper) of the cursor's index on which the plan's bounds p and s
    // answer every predicate of the cursor's filters, with their predicates detached; 0 when
    // they do not (another index, both sides, a partial key, a predicate left to check).
    std::int32_t BoundsSide(std::int32_t p, std::int32_t s);
    bool Check(std::int32_t p, std::int32_t s, const TZEMRecordID& recordId);
    bool ReadScratch(const TZEMRecordID& recordId);
    bool Search(std::int32_t p, std::int32_t s, bool fillBitmap, TZEMRecordBitmap* bitmap,
                TZEMRecordID& recordId, bool forward, bool fromStart);
    bool NoIndexScan(bool fillBitmap, TZEMRecordBitmap* bitmap, TZEMRecordID& recordId,
                     bool forward, bool fromStart);
    bool RangeScan(std::int32_t p, std::int32_t s, bool fillBitmap, TZEMRecordBitmap* bitmap,
                   TZEMRecordID& recordId, bool forward, bool fromStart);
    bool FindInBitmap(TZEMRecordBitmap* bitmap, TZEMRecordID& recordId, bool forward,
                      bool fromStart);
    // Whether the range of conditions p and s holds a large share of the table.
    bool ManyInRange(std::int32_t p, std::int32_t s);
    bool IsPartial(std::int32_t indexId) const {
        const auto* def = static_cast<const TZEMIndexDef*>(
            table_.IndexManager->IndexDefs.FindByObjectID(indexId));
        return def != nullptr && def->Partial;
    }
    // Marks the accepted records (found in another order than the cursor's) in the bitmap
    // by their key paths in the cursor's index, and answers the nearest of them in that
    // order; one missing from the index raises 10432.
    bool PlaceInOrder(TZEMBTreeRecordIndex& order, const std::vector<TZEMRecordID>& accepted,
                      TZEMRecordBitmap* bitmap, bool forward, TZEMRecordID& recordId);

    TZEMTableData& table_;
    TZEMCursor* cursor_;
    std::int32_t sessionId_;
    TZEMMemoryBlock scratch_;  // a record buffer with room for its bookmark
    TZEMScanSearchConditionArray conditions_;
    // Set while collecting: the accepted records go here instead of into an order.
    std::vector<TZEMRecordID>* collected_ = nullptr;
    // Set while counting: the accepted records are counted, up to the limit, instead.
    std::int64_t countLimit_ = -1;
    std::int64_t counted_ = 0;
};

void TableSearch::AddBound(std::uint8_t op, std::uint8_t* key, std::int32_t columns) {
    TZEMScanSearchCondition bound(true);
    bound.Operator = op;
    bound.KeyBuffer = key;
    bound.KeyBufferSize = cursor_->RecordSize;
    bound.ColumnCount = columns;
    bound.IndexID = cursor_->IndexID;
    conditions_.AddCondition(bound);
}

void TableSearch::Collect(TZEMCursorExpression* expression,
                          const TZEMScanSearchCondition* keyCondition, bool forward) {
    if (keyCondition != nullptr) {
        if (keyCondition->IndexID == -1) {
            throw EZEMException(20258,
                                "No active index is set for Key search. Set Table.IndexName to "
                                "the index on search fields.");
        }
        conditions_.AddCondition(*keyCondition);
    }
    if (expression != nullptr) conditions_.AddExpression(expression);
    if (cursor_->QueryFilter != nullptr) conditions_.AddExpression(cursor_->QueryFilter);
    if (cursor_->FilterExpression != nullptr) conditions_.AddExpression(cursor_->FilterExpression);
    if (cursor_->RangeStartKey != nullptr) {
        AddBound(cursor_->RangeStartExclusive ? scoGreater : scoGreaterOrEqual,
                 cursor_->RangeStartKey, cursor_->RangeStartKeyFieldCount);
    }
    if (cursor_->RangeEndKey != nullptr) {
        AddBound(cursor_->RangeEndExclusive ? scoLess : scoLessOrEqual, cursor_->RangeEndKey,
                 cursor_->RangeEndKeyFieldCount);
    }
    if (cursor_->IndexFieldCount > 0 && !cursor_->Bof && !cursor_->Eof) {
        AddBound(forward ? scoGreater : scoLess,
                 cursor_->KeyBuffer != nullptr ? cursor_->KeyBuffer : cursor_->CurrentRecord,
                 cursor_->IndexFieldCount);
    }
}

void TableSearch::RemoveDuplicates(std::vector<std::unique_ptr<TZEMScanSearchCondition>>& list) {
    for (std::size_t i = 0; list.size() > 1 && i < list.size();) {
        const TZEMScanSearchCondition& a = *list[i];
        bool duplicate = false;
        for (std::size_t j = 0; j < list.size() && !duplicate; ++j) {
            const TZEMScanSearchCondition& b = *list[j];
            duplicate =
                j != i && IsIndexCondition(a) && IsIndexCondition(b) && a.IndexID == b.IndexID &&
                a.Operator != scoNone && a.Operator == b.Operator &&
                a.ColumnCount == b.ColumnCount &&
                Index(a.IndexID)->CompareRecordKeys(a.KeyBuffer, b.KeyBuffer, a.ColumnCount) == 0;
        }
        if (duplicate) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

bool TableSearch::Intersect() {
    if (TZEMScanSearchConditionArray::LoneIndexConditionMovedAllowed) {
        // One index condition or none: nothing merges and nothing repeats, so the result is
        // that condition ahead of the others in their order, made in place.
        auto& items = conditions_.Items;
        const auto indexed = [](const auto& c) { return IsIndexCondition(*c); };
        const auto lone = std::find_if(items.begin(), items.end(), indexed);
        if (lone == items.end()) return true;
        if (std::find_if(lone + 1, items.end(), indexed) == items.end()) {
            std::rotate(items.begin(), lone, lone + 1);
            return true;
        }
    }
    std::vector<std::int32_t> indexIds;
    for (const auto& condition : conditions_.Items) {
        if (IsIndexCondition(*condition) &&
            std::find(indexIds.begin(), indexIds.end(), condition->IndexID) == indexIds.end()) {
            indexIds.push_back(condition->IndexID);
        }
    }
    // Every condition is owned by the array and dropped with it below, so one that goes
    // into the result unmerged is taken over as it is instead of copied; a merge changes
    // only the result's own condition and reads the other.
    const bool take = TZEMScanSearchConditionArray::TakenConditionsAllowed;
    auto copyOrTake = [take](std::unique_ptr<TZEMScanSearchCondition>& c) {
        if (take) return std::move(c);
        auto copy = std::make_unique<TZEMScanSearchCondition>();
        copy->Assign(*c);
        return copy;
    };
    std::vector<std::unique_ptr<TZEMScanSearchCondition>> result;
    for (std::int32_t indexId : indexIds) {
        for (auto& c : conditions_.Items) {
            if (c == nullptr || !IsIndexCondition(*c) || c->IndexID != indexId) continue;
            bool merged = false;
            for (auto& r : result) {
                if (r->IndexID != indexId || !CanIntersect(*r, *c)) continue;
                std::int32_t rc = Index(indexId)->CompareRecordKeys(
                    r->KeyBuffer, c->KeyBuffer, std::min(r->ColumnCount, c->ColumnCount));
                bool empty = false;
                IntersectScanConditions(*r, *c, rc, empty, merged);
                if (empty) return false;
                if (merged) break;
            }
            if (!merged) result.push_back(copyOrTake(c));
        }
    }
    RemoveDuplicates(result);
    for (auto& c : conditions_.Items) {
        if (c == nullptr || IsIndexCondition(*c)) continue;
        result.push_back(copyOrTake(c));
    }
    conditions_.Items = std::move(result);
    return true;
}

bool TableSearch::NeedsRecordCheck(std::int32_t p, std::int32_t s) {
    if (cursor_->FilterRecordEvent) return true;
    for (std::int32_t k = 0; k < conditions_.Count(); ++k) {
        if (k == p || k == s) continue;
        const TZEMScanSearchCondition& c = *conditions_[k];
        if (IsIndexCondition(c) ? !c.FromPredicate
                                : c.Expression != nullptr && !c.Expression->IsEmpty()) {
            return true;
        }
    }
    return false;
}

double TableSearch::Cost(std::int32_t i, std::int32_t j) {
    const TZEMScanSearchCondition& first = *conditions_[i];
    TZEMIndex* index = Index(first.IndexID);
    if (index == nullptr) throw EZEMException(20058, "Pointer is nil");
    const std::int64_t count = table_.RecordManager->RecordCount;
    const std::int64_t n = index->EstimateRangeRecordCount(
        sessionId_, &first, j != i ? conditions_[j] : nullptr, count);
    const double d = table_.PageManager->DataSize;
    // An entry is its key and the 6-byte record id; keys per page count key + 4 bytes.
    const double entry = d / std::max(index->GetKeysPerPage(), 1) + 2;
    const double diskRecord = table_.FieldManager->FieldDefs.GetDiskRecordSize();
    const bool otherIndex = cursor_->IndexID != -1 && cursor_->IndexID != first.IndexID;
    double cost = static_cast<double>(n) * entry / d;
    DetachUsedPredicates(conditions_, i, j != i ? j : -1);
    bool check = NeedsRecordCheck(i, j);
    ReattachUsedPredicates(conditions_, i, j != i ? j : -1);
    if (check || otherIndex) cost += static_cast<double>(n) * diskRecord / d;
    if (otherIndex) cost += static_cast<double>(n) * entry / d;
    return cost;
}

void TableSearch::Choose(bool forward, std::int32_t& p, std::int32_t& s) {
    p = s = -1;
    std::vector<std::int32_t> indexed;
    for (std::int32_t k = 0; k < conditions_.Count(); ++k) {
        if (IsIndexCondition(*conditions_[k])) indexed.push_back(k);
    }
    if (indexed.empty()) return;
    // Taken without costing: = on a one-column unique, primary or auto-increment index.
    for (std::int32_t k : indexed) {
        const TZEMScanSearchCondition& c = *conditions_[k];
        if (c.Operator != scoEqual) continue;
        const TZEMIndexDef* def =
            static_cast<TZEMIndexDef*>(table_.IndexManager->IndexDefs.FindByObjectID(c.IndexID));
        if (def == nullptr || def->GetColumnCount() != 1) continue;
        const TZEMFieldDef* field =
            table_.FieldManager->FieldDefs.FindFieldDef(def->Columns[0].FieldName);
        if (def->Unique || def->Primary ||
            (field != nullptr && IsAutoincAdvancedType(field->AdvancedType))) {
            p = k;
            return;
        }
    }
    if (indexed.size() == 1 && conditions_[indexed[0]]->IndexID == cursor_->IndexID) {
        p = indexed[0];
        return;
    }
    double best = static_cast<double>(table_.RecordManager->RecordCount);
    for (std::size_t a = 0; a < indexed.size(); ++a) {
        std::int32_t i = indexed[a], j = i;
        // Only a lower and an upper bound of one index make a range.
        if (a + 1 < indexed.size()) {
            const TZEMScanSearchCondition& ci = *conditions_[i];
            const TZEMScanSearchCondition& cj = *conditions_[indexed[a + 1]];
            if (ci.IndexID == cj.IndexID) {
                TZEMIndex* index = Index(ci.IndexID);
                if (index->GetConditionBoundSide(&ci) * index->GetConditionBoundSide(&cj) < 0) {
                    j = indexed[++a];
                }
            }
        }
        double cost = Cost(i, j);
        if (cost < best) {
            p = i;
            s = j != i ? j : -1;
            best = cost;
        }
    }
    if (p != -1 && table_.PageManager->DataSize != 0) {
        std::int64_t remaining =
            table_.RecordManager->RecordCount -
            table_.RecordManager->GetApproxRecNo(sessionId_, cursor_->CurrentRecordID);
        double scan = static_cast<double>(remaining);
        if (cursor_->IndexID == -1) {
            scan = scan * table_.FieldManager->FieldDefs.GetDiskRecordSize() /
                   table_.PageManager->DataSize;
        }
        if (scan < best) p = s = -1;
    }
    if (s != -1) {
        bool pIsLower = Index(conditions_[p]->IndexID)->GetConditionBoundSide(conditions_[p]) < 0;
        if (pIsLower != forward) std::swap(p, s);
    }
}

std::int32_t TableSearch::BoundsSide(std::int32_t p, std::int32_t s) {
    if (p == -1 || cursor_->IndexFieldCount > 0 || NeedsRecordCheck(p, s)) return 0;
    std::int32_t side = 0;
    for (const std::int32_t k : {p, s}) {
        if (k == -1) continue;
        const TZEMScanSearchCondition& c = *conditions_[k];
        if (!IsIndexCondition(c) || c.IndexID != cursor_->IndexID || c.PartialKey) return 0;
        const std::int32_t bound = Index(c.IndexID)->GetConditionBoundSide(&c);
        if (bound == 0 || (side != 0 && bound != side)) return 0;
        side = bound;
    }
    return side;
}

bool TableSearch::ReadScratch(const TZEMRecordID& recordId) {
    TZEMNavigationInfo request;
    request.RecordID = recordId;
    request.RecordBuffer = scratch_.bytes();
    table_.RecordManager->GetRecord(sessionId_, request);
    return request.Result == grOK;
}

bool TableSearch::Check(std::int32_t p, std::int32_t s, const TZEMRecordID& recordId) {
    CountScanRecordTested();
    std::uint8_t* record = scratch_.bytes();
    for (std::int32_t k = 0; k < conditions_.Count(); ++k) {
        if (k == p || k == s) continue;
        const TZEMScanSearchCondition& c = *conditions_[k];
        if (IsIndexCondition(c)) {
            std::int32_t rc =
                Index(c.IndexID)->CompareRecordKeys(record, c.KeyBuffer, c.ColumnCount);
            if (!OperatorHolds(c.Operator, rc)) return false;
        } else if (c.Expression != nullptr && !c.Expression->IsEmpty()) {
            if (!c.Expression->GetBooleanValue()) return false;
        }
    }
    if (!cursor_->FilterRecordEvent) return true;
    // The scratch record is the search's own copy, with room for the bookmark.
    std::copy_n(recordId.data(), kRecordIDSize, record + cursor_->RecordSize);
    return cursor_->FilterRecordEvent(cursor_->Owner, record);
}

bool TableSearch::NoIndexScan(bool fillBitmap, TZEMRecordBitmap* bitmap, TZEMRecordID& recordId,
                              bool forward, bool fromStart) {
    TZEMIndexPositionCache cache;
    TZEMNavigationInfo request;
    request.GetMode = forward ? grmNext : grmPrior;
    // A count takes the records in the order they are stored instead of the index's, when
    // the index holds every record.
    request.IndexID = countLimit_ >= 0 && !IsPartial(cursor_->IndexID) ? -1 : cursor_->IndexID;
    request.RecordID = cursor_->CurrentRecordID;
    request.BeforeFirst = fromStart ? forward : cursor_->Bof;
    request.AfterLast = fromStart ? !forward : cursor_->Eof;
    request.RecordBuffer = scratch_.bytes();
    bool found = false;
    for (;;) {
        table_.GetRecordAny(sessionId_, request, table_.RecordManager->ChangeCounter, &cache);
        if (request.Result != grOK) break;
        if (!Check(-1, -1, request.RecordID)) continue;
        if (countLimit_ >= 0) {
            if (++counted_ >= countLimit_) return true;
            continue;
        }
        found = true;
        recordId = request.RecordID;
        if (!fillBitmap) break;
        if (bitmap->ByKeyPath) {
            bitmap->IncludeKeyPath(cursor_->IndexID, cache.KeyPath);
        } else {
            bitmap->IncludeRecord(request.RecordID);
        }
    }
    return found;
}

bool TableSearch::RangeScan(std::int32_t p, std::int32_t s, bool fillBitmap,
                            TZEMRecordBitmap* bitmap, TZEMRecordID& recordId, bool forward,
                            bool fromStart) {
    const TZEMScanSearchCondition& start = *conditions_[p];
    TZEMIndex* index = Index(start.IndexID);
    const std::int32_t cursorIndex = cursor_->IndexID;
    const bool sameOrder = cursorIndex == start.IndexID;
    const bool check = NeedsRecordCheck(p, s);
    TZEMBaseRecordManager& records = *table_.RecordManager;
    // The scan continues from the current record only when it runs in the cursor's order.
    const bool restart = fromStart || !sameOrder;
    TZEMRecordID candidate = cursor_->CurrentRecordID;
    // The scan goes on after the current record's key, read from the table: the cursor's
    // record buffer may be one that a dataset is about to read into.
    if (!restart && !ReadScratch(candidate)) {
        std::copy_n(cursor_->CurrentRecord, cursor_->RecordSize, scratch_.bytes());
    }
    std::unique_ptr<void, std::function<void(void*)>> position(
        index->CreateScanPosition(), [index](void* pos) { index->FreeScanPosition(pos); });
    // In another order than the cursor's, the nearest accepted record is looked for over
    // the whole range: by record id (physical order) or by key path (another index).
    if (countLimit_ >= 0 && !sameOrder) {
        counted_ = -1;
        return false;
    }
    TZEMIndex* cursorOrder =
        cursorIndex != -1 && !sameOrder && collected_ == nullptr ? Index(cursorIndex) : nullptr;
    TZEMKeyPath currentPath, bestPath, path;
    bool haveCurrent = !fromStart && !cursor_->Bof && !cursor_->Eof;
    if (cursorOrder != nullptr && haveCurrent) {
        TZEMRecordID current = cursor_->CurrentRecordID;
        if (!table_.GetKeyPathOfRecord(sessionId_, cursorIndex, currentPath, current)) {
            throw PositionNotFound(10387, cursorIndex, current);
        }
    }
    bool found = false, first = true;
    // Many records in another index's order, looked for over the whole range: their key
    // paths come from one walk of that index's leaves instead of a descent each. A partial
    // index holds no more entries than the range has records.
    auto* orderTree =
        cursorOrder != nullptr && !haveCurrent && (ManyInRange(p, s) || IsPartial(cursorIndex))
            ? dynamic_cast<TZEMBTreeRecordIndex*>(cursorOrder)
            : nullptr;
    std::vector<TZEMRecordID> accepted;
    // In the cursor's order the candidates are consecutive entries: the key path of the
    // first is looked up, the later ones follow by stepping along with the scan.
    auto* tree = sameOrder ? dynamic_cast<TZEMBTreeRecordIndex*>(index) : nullptr;
    TZEMKeyPath walk;
    bool walking = false;
    while (index->ScanNext(sessionId_, first && restart, position.get(), candidate,
                           scratch_.bytes(), s != -1 ? conditions_[s] : nullptr, &start, forward)) {
        first = false;
        if (walking) {
            walking = forward ? tree->Next(sessionId_, walk) : tree->Prior(sessionId_, walk);
        }
        const bool needPath = sameOrder && bitmap != nullptr && !walking;
        // Only a check and a key lookup in the cursor's index read the record: in record-id
        // order, or placed by one walk of that index, a candidate is its record id.
        const bool lookup = cursorOrder != nullptr && orderTree == nullptr;
        if (check || lookup || needPath) {
            if (!ReadScratch(candidate)) continue;
            if (needPath) {
                index->FindRecordKey(sessionId_, candidate, &walk, scratch_.bytes());
                walking = tree != nullptr;
            }
            if (check && !Check(p, s, candidate)) continue;
        }
        if (collected_ != nullptr) {
            collected_->push_back(candidate);
            continue;
        }
        if (countLimit_ >= 0) {
            if (++counted_ >= countLimit_) return true;
            continue;
        }
        if (sameOrder) {
            if (bitmap != nullptr) bitmap->IncludeKeyPath(cursorIndex, walk);
            found = true;
            recordId = candidate;
            if (!fillBitmap) return true;
            continue;
        }
        if (cursorOrder == nullptr) {
            if (bitmap != nullptr) bitmap->IncludeRecord(candidate);
            bool after =
                !haveCurrent ||
                (forward ? records.CompareRecordIDs(candidate, cursor_->CurrentRecordID) > 0
                         : records.CompareRecordIDs(candidate, cursor_->CurrentRecordID) < 0);
            bool better = !found || (forward ? records.CompareRecordIDs(candidate, recordId) < 0
                                             : records.CompareRecordIDs(candidate, recordId) > 0);
            if (after && better) {
                found = true;
                recordId = candidate;
            }
            continue;
        }
        if (orderTree != nullptr) {
            accepted.push_back(candidate);
            continue;
        }
        if (!cursorOrder->FindRecordKey(sessionId_, candidate, &path, scratch_.bytes())) {
            throw PositionNotFound(10432, cursorIndex, candidate);
        }
        if (bitmap != nullptr) bitmap->IncludeKeyPath(cursorIndex, path);
        bool after =
            !haveCurrent || (forward ? cursorOrder->CompareKeyPaths(&path, &currentPath) > 0
                                     : cursorOrder->CompareKeyPaths(&path, &currentPath) < 0);
        bool better = !found || (forward ? cursorOrder->CompareKeyPaths(&path, &bestPath) < 0
                                         : cursorOrder->CompareKeyPaths(&path, &bestPath) > 0);
        if (after && better) {
            found = true;
            recordId = candidate;
            bestPath.Assign(path);
        }
    }
    if (orderTree != nullptr && !accepted.empty()) {
        found = PlaceInOrder(*orderTree, accepted, bitmap, forward, recordId);
    }
    // A whole range walked from the start leaves the bitmap complete.
    if (bitmap != nullptr && !sameOrder && fromStart && !fillBitmap) bitmap->Active = true;
    return found;
}

bool TableSearch::ManyInRange(std::int32_t p, std::int32_t s) {
    // A descent reads a page or more per level and compares keys on each: past an eighth of
    // the table, one read of every leaf costs less.
    const std::int64_t count = table_.RecordManager->RecordCount;
    const std::int64_t inRange =
        Index(conditions_[p]->IndexID)
            ->EstimateRangeRecordCount(sessionId_, conditions_[p],
                                       s != -1 ? conditions_[s] : nullptr, count);
    return inRange * 8 >= count;
}

bool TableSearch::PlaceInOrder(TZEMBTreeRecordIndex& order,
                               const std::vector<TZEMRecordID>& accepted, TZEMRecordBitmap* bitmap,
                               bool forward, TZEMRecordID& recordId) {
    auto number = [](const TZEMRecordID& id) {
        return std::uint64_t{LoadLE<std::uint32_t>(id.data())} << 16 |
               LoadLE<std::uint16_t>(id.data() + 4);
    };
    std::unordered_set<std::uint64_t> wanted;
    wanted.reserve(accepted.size());
    for (const TZEMRecordID& id : accepted) wanted.insert(number(id));
    // Forward the nearest record is the first one met, backward the last.
    bool found = false;
    order.WalkEntries(sessionId_,
                      [&](const TZEMKeyPath& path, const TZEMRecordID& id, const std::uint8_t*) {
                          if (wanted.erase(number(id)) == 0) return true;
                          if (bitmap != nullptr) bitmap->IncludeKeyPath(cursor_->IndexID, path);
                          if (!found || !forward) recordId = id;
                          found = true;
                          return !wanted.empty();
                      });
    for (const TZEMRecordID& id : accepted) {
        if (wanted.count(number(id)) != 0) throw PositionNotFound(10432, cursor_->IndexID, id);
    }
    return found;
}

bool TableSearch::Search(std::int32_t p, std::int32_t s, bool fillBitmap, TZEMRecordBitmap* bitmap,
                         TZEMRecordID& recordId, bool forward, bool fromStart) {
    for (const auto& c : conditions_.Items) {
        if (c->Expression != nullptr) c->Expression->SetRecordBuffer(scratch_.bytes(), false);
    }
    if (p == -1) return NoIndexScan(fillBitmap, bitmap, recordId, forward, fromStart);
    if (p >= conditions_.Count()) {
        throw EZEMException::CreateFmt(10382, "Invalid condition number = %d, count = %d", p,
                                       conditions_.Count());
    }
    return RangeScan(p, s, fillBitmap, bitmap, recordId, forward, fromStart);
}

bool TableSearch::FindInBitmap(TZEMRecordBitmap* bitmap, TZEMRecordID& recordId, bool forward,
                               bool fromStart) {
    if (!bitmap->ByKeyPath) {
        return bitmap->FindNextRecord(fromStart, forward, recordId, cursor_->CurrentRecordID);
    }
    TZEMKeyPath current, found;
    // A position remembered under the current change stamp is the record's path (a step
    // leaves its record's there).
    const TZEMIndexPositionCache* remembered = cursor_->PositionCache;
    if (!fromStart && TZEMTableData::StepsOverTurnedDownAllowed && remembered != nullptr &&
        remembered->Matches(cursor_->IndexID, cursor_->CurrentRecordID,
                            table_.RecordManager->ChangeCounter)) {
        current.Assign(remembered->KeyPath);
    } else if (!fromStart && !table_.GetKeyPathOfRecord(sessionId_, cursor_->IndexID, current,
                                                        cursor_->CurrentRecordID)) {
        return false;
    }
    if (!bitmap->FindNextKeyPath(fromStart, forward, cursor_->IndexID, found, current)) {
        return false;
    }
    table_.GetRecordIDAtPath(sessionId_, cursor_->IndexID, recordId, found);
    // The record found sits at the path the lookup completed: a step in index order from it
    // starts there instead of finding its entry by a descent.
    if (TZEMTableData::BitmapFindsRememberedAllowed && cursor_->PositionCache != nullptr) {
        cursor_->PositionCache->Remember(cursor_->IndexID, recordId,
                                         table_.RecordManager->ChangeCounter, found);
    }
    return true;
}

bool TableSearch::CollectMatches(const TZEMIndexDef& order, std::vector<TZEMRecordID>& matches) {
    // A condition the ordering index would serve may lead the plan of a search in that
    // index's order, where it picks the records the rest is checked on.
    TZEMIndexDefs orderOnly;
    auto def = std::make_unique<TZEMIndexDef>();
    def->Assign(order);
    def->Partial = false;
    orderOnly.Add(std::move(def));
    TZEMScanSearchConditionArray probe;
    for (TZEMCursorExpression* filter : {cursor_->QueryFilter, cursor_->FilterExpression}) {
        if (filter != nullptr) probe.AddExpression(filter);
    }
    ExtractConditions(probe, &orderOnly, sessionId_);
    for (std::int32_t k = 0; k < probe.Count(); ++k) {
        if (IsIndexCondition(*probe[k])) return false;
    }
    return CollectFromStart(matches);
}

bool TableSearch::CollectFromStart(std::vector<TZEMRecordID>& matches) {
    collected_ = &matches;
    TZEMRecordID found{};
    try {
        Run(nullptr, nullptr, true, true, found, nullptr, false);
    } catch (const NoLeadingRange&) {
        matches.clear();
        return false;
    }
    return true;
}

bool TableSearch::ListMatches(std::vector<TZEMRecordID>& matches) {
    if (!CollectFromStart(matches)) return false;
    // A bitmap marks each record at its physical number and is read in that order.
    std::vector<std::pair<std::int64_t, TZEMRecordID>> numbered;
    numbered.reserve(matches.size());
    for (const TZEMRecordID& id : matches)
        numbered.emplace_back(table_.RecordIDToPhysicalNo(id), id);
    std::sort(numbered.begin(), numbered.end());
    numbered.erase(std::unique(numbered.begin(), numbered.end()), numbered.end());
    matches.clear();
    for (const auto& [number, id] : numbered) matches.push_back(id);
    return true;
}

std::int64_t TableSearch::CountMatches(std::int64_t limit) {
    if (limit <= 0) return 0;
    countLimit_ = limit;
    counted_ = 0;
    TZEMRecordID found{};
    Run(nullptr, nullptr, true, true, found, nullptr, false);
    return counted_;
}

bool TableSearch::Run(TZEMCursorExpression* expression, const TZEMScanSearchCondition* keyCondition,
                      bool fromStart, bool forward, TZEMRecordID& recordId,
                      TZEMRecordBitmap* bitmap, bool fillBitmap) {
    if (table_.RecordManager->RecordCount == 0) return false;
    if (bitmap != nullptr && (fillBitmap || bitmap->IsOutdated())) {
        if (!bitmap->StartFill(cursor_->IndexID)) {
            bitmap->SetSize(table_.GetPageRecordLimit(sessionId_));
        } else if (auto* tree = dynamic_cast<TZEMBTreeRecordIndex*>(Index(cursor_->IndexID))) {
            // No entry's position passes the last one's: the bits are sized once.
            TZEMKeyPath last;
            if (tree->Last(sessionId_, last)) {
                bitmap->SetSize(last.GetPositionNumber(tree->GetKeysPerPage()) + 1);
            }
        }
    }
    if (bitmap != nullptr && bitmap->Active) {
        return FindInBitmap(bitmap, recordId, forward, fromStart);
    }
    std::int32_t p = -1, s = -1;
    // Where every entry of the cursor's index is a match, the plan walks that index from the
    // cursor's position with nothing to test.
    const bool onlyMatches = expression == nullptr && keyCondition == nullptr &&
                             collected_ == nullptr && table_.ListsOnlyMatches(cursor_);
    if (!onlyMatches) {
        Collect(expression, keyCondition, forward);
        if (conditions_.Count() == 1 && IsIndexCondition(*conditions_[0]) &&
            conditions_[0]->IndexID == cursor_->IndexID) {
            // A lone condition on the cursor's own index (a key search without filter or
            // range): extraction, intersection and costing all leave it as it is, the plan.
            p = 0;
        } else {
            ExtractConditions(conditions_, &table_.IndexManager->IndexDefs, sessionId_);
            if (!Intersect()) return false;
            Choose(forward, p, s);
            if (collected_ != nullptr && p == -1) throw NoLeadingRange();
            conditions_.RemoveUnusedConditions(p, s);
        }
    }
    // A search with the cursor's restrictions alone notes its bounds for the steps after it;
    // whether the filters answer by the record alone is asked before the predicates the
    // bounds answer leave them.
    const bool notes = expression == nullptr && keyCondition == nullptr && collected_ == nullptr &&
                       countLimit_ < 0;
    const bool recordAlone = notes && p != -1 && CursorFiltersAnswerByRecordAlone(*cursor_);
    DetachUsedPredicates(conditions_, p, s);
    if (notes) {
        TZEMCursor::TBoundsNote& note = cursor_->BoundsNote;
        note.QueryFilter = cursor_->QueryFilter;
        note.FilterExpression = cursor_->FilterExpression;
        note.IndexID = cursor_->IndexID;
        note.Side = recordAlone ? BoundsSide(p, s) : 0;
    }
    bool found = false;
    try {
        found = Search(p, s, fillBitmap, bitmap, recordId, forward, fromStart);
    } catch (...) {
        ReattachUsedPredicates(conditions_, p, s);
        throw;
    }
    ReattachUsedPredicates(conditions_, p, s);
    if (fillBitmap) {
        bitmap->Active = true;
        if (fromStart && cursor_->IndexFieldCount > 0) {
            Index(cursor_->IndexID)
                ->RemoveDuplicateKeys(sessionId_, bitmap, cursor_->IndexFieldCount);
        }
    }
    return found;
}

}  // namespace

bool TZEMTableData::SearchRecords(TZEMCursor* cursor, TZEMCursorExpression* expression,
                                  const TZEMScanSearchCondition* keyCondition, bool fromStart,
                                  bool forward, TZEMRecordID& recordId, TZEMRecordBitmap* bitmap,
                                  bool fillBitmap) {
    TableLock lock(*this);
    TableSearch search(*this, cursor);
    return search.Run(expression, keyCondition, fromStart, forward, recordId, bitmap, fillBitmap);
}

TZEMMatchListing TZEMTableData::ListMatches(TZEMCursor* cursor,
                                            std::vector<TZEMRecordID>& matches) {
    matches.clear();
    // The walk's first read is a search from the start in record-id order that leaves a
    // complete bitmap, which the reads after it follow; that search collects instead.
    if (cursor->IndexID != -1 || cursor->IndexFieldCount > 0 || !cursor->HasFilters() ||
        Deferred != nullptr) {
        return TZEMMatchListing::NotPlanned;
    }
    TableLock lock(*this);
    TableSearch search(*this, cursor);
    return search.ListMatches(matches) ? TZEMMatchListing::Listed : TZEMMatchListing::NotPlanned;
}

void TZEMTableData::GetRecordAny(std::int32_t sessionId, TZEMNavigationInfo& request,
                                 std::int32_t changeCounter,
                                 TZEMIndexPositionCache* positionCache) {
    if (RecordManager == nullptr) throw EZEMException(10015, "Nil pointer occured");
    if (IndexManager == nullptr) throw EZEMException(10380, "Nil pointer occured");
    if (request.RecordBuffer == nullptr) throw EZEMException(10016, "Nil pointer occured");
    if (request.IndexID != -1 && request.GetMode != grmCurrent) {
        IndexManager->GetRecordThroughIndex(sessionId, request, changeCounter, positionCache);
    } else {
        RecordManager->GetRecord(sessionId, request);
    }
}

namespace {

// Whether the cursor's complete bitmap in its index order answers for the record its index
// position remembers as its filters would: the bitmap holds the records that passed them,
// none changed since, and they answer by the record alone.
bool BitmapAnswersForRemembered(TZEMCursor& cursor, const TZEMRecordID& recordId,
                                std::int32_t changeCounter) {
    const TZEMRecordBitmap* bitmap = cursor.RecordBitmap;
    const TZEMIndexPositionCache* remembered = cursor.PositionCache;
    if (!TZEMRecordBitmap::AnswersStepsAllowed || cursor.IndexID == -1 || bitmap == nullptr ||
        !bitmap->Active || !bitmap->ByKeyPath || bitmap->FilledIndexID != cursor.IndexID ||
        bitmap->IsOutdated() || remembered == nullptr ||
        !remembered->Matches(cursor.IndexID, recordId, changeCounter)) {
        return false;
    }
    return CursorFiltersAnswerByRecordAlone(cursor);
}

}  // namespace

bool TZEMTableData::StepToAdjacentMatch(TZEMCursor* cursor, std::uint8_t getMode) {
    // The bitmap, filled or not, gives the same records: the step needs none of it. Without
    // an index the neighbour is the next record in record-id order, the order in which a
    // search picks the nearest match; there a complete bitmap answers without reading a
    // record. Without a complete bitmap the search would test the records in the walk's
    // order as well: the walk steps over up to kStepsOverTurnedDown neighbours it turns down
    // (in index order a complete bitmap finds the next match without testing those). The last
    // neighbour turned down becomes the cursor's record, so that the search goes on after it
    // and tests every record once (GetRecordFiltered puts the cursor back when the search
    // finds none); a record outside the cursor's range ends the walk, as no later one in its
    // order is inside. With a complete bitmap a neighbour outside it becomes the cursor's
    // record too: the bitmap's search from there finds what it finds from the record before,
    // and starts from the neighbour's remembered index position. An index that lists only
    // matches (ListsOnlyMatches) gives its next entry untested, and so does a step from a
    // record taken as passing away from the bounds that answer the filters (the bounds note).
    const bool physical = cursor->IndexID == -1;
    if (cursor->Bof || cursor->Eof || cursor->IndexFieldCount > 0 || cursor->FilterRecordEvent) {
        return false;
    }
    const TZEMRecordBitmap* bitmap = cursor->RecordBitmap;
    const bool complete = bitmap != nullptr && bitmap->Active && !bitmap->IsOutdated();
    if (physical && complete) return false;
    const bool manySteps =
        !complete && (physical ? PhysicalStepsOverTurnedDownAllowed : StepsOverTurnedDownAllowed);
    const std::int32_t steps = manySteps ? kStepsOverTurnedDown : 1;
    std::vector<std::uint8_t>& saved = cursor->SavedRecord;
    saved.assign(cursor->CurrentRecord, cursor->CurrentRecord + cursor->RecordSize);
    TZEMNavigationInfo request;
    request.GetMode = getMode;
    request.IndexID = cursor->IndexID;
    request.RecordID = cursor->CurrentRecordID;
    request.RecordBuffer = cursor->CurrentRecord;
    bool turnedDown = false;
    TZEMRecordID lastTurnedDown{};
    for (std::int32_t step = 0; step < steps; ++step) {
        bool matches = false;
        try {
            GetRecordAny(TZEMTableData::SessionIDOf(cursor), request, RecordManager->ChangeCounter,
                         cursor->PositionCache);
            if (request.Result != grOK) break;
            if (ListsOnlyMatches(cursor)) {
                matches = true;
            } else if (complete && BitmapAnswersForRemembered(*cursor, request.RecordID,
                                                              RecordManager->ChangeCounter)) {
                matches =
                    bitmap->IsKeyPathIncluded(cursor->IndexID, cursor->PositionCache->KeyPath);
            } else if (step == 0 && NotedBoundsAnswerStep(cursor, getMode)) {
                matches = RangeHolds(cursor);
            } else {
                CountScanRecordTested();
                matches = RecordMatchesCursor(cursor);
            }
        } catch (const std::exception&) {
            // The search decides, and raises what it must, over its own range.
            break;
        }
        if (matches) {
            cursor->CurrentRecordID = request.RecordID;
            NoteTaken(cursor, request.RecordID);
            return true;
        }
        turnedDown = true;
        lastTurnedDown = request.RecordID;
        if (!physical && !RangeHolds(cursor)) break;
    }
    std::copy(saved.begin(), saved.end(), cursor->CurrentRecord);
    if (turnedDown && (physical || steps > 1 || OutsideCompleteBitmap(cursor, lastTurnedDown))) {
        cursor->CurrentRecordID = lastTurnedDown;
    }
    return false;
}

void TZEMTableData::NoteTaken(TZEMCursor* cursor, const TZEMRecordID& recordId) {
    TZEMCursor::TBoundsNote& note = cursor->BoundsNote;
    note.HasTaken = PageManager != nullptr;
    note.Taken = recordId;
    note.ChangeCounter = RecordManager->ChangeCounter;
    note.LayoutVersion = PageManager != nullptr ? PageManager->LayoutVersion() : 0;
}

bool TZEMTableData::NotedBoundsAnswerStep(const TZEMCursor* cursor, std::uint8_t getMode) const {
    // The current record passed the filters and its entry is where it was: every entry past it
    // away from the bounds is inside them, where the search takes records without a test.
    const TZEMCursor::TBoundsNote& note = cursor->BoundsNote;
    const std::int32_t side = getMode == grmNext ? -1 : getMode == grmPrior ? 1 : 0;
    return NotedBoundsAnswerStepsAllowed && side != 0 && note.Side == side && note.HasTaken &&
           note.IndexID == cursor->IndexID && note.QueryFilter == cursor->QueryFilter &&
           note.FilterExpression == cursor->FilterExpression && !cursor->FilterRecordEvent &&
           note.Taken == cursor->CurrentRecordID &&
           note.ChangeCounter == RecordManager->ChangeCounter &&
           note.LayoutVersion == PageManager->LayoutVersion();
}

bool TZEMTableData::OutsideCompleteBitmap(TZEMCursor* cursor, const TZEMRecordID& recordId) {
    const TZEMRecordBitmap* bitmap = cursor->RecordBitmap;
    const TZEMIndexPositionCache* remembered = cursor->PositionCache;
    return StepsOverTurnedDownAllowed && cursor->IndexID != -1 && bitmap != nullptr &&
           bitmap->Active && bitmap->ByKeyPath && !bitmap->IsOutdated() && remembered != nullptr &&
           remembered->Matches(cursor->IndexID, recordId, RecordManager->ChangeCounter) &&
           !bitmap->IsKeyPathIncluded(cursor->IndexID, remembered->KeyPath);
}

std::uint8_t TZEMTableData::GetRecordFiltered(TZEMCursor* cursor, std::uint8_t getMode,
                                              bool fillBitmap) {
    const std::int32_t sessionId = TZEMTableData::SessionIDOf(cursor);
    if (getMode != grmCurrent && cursor->IsRestricted()) {
        // A step past the end the cursor stands at answers that end again; a search from the
        // start in the step's direction would begin at the other end.
        if (getMode == grmNext ? cursor->Eof : cursor->Bof) {
            return getMode == grmNext ? grEOF : grBOF;
        }
        const TZEMRecordID start = cursor->CurrentRecordID;
        if (!fillBitmap && StepToAdjacentMatch(cursor, getMode)) return grOK;
        TZEMRecordID found{};
        bool any = false;
        try {
            any = SearchRecords(cursor, nullptr, nullptr, cursor->Bof || cursor->Eof,
                                getMode == grmNext, found, cursor->RecordBitmap, fillBitmap);
        } catch (...) {
            cursor->CurrentRecordID = start;
            throw;
        }
        if (!any) {
            cursor->CurrentRecordID = start;
            return getMode == grmNext ? grEOF : grBOF;
        }
        TZEMNavigationInfo request;
        request.RecordID = found;
        request.RecordBuffer = cursor->CurrentRecord;
        RecordManager->GetRecord(sessionId, request);
        cursor->CurrentRecordID = found;
        cursor->Bof = cursor->Eof = false;
        NoteTaken(cursor, found);
        return request.Result;
    }
    TZEMNavigationInfo request;
    request.GetMode = getMode;
    request.IndexID = cursor->IndexID;
    request.RecordID = cursor->CurrentRecordID;
    request.RecordBuffer = cursor->CurrentRecord;
    request.BeforeFirst = cursor->Bof;
    request.AfterLast = cursor->Eof;
    GetRecordAny(sessionId, request, RecordManager->ChangeCounter, cursor->PositionCache);
    if (request.Result == grOK && cursor->IsRestricted() && !RecordMatchesCursor(cursor)) {
        request.Result = grNoRecord;
    }
    cursor->CurrentRecordID = request.RecordID;
    cursor->Bof = request.BeforeFirst;
    cursor->Eof = request.AfterLast;
    return request.Result;
}

std::uint8_t TZEMTableData::GetRecord(TZEMCursor* cursor, std::uint8_t getMode) {
    TableLock lock(*this);
    if (RecordManager->RecordCount == 0) return grEOF;
    if (cursor->IndexFieldCount > 0 && getMode != grmCurrent && !cursor->Bof && !cursor->Eof) {
        // The current key, read again, is where the next run of keys starts.
        TZEMMemoryBlock key(cursor->RecordSize, true);
        TZEMNavigationInfo request;
        request.RecordID = cursor->CurrentRecordID;
        request.RecordBuffer = key.bytes();
        RecordManager->GetRecord(TZEMTableData::SessionIDOf(cursor), request);
        if (request.Result == grNoRecord) return grNoRecord;
        cursor->KeyBuffer = key.bytes();
        struct ClearKey {
            TZEMCursor* cursor;
            ~ClearKey() { cursor->KeyBuffer = nullptr; }
        } clear{cursor};
        return GetRecordFiltered(cursor, getMode, false);
    }
    return GetRecordFiltered(cursor, getMode, false);
}

bool TZEMTableData::Locate(TZEMCursor* cursor, TZEMCursorExpression* expression) {
    if (expression == nullptr) throw EZEMException(10272, "Nil pointer occured");
    TableLock lock(*this);
    SavedPosition saved(cursor);
    TZEMRecordID found{};
    if (!SearchRecords(cursor, expression, nullptr, true, true, found, nullptr, false)) {
        return false;
    }
    cursor->CurrentRecordID = found;
    cursor->Bof = cursor->Eof = false;
    saved.Keep();
    GetRecord(cursor, grmCurrent);
    return true;
}

bool TZEMTableData::FindKey(TZEMCursor* cursor, std::uint8_t mode) {
    TableLock lock(*this);
    TZEMScanSearchCondition key(true);
    key.Operator = mode;
    key.KeyBuffer = cursor->SearchKey;
    key.KeyBufferSize = cursor->SearchKeySize;
    key.ColumnCount = cursor->SearchKeyFieldCount;
    key.IndexID = cursor->IndexID;
    const bool ownIndex = !cursor->IsRestricted() && key.IndexID != -1;
    // Without restrictions the search's plan is the key's range in the cursor's own index
    // and its answer that range's first entry, untested: the range is walked for it
    // without the plan. A key of no bytes is the table search's to refuse.
    const bool walked = ownIndex && key.KeyBufferSize > 0 && KeyRangeFirstEntryAllowed;
    const bool filled = RecordManager->RecordCount > 0;
    // Looked up once for both uses below; a missing index raises before either.
    TZEMIndex* index =
        ownIndex && (filled || walked) ? IndexManager->GetIndex(key.IndexID) : nullptr;
    // A search of the key alone, for a key its index knows it lacks, finds nothing.
    if (index != nullptr && filled && index->EqualKeyKnownAbsent(SessionIDOf(cursor), key)) {
        return false;
    }
    SavedPosition saved(cursor);
    TZEMRecordID found{};
    if (walked) {
        if (!IndexLookedUpOnceAllowed) index = IndexManager->GetIndex(key.IndexID);
        if (!filled || !index->ScanFirst(SessionIDOf(cursor), key, found)) return false;
    } else if (!SearchRecords(cursor, nullptr, &key, true, true, found, nullptr, false)) {
        return false;
    }
    cursor->CurrentRecordID = found;
    cursor->Bof = cursor->Eof = false;
    saved.Keep();
    return true;
}

std::int64_t TZEMTableData::GetRecordCount(TZEMCursor* cursor) {
    TableLock lock(*this);
    if (!cursor->IsRestricted()) return GetTableRecordCount(cursor);
    RefreshCursorBitmap(cursor);
    return cursor->RecordBitmap->GetCount();
}

std::int64_t TZEMTableData::CountRecordsUpTo(TZEMCursor* cursor, std::int64_t limit) {
    TableLock lock(*this);
    const TZEMRecordBitmap* bitmap = cursor->RecordBitmap;
    if (cursor->IsRestricted() && cursor->IndexID != -1 && cursor->IndexFieldCount == 0 &&
        bitmap != nullptr && !(bitmap->Active && !bitmap->IsOutdated())) {
        TableSearch search(*this, cursor);
        const std::int64_t count = search.CountMatches(limit);
        if (count >= 0) return count;
    }
    return std::min(GetRecordCount(cursor), limit);
}

bool TZEMTableData::FiltersLeadInOrder(TZEMCursor* cursor) {
    TableLock lock(*this);
    TZEMScanSearchConditionArray probe;
    for (TZEMCursorExpression* filter : {cursor->QueryFilter, cursor->FilterExpression}) {
        if (filter != nullptr) probe.AddExpression(filter);
    }
    ExtractConditions(probe, &IndexManager->IndexDefs, SessionIDOf(cursor));
    for (std::int32_t k = 0; k < probe.Count(); ++k) {
        if (IsIndexCondition(*probe[k]) && probe[k]->IndexID != cursor->IndexID) return false;
    }
    return true;
}

void TZEMTableData::RefreshCursorBitmap(TZEMCursor* cursor) {
    TZEMRecordBitmap* bitmap = cursor->RecordBitmap;
    if (bitmap == nullptr) throw EZEMException(10016, "Nil pointer occured");
    if ((bitmap->Active && bitmap->IsOutdated()) || (!bitmap->Active && cursor->IsRestricted())) {
        RebuildCursorBitmap(cursor);
    }
}

void TZEMTableData::RebuildCursorBitmap(TZEMCursor* cursor) {
    TableLock lock(*this);
    TZEMRecordBitmap* bitmap = cursor->RecordBitmap;
    bitmap->Reset();
    bitmap->SetSize(GetPageRecordLimit(TZEMTableData::SessionIDOf(cursor)));
    if (RecordManager->RecordCount == 0) {
        bitmap->StartFill(cursor->IndexID);
        bitmap->Active = true;
        return;
    }
    SavedPosition saved(cursor);
    TZEMMemoryBlock record(std::max<std::int32_t>(cursor->RecordSize, 1));
    std::copy_n(cursor->CurrentRecord, cursor->RecordSize, record.bytes());
    struct RestoreRecord {
        TZEMCursor* cursor;
        const std::uint8_t* saved;
        ~RestoreRecord() { std::copy_n(saved, cursor->RecordSize, cursor->CurrentRecord); }
    } restore{cursor, record.bytes()};
    cursor->Bof = true;
    cursor->Eof = false;
    TZEMRecordID found{};
    SearchRecords(cursor, nullptr, nullptr, true, true, found, bitmap, true);
}

void TZEMTableData::SetRecNo(TZEMCursor* cursor, std::int64_t recNo) {
    TableLock lock(*this);
    const std::int64_t count = GetRecordCount(cursor);
    if (count == 0) return;
    recNo = std::clamp<std::int64_t>(recNo, 1, count);
    cursor->Bof = cursor->Eof = false;
    const std::int32_t sessionId = TZEMTableData::SessionIDOf(cursor);
    if (cursor->IndexID != -1) {
        if (cursor->IsRestricted()) {
            TZEMKeyPath path;
            cursor->RecordBitmap->GetKeyPathByRecNo(cursor->IndexID, path, recNo);
            GetRecordIDAtPath(sessionId, cursor->IndexID, cursor->CurrentRecordID, path);
        } else {
            IndexManager->GetIndex(cursor->IndexID)
                ->GetRecordIDByRecNo(sessionId, cursor->CurrentRecordID, recNo);
        }
    } else if (cursor->IsRestricted()) {
        cursor->RecordBitmap->GetRecordIDByRecNo(cursor->CurrentRecordID, recNo);
    } else {
        GotoPhysicalNo(cursor, recNo);
    }
}

std::int64_t TZEMTableData::GetRecNo(TZEMCursor* cursor) {
    TableLock lock(*this);
    if (cursor->Bof || cursor->Eof || GetRecordCount(cursor) == 0) return -1;
    const std::int32_t sessionId = TZEMTableData::SessionIDOf(cursor);
    const bool restricted = cursor->IsRestricted();
    if (restricted) RefreshCursorBitmap(cursor);
    if (cursor->IndexID == -1) {
        return restricted ? cursor->RecordBitmap->GetRecNoOfRecordID(cursor->CurrentRecordID)
                          : GetPhysicalNo(cursor);
    }
    TZEMMemoryBlock record(std::max<std::int32_t>(cursor->RecordSize, 1));
    TZEMNavigationInfo request;
    request.RecordID = cursor->CurrentRecordID;
    request.RecordBuffer = record.bytes();
    RecordManager->GetRecord(sessionId, request);
    if (request.Result != grOK) return -1;
    if (!restricted) {
        return IndexManager->GetIndex(cursor->IndexID)
            ->GetRecNo(sessionId, cursor->CurrentRecordID, record.bytes());
    }
    TZEMKeyPath path;
    if (!GetKeyPathOfRecord(sessionId, cursor->IndexID, path, cursor->CurrentRecordID)) return -1;
    return cursor->RecordBitmap->GetRecNoOfKeyPath(cursor->IndexID, path);
}

bool TZEMTableData::RangeHolds(TZEMCursor* cursor) {
    if (cursor->RangeStartKey == nullptr && cursor->RangeEndKey == nullptr) return true;
    TZEMIndex* index = IndexManager->GetIndex(cursor->IndexID);
    if (cursor->RangeStartKey != nullptr) {
        std::int32_t rc = index->CompareRecordKeys(cursor->CurrentRecord, cursor->RangeStartKey,
                                                   cursor->RangeStartKeyFieldCount);
        if (cursor->RangeStartExclusive ? rc <= 0 : rc < 0) return false;
    }
    if (cursor->RangeEndKey != nullptr) {
        std::int32_t rc = index->CompareRecordKeys(cursor->CurrentRecord, cursor->RangeEndKey,
                                                   cursor->RangeEndKeyFieldCount);
        if (cursor->RangeEndExclusive ? rc >= 0 : rc > 0) return false;
    }
    return true;
}

bool TZEMTableData::RecordMatchesCursor(TZEMCursor* cursor) {
    if (!RangeHolds(cursor)) return false;
    for (TZEMCursorExpression* filter : {cursor->QueryFilter, cursor->FilterExpression}) {
        if (filter == nullptr) continue;
        filter->SetRecordBuffer(cursor->CurrentRecord, false);
        if (!filter->GetBooleanValue()) return false;
    }
    return !cursor->FilterRecordEvent ||
           cursor->FilterRecordEvent(cursor->Owner, cursor->CurrentRecord);
}

void TZEMTableData::DeleteAllIndexes(TZEMCursor* cursor) {
    while (IndexManager->IndexDefs.GetCount() > 0) {
        DeleteIndex(IndexManager->IndexDefs.GetIndexDef(0)->ObjectID, cursor);
    }
}

void TZEMTableData::EmptyAllIndexes(std::int32_t sessionId) {
    IndexManager->EmptyAllIndexes(sessionId);
}

void TZEMTableData::FindOrCreateIndex(TZEMCursor* cursor,
                                      const std::vector<std::string>& fieldNames,
                                      const std::vector<std::string>& descFields,
                                      const std::vector<std::string>& caseFields, bool& created,
                                      std::string& indexName) {
    TableLock lock(*this);
    SavedPosition saved(cursor);
    const bool inTransaction = InTransaction(cursor);
    try {
        std::int32_t id = IndexManager->FindOrCreateIndexForCursor(cursor, fieldNames, descFields,
                                                                   caseFields, created);
        const auto* def = static_cast<TZEMIndexDef*>(IndexManager->IndexDefs.FindByObjectID(id));
        if (def == nullptr)
            throw EZEMException::CreateFmt(10324, "Cannot find index by ID = %d", id);
        indexName = def->Name;
        CommitChanges(TZEMTableData::SessionIDOf(cursor), inTransaction);
    } catch (...) {
        RollbackChanges(TZEMTableData::SessionIDOf(cursor), inTransaction);
        throw;
    }
}

void TZEMTableData::FindOrCreateIndexOverMatches(TZEMCursor* cursor,
                                                 const std::vector<std::string>& fieldNames,
                                                 const std::vector<std::string>& descFields,
                                                 const std::vector<std::string>& caseFields,
                                                 bool& created, std::string& indexName,
                                                 bool trustFilter) {
    TableLock lock(*this);
    const std::int32_t sessionId = TZEMTableData::SessionIDOf(cursor);
    if (IndexManager->FindIndex(fieldNames, descFields, caseFields, sessionId,
                                &FieldManager->FieldDefs) == -1) {
        SavedPosition saved(cursor);
        TZEMIndexDef order;
        order.Temporary = true;
        order.SetFromLists(fieldNames, descFields, caseFields);
        order.SessionID = sessionId;
        order.ObjectID = kCollectingOrder;
        // The plan is costed as for a cursor in another index's order, as the walk of the
        // whole index would be searched.
        const std::int32_t indexId = std::exchange(cursor->IndexID, kCollectingOrder);
        std::vector<TZEMRecordID> matches;
        bool collected = false;
        try {
            TableSearch search(*this, cursor);
            collected = search.CollectMatches(order, matches);
        } catch (...) {
            // The search over the whole index raises what it must, when it runs.
            collected = false;
        }
        cursor->IndexID = indexId;
        if (collected) {
            const bool inTransaction = InTransaction(cursor);
            try {
                const std::int32_t id = IndexManager->CreateTemporaryIndex(
                    cursor, fieldNames, descFields, caseFields, &matches);
                auto* made = static_cast<TZEMIndexDef*>(IndexManager->IndexDefs.FindByObjectID(id));
                indexName = made->Name;
                CommitChanges(sessionId, inTransaction);
                // The records were picked with the query filter alone: no range, no other
                // filter, no record event.
                if (trustFilter && cursor->FilterExpression == nullptr &&
                    !cursor->FilterRecordEvent && cursor->RangeStartKey == nullptr &&
                    cursor->RangeEndKey == nullptr && cursor->IndexFieldCount == 0) {
                    made->ListedMatches = {cursor->QueryFilter, RecordManager->ChangeCounter,
                                           PageManager->LayoutVersion()};
                }
            } catch (...) {
                RollbackChanges(sessionId, inTransaction);
                throw;
            }
            created = true;
            return;
        }
    }
    FindOrCreateIndex(cursor, fieldNames, descFields, caseFields, created, indexName);
}

bool TZEMTableData::ListsOnlyMatches(const TZEMCursor* cursor) const {
    if (!TrustListedMatches || cursor->IndexID == -1 || cursor->QueryFilter == nullptr ||
        cursor->FilterExpression != nullptr || cursor->FilterRecordEvent ||
        cursor->RangeStartKey != nullptr || cursor->RangeEndKey != nullptr ||
        cursor->IndexFieldCount > 0 || PageManager == nullptr || PageManager->MultiUser) {
        return false;
    }
    const auto* def =
        static_cast<const TZEMIndexDef*>(IndexManager->IndexDefs.FindByObjectID(cursor->IndexID));
    return def != nullptr && def->Partial && def->ListedMatches.filter == cursor->QueryFilter &&
           def->ListedMatches.changeCounter == RecordManager->ChangeCounter &&
           def->ListedMatches.layout == PageManager->LayoutVersion();
}

bool TZEMTableData::IndexExists(TZEMCursor* cursor, const std::vector<std::string>& fieldNames,
                                const std::vector<std::string>& descFields,
                                const std::vector<std::string>& caseFields) {
    TableLock lock(*this);
    return IndexManager->IndexExists(fieldNames, descFields, caseFields,
                                     TZEMTableData::SessionIDOf(cursor), &FieldManager->FieldDefs);
}

bool TZEMTableData::GetKeyPathOfRecord(std::int32_t sessionId, std::int32_t indexId,
                                       TZEMKeyPath& keyPath, const TZEMRecordID& recordId) {
    TZEMMemoryBlock record(std::max<std::int32_t>(FieldManager->FieldDefs.GetMemoryRecordSize(), 1),
                           true);
    TZEMNavigationInfo request;
    request.RecordID = recordId;
    request.RecordBuffer = record.bytes();
    RecordManager->GetRecord(sessionId, request);
    if (request.Result != grOK) return false;
    if (!IndexManager->GetIndex(indexId)->FindRecordKey(sessionId, recordId, &keyPath,
                                                        record.bytes())) {
        throw EZEMException(20253, "Cannot retrieve record for index");
    }
    return true;
}

void TZEMTableData::GetRecordIDAtPath(std::int32_t sessionId, std::int32_t indexId,
                                      TZEMRecordID& recordId, TZEMKeyPath& keyPath) {
    IndexManager->GetIndex(indexId)->GetKeyAtPath(sessionId, &keyPath, recordId);
}

void TZEMTableData::RollbackTable(std::int32_t sessionId) {
    for (TZEMCursor* cursor : Cursors) {
        if (TZEMTableData::SessionIDOf(cursor) != sessionId) continue;
        bool rebuilt = false;
        IndexManager->RefreshTemporaryIndexes(cursor, rebuilt);
    }
}

}  // namespace orlo::engine
