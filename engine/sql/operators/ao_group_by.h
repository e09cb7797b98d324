// TZEMAOGroupBy: groups the rows of its child and computes the aggregates of its select
// list and of its condition (HAVING) per group. Invariants: (1) with GROUP BY fields the
// child reads in the order of those fields, so that every group is one run of rows, read
// once: a run ends at the first row whose key differs from the run's first row, and the
// child steps back one row from it, within its window of two records, so that neither the
// step back nor the step forward again reads the cursor; (2) a group's row is built while the child
// stands on the group's last row; (3) without GROUP BY fields the whole input is one group, one row
// also for no input; (4) a join whose rows come in group order is read as they come, not
// materialised: a group then ends with the child on the next group's first row, and the
// group's row takes its key columns from the group's last row as kept; (5) a projection that
// would be copied only to be sorted on the group columns is read once as it makes its rows
// instead: each group keeps its own aggregate state, every group takes its rows in input order
// (the sorted copy's order within a group), and the groups come out in key order; (6) a join
// whose rows do not come in group order may be read as they come, every group accumulated at
// once, and the groups given as the copy's index gives them: in the order of the value
// comparison, one group per run of equal keys, its rows accumulated in the join's order and
// its key columns those of its last row; any error while gathering gives way to the copy,
// which raises the copy's error at the copy's point; (7) over a join whose rows come in group
// order, the rows of one outer row are one group and read the same group columns, so a row
// of the outer row before is in the group without its columns being read; (8) a grouping over
// a table scan of an exclusive file whose group row reads only keys and aggregates, whose
// aggregates read only the scan's integer and FLOAT columns and whose scan condition never
// fails reads the scan's cursor forward once, as the dataset would step it, into a record of
// its own: the same records in the same order, each read and tested once; where every key
// column is an integer, a row is in the group when its key slots hold the group's first row's
// bytes (equal integers, or both NULL, are the same bytes), and its key values are read only
// for a group's first row.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/sql/expressions/expr_node_aggregated.h"
#include "engine/sql/operators/ao.h"
#include "engine/sql/operators/own_record.h"
#include "engine/sql/operators/scan_record_reads.h"

namespace orlo::engine {

class EZEMException;
class TZEMAOJoin;

class TZEMAOGroupBy final : public TZEMAO {
  public:
    // items up to highestIndex are the select list (only read here: a GROUP BY entry may
    // name an item's alias); groupFields nil or empty groups the whole input. 20245 for an
    // entry that denotes no column.
    TZEMAOGroupBy(std::unique_ptr<TZEMAO> child, std::int32_t highestIndex,
                  const std::vector<TZEMSelectListItem>& items, const TZEMFields* groupFields);

    void FirstRaw() override;
    void NextRaw() override;
    bool EofRaw() override { return AtEnd; }
    std::int64_t RecordCountRaw() override { return Left->RecordCount(); }
    // The base resolution (DISTINCT over the groups' shown columns), then: an expression may
    // use only group fields outside its aggregates (20269); a plain item must be a group
    // field (10342).
    void ResolveSelectList(std::vector<TZEMSelectListItem>& items, std::int32_t highestIndex,
                           bool distinct) override;
    void Prepare(bool isRoot, TZEMAO* bind1, TZEMLocalCursor* bind2) override;

    bool FirstCall = false;
    bool NoGroupFields = true;
    std::vector<std::int32_t> GroupColumns;
    bool AtEnd = false;
    std::string GroupFieldList;
    // Off: a grouping over a projection always reads it sorted from its copy (tests compare
    // both ways).
    static inline bool GroupsInPlaceAllowed = true;
    // Off: a grouping over a join whose rows come in group order reads and compares the group
    // columns of every row, also of the rows of the outer row before (tests compare both
    // ways).
    static inline bool OuterRowGroupsAllowed = true;
    // Off: a grouping over a table scan steps the scan's dataset (tests compare both ways).
    static inline bool ScanCursorPassAllowed = true;
    // Off: that pass reads every row's key values and compares them as values (tests compare
    // both ways).
    static inline bool KeySlotBytesAllowed = true;

  protected:
    void FreeChildren() override;

