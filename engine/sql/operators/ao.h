// TZEMAO: the base of the relational operators a SELECT runs as, with its column model
// (TZEMFieldLink), the select-list items the builder hands over (TZEMFields) and the
// materialisation of a result into a temporary table of "TEMP". Invariants: (1) an
// operator with children is materialised by Prepare and frees its children then; (2) a
// temporary result table lives until the operator is destroyed, on every path; (3) the
// row trace formats nothing while no hook is set.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/table.h"
#include "engine/foundation/values/variant.h"
#include "engine/sql/expressions/expression.h"

namespace orlo::engine {

class TZEMAOJoin;
class TZEMDeferredResult;
class TZEMLocalCursor;

struct TZEMSelectListItem {
    std::string TableName;
    bool IsStar = false;
    std::string FieldName;
    bool IsExpression = false;
    // Handed to the operator that resolves the item.
    std::unique_ptr<TZEMExpression> Expression;
    std::string Alias;
};

class TZEMFields {
  public:
    void Add(TZEMSelectListItem item) { Items.push_back(std::move(item)); }
    std::int32_t Count() const { return static_cast<std::int32_t>(Items.size()); }
    std::vector<TZEMSelectListItem> Items;
};

class TZEMAO;

struct TZEMFieldLink {
    std::string Name;
    std::string DisplayName;
    std::uint8_t DataType = 0;
    std::int32_t Precision = 0;
    std::int32_t DataSize = 0;
    std::uint8_t BlobCompressionAlgorithm = 0;
    std::uint8_t BlobCompressionMode = 0;
    std::int32_t BlobBlockSize = 0;
    TZEMAO* SourceOperator = nullptr;
    TZEMDataSet* SourceDataSet = nullptr;
    bool Hidden = false;
    std::int32_t SourceColumnNo = 0;
    bool IsExpression = false;
    bool IsAggregate = false;
    std::unique_ptr<TZEMExpression> Expression;
    // A value the operator holds for the column in place of its source's: the group key of
    // a grouping whose input streams on past the group's last row. Nil otherwise.
    const TZEMVariant* Kept = nullptr;
};

// Called once per materialised row that took at least a millisecond: the 1-based input
// row number and its milliseconds. Unset (the default) costs one test per row.
using TZEMRowTraceHook = std::function<void(std::int64_t row, std::int64_t milliseconds)>;
void SetRowTraceHook(TZEMRowTraceHook hook);

class TZEMAO {
  public:
    TZEMAO(std::unique_ptr<TZEMAO> left, std::unique_ptr<TZEMAO> right, std::string alias,
           std::string tableName);
    virtual ~TZEMAO();
    TZEMAO(const TZEMAO&) = delete;
    TZEMAO& operator=(const TZEMAO&) = delete;

    // ---- reading the result ----
    virtual void FirstRaw() {}
    virtual void NextRaw() {}
    virtual bool EofRaw() { return false; }
    virtual std::int64_t RecordCountRaw();
    void First();
    void Next();
    bool Eof();
    std::int64_t RecordCount();

