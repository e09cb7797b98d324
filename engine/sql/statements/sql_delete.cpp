// DELETE: the statement rewritten into its query, and the deletion of the query's rows
// under the table-data lock, the write lock (outside a transaction) and one implicit change.
#include "engine/sql/statements/sql_delete.h"

#include <optional>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/expressions/answers_alike_again.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/sql/statements/found_rows.h"
#include "engine/sql/statements/sql_dml_parsing.h"
#include "engine/sql/statements/sql_select.h"
#include "engine/sql/statements/sql_write_lock.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {

TZEMSQLDelete::TZEMSQLDelete(TZEMLexer* lexer, TZEMQuery* query) : TZEMSQLCommand(lexer, query) {}

TZEMSQLDelete::~TZEMSQLDelete() {
    // The query reads the rewritten tokens: it goes first.
    Select.reset();
}

void TZEMSQLDelete::Parse() {
    // The current token is DELETE; the query is SELECT * followed by every token after it,
    // which keep their written positions.
    const TToken deleteToken = Token;
    if (!NextToken()) RaiseEndOfStatement(*Lexer, 30224);
    selectLexer_ = std::make_unique<TZEMLexer>("", nullptr);
    AddSelectStar(*selectLexer_, deleteToken);
    do {
        selectLexer_->AddToken(Token);
    } while (NextToken());
    RaiseUnlessSingleTable(*selectLexer_);
    selectLexer_->SetPosition(0);
    Select = std::make_unique<TZEMSQLSelect>(selectLexer_.get(), Query);
    Select->Parse();
    RaiseLeftover(*selectLexer_);
}

void TZEMSQLDelete::Execute(TZEMQuery* query, bool, bool, bool&, std::int32_t, std::int32_t) {
    RowCount = 0;
    bool readOnly = false;
    Select->Execute(query, true, true, readOnly, 0, 0);
    TZEMTable& rows = *Select->GetResultTable();
    TZEMLocalCursor& cursor = *rows.Cursor();
    TZEMTableDataLock dataLock(cursor);
    const bool inTransaction = rows.Database() != nullptr && rows.Database()->InTransaction();
    std::optional<TZEMSQLWriteLock> writeLock;
    if (!inTransaction) writeLock.emplace(cursor, 20223, true);
    TZEMImplicitChange change(cursor);
    if (cursor.QueryFilter == nullptr || FilterAnswersByRecordAlone(*cursor.QueryFilter)) {
        for (rows.First(); !rows.Eof(); ++RowCount) rows.Delete();
    } else {
        DeleteListedRows(rows);
    }
    change.Commit();
}

void TZEMSQLDelete::DeleteListedRows(TZEMTable& rows) {
    const std::vector<TBookmark> found = FoundRows(rows, true);
    const TZEMLiftedCondition lifted(rows.Cursor());
    for (const TBookmark& bookmark : found) {
        rows.GotoBookmark(bookmark);
        rows.Delete();
        ++RowCount;
    }
}

}  // namespace orlo::engine
