// TZEMExprNodeSubquery: a parenthesised query inside an expression - a scalar value, a row,
// EXISTS, IN and a comparison with ALL / ANY / SOME. The node keeps where the query's text
// starts in the lexer and parses it anew whenever it runs it. Invariants: (1) every walk
// over that text saves the lexer's position and restores it on every path; (2) a query that
// reads no column of the outer query runs once per node and its result is kept; a
// correlated one runs again for every evaluation, reading the outer row where it stands: a
// base table's record in place, or the current row of the operator the node is bound to
// (a join's, a derived table's), through the outer column names resolved at binding;
// (3) while a statement materialises its result (TZEMKeptRunScope), a correlated EXISTS,
// IN and ALL / ANY keep their answer per distinct outer row - the values of the outer
// columns read from an operator, or the record a filter tests - and run only for a row not
// seen before; a query naming a value that changes by itself (RAND, NOW ...) runs every
// time, and a filter read later (a live result, the rows a DELETE or UPDATE changes) runs
// for every row as before; (4) within that scope, a query over one table with plain columns
// (no join, grouping, DISTINCT, TOP, ORDER BY, set operation or nested query) keeps its
// built scan open from one outer row to the next: each run points the scan's condition at
// the new outer row and reads the table again under its read lock, taken and given back
// per run as a fresh build would; the scan is closed when the outermost scope ends;
// (5) EXISTS over such a scan whose whole condition is "integer column = outer column" of
// the same type, the column first in an index, is answered by one key search in that index
// per outer key, under the same lock, instead of working out and stepping the scan's records
// (the comparison and the index are worked out once per kept scan, the key's value per row);
// once a statement has asked about enough keys, the index's key set answers them (a store
// of this process alone, unchanged since the set was read).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expressions/byte_key_map.h"
#include "engine/sql/expressions/expr_node.h"

namespace orlo::engine {

class TZEMAOOuterRow;
class TZEMCursorExpression;
class TZEMExprNodeComparison;
class TZEMExprNodeField;
class TZEMExpression;
class TZEMIndexDef;
class TZEMIndexDefs;
class TZEMLexer;
class TZEMQuery;
class TZEMScanSearchCondition;
struct TZEMOuterRow;
class TZEMSQLUnion;
class TZEMTable;

// The operator with its operands exchanged, and the operator that holds when it does not
// (codes 1 to 6; any other code gives 0).
std::uint8_t MirrorComparison(std::uint8_t op);
std::uint8_t NegateComparison(std::uint8_t op);

// Marks the materialisation of a statement's result on this thread: kept answers are used
// only inside it, and only those of the outermost one that is open.
class TZEMKeptRunScope {
  public:
    TZEMKeptRunScope() {
        if (depth_++ == 0) ++generation_;
    }
    // The outermost scope closes the scans kept while it was open.
    ~TZEMKeptRunScope();
    TZEMKeptRunScope(const TZEMKeptRunScope&) = delete;
    TZEMKeptRunScope& operator=(const TZEMKeptRunScope&) = delete;

    static bool Open() { return depth_ > 0; }
    static std::int64_t Generation() { return generation_; }

  private:
    static inline thread_local std::int32_t depth_ = 0;
    static inline thread_local std::int64_t generation_ = 0;
};

class TZEMExprNodeSubquery final : public TZEMExprNode {
  public:
    // The lexer stands on the query's first token (SELECT); on return it stands after it.
    TZEMExprNodeSubquery(bool mustHaveOneField, TZEMLexer* lexer, TZEMQuery* query,
                         bool mustHaveOneRow);
    ~TZEMExprNodeSubquery() override;

    TZEMVariant* GetValue() override;
    void EvaluateRow() override;
    TZEMVariant* GetRowValue(std::int32_t index) override;
    bool Exists();
    // IN as the list form reads it: 1 when a row's value equals value, else NULL (-1) when
    // value or any row's value is NULL, else 0.
    std::int32_t ContainsValue(const TZEMVariant& value);
    // value op ANY / ALL over the rows' values (quantifier cqAll or cqAny); false over no
    // rows and for a NULL value.
    bool CompareQuantified(std::uint8_t op, std::uint8_t quantifier, const TZEMVariant& value);

