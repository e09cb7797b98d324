// ROWNUM and LASTAUTOINC evaluation; LASTAUTOINC reads through a read-only table component.
#include "engine/sql/functions/expr_node_system.h"

#include <exception>

#include "engine/components/framework/names.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"

namespace orlo::engine {

// Gives an expression node the value of ROWNUM, a counter kept in the node, or of LASTAUTOINC,
// looked up in a table. The constructor only stores names. The first LASTAUTOINC evaluation goes
// through AutoincTable, which opens the table, finds the field and remembers the table and the
// field's type; later evaluations go straight to the open table. GetDataType reads the remembered
// type, so its answer can change once GetValue has run.
TZEMExprNodeSystem::TZEMExprNodeSystem(std::uint8_t op, bool inMemory, std::string tableName,
                                       std::string fieldName, std::string databaseName,
                                       std::string sessionName)
    : TZEMExprNode(TZEMExprNodeKind::System, op),
      TableName(std::move(tableName)),
      FieldName(std::move(fieldName)),
      DatabaseName(std::move(databaseName)),
      SessionName(std::move(sessionName)),
      InMemory(inMemory) {}

TZEMExprNodeSystem::~TZEMExprNodeSystem() = default;

TZEMTable& TZEMExprNodeSystem::AutoincTable() {
    if (Table != nullptr) return *Table;
    // Held in a local until the field is found: an exception on the way destroys it, Table stays
    // null and the next call starts afresh.
    auto table = std::make_unique<TZEMTable>();
    table->SetSessionName(SessionName);
    table->SetDatabaseName(DatabaseName);
    table->SetTableName(TableName);
    table->SetInMemory(InMemory);
    table->ReadOnly = true;
    try {
        table->Open();
    } catch (const std::exception& error) {
        // As a scan of the table reports it.
        throw EZEMException::CreateFmt(
            10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s", TableName,
            static_cast<std::int32_t>(InMemory), std::string(error.what()));
    }
    const TZEMAdvFieldDefs& fields = table->AdvFieldDefs();
    for (std::int32_t no = 0; no < fields.GetCount(); ++no) {
        if (!SameText(fields.GetItem(no)->Name, FieldName)) continue;
        // Remembered for GetDataType. Moving the pointer on the next line leaves the table where
        // it is, so the returned reference holds as long as the node keeps Table.
        AdvancedType = fields.GetItem(no)->DataType;
        Table = std::move(table);
        return *Table;
    }
    throw EZEMException::CreateFmt(30337, "Field '%s' not found", FieldName);
}

TZEMVariant* TZEMExprNodeSystem::GetValue() {
    switch (Operator) {
        case eoRowNum:
            Value.Clear(dtInteger);
            // Evaluating the node twice for one row uses up two numbers.
            Value.SetAsInteger(++RowCounter);
            return &Value;
        case eoLastAutoinc: {
            // The value is asked for again at each evaluation; only the open table is reused.
            const std::int64_t last = AutoincTable().GetLastAutoincValue(FieldName);
            Value.Clear(dtLargeInt);
            Value.SetAsLargeInt(last);
            return &Value;
        }
        default:
            throw EZEMException::CreateFmt(30338, "Unknown operator: '%s'",
                                           std::string(GetOperatorName(Operator)));
    }
}

std::uint8_t TZEMExprNodeSystem::GetDataType() {
    switch (Operator) {
        case eoRowNum:
            return aftInteger;
        case eoLastAutoinc:
            // The field's type once the table is open; before, the type of the value.
            return AdvancedType != aftUnknown ? AdvancedType : std::uint8_t{aftLargeInt};
        default:
            // GetValue raises 30338 for such an operator, while the type question answers without
            // an error.
            return aftUnknown;
    }
}

}  // namespace orlo::engine
