// The makers of the table-definition and transaction statements by their first keywords.
#include "engine/sql/definitions/ddl_registration.h"

#include "engine/sql/definitions/ddl_alter_table.h"
#include "engine/sql/definitions/ddl_create_index.h"
#include "engine/sql/definitions/ddl_create_table.h"
#include "engine/sql/definitions/ddl_drop_index.h"
#include "engine/sql/definitions/ddl_drop_table.h"
#include "engine/sql/definitions/ddl_truncate_table.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/statements/sql_transaction.h"

namespace orlo::engine {

// Connects the statement kinds for tables, indexes and transactions with the functions that make
// their command objects. The calls pass a kind and the address of a Create instantiation, so no
// command is built during registration. A further statement of this group needs its
// TSQLStatementKind and a line here.
void RegisterDefinitionStatements() {
    using K = TSQLStatementKind;
    RegisterSQLCommand(K::CreateTable, &TZEMSQLCommand::Create<TZEMDDLCreateTable>);
    RegisterSQLCommand(K::DropTable, &TZEMSQLCommand::Create<TZEMDDLDropTable>);
    RegisterSQLCommand(K::TruncateTable, &TZEMSQLCommand::Create<TZEMDDLTruncateTable>);
    RegisterSQLCommand(K::AlterTable, &TZEMSQLCommand::Create<TZEMDDLAlterTable>);
    // RENAME TABLE has a maker of its own because its parser differs, although its class inherits
    // Execute from the ALTER TABLE command.
    RegisterSQLCommand(K::RenameTable, &TZEMSQLCommand::Create<TZEMDDLRenameTable>);
    RegisterSQLCommand(K::CreateIndex, &TZEMSQLCommand::Create<TZEMDDLCreateIndex>);
    RegisterSQLCommand(K::DropIndex, &TZEMSQLCommand::Create<TZEMDDLDropIndex>);
    RegisterSQLCommand(K::StartTransaction, &TZEMSQLCommand::Create<TZEMSQLStartTransaction>);
    RegisterSQLCommand(K::Commit, &TZEMSQLCommand::Create<TZEMSQLCommit>);
    RegisterSQLCommand(K::Rollback, &TZEMSQLCommand::Create<TZEMSQLRollback>);
}

}  // namespace orlo::engine
