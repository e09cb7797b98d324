// CREATE TABLE: parsing from the word after TABLE to the statement's end, and creating the
// table through a table component holding the columns and indexes as written.
#include "engine/sql/definitions/ddl_create_table.h"

#include "engine/foundation/errors/engine_exception.h"

namespace orlo::engine {

void TZEMDDLCreateTable::Parse() {
    if (!NextToken()) throw EZEMException(30249, "Blank SQL command");
    if (IsWord(Token, "IF")) {
        ReadNextToken(0, 30161, kUnexpectedEndMessage);
        if (!IsWord(Token, "NOT")) RaiseTokenExpected(30486, "NOT", Token);
        ReadNextToken(0, 30161, kUnexpectedEndMessage);
        if (!IsWord(Token, "EXISTS")) RaiseTokenExpected(30487, "EXISTS", Token);
        ReadNextToken(0, 30161, kUnexpectedEndMessage);
        IfNotExists = true;
    }
    ParseTableReference(30249);
    ParseElementList(false);
    RefuseTokensLeft();
}

void TZEMDDLCreateTable::Execute(TZEMQuery*, bool, bool, bool&, std::int32_t, std::int32_t) {
    TableScope scope{*this};
    TZEMTable& table = MakeTable(true);
    if (table.GetExistsChecked()) {
        if (IfNotExists) return;
        throw EZEMException::CreateFmt(30247, "Cannot create table. Table '%s' already exists",
                                       tableName_);
    }
    RunWrapped(30248, "Error creating table: '%s'", [&] {
        MakeIndexDefinitions(table);
        table.CreateTable();
    });
}

}  // namespace orlo::engine