  private:
    // The child's field number of a group column in its result table (10340 when it has
    // none).
    std::int32_t ChildFieldNo(std::int32_t columnNo) const;
    void CollectAggregates();
    void ResetAggregates();
    void AccumulateRow();
    // The group key of the child's row, kept as the key of the group it starts.
    void KeepGroupKey();
    // Whether the child's row belongs to the kept group (10340 when the values cannot be
    // compared).
    bool RowInGroup();
    [[noreturn]] void RaiseKeyCompare(std::size_t i, const EZEMException& error) const;
    // Accumulates the group that starts at the child's row and leaves the child on its last
    // row.
    void NextGroup();
    void NextWholeInput();
    // The COUNT(*) shortcut applies: every aggregate column is COUNT(*) alone and the
    // condition holds no aggregate that would go without its rows.
    bool CountsWithoutReading();
    // Whether a group's row reads the child only through its group columns (of types that
    // copy alike as values), aggregates and constants: no HAVING, DISTINCT, TOP, or other
    // expression.
    bool ReadsOnlyGroupKeys() const;
    // Streamed child: reads the group columns of the child's row into the spare buffer.
    void ReadStreamedRow();
    // Whether the row in the spare buffer is in the group of groupKey_ (10340 when the
    // values cannot be compared).
    bool StreamedRowInGroup();
    void NextStreamedGroup();
    // Whether the input's rows may be read by the scan's cursor alone (8), before the
    // aggregates' reads are collected.
    bool MayReadScanCursor();
    // The cursor's first record, read into the grouping's own record.
    void StartScanPass();
    // Reads the input's next row; false past the last one.
    bool NextInputRow();
    bool InputEnded() { return scanPass_ ? scanEnded_ : Left->Eof(); }
    // Scan pass over integer keys: the key slots and null flags of the group's first row are
    // kept; whether the cursor's row holds the same.
    void KeepKeySlots();
    bool SlotsInGroup() const;
    void KeepRow(std::size_t buffer);
    // Whether the groups may be gathered in place (5): the input is a projection over one
    // input that holds no table lock, the group columns are shown columns of it, each a DATE
    // column or CAST of a field AS DATE (days: few groups to keep); every other column it
    // shows copies as a value; every aggregate is SUM or AVG of an integer or FLOAT column,
    // MIN, MAX or COUNT of a column it shows, or COUNT(*), without DISTINCT, so that no
    // aggregate fails (the copy's reads fail first, and in the same order); and a group's
    // row reads only keys and aggregates.
    bool GroupsInPlace();
    bool ReadsShownProjectionColumn(const TZEMExprNodeAggregated& node) const;
    // Whether every column of the projection's input that the projection reads for the
    // grouping is one the input's copy holds: the input may then stream its rows.
    bool ReadsOnlyCopiedColumns(TZEMAO& projection) const;
    // Reads the whole input, accumulating each row into its key's group; over a join that
    // streams its inner grouping, any error reads it again with that grouping copied.
    void GatherGroups();
    void GatherGroupsOnce();
    struct Group {
        Group(std::size_t keys, std::size_t aggregates) : Key(keys), States(aggregates) {}
        std::vector<TZEMVariant> Key;
        std::vector<TZEMExprNodeAggregated::State> States;
    };
    // Key order as the grouping compares keys: NULL first and equal to NULL.
    struct KeyLess {
        bool operator()(const std::vector<TZEMVariant>* a, const std::vector<TZEMVariant>* b) const;
    };
    void SaveAggregates(Group& group);
    void LoadAggregates(const Group& group);
    void KeepGroupOf(Group& group);
    // Whether every aggregate may accumulate many groups at once and be run again from the
    // start (6): no DISTINCT, an argument of columns, constants, comparisons and arithmetic.
    bool MayGatherJoinGroups() const;
    // Reads the whole streamed join into its groups; false, with the join's copy made
    // instead, when an error was raised.
    bool GatherJoinGroups();
    void GatherJoinRow();
    void EmitJoinGroup(std::size_t group);
    void FreeJoinGroups();
    struct JoinGroup {
        explicit JoinGroup(std::size_t aggregates) : States(aggregates) {}
        std::vector<TZEMExprNodeAggregated::State> States;
        // The key of the group's last row, in joinKeys_.
        std::size_t LastKey = 0;
        bool Started = false;
    };

    std::vector<TZEMExpression*> aggregates_;
    // Over a table scan: the aggregates' column reads taken from the scan's record.
    TZEMScanRecordReads recordReads_;
    std::vector<std::int32_t> childFields_;
    std::vector<TZEMVariant> groupKey_;
    TZEMVariant childValue_;
    // A streamed child: its column of each group column; two buffers of their values, the
    // row last accumulated (kept_) and the one read after it.
    bool streamed_ = false;
    // The streamed join whose rows of one outer row are one group, with the outer row of the
    // row last read (7); nil otherwise.
    const TZEMAOJoin* outerRowGroups_ = nullptr;
    std::int64_t outerRowNo_ = 0;
    std::vector<std::int32_t> childColumns_;
    std::vector<TZEMVariant> rows_[2];
    std::size_t kept_ = 0;
    // Read by the scan's cursor (8): the record it reads into, whether it has read past the
    // last record; the columns above are then the scanned fields' physical numbers.
    bool scanPass_ = false;
    bool scanEnded_ = false;
    std::unique_ptr<TZEMOwnRecord> scanRecord_;
    struct KeySlot {
        std::int32_t PhysicalNo;
        std::int32_t Offset;
        std::int32_t Size;
    };
    // The integer key slots compared by their bytes (empty: keys compared as values), and
    // the group's first row's: each slot's null flag and bytes.
    std::vector<KeySlot> keySlots_;
    std::vector<std::uint8_t> groupSlots_;
    // Groups gathered in place, by key; the next one to return.
    bool inPlace_ = false;
    std::vector<TZEMExprNodeAggregated*> nodes_;
    std::deque<Group> groups_;
    std::map<const std::vector<TZEMVariant>*, Group*, KeyLess> byKey_;
    std::map<const std::vector<TZEMVariant>*, Group*, KeyLess>::const_iterator nextGroup_;
    // Groups gathered from a join (6): each distinct key by its bytes, with its group; the
    // groups by their first key; the order they are returned in and the next one.
    bool joinGathered_ = false;
    std::vector<TZEMVariant> joinRowKey_;
    std::string joinRowBytes_;
    std::deque<std::vector<TZEMVariant>> joinKeys_;
    std::vector<std::size_t> joinKeyGroups_;
    std::unordered_map<std::string, std::size_t> joinKeysByBytes_;
    std::map<const std::vector<TZEMVariant>*, std::size_t, KeyLess> joinGroupsByKey_;
    std::deque<JoinGroup> joinGroups_;
    std::vector<std::size_t> joinGroupOrder_;
    std::size_t nextJoinGroup_ = 0;
};

}  // namespace orlo::engine
