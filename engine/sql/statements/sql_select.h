// TZEMSQLSelect: one query specification (SELECT ... FROM ... WHERE ... GROUP BY ... HAVING
// ... ORDER BY) - its parser and the builder of its relational operator tree. Invariants:
// (1) the parser stops at the first token that no clause takes and leaves it to the
// enclosing query expression; (2) a conjunct of WHERE that names the null-supplying side
// of an outer join stays above that join; (3) operators made while building are freed on
// every failure path, the tables they opened with them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/operators/ao_table.h"
#include "engine/sql/statements/sql_cursor_command.h"
#include "engine/sql/statements/table_reference.h"

namespace orlo::engine {

class TZEMSQLSelect final : public TZEMSQLCursorCommand {
  public:
    TZEMSQLSelect(TZEMLexer* lexer, TZEMQuery* query);
    ~TZEMSQLSelect() override;

    void Parse() override;
    bool AllConditionsApplied() override;
    std::unique_ptr<TZEMAO> BuildOperatorTree(TZEMQuery* query, bool requestLive,
                                              const TZEMOuterRow& outer,
                                              bool allowUnapplied) override;

    bool Distinct = false;
    std::int32_t TopCount = -1;
    std::int32_t TopFirst = -1;
    bool SelectAll = false;
    std::vector<TZEMSelectListItem> SelectList;
    std::vector<std::unique_ptr<TZEMTableReference>> TableReferences;
    std::unique_ptr<TZEMExpression> Where;
    std::unique_ptr<TZEMExpression> Having;
    TZEMFields GroupBy;
    bool SubqueryLeftConditions = false;
    // Set by a statement that writes through the rows its query finds: the query's tables
    // are opened as tables the statement writes (TZEMTable::WrittenByStatement).
    bool WritesItsTables = false;
    // Set by a statement run again and again through one query on the query's lone table:
    // the table opens with its fields kept for the next run (TZEMDataSet::FieldsKeptClosed),
    // from KeptTable when that holds the component a run before closed.
    bool KeepsItsTable = false;
    std::unique_ptr<TZEMTable> KeptTable;

    // Test switch: false parses every WHERE and HAVING afresh and keeps no condition.
    static inline bool KeptConditionsAllowed = true;

  private:
    struct KeptConditions;
    // ---- parsing ----
    void ParseTop();
    void ParseSelectList();
    void ParseSelectItem();
    void ParseInto();
    void ParseFrom();
    // A condition resolved against the select list's pseudonyms.
    std::unique_ptr<TZEMExpression> ParseResolvedCondition();
    // The condition at the lexer's current token as the grammar made it there on an earlier
    // run of the same text, copied with this run's parameter values and the lexer moved past
    // it; nil where none was kept or this run's parameters do not fit it.
    std::unique_ptr<TZEMExpression> TakeKeptCondition();
    // Keeps condition's tree, as the grammar made it from start, for the text's later runs.
    void KeepCondition(std::int32_t start, const TZEMExpression& condition) const;
    // A FROM entry or the right side of a join; nil when the current token starts none.
    // takesJoins false: the primary alone, the joins after it left to the caller.
    std::unique_ptr<TZEMTableReference> ParseTableReference(bool takesJoins = true);
    void ParseTablePrimary(TZEMTableReference& reference);
    // The join kind of a join written at the current token, consumed up to its JOIN; false
    // when no join starts there.
    bool ParseJoinPrefix(std::uint8_t& joinKind, bool& natural);
    void ParseJoinCondition(TZEMTableReference& join);

    // ---- building ----
    std::unique_ptr<TZEMAO> BuildReference(TZEMTableReference& reference, bool allowUnapplied,
                                           const TZEMOuterRow& outer);
    std::unique_ptr<TZEMAO> BuildTable(TZEMTableReference& reference);
    // The projection that the select list sets on the scan of reference when the scan is
    // the one it resolves on (a lone table, plain columns, no grouping); none otherwise.
    std::optional<TZEMScanProjection> ScanProjection(const TZEMTableReference& reference);
    // Whether the statement's result is a copy of its lone table's every column and row
    // (SELECT * without WHERE, grouping, DISTINCT, TOP, ORDER BY, INTO or a live result): the
    // copy reads the scan through its cursor, so the scan opens its cursor alone.
    bool CopiesWholeTable(bool requestLive) const;
    std::unique_ptr<TZEMAO> BuildJoin(TZEMTableReference& reference, bool allowUnapplied,
                                      const TZEMOuterRow& outer);
    // The FROM entries joined: each after the first, in FROM order, unless a later one shares
    // an equality of WHERE with those joined before and it does not (a cross join avoided).
    // The columns keep FROM order either way.
    std::unique_ptr<TZEMAO> BuildFrom(bool allowUnapplied, const TZEMOuterRow& outer);
    // Offers the conjuncts to op's inputs, then to op: below an outer join only to its
    // preserved side. A column of neither is looked up in the outer row.
    void PlaceConditions(TZEMExpression& condition, TZEMAO& op, const TZEMOuterRow& outer);
    bool Groups();
    // The computed items without aggregate that a projection under the root computes.
    bool NeedsProjectionFirst(bool groups, const TZEMAO& root);
    // Set by BuildOperatorTree: CopiesWholeTable of the tree being built.
    bool copiesWholeTable_ = false;
};

}  // namespace orlo::engine
