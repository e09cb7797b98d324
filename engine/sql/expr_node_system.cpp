// ROWNUM and LASTAUTOINC evaluation.
#include "engine/sql/expr_node_system.h"

#include "engine/foundation/data_types.h"
#include "engine/foundation/engine_exception.h"

namespace orlo::engine {

// The strings are taken by value and moved in, so the node owns its names. RowCounter and
// AdvancedType keep their initial 0.
TZEMExprNodeSystem::TZEMExprNodeSystem(std::uint8_t op, bool inMemory, std::string tableName,
                                       std::string fieldName, std::string databaseName,
                                       std::string sessionName)
    : TZEMExprNode(TZEMExprNodeKind::System, op),
      TableName(std::move(tableName)),
      FieldName(std::move(fieldName)),
      DatabaseName(std::move(databaseName)),
      SessionName(std::move(sessionName)),
      InMemory(inMemory) {}

TZEMVariant* TZEMExprNodeSystem::GetValue() {
    switch (Operator) {
        case eoRowNum:
            Value.Clear(dtInteger);
            // Incremented before use: the first call gives 1, the second 2. The count follows
            // calls, not records, so evaluating the node twice for one record uses up two numbers.
            // Asking for the data type leaves it alone.
            Value.SetAsInteger(++RowCounter);
            return &Value;
        case eoLastAutoinc:
            // The table component that answers it is not part of the engine yet.
            throw EZEMException(30040, "Not implemented yet");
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
            // Stays 0 until something outside the constructor assigns it; neither method here sets
            // it.
            return AdvancedType;
        default:
            return aftUnknown;
    }
}

}  // namespace orlo::engine
