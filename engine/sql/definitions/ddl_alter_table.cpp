// ALTER TABLE and RENAME TABLE: parsing the action, and carrying it out on a table
// component that was opened and closed once so that its definitions and their
// restructuring copies describe the stored table.
#include "engine/sql/definitions/ddl_alter_table.h"

#include "engine/foundation/errors/engine_exception.h"

namespace orlo::engine {

namespace {

// Turns an ALTER TABLE or RENAME TABLE statement into an Action with its operands, then applies it
// to a table component. Parse fills the inherited column and index lists, DropNames or the old and
// new names, according to the Action, and Execute branches on that Action. ADD, MODIFY and DROP
// edit the table's RestructureFieldDefs and share one RestructureTable call; the two renames act
// directly and leave before it. The separate RENAME TABLE statement replaces only the parser and
// inherits Execute.
constexpr std::string_view kActionExpected =
    "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d";

}  // namespace

void TZEMDDLAlterTable::Parse() {
    if (!NextToken()) throw EZEMException(30261, "Blank SQL command");
    ParseTableReference(30261);
    if (!GetCurrentToken()) ReadNextToken(0, 30161, kUnexpectedEndMessage);
    if (IsWord(Token, "ADD") || IsWord(Token, "MODIFY")) {
        Action = IsWord(Token, "ADD") ? aAdd : aModify;
        NextToken();
        // MODIFY takes columns only, so an element starting with PRIMARY, UNIQUE or INDEX is read
        // there as a column of that name.
        ParseElementList(Action == aModify);
    } else if (IsWord(Token, "DROP")) {
        Action = aDrop;
        // One token ("(" or COLUMN) stands before the names; it is not looked at.
        ReadNextToken(0, 30161, kUnexpectedEndMessage);
        ReadNextToken(0, 30161, kUnexpectedEndMessage);
        ParseFieldNameList(DropNames);
    } else if (IsWord(Token, "RENAME")) {
        ReadNextToken(0, 30161, kUnexpectedEndMessage);
        // TO right after RENAME means the table, so a column that is itself called TO needs the
        // longer form: RENAME COLUMN TO TO x.
        if (IsWord(Token, "TO")) {
            Action = aRenameTable;
            ReadNextToken(kNameOrReservedWordTokens, 30355, kUnexpectedTokenMessage);
            NewTableName = Token.Text;
        } else {
            Action = aRenameColumn;
            if (IsWord(Token, "COLUMN")) ReadNextToken(0, 30161, kUnexpectedEndMessage);
            OldColumnName = Token.Text;
            ReadNextToken(0, 30161, kUnexpectedEndMessage);
            if (!IsWord(Token, "TO")) RaiseTokenExpected(30352, "TO", Token);
            ReadNextToken(0, 30161, kUnexpectedEndMessage);
            NewColumnName = Token.Text;
        }
        NextToken();
    } else {
        RaiseAtToken(Token.TokenType == tktReservedWord ? 30252 : 30253, kActionExpected, Token);
    }
}

void TZEMDDLAlterTable::EditColumns(TZEMTable& table) const {
    for (const auto& def : fieldDefs_) {
        TZEMAdvFieldDef* existing = table.RestructureFieldDefs.Find(def->Name);
        if (Action == aModify) {
            if (existing == nullptr) {
                throw EZEMException::CreateFmt(30259, "Field '%s' not found", def->Name);
            }
            def->ApplyTo(*existing);
        } else if (existing == nullptr) {
            // A new column starts from a fresh definition. For one that exists, IF NOT EXISTS
            // leaves the stored column untouched and the loop goes on.
            def->ApplyTo(*table.RestructureFieldDefs.Add());
        } else if (!def->IfNotExists) {
            throw EZEMException::CreateFmt(30351, "Field by name '%s' already exists", def->Name);
        }
    }
    MakeIndexDefinitions(table);
}

void TZEMDDLAlterTable::Execute(TZEMQuery*, bool, bool, bool&, std::int32_t, std::int32_t) {
    TableScope scope{*this};
    TZEMTable& table = MakeTable(false);
    RunWrapped(30265, "Error altering table: '%s'", [&] {
        table.Open();
        table.Close();
        switch (Action) {
            case aAdd:
            case aModify:
                EditColumns(table);
                break;
            case aDrop:
                for (const std::string& name : DropNames) table.RestructureFieldDefs.Delete(name);
                break;
            case aRenameColumn:
                table.RenameField(OldColumnName, NewColumnName);
                // Leaves the lambda, not just the switch: a rename has put nothing into the
                // restructuring copies, so the rebuild below is skipped.
                return;
            case aRenameTable:
                table.RenameTable(NewTableName);
                return;
        }
        std::string log;
        // Failure comes back as false, with its text in log. The 30347 raised here is still inside
        // RunWrapped, so the caller receives 30265 with this message as its argument.
        if (!table.RestructureTable(log)) {
            throw EZEMException::CreateFmt(30347, "Restructure table error: '%s'", log);
        }
    });
}

// Reads no token before the table reference, unlike the ALTER TABLE parser, so the table name must
// already be current on entry.
void TZEMDDLRenameTable::Parse() {
    Action = aRenameTable;
    ParseTableReference(30354);
    if (!GetCurrentToken()) ReadNextToken(0, 30161, kUnexpectedEndMessage);
    if (!IsWord(Token, "TO")) RaiseTokenExpected(30355, "TO", Token);
    ReadNextToken(kNameOrReservedWordTokens, 30355, kUnexpectedTokenMessage);
    NewTableName = Token.Text;
    NextToken();
}

}  // namespace orlo::engine
