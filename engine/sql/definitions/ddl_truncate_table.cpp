// TRUNCATE: parsing from TRUNCATE to the statement's end, and emptying the table.
#include "engine/sql/definitions/ddl_truncate_table.h"

#include "engine/foundation/errors/engine_exception.h"

namespace orlo::engine {

void TZEMDDLTruncateTable::Parse() {
    if (!NextToken()) throw EZEMException(30490, "Blank SQL command");
    if (IsWord(Token, "TABLE")) NextToken();
    ParseTableReference(30490);
    RefuseTokensLeft();
}

void TZEMDDLTruncateTable::Execute(TZEMQuery*, bool, bool, bool&, std::int32_t, std::int32_t) {
    TableScope scope{*this};
    TZEMTable& table = MakeTable(true);
    RunWrapped(30491, "Error truncating table: '%s'", [&] { table.EmptyTable(); });
}

}  // namespace orlo::engine