    // ---- building ----
    virtual void MakeColumnNamesUnique();
    virtual void Prepare(bool isRoot, TZEMAO* bind1, TZEMLocalCursor* bind2);
    virtual void SetTopRowCount(std::int64_t firstRow, std::int64_t count);
    // Items from 0 to highestIndex; below 0 shows every column.
    virtual void ResolveSelectList(std::vector<TZEMSelectListItem>& items,
                                   std::int32_t highestIndex, bool distinct);
    // How many columns the name denotes; their numbers are appended to result when given.
    virtual std::int32_t ResolveSelectListAgain(const std::string& fieldName,
                                                const std::string& tableName, bool onlyShown,
                                                bool keepHidden, std::vector<std::int32_t>* result,
                                                bool reveal);
    // Whether the tables below name tableName only by their own name while they are read
    // under another alias: the alias hides that name, so it means an enclosing query's table.
    bool NamesOnlyAliasedTable(const std::string& tableName) const;
    virtual void SetOrderBy(const std::string& fieldNames, const std::string& descFields,
                            const std::string& caseInsFields);
    void AddCondition(std::unique_ptr<TZEMExpression> expression);
    void SetDistinct(const std::string& fieldList);
    bool FindColumn(const std::string& name, std::int32_t& columnNo) const;
    const std::string& GetColumnName(std::int32_t no) const { return Columns[no].Name; }
    std::string GetColumnFieldName(std::int32_t no, bool ownName) const;
    // The display name of the i-th shown column (0-based): ORDER BY by number.
    std::string GetOrderByColumnName(std::int32_t i) const;
    std::int32_t VisibleColumnNo(std::int32_t i) const;
    void GetColumnValue(TZEMVariant& value, std::int32_t no, bool allowHidden);
    // Of a table scan's column that GetColumnValue reads from the scanned table's dataset
    // (no expression or kept value): that table and the physical number of the field read;
    // false for any other column or operator.
    bool ScannedField(std::int32_t no, TZEMTable*& table, std::int32_t& physicalNo);
    std::uint8_t GetColumnDataType(std::int32_t no) const;
    std::int32_t GetColumnDataSize(std::int32_t no) const;
    std::int32_t GetColumnPrecision(std::int32_t no) const;
    void AddChildColumn(std::int32_t childColumnNo, bool skipHidden);
    // Room for `more` columns past the present ones, taken at once by an operator that adds
    // a known number of them (see ColumnsReservedAllowed).
    void ReserveColumns(std::size_t more);
    // Shows the column, and the child's column it reads, down to the dataset.
    void RevealColumn(std::int32_t no);
    void Materialise();
    // A scan whose table opened as its cursor alone opens its dataset as well; anything
    // else is open as it is.
    virtual void OpenDataSet() {}
    // Whether this is a scan whose table lock is held for the statement: one of a file that
    // is not open exclusively. A parent that read such a scan as it goes would hold the lock
    // until it ends instead of until its input is copied.
    bool HoldsTableLock();
    bool LockTreeTables(bool root);
    bool UnlockTreeTables(bool root);
    bool OpenTreeTables(bool root);
    void ApplyOrderByIndex(bool freeLists);
    std::int32_t ColumnCount() const { return static_cast<std::int32_t>(Columns.size()); }
    bool HasOrderBy() const { return !OrderByFields.empty(); }
    // Whether Prepare leaves the result unmaterialised, for the parent to read row by row
    // (a join read by a grouping in group order); known once the inputs are prepared.
    virtual bool StreamsToParent() const { return ReadByJoin; }
    // The part of Prepare after the inputs are prepared: the result materialised and ordered.
    // An operator that streamed to its parent calls it when the parent takes a copy after all.
    void MaterialisePrepared();
    // Set by a join before Prepare on an inner grouping: the join reads the groups as they
    // are made instead of from the grouping's copy.
    bool ReadByJoin = false;
    // Whether First and Next read the one input's rows as they are, one row per row.
    virtual bool ReadsInputRows() const { return false; }
    // The operator as a join; nil for any other.
    virtual const TZEMAOJoin* AsJoin() const { return nullptr; }
    // Off: every result is copied whole before its first row (tests compare both ways).
    static inline bool DeferredRowsAllowed = true;
    // Off: a result whose rows are deferred opens as a dataset before its rows are set up,
    // then again under its projection, instead of once (tests compare both ways).
    static inline bool SingleResultOpenAllowed = true;
    // Off: a root's result that its query reads through the cursor alone opens as a dataset
    // under its projection all the same (tests compare both ways).
    static inline bool CursorOnlyResultAllowed = true;
    // Off: a result copied from a table scan reads and posts its rows through both
    // datasets instead of their cursors (tests compare both ways).
    static inline bool ScanCopyThroughCursorsAllowed = true;
    // Off: a grouping's rows are inserted and posted through its result's dataset instead
    // of its cursor (tests compare both ways).
    static inline bool GroupRowsThroughCursorAllowed = true;
    // Off: the rows of an operator that reads its one input row by row (a projection with
    // computed columns, say) are inserted and posted through its result's dataset instead of
    // its cursor (tests compare both ways).
    static inline bool InputRowsThroughCursorAllowed = true;
    // Off: a join read by a grouping is always materialised first (tests compare both ways).
    static inline bool StreamedJoinsAllowed = true;
    // Off: a grouping over a join whose rows do not come in group order reads the join's
    // copy through an index on the group columns instead of gathering its groups as the
    // rows come (tests compare both ways).
    static inline bool GatheredGroupsAllowed = true;
    // Off: a join's filtered table input is ordered by an index over the whole table (tests
    // compare both ways).
    static inline bool PartialOrderIndexAllowed = true;
    // Off: a grouped derived table joined on its group columns is copied before the join
    // reads it (tests compare both ways).
    static inline bool StreamedInnerGroupsAllowed = true;
    // Off: "*" asks an input for its columns once per column read from it instead of once
    // (tests compare both ways).
    static inline bool StarAskedOncePerInputAllowed = true;
    // Off: an operator's column list, and the list of columns a "*" answers with, grow
    // column by column as they are built, moving what they hold each time they grow (tests
    // compare both ways).
    static inline bool ColumnsReservedAllowed = true;
    // Off: the names and shown names of a result table's columns grow name by name as the
    // table is made (tests compare both ways).
    static inline bool ResultNamesReservedAllowed = true;
    // Off: a resolved select list joins the names of its shown columns even where it has
    // no DISTINCT to read them (tests compare both ways).
    static inline bool ShownNamesOnlyForDistinctAllowed = true;
    // Off: a computed column or a kept group key posted through the result's cursor is copied
    // into a value of its own, set from the copy and the copy freed (tests compare both ways).
    static inline bool HeldValuesSetAllowed = true;
    // Set by a join on its inputs: their rows are read once, in their ORDER BY, while the
    // join makes its rows, so a filtered table may order only the rows its WHERE takes.
    bool ReadOnceInOrder = false;

