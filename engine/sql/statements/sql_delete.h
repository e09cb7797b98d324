// TZEMSQLDelete: DELETE FROM table [WHERE condition], run as the query SELECT * FROM table
// [WHERE condition] asked live, whose rows are deleted through its own table component.
// Invariants: (1) the query's root is the named table's operator (no joins, further FROM
// entries, derived tables or grouping), so the rows deleted are the table's own; (2) the
// deletions are one implicit change, and the locks are released on every path.
#pragma once

#include <memory>

#include "engine/sql/statements/sql_command.h"

namespace orlo::engine {

class TZEMSQLSelect;
class TZEMTable;

class TZEMSQLDelete final : public TZEMSQLCommand {
  public:
    TZEMSQLDelete(TZEMLexer* lexer, TZEMQuery* query);
    ~TZEMSQLDelete() override;

    void Parse() override;
    void Execute(TZEMQuery* query, bool prepare, bool requestLive, bool& resultReadOnly,
                 std::int32_t reserved1, std::int32_t reserved2) override;

    std::unique_ptr<TZEMSQLSelect> Select;

  private:
    // A condition that does not answer by the record alone (RAND, a subquery) is asked once
    // per row, as SQL has it: the rows it takes are listed first, then deleted with the
    // condition lifted, so that no row is asked again nor refused on a second answer.
    void DeleteListedRows(TZEMTable& rows);

    // The rewritten statement the query is parsed from.
    std::unique_ptr<TZEMLexer> selectLexer_;
};

}  // namespace orlo::engine
