// TZEMSQLUpdate: UPDATE table SET column = value {, ...} | (columns) = (row subquery)
// [WHERE condition]. The rows are found by a generated query, SELECT * FROM table [WHERE
// ...], whose tokens after FROM keep the positions written in the statement. Invariants:
// (1) the rows to change are all found before the first change, so a change that moves a
// row within the query's order never brings it back into the walk; (2) RowCount counts the
// rows of the attempt that succeeded only; (3) locks and the implicit change are released
// on every path; (4) where the query's component edits the rows, its WHERE condition is
// lifted only while they are edited; (5) a statement of SET assignments over one table whose
// values and WHERE condition are trees of copied nodes keeps its parse beside its kept text,
// and a run whose parameters have the types and non-NULL values of the kept run copies it
// instead of parsing (TZEMKeptTree): the same tokens would give the same trees, a value that
// is a parameter alone reading the token's value in place; (6) the query's component on a
// table of the query's own database is closed where the query's end closes it, its read
// lock released first, and kept by the query for its next run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statements/sql_command.h"

namespace orlo::engine {

class TZEMExpression;
class TZEMSQLSelect;

class TZEMSQLUpdate final : public TZEMSQLCommand {
  public:
    TZEMSQLUpdate(TZEMLexer* lexer, TZEMQuery* query);
    ~TZEMSQLUpdate() override;

    void Parse() override;
    void Execute(TZEMQuery* query, bool prepare, bool requestLive, bool& resultReadOnly,
                 std::int32_t reserved1, std::int32_t reserved2) override;

    std::string DatabaseFileName;
    std::string TableName;
    std::string Password;
    std::string Alias;
    bool InMemory = false;
    std::vector<std::string> Columns;
    std::vector<std::unique_ptr<TZEMExpression>> Values;
    bool RowForm = false;
    std::unique_ptr<TZEMExpression> RowSubquery;
    std::unique_ptr<TZEMSQLSelect> Select;
    std::unique_ptr<TZEMLexer> SelectLexer;
    // Off: the rows are edited through a second component on the table, as tests compare.
    static inline bool SingleOpenAllowed = true;
    // Test switch: false parses every run.
    static inline bool KeptParsesAllowed = true;
    // Test switch: false copies a kept SET value that is a parameter alone with its own copy
    // of the value, instead of reading the token's value in place.
    static inline bool KeptLoneParametersReadInPlaceAllowed = true;
    // Test switch: false copies the query's tokens for a run of a kept parse, whose
    // condition then reads its parameters there.
    static inline bool KeptQueryTokensUncopiedAllowed = true;
    // Off: the rows to change are found by a walk of the query's dataset, as tests compare.
    static inline bool CursorFindsRowsAllowed = true;
    // Off: every run opens a fresh component on its table, as tests compare.
    static inline bool TableKeptClosedAllowed = true;
    // Off: every post of the walk reads its row back into the component's buffers, as tests
    // compare.
    static inline bool PostRereadsSkippedAllowed = true;

  private:
    void ParseStatement();
    // The parse kept for this statement, copied, where it fits this run's parameters.
    bool TakeKeptParse();
    void KeepParse() const;
    void ParseAssignments();
    void ParseRowAssignment();
    // The column of an assignment, the lexer left after it; table.column only for the
    // statement's table.
    std::string ParseColumn();
    // One pass over the rows; an error cancels the row's edit and passes on.
    void Walk(TZEMTable& rows, TZEMTable& target);
    void AssignRow(TZEMTable& target);
    // Whether the query's own component can edit the rows it found (else a second opens).
    bool EditsThroughRows(TZEMTable& rows) const;
    // Whether the query's table component is kept by the query, closed with its fields, for
    // the next run: a table of the query's own database, not in memory.
    bool KeepsTable() const;
    // Hands the query's table component, closed as the query's end closes it, to the query.
    void KeepTable() noexcept;

    // Where the statement's tokens copied after the query's own start, in each lexer.
    std::int32_t tailStart_ = 0;
    std::int32_t selectPrefix_ = 0;
};

}  // namespace orlo::engine
