// DROP INDEX: parsing the dotted name (two or three parts) and an optional password, and
// dropping the index of the opened table.
#include "engine/sql/definitions/ddl_drop_index.h"

#include <memory>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/definitions/ddl_table_manipulation.h"
#include "engine/sql/parsing/lexer.h"

namespace orlo::engine {

// Parses the dotted name of an index and deletes that index from its table. Parse enters with the
// token before the name current, gathers up to three parts and assigns them from the back: index,
// table and, if there are three, database file. Execute opens the table through a component,
// deletes the index and closes it.
void TZEMDDLDropIndex::Parse() {
    std::vector<std::string> names;
    for (;;) {
        const TToken before = Token;
        if (!NextToken()) {
            // 30278 means that no name followed at all, 30281 that the text ended after a dot.
            throw EZEMException::CreateFmt(names.empty() ? 30278 : 30281, kUnexpectedEndMessage,
                                           before.LineNum, before.ColumnNum);
        }
        names.push_back(Token.Text);
        TToken next;
        // The dot is only looked at, so when none follows the last name part stays current and the
        // NextToken below lands on a possible PASSWORD.
        if (names.size() == 3 || !Lexer->LookAheadToken(next) || next.TokenType != tktDot) break;
        NextToken();
    }
    if (names.size() == 1) RaiseAtToken(30498, kTableNameExpectedMessage, Token);
    IndexName = names.back();
    TableName = names[names.size() - 2];
    if (names.size() == 3) DatabaseFile = names[0];
    if (NextToken() && IsWord(Token, "PASSWORD")) {
        ReadNextToken(kQuotedOrParameterTokens, 30282,
                      "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found "
                      "at line %d, column %d");
        Password = TokenValueText(Token);
        NextToken();
    }
}

void TZEMDDLDropIndex::Execute(TZEMQuery* query, bool, bool, bool&, std::int32_t, std::int32_t) {
    TTableComponents components;
    std::unique_ptr<TZEMDatabase>& database = components.database;
    std::unique_ptr<TZEMTable>& table = components.table;
    OpenTableComponent(query, DatabaseFile, database, table, false, Password, TableName);
    table->Open();
    table->DeleteIndex(IndexName);
    table->Close();
}

}  // namespace orlo::engine
