// TZEMSQLInsert: INSERT INTO [MEMORY] [file.]table [PASSWORD 'text'] [(columns)] followed by
// VALUES rows or a query. Invariants: (1) every VALUES row has as many values as the column
// list, checked while parsing; (2) a query's result is a copy the inserts cannot change (its
// own temporary table, else one made before the first row is appended), so a query over the
// target reads it unchanged; (3) the table components, locks and the temporary table are
// released on every path; (4) a VALUES statement whose values are trees of copied nodes
// keeps its parse beside its kept text, and a run whose parameters have the types and
// non-NULL values of the kept run copies it instead of parsing (TZEMKeptTree): the same
// tokens would give the same trees, a value that is a parameter alone reading the token's
// value in place, and rows whose values are all such are written from the kept parse
// itself; (5) a query's rows go through the table's cursor alone only where the
// table's insert and post would make the same cursor calls and nothing else
// (record_appender.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/parsing/token.h"
#include "engine/sql/statements/sql_command.h"

namespace orlo::engine {

class TZEMExpression;
class TZEMRecordAppender;
class TZEMSQLSelect;

class TZEMSQLInsert final : public TZEMSQLCommand {
  public:
    TZEMSQLInsert(TZEMLexer* lexer, TZEMQuery* query);
    ~TZEMSQLInsert() override;

    void Parse() override;
    void Execute(TZEMQuery* query, bool prepare, bool requestLive, bool& resultReadOnly,
                 std::int32_t reserved1, std::int32_t reserved2) override;

    std::string TableName;
    std::string DatabaseFileName;
    std::string Password;
    bool InMemory() const { return (Flags & kFlagIntoMemory) != 0; }
    std::vector<std::string> Columns;
    std::vector<std::vector<std::unique_ptr<TZEMExpression>>> Rows;
    std::unique_ptr<TZEMSQLSelect> Select;

    // Test switch: false parses every statement afresh and keeps nothing.
    static inline bool KeptParsesAllowed = true;
    // Test switch: false lets the rows and values copied from a kept parse grow one by one.
    static inline bool KeptRowsReservedAllowed = true;
    // Test switch: false copies a kept VALUES item that is a parameter alone with its own copy
    // of the value, instead of reading the token's value in place.
    static inline bool KeptLoneParametersReadInPlaceAllowed = true;
    // Test switch: false appends a query's rows through the table's insert and post always.
    static inline bool RowsThroughAppenderAllowed = true;
    // Test switch: false copies a kept parse whose values are each a parameter alone into
    // rows of expressions, instead of writing each value from its token.
    static inline bool KeptParameterRowsReadAllowed = true;

  private:
    struct KeptValues;

    void ParseStatement();
    // The parse kept for this statement, copied, where it fits this run's parameters.
    bool TakeKeptParse();
    // The kept parse's columns and rows, its values copied into expressions.
    void CopyKeptRows(const KeptValues& kept);
    void KeepParse() const;
    void ParseTarget();
    void ParseColumns();
    void ParseRows();
    void ParseSelect(bool parenthesised);
    void ExecuteValues(TZEMTable& table);
    void ExecuteSelect(TZEMQuery& query, TZEMTable& table);
    // One row of the query posted through the table's cursor; a failed one is cancelled.
    static void AppendThrough(TZEMRecordAppender& appender);

    TToken selectStart_;             // where the query begins, for its count error
    std::vector<TToken> rowStarts_;  // each VALUES row's "(", for its count error
    // The kept parse this run writes its rows from, its values each a parameter alone read
    // from its token (Columns, Rows and rowStarts_ stay empty); nil where they were copied.
    std::shared_ptr<const KeptValues> keptRows_;
};

}  // namespace orlo::engine
