// Start-up registration of the table-definition and transaction statements with the
// statement processor.
#pragma once

namespace orlo::engine {

// Idempotent; RegisterSqlExpressionParser calls it.
void RegisterDefinitionStatements();

}  // namespace orlo::engine