    bool IsRoot = false;
    // Set on a root whose result its query reads through the result table's cursor alone.
    bool ResultReadThroughCursor = false;
    bool IsTableScan = false;
    bool IsGrouping = false;
    std::unique_ptr<TZEMExpression> Condition;
    std::int64_t TopRowCount = -1;
    std::int64_t FirstRowNo = -1;
    bool SelectListResolved = false;
    std::string TableName;
    std::string TableAlias;
    bool Materialised = true;
    std::unique_ptr<TZEMTable> ResultTable;
    std::vector<std::int32_t> VisibleColumns;
    bool LeftIsNull = false;
    bool RightIsNull = false;
    bool Distinct = false;
    std::string DistinctFields;
    std::vector<std::int32_t> DistinctColumns;
    std::vector<std::string> OrderByFields;
    std::vector<std::string> OrderByDirections;
    std::vector<std::string> OrderByCases;
    bool HasExpressionColumns = false;
    bool TablesLocked = false;
    bool DisableTempFiles = false;
    std::vector<TZEMFieldLink> Columns;
    std::unique_ptr<TZEMAO> Left;
    std::unique_ptr<TZEMAO> Right;

  protected:
    // A leaf whose result is the table it is given.
    TZEMAO(std::string alias, std::string tableName, std::unique_ptr<TZEMTable> resultTable);
    // A column reading the child's column: its name, type, size, BLOB settings and hidden
    // flag; no display name.
    static TZEMFieldLink LinkToChild(TZEMAO& child, std::int32_t childColumnNo);
    // Between preparing the children and materialising: a join may exchange its inputs.
    virtual void InputsPrepared() {}
    // The table a scan opens and read-locks: its result table unless it copied its rows.
    virtual TZEMTable& LockedTable() { return *ResultTable; }
    // Whether reading or posting through the table's dataset does no more than its cursor:
    // browsing (or only its cursor open), without data links or calculated fields.
    static bool QuietDataSet(const TZEMTable& table);
    // As the dataset's read: a cursor read that neither gave a record nor came to an end
    // raises 10026.
    static void CheckCursorRead(std::uint8_t read);
    // The first read of the dataset's opening, made by the cursor alone into a record of its
    // own: a record that cannot be read fails as the opening did.
    static void ReadFirstAsDataSetOpens(TZEMLocalCursor& cursor);
    [[noreturn]] void RaiseFieldNumber(std::int32_t code, std::int32_t no) const;
    [[noreturn]] void RaiseHidden(std::int32_t code, std::int32_t no) const;
    // Defines (define) or adds the ORDER BY index; its name.
    std::string MakeOrderIndex(bool define);
    // Dataset columns number the table's own fields, except those of a root's result read
    // in shown order: the i-th shown column is field i of its projection.
    virtual bool ReadsByPhysicalNo() const;
    // Frees both children once the result table is filled; an operator that holds its own
    // handles on a child's result table releases them first.
    virtual void FreeChildren();
    // What the operator's end does to its result table: a scan's read lock released, the
    // columns dropped, the table closed, a temporary result deleted (its failure ignored).
    void CloseResultTable();