    void BindToOperators(TZEMAO* operator1, TZEMAO* operator2, TZEMLocalCursor* cursor) override;
    void BindToCursor(TZEMLocalCursor* cursor, TZEMAO* op, TZEMLocalCursor* outerCursor) override;
    void SetRecordBuffer(std::uint8_t* buffer, bool outer) override;
    std::uint8_t GetDataType() override;
    std::int32_t GetDataSize() override;
    // Whether the query, built with operator1's row (or else the cursor's) as its outer row,
    // applies all its conditions. When it does, the outer column names it read stay
    // resolved in operator1 and shown there.
    bool AllChildrenMatch(TZEMAO* operator1, TZEMAO* operator2, bool lookupFlag,
                          TZEMLocalCursor* cursor) override;

    const bool MustHaveOneField;
    const bool MustHaveOneRow;
    bool Correlated = false;

    // Test seams: statements run and IN lookups made by all nodes on this thread since it
    // started (per thread, so statements on other threads never write the same counter).
    static inline thread_local std::int64_t ExecutionCount = 0;
    static inline thread_local std::int64_t LookupCount = 0;
    // Test seam: operator trees built to run a query (a fresh one per run, or one scan kept
    // for a whole statement build), on this thread.
    static inline thread_local std::int64_t TreeBuildCount = 0;
    // Test seam: EXISTS answered by a key search in an index (LookUpKey), on this thread.
    static inline thread_local std::int64_t KeyLookupCount = 0;
    // Test switch: whether the key search of (5) may be answered by the index's key set
    // (TZEMLocalCursor::AnswerFromKeySet) instead of a search in the index.
    static inline bool IndexKeySetsAllowed = true;
    // Test switch: whether the kept scan keeps what LookUpKey worked out of its shape (the
    // comparison, its column and the index that searches it) instead of working it out again
    // for every outer row.
    static inline bool KeyLookupShapesKeptAllowed = true;
    // Test seam: called after each run whose answer is kept, its read locks given back.
    static inline thread_local std::function<void()> RunDoneHook;

    // Closes the kept scan of every node on this thread (the outermost scope's end).
    static void ReleaseKeptScans() noexcept;

