// TZEMAOJoin: CROSS, INNER, LEFT, RIGHT and FULL joins of two operators, with key pairs
// (ON equalities, USING, NATURAL) and a residual condition. Invariants: (1) with keys both
// inputs are read sorted on them, and the inner input only goes back to the first row of
// the current equal-key run, never to its start; (2) a run's rows and the outer row carry
// matched flags, so an outer join returns each unmatched row exactly once; (3) the join
// materialises itself in Prepare and frees both inputs then, except (4) when a grouping
// reads it in an order its rows provably come in: then the grouping reads it row by row;
// (5) an inner grouping (a grouped derived table) joined on exactly its group columns with an
// outer whose keys are unique is read as it makes its groups, only while a grouping above
// reads the join as it goes and falls back to the copies on any error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/components/framework/data_set.h"
#include "engine/sql/operators/ao.h"

namespace orlo::engine {

class TZEMExprNode;
class TZEMFieldDef;

// AND, OR and NOT of comparisons between numeric fields, constants, their sums and products,
// or between fields and constants of one key family: a condition that reads nothing but its
// row's fields and constants and never fails.
bool ConditionNeverFails(TZEMExprNode& node);

enum TZEMJoinKind : std::uint8_t { jkCross = 0, jkInner = 1, jkLeft = 2, jkRight = 3, jkFull = 4 };

class TZEMAOJoin;
// The operator as a join, nil for any other: where conditions are placed, once or twice
// an operator of every statement, a failed dynamic type test cost more than the placing.
const TZEMAOJoin* JoinOf(const TZEMAO& op);

class TZEMAOJoin final : public TZEMAO {
  public:
    // leftFields and rightFields pair the key columns (none for NATURAL and CROSS);
    // condition is the residual ON condition of an outer join. Owns all of them.
    TZEMAOJoin(std::unique_ptr<TZEMAO> left, std::unique_ptr<TZEMAO> right, std::uint8_t joinKind,
               bool natural, const TZEMFields* leftFields, const TZEMFields* rightFields,
               std::unique_ptr<TZEMExpression> condition);

    void FirstRaw() override;
    void NextRaw() override;
    bool EofRaw() override { return AtEnd; }
    std::int64_t RecordCountRaw() override;
    void Prepare(bool isRoot, TZEMAO* bind1, TZEMLocalCursor* bind2) override;
    // Puts the columns in the given order (order[k] is the column that becomes column k),
    // the key pairs following them, and makes their names unique again in that order: a
    // FROM list joined in another order shows its columns as in FROM order.
    void ReorderColumns(const std::vector<std::int32_t>& order);
    // Each input reads sorted on its key columns, by their names there (again after an
    // input's columns were renamed).
    void SortInputsOnKeys();

    bool IsCrossJoin = false;
    bool IsOuterJoin = false;
    bool IsInnerJoin = false;
    std::uint8_t JoinKind;
    std::vector<std::int32_t> LeftKeys;
    std::vector<std::int32_t> RightKeys;
    std::unique_ptr<TZEMExpression> JoinCondition;
    std::uint8_t KeyCompare = 0;
    bool AtEnd = false;
    bool Keyed = false;
    // Set by a grouping over the join before Prepare: the join's columns it groups by, in
    // their order; the join then streams its rows when they come in that order.
    std::vector<std::int32_t> GroupedBy;
    // Set by a grouping that reads the projection over the join row by row, keeping each
    // group's aggregates apart, before Prepare: the join then streams its rows in the order
    // its copy would hold them, when nothing but the copy comes between.
    bool ReadAsItGoes = false;
    // Set by a grouping over the join before Prepare when it can gather its groups from rows
    // in any order: the join then streams its rows also when they come in another order.
    bool GroupsInAnyOrder = false;
    bool StreamsToParent() const override { return streams_; }
    // Whether the streamed rows come in the order of GroupedBy, each group one run.
    bool StreamsInGroupOrder() const { return streams_ && inGroupOrder_; }
    // The outer row the current row was made from, counted from the first: where the rows
    // come in group order, rows of one outer row are one group, and the outer's columns
    // read the same in each of them.
    std::int64_t OuterRowNo() const { return outerRowNo_; }
    // A join that streams its rows makes its copy after all, as Prepare makes it otherwise
    // (the rows in the order of its ORDER BY); the grouping above reads that copy.
    void MaterialiseAfterAll();
    // Whether the inner input is a grouping read as it makes its groups (5).
    bool StreamsInnerGroups() const { return innerStreams_; }
    // The inner grouping makes its copy after all, as Prepare makes it otherwise, and the
    // join chooses its sides again; the parent reads the join again from its first row.
    void CopyInnerAfterAll();
    // Inner rows below the outer key stepped over one by one before the inner input seeks
    // the key in its index instead (tests set it low to seek often, or high never to).
    static inline std::int32_t StepsBeforeSeek = 16;
    // Off: the join counts both inputs whole to choose its outer one (tests compare both
    // ways).
    static inline bool LimitedCountsAllowed = true;
    // Off: a filtered inner input steps to the outer key (tests compare both ways).
    static inline bool FilteredSeeksAllowed = true;
    // Off: an inner join counts its inputs to choose its outer one also where either choice
    // gives the same rows in the same order (tests compare both ways).
    static inline bool UncountedSidesAllowed = true;
    // Off: that choice is made without counting only on integer or date keys, and text keys
    // are counted (tests compare both ways).
    static inline bool UncountedTextSidesAllowed = true;
    // Off: the merge reads every inner key through the operators and compares it as a
    // value, also an integer field of an inner table scan that it compares in its slot of
    // the scan's record (tests compare both ways).
    static inline bool InnerKeySlotsAllowed = true;
    // Off: the merge reads every outer key through the operators, also an integer field of an
    // outer table scan that it reads from its slot of the scan's record (tests compare both
    // ways).
    static inline bool OuterKeySlotsAllowed = true;
    const TZEMAOJoin* AsJoin() const override { return this; }
    // Off: JoinOf tells a join by a dynamic type test instead of AsJoin, as tests compare.
    static inline bool AskedAsJoinAllowed = true;

