// TZEMExprNodeSystem: ROWNUM (a counter that numbers evaluations from 1 for the node's
// life) and LASTAUTOINC (the session's last auto-increment value of a table's field).
// LASTAUTOINC keeps the names it was parsed with; reading it needs the table component,
// which the node opens once the data-access components exist.
#pragma once

#include <string>

#include "engine/sql/expr_node.h"

namespace orlo::engine {

class TZEMExprNodeSystem final : public TZEMExprNode {
  public:
    TZEMExprNodeSystem(std::uint8_t op, bool inMemory, std::string tableName, std::string fieldName,
                       std::string databaseName, std::string sessionName);

    TZEMVariant* GetValue() override;
    // ROWNUM INTEGER, LASTAUTOINC its field's type, 0 for any other operator.
    std::uint8_t GetDataType() override;
    std::int32_t GetDataSize() override { return 0; }

    std::string TableName;
    std::string FieldName;
    std::string DatabaseName;
    std::string SessionName;
    bool InMemory;
    std::uint8_t AdvancedType = 0;
    std::int32_t RowCounter = 0;
};

}  // namespace orlo::engine