  private:
    // The statement parsed again from the query's start, the lexer restored after it.
    std::unique_ptr<TZEMSQLUnion> ParseStatement();
    // Whether the statement, built unrun with this outer row, applies all its conditions.
    bool AppliesWith(const TZEMOuterRow& outer);
    // Whether the query reads its outer row from op, its outer names resolved there (or in
    // enclosing, the row op's own query reads as a subquery); when it does, outerRow_ holds
    // them.
    bool ResolveOuterRow(TZEMAO& op, TZEMAO* enclosing);
    // The shown type or size of the query's first column, from its tree built unrun.
    template <typename Read>
    auto ReadFirstColumn(Read read);
    // Runs the query when needed and checks its shape; the result then stays readable
    // until the next call.
    TZEMTable& Run();
    // The first column's values of the result, read once per run (or kept for the outer
    // row's key).
    const std::deque<TZEMVariant>& FirstColumn();
    // What EXISTS, IN and ALL / ANY read of one run, kept per outer key.
    struct TKeptRun {
        std::int64_t Rows = 0;
        // Nil until the values are read (EXISTS reads none).
        std::unique_ptr<std::deque<TZEMVariant>> FirstColumn;
    };
    // The kept run for the outer row's current key, made (running the query) when there
    // is none; nil where results are not kept (the query then runs as before).
    TKeptRun* KeptRun(bool withFirstColumn);
    // Runs the query for the current outer row into run: through the kept scan where the
    // query allows one, else by a fresh build.
    void Answer(TKeptRun& run, bool withFirstColumn);
    // The row count (by stepping through the rows, or the result's own count) and, when
    // asked, the first column's values of a result.
    static void ReadResult(TZEMTable& result, TKeptRun& run, bool withFirstColumn, bool stepped);
    // Whether the query's text has the shape a kept scan serves (checked once).
    bool MayKeepScan();
    // Runs the query through the kept scan, built on first use; false when the built tree
    // turns out to be no single scan (the query then runs as before).
    bool RunKeptScan(TKeptRun& run, bool withFirstColumn);
    // EXISTS over a scan whose whole condition is "integer column = outer column" of the
    // same type, the column first in an index: whether the index holds the outer row's
    // key, looked up as a key search instead of working out the scan's records; false
    // when the scan or the key has another shape (the scan then answers).
    bool LookUpKey(TZEMLocalCursor& cursor, TKeptRun& run);
    // What LookUpKey reads of the kept scan's shape, for the filter and the index
    // definitions it was worked out from: the comparison and its integer column (nil: the
    // filter has another shape) and the first index whose leading column that comparison
    // searches (nil: none). The index is found while the key is no NULL and of the column's
    // type, where the answer does not depend on the key's value.
    struct TKeyLookupShape {
        const TZEMCursorExpression* Filter = nullptr;
        std::shared_ptr<const TZEMIndexDefs> IndexDefs;
        TZEMExpression* Expression = nullptr;
        TZEMExprNodeComparison* Comparison = nullptr;
        const TZEMExprNodeField* Column = nullptr;
        bool IndexFound = false;
        const TZEMIndexDef* Index = nullptr;
    };
    // The shape for the cursor's filter: kept from the last run of the same kept scan where
    // filter and index definitions are the same objects, else worked out again.
    TKeyLookupShape& KeyLookupShape(TZEMLocalCursor& cursor);
    static bool FindKey(TZEMLocalCursor& cursor, const TZEMScanSearchCondition& condition);
    // Closes the kept scan (a new outer binding, the scope's end, the node's end).
    void ReleaseKeptScan() noexcept;
    // The outer row as bytes: the values of the outer columns (type, null flag, size, data)
    // read from the record a filter tests or from an operator, or that whole record; false
    // when it cannot be told.
    bool OuterKey(std::string& key);
    void AppendKeyValue(std::string& key) const;
    // Whether the query's text names a value that changes without the outer row changing.
    bool ReadsChangingValue() const;
    // The cursor of the base table the outer row belongs to (the bound one, or the table
    // the bound scan reads) and the record that holds the row; nil when there is none.
    struct TOuterRecord {
        TZEMLocalCursor* Cursor = nullptr;
        std::uint8_t* Record = nullptr;
    };
    TOuterRecord OuterRecord() const;
    // The outer row as the statement is built with it: the cursor and the resolved names.
    TZEMOuterRow OuterRow() const;

    TZEMLexer* Lexer;
    TZEMQuery* Query;
    TZEMAO* OuterOperator = nullptr;
    TZEMLocalCursor* OuterCursor = nullptr;
    std::uint8_t* RecordBuffer = nullptr;
    std::int32_t StartToken = 0;
    std::int32_t EndToken = 0;
    // Kept runs by outer key, up to kKeptValues values in all; -1: not yet known whether
    // this query may keep them, 0 no, 1 yes.
    TZEMByteKeyMap<TKeptRun> keptRuns_;
    std::int64_t keptValues_ = 0;
    std::int8_t keeps_ = -1;
    std::int64_t keptGeneration_ = -1;
    // The key's physical field numbers in OuterCursor for the names of keyFieldsRow_.
    std::vector<std::int32_t> keyFields_;
    const TZEMLocalCursor* keyFieldsCursor_ = nullptr;
    const TZEMAOOuterRow* keyFieldsRow_ = nullptr;
    TZEMVariant keyValue_;
    // Declared before the statements, whose trees read it: destroyed after them.
    std::unique_ptr<TZEMAOOuterRow> outerRow_;
    std::unique_ptr<TZEMSQLUnion> Statement;
    // The kept scan: the statement whose Root it is, built in scope keptScanGeneration_;
    // keepsScan_ -1 not yet known whether the text allows one, 0 no, 1 yes.
    std::unique_ptr<TZEMSQLUnion> keptScan_;
    std::int64_t keptScanGeneration_ = -1;
    std::int8_t keepsScan_ = -1;
    // Reset whenever the kept scan is built.
    TKeyLookupShape keyLookupShape_;
    // A run that is not kept (all kept runs hold kKeptValues values).
    TKeptRun unkeptRun_;
    // Variants do not move: they are kept where they were made.
    std::deque<TZEMVariant> RowValues;
    std::deque<TZEMVariant> firstColumn_;
    bool firstColumnRead_ = false;
    TZEMVariant LastValue;
    std::int32_t CachedResult = 0;
    bool HasCache = false;
};

}  // namespace orlo::engine
