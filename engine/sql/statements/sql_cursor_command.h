// TZEMSQLCursorCommand: what the statements that return rows share - the ORDER BY list and
// its application to an operator tree, the INTO target, and the execution that builds the
// tree, takes the read locks of its tables while the result is prepared, decides whether
// the result can be edited and copies it into an INTO table. Invariants: (1) Root is the
// tree of the last execution and is freed before the next one; (2) the table locks are
// released on every path once Prepare has run or failed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/operators/ao.h"
#include "engine/sql/operators/ao_outer_row.h"
#include "engine/sql/statements/sql_command.h"

namespace orlo::engine {

class TZEMLocalCursor;

struct TZEMSortSpecification {
    std::string TableName;  // the qualifier, empty when none
    std::string FieldName;  // a column name, or a column number written as an integer
    bool Descending = false;
};

class TZEMSQLCursorCommand : public TZEMSQLCommand {
  public:
    using TZEMSQLCommand::TZEMSQLCommand;
    ~TZEMSQLCursorCommand() override;

    void Execute(TZEMQuery* query, bool prepare, bool requestLive, bool& resultReadOnly,
                 std::int32_t reserved1, std::int32_t reserved2) override;
    TZEMLocalCursor* GetResultCursor() override;
    TZEMTable* GetResultTable() override;

    // True once the tree was built when every WHERE and HAVING conjunct found an operator.
    virtual bool AllConditionsApplied() = 0;
    // The operator tree of the statement. outer: the row of an enclosing query (none for a
    // query of its own); allowUnapplied: conditions no operator takes are left to the caller.
    virtual std::unique_ptr<TZEMAO> BuildOperatorTree(TZEMQuery* query, bool requestLive,
                                                      const TZEMOuterRow& outer,
                                                      bool allowUnapplied) = 0;

    // Builds the tree (outer: the row of an enclosing query) and prepares its result under
    // the tables' read locks.
    void PrepareTree(TZEMQuery* query, bool isRoot, bool requestLive, const TZEMOuterRow& outer);
    // Orders the root's result by the sort specifications (30195, 20243).
    void ApplyOrderBy(TZEMAO& root) const;

    std::string IntoDatabase;
    std::string IntoTable;
    bool IntoImmediate = false;
    bool IntoMemory() const { return (Flags & kFlagIntoMemory) != 0; }
    std::vector<TZEMSortSpecification> SortSpecifications;
    std::unique_ptr<TZEMAO> Root;

  protected:
    // Copies the prepared result into a new table named IntoTable (10403).
    void CopyInto(TZEMQuery& query);
    // ORDER BY from the current token (ORDER); the lexer is left after the last item.
    void ParseOrderBy();
    // The query component's InMemory setting (false without a query component).
    bool InMemoryQuery() const;
    // Moves to the next token, which must exist (30161).
    void Advance() { ReadNextToken(0, 30161, kUnexpectedEndMessage); }
    // 30161 when the parser stands past the statement's last token.
    void CheckNotAtEnd() const;
    // Whether the current token is the reserved word.
    bool IsWord(std::int32_t word) const;
};

}  // namespace orlo::engine
