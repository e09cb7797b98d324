// TZEMExprNodeSystem: ROWNUM (a counter that numbers evaluations from 1 for the node's
// life) and LASTAUTOINC (the session's last auto-increment value of a table's field).
// LASTAUTOINC opens its table, read-only, when first evaluated (parsing needs no table)
// and keeps it open until the node dies.
#pragma once

#include <memory>
#include <string>

#include "engine/sql/expressions/expr_node.h"

namespace orlo::engine {

class TZEMTable;

class TZEMExprNodeSystem final : public TZEMExprNode {
  public:
    TZEMExprNodeSystem(std::uint8_t op, bool inMemory, std::string tableName, std::string fieldName,
                       std::string databaseName, std::string sessionName);
    ~TZEMExprNodeSystem() override;

    TZEMVariant* GetValue() override;
    // ROWNUM INTEGER, LASTAUTOINC its field's type (LARGEINT until first evaluated), 0 for
    // any other operator.
    std::uint8_t GetDataType() override;
    std::int32_t GetDataSize() override { return 0; }

    std::string TableName;
    std::string FieldName;
    std::string DatabaseName;
    std::string SessionName;
    bool InMemory;
    std::uint8_t AdvancedType = 0;
    std::int32_t RowCounter = 0;
    std::unique_ptr<TZEMTable> Table;

  private:
    // LASTAUTOINC's table, opened on first use; a field it lacks raises 30337.
    TZEMTable& AutoincTable();
};

}  // namespace orlo::engine
