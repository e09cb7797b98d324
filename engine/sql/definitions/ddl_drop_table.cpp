// DROP TABLE: parsing from the word after TABLE to the statement's end, and dropping the
// table when it exists.
#include "engine/sql/definitions/ddl_drop_table.h"

#include "engine/foundation/errors/engine_exception.h"

namespace orlo::engine {

void TZEMDDLDropTable::Parse() {
    if (!NextToken()) throw EZEMException(30251, "Blank SQL command");
    if (IsWord(Token, "IF")) {
        ReadNextToken(0, 30161, kUnexpectedEndMessage);
        if (!IsWord(Token, "EXISTS")) RaiseTokenExpected(30485, "EXISTS", Token);
        ReadNextToken(0, 30161, kUnexpectedEndMessage);
        IfExists = true;
    }
    ParseTableReference(30251);
    RefuseTokensLeft();
}

void TZEMDDLDropTable::Execute(TZEMQuery*, bool, bool, bool&, std::int32_t, std::int32_t) {
    TableScope scope{*this};
    TZEMTable& table = MakeTable(true);
    RunWrapped(30250, "Error dropping table: '%s'", [&] {
        if (table.GetExistsChecked()) table.DeleteTable();
    });
}

}  // namespace orlo::engine