  private:
    // Creates the result table and opens it: as a dataset, or only its cursor where the
    // rows come through the cursor and the dataset first opens under its projection.
    void CreateResultTable(std::vector<std::string>& names, std::vector<std::string>& displayNames,
                           bool openDataSet);
    void FillResultTable();
    // The fields of the scanned table that the result's fields copy, when the result is the
    // root's copy of a whole plain scan whose rows may arrive as they are read; else empty.
    std::vector<std::int32_t> DeferrableScanColumns() const;
    // The fields of the scanned table that the result's fields copy when every shown
    // column is a field of this operator's one input, a table scan; else empty.
    std::vector<std::int32_t> ScanColumns() const;
    // Fills the result from a table scan under no further condition, DISTINCT or TOP
    // through the two cursors, as reading and posting through the datasets would, which
    // here do nothing more; false, with nothing done, where they might.
    bool FillThroughCursors();
    // The scan's fields FillThroughCursors copies, where it would take this operator's rows
    // (the result table aside); else empty.
    std::vector<std::int32_t> CursorCopyColumns();
    // Whether FillRowsThroughCursor may take this operator's rows, as far as is known before
    // the result table is made: a grouping, or an operator reading its input row by row,
    // without DISTINCT, TOP, a row trace or a BLOB column.
    bool RowsThroughCursorPossible() const;
    // Fills the result with this operator's rows posted through the result table's cursor,
    // as inserting and posting them through the dataset would, which here does nothing more;
    // false, with nothing done, where it might.
    bool FillRowsThroughCursor();
    // The dataset field a column's value is copied from, its links followed down; no dataset
    // where the column is read as a value (an expression, a kept key, an outer join's fill,
    // a dataset on no record).
    struct CopiedField {
        TZEMDataSet* DataSet = nullptr;
        std::int32_t FieldNo = 0;
        bool ByPhysicalNo = false;
    };
    CopiedField CopiedFieldOf(std::int32_t no);
    void FinishResultTable(const std::vector<std::string>& names,
                           const std::vector<std::string>& displayNames);
    // Sets the projection on the cursor of a result table opened only as a cursor and reads
    // its first row as the dataset's opening would, the dataset left unopened: nothing but
    // the cursor is read of a root's result whose query reads it through the cursor alone.
    // False, with nothing done, where the dataset must open.
    bool ProjectCursorOnly(const std::vector<std::string>& names,
                           const std::vector<std::string>& displayNames);
    void CopyColumnToResult(std::int32_t no, std::int32_t fieldNo);
    // The same into the record the result's cursor stands on.
    void CopyColumnToCursor(std::int32_t no, std::int32_t fieldNo, TZEMLocalCursor& result);
    // The value GetColumnValue would copy of a computed column or a kept group key, where the
    // operator holds it; nil for any other column and for a link GetColumnValue refuses.
    const TZEMVariant* HeldValueOf(std::int32_t no);
    void MapOrderByNames();
    TZEMVariant scratch_;
    bool inputsFreed_ = false;
    // The rows of the result still to come from the scanned table.
    std::shared_ptr<TZEMDeferredResult> deferred_;
};

// Opens and read-locks every scanned table of the tree as a statement does before Prepare:
// up to Tries attempts, DelayMs apart, giving back what a failed attempt took; a session
// inside an explicit transaction only opens them. Raises 20225 "Table is locked" (a table
// that cannot be opened, or every attempt failed) and 20226 when a failed attempt's locks
// cannot be given back. Tests may lower the bounds.
struct TZEMTreeReadLock {
    static inline std::int32_t Tries = 900;
    static inline std::int32_t DelayMs = 100;
    static void Lock(TZEMAO& root);
};

// ";"-separated names, trimmed and upper-cased, empty ones dropped.
std::vector<std::string> UpperNameList(const std::string& text);

}  // namespace orlo::engine
