// START TRANSACTION, COMMIT and ROLLBACK: each parser starts on its first word; the
// database component is taken for the statement and given back on every path.
#include "engine/sql/statements/sql_transaction.h"

#include <functional>
#include <string_view>

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/definitions/ddl_table_manipulation.h"

namespace orlo::engine {

namespace {

// The first word, checked: none raises blankCode, another word wrongCode.
void CheckFirstWord(const TToken& token, bool present, std::string_view word,
                    std::int32_t blankCode, std::int32_t wrongCode) {
    // Tested before the word, because an empty statement leaves no token to compare.
    if (!present) throw EZEMException(blankCode, "Blank SQL command");
    if (!IsWord(token, word)) RaiseTokenExpected(wrongCode, word, token);
}

// The action's exception passes on unchanged once the component is closed.
void OnDatabase(TZEMQuery* query, const std::function<void(TZEMDatabase&)>& action) {
    TZEMDatabase* database = query->OpenDatabase();
    try {
        action(*database);
    } catch (...) {
        query->CloseDatabase(database);
        throw;
    }
    // This close stands outside the try block, so an exception from it does not lead to a second
    // close of the same component.
    query->CloseDatabase(database);
}

}  // namespace

void TZEMSQLStartTransaction::Parse() {
    // CheckFirstWord takes Token by reference and reads it in its body, after GetCurrentToken has
    // run, so the evaluation order of the arguments does not matter.
    CheckFirstWord(Token, GetCurrentToken(), "START", 30457, 30458);
    // Copied because NextToken works on Token: a lone START is then reported at the line and
    // column of START itself.
    const TToken start = Token;
    if (!NextToken()) {
        throw EZEMException::CreateFmt(30459, kUnexpectedEndMessage, start.LineNum,
                                       start.ColumnNum);
    }
    if (!IsWord(Token, "TRANSACTION")) RaiseTokenExpected(30460, "TRANSACTION", Token);
}

void TZEMSQLStartTransaction::Execute(TZEMQuery* query, bool, bool, bool&, std::int32_t,
                                      std::int32_t) {
    OnDatabase(query, [](TZEMDatabase& database) { database.StartTransaction(); });
}

void TZEMSQLCommit::Parse() {
    // Cleared first, so that a second parse on the same object does not inherit FLUSH from the one
    // before.
    FlushGiven = false;
    CheckFirstWord(Token, GetCurrentToken(), "COMMIT", 30461, 30462);
    // Reads to the end of the statement and passes over other words without an error: COMMIT WORK
    // FLUSH sets the flag, COMMIT WORK does not.
    while (NextToken()) {
        if (IsWord(Token, "FLUSH")) FlushGiven = true;
    }
}

void TZEMSQLCommit::Execute(TZEMQuery* query, bool, bool, bool&, std::int32_t, std::int32_t) {
    OnDatabase(query, [this](TZEMDatabase& database) { database.Commit(FlushGiven); });
}

void TZEMSQLRollback::Parse() {
    CheckFirstWord(Token, GetCurrentToken(), "ROLLBACK", 30463, 30464);
}

void TZEMSQLRollback::Execute(TZEMQuery* query, bool, bool, bool&, std::int32_t, std::int32_t) {
    OnDatabase(query, [](TZEMDatabase& database) { database.Rollback(); });
}

}  // namespace orlo::engine
