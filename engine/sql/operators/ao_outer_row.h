// TZEMAOOuterRow: the current row of an enclosing query as a correlated subquery reads it.
// Each column is a name the subquery's conditions give an outer column, resolved once in the
// enclosing operator and read from the row that operator stands on (NULL on the filled side
// of an outer join). Invariants: (1) names are resolved in the source only until Close - by
// the time the subquery runs, the source's inputs have materialised and no longer know their
// tables' names; (2) the source outlives this operator, and it outlives the trees that read it.
#pragma once

#include <string>
#include <vector>

#include "engine/sql/operators/ao.h"

namespace orlo::engine {

// The row a correlated subquery is run for. Cursor: a base table's cursor whose record holds
// the row (a scan's filter tests the record in place); Operator: the columns of that row by
// name. Both nil for a query that reads no outer row.
struct TZEMOuterRow {
    TZEMLocalCursor* Cursor = nullptr;
    TZEMAO* Operator = nullptr;
};

class TZEMAOOuterRow final : public TZEMAO {
  public:
    // enclosing: the row of the query enclosing the source's query, when that query is
    // itself a subquery; a name the source lacks is looked for there.
    // sourceCursor: the base table's cursor whose record holds the source's row, when the
    // source is a table scan.
    TZEMAOOuterRow(TZEMAO& source, TZEMAO* enclosing, TZEMLocalCursor* sourceCursor);

    TZEMAO& Source() const { return source_; }
    // Shows the resolved columns in the source and below it, so that its materialised
    // inputs carry them; then no further name is resolved.
    void RevealAndClose();
    // The column of the name: one kept, or (while open) the one column of the source the
    // name denotes, kept from then on. 0 when there is none or the name is ambiguous.
    std::int32_t ResolveSelectListAgain(const std::string& fieldName, const std::string& tableName,
                                        bool onlyShown, bool keepHidden,
                                        std::vector<std::int32_t>* result, bool reveal) override;
    // Whether the name was resolved in the enclosing row rather than in the source.
    bool ResolvedFurtherOut(const std::string& fieldName, const std::string& tableName) const;
    // Whether any name was resolved in the enclosing row.
    bool ReadsFurtherOut() const;
    // The field names of the resolved names, in their order.
    std::vector<std::string> FieldNames() const;
    // The cursor whose record holds the named column (this row's or one further out), or nil
    // when an operator's row holds it.
    TZEMLocalCursor* CursorOf(const std::string& fieldName, const std::string& tableName) const;

  private:
    struct Name {
        std::string Table;
        std::string Field;
        bool FurtherOut = false;
    };
    // The kept name's index, or -1.
    std::int32_t Find(const std::string& fieldName, const std::string& tableName) const;

    TZEMAO& source_;
    TZEMAO* enclosing_;
    TZEMLocalCursor* sourceCursor_;
    std::vector<Name> names_;
    bool closed_ = false;
};

}  // namespace orlo::engine