  protected:
    void InputsPrepared() override;

  private:
    // Where the merge stands; each NextRaw runs stages until one returns a row.
    enum class Stage : std::uint8_t { OuterRow, Seek, Run, OuterDone, FlushRun, Tail, End };
    // The current inner key against the outer one, in the order both inputs are sorted.
    enum class Order : std::uint8_t { InnerLower, Equal, OuterLower };

    void ResolveKeys(bool natural, const TZEMFields* leftFields, const TZEMFields* rightFields);
    void AddKeyPair(std::int32_t first, std::int32_t second);
    TZEMAO& Outer() { return JoinKind == jkRight ? *Right : *Left; }
    TZEMAO& Inner() { return JoinKind == jkRight ? *Left : *Right; }
    const std::vector<std::int32_t>& OuterKeys() const {
        return JoinKind == jkRight ? RightKeys : LeftKeys;
    }
    const std::vector<std::int32_t>& InnerKeys() const {
        return JoinKind == jkRight ? LeftKeys : RightKeys;
    }
    // The outer key against the current inner row's, a code of the value comparison;
    // KeyCompare takes it as left against right (10328 when they cannot be compared).
    std::uint8_t CompareKeys();
    Order InnerOrder();
    // The outer row's key values, read once per outer row.
    void ReadOuterKey();
    bool OuterKeyIsRunKey();
    bool ConditionHolds();
    // Sets the null filling for a row of one input alone.
    void ReturnOuterAlone();
    void ReturnInnerAlone();
    bool Step();
    void NextOuterRow();
    // Whether the rows come sorted on GroupedBy, each group the rows of one outer row: the
    // grouped columns are the outer keys, then any other outer columns; the keys are unique
    // in the outer table (a unique index over some of them, each NOT NULL) and of integer
    // or date types, or texts of the code page, on both sides (the outer's order is then
    // the order the copy would be sorted in for the grouping, no comparison fails); no row
    // comes alone from the inner side (not FULL); and no input holds a table lock, which
    // would be held until the grouping ends instead of the join.
    bool RowsComeGrouped();
    // Whether a parent that reads the rows as they come (ReadAsItGoes) sees what the copy
    // holds: no condition, DISTINCT, TOP or ORDER BY of the join's own (an ORDER BY allowed
    // when the parent gathers its groups in any order, which the copy is sorted only for),
    // and no input holds a table lock.
    bool RowsMayStream(bool anyOrder);
    // Whether the right input has fewer rows than the left: a right input that is a table
    // scan whose condition never fails is counted only as far as that takes.
    bool RightIsSmaller();
    // Whether the input is a table scan whose only restriction is its condition, one that
    // never fails: the records a count or a walk leaves unread would have raised nothing.
    static bool MayReadInPart(TZEMAO& input);
    // Whether the outer keys are NOT NULL columns of the outer table with a unique index over
    // some of them, and of one key family on both sides: integers or dates, and with
    // textKeys also texts of the code page that the index's key holds whole.
    bool OuterKeysUnique(bool textKeys);
    // The same of the given side's keys against the other side's.
    bool KeysUnique(TZEMAO& side, const std::vector<std::int32_t>& keys,
                    const std::vector<std::int32_t>& otherKeys, bool textKeys);
    // Whether either input may lead without a change to the rows or their order, so that
    // neither is counted to choose: an inner join without condition whose integer or date
    // keys (UncountedTextSidesAllowed: or texts of the code page) are unique and NOT NULL on
    // one side (a key of the other side meets at most one row of it, so the pairs come in
    // key order, one key's pairs in the other side's order, whichever side leads), of two
    // table scans whose conditions never fail (the counts would have raised nothing). Two
    // texts the join's case-sensitive comparison finds equal are equal to the unique index
    // too: both compare by the user locale's collation up to each text's first zero, and a
    // NOCASE index column only ignores more (the case level); the index must hold the
    // texts whole.
    bool EitherSideLeadsAlike();
    // Before the inputs are prepared: whether the inner input is a grouping over a table
    // scan, joined (INNER, no condition) on keys that are exactly its group columns in their
    // order, of integer or date types on both sides, whose other shown columns are SUM, AVG,
    // MIN or MAX of a FLOAT argument without DISTINCT (stored in its copy as they are), with
    // no HAVING, DISTINCT or TOP; and the join is read as it goes by a grouping that gathers
    // its groups in place. Its groups then come one per key in key order, the order its copy
    // sorted on the keys holds them in. The join stops reading them after the last outer
    // row: so neither the scan's condition nor an aggregate's argument may fail (numeric
    // fields and constants, sums, products and comparisons of them), as the copy would fail
    // on a group the join never reads.
    bool InnerGroupsMayStream();
    // Once the inputs are prepared: the outer keys are unique (so the join never goes back
    // in the inner input, and the rows come in key order whichever side is outer), no input
    // holds a table lock, and the join streams its rows to its parent.
    bool InnerGroupsStream();
    void CopyInner();
    // Puts the smaller input on the outer side (unless the inner grouping streams), and
    // decides how the rows are read.
    void ChooseSides();
    // Whether the inner input may go to the outer key by a search of its index instead of
    // stepping: a table scan without filter or range, or (FilteredSeeksAllowed) one whose
    // condition never fails and gives index conditions of the scan's index alone (a filtered
    // search may otherwise walk a range of another index each time), read through an index
    // on its keys, of integer or date types on both sides (where the index orders as the
    // merge compares), in a join that returns nothing of the inner rows below an outer key
    // (not FULL).
    bool InnerSeeksKeys();
    // Where a key is an integer field of a table scan: the scan's table and the field's
    // physical number in its cursor's records; a nil table where the key is read through the
    // operators.
    struct KeySlot {
        TZEMTable* Table = nullptr;
        std::int32_t PhysicalNo = -1;
    };
    // The inner keys (InnerKeySlotsAllowed) and the outer keys (OuterKeySlotsAllowed) read in
    // their slots, once the sides are chosen.
    void FindKeySlots();
    std::vector<KeySlot> KeySlotsOf(TZEMAO& side, const std::vector<std::int32_t>& keys,
                                    bool allowed) const;
    // Where key i of the slots is read in its slot: the field's layout, its bytes in the record
    // the scan's dataset stands on (nil for no record) and whether it is NULL, as the dataset's
    // read would give them; nil where the key is read through the operators.
    const TZEMFieldDef* ReadKeySlot(const std::vector<KeySlot>& slots, std::size_t i,
                                    const std::uint8_t*& slot, bool& null);
    // Puts the inner input on its first row at or after the outer key; false when it cannot
    // (a NULL in the key, or no such row: stepping on reaches the end as well).
    bool SeekInnerKey();

    bool streams_ = false;
    bool innerStreams_ = false;
    bool inGroupOrder_ = false;
    bool seeks_ = false;
    // The inner table's field of each inner key; inner rows stepped over in this seek.
    std::vector<std::int32_t> innerFields_;
    std::int32_t lowerSteps_ = 0;
    // Of each inner and each outer key, read in its slot: the scan's table and the field's
    // physical number in its cursor's records.
    std::vector<KeySlot> innerSlots_;
    std::vector<KeySlot> outerSlots_;
    Stage stage_ = Stage::End;
    // Moves owed from the row last returned, made at the start of the next call.
    bool outerNextPending_ = false;
    bool innerNextPending_ = false;
    bool outerMatched_ = false;
    bool haveRun_ = false;
    TBookmark runStart_;
    std::vector<TZEMVariant> runKey_;
    std::vector<TZEMVariant> outerKey_;
    // Matched flags of the run's inner rows (FULL); the run's length once scanned.
    std::vector<bool> runMatched_;
    std::int64_t runLength_ = -1;
    std::int64_t runIndex_ = 0;
    std::int64_t outerRowNo_ = 0;
    TZEMVariant innerValue_;
};

}  // namespace orlo::engine
