// The SQL processor's start-up hook: installs its expression parser into the storage
// engine, so that defaults, filters, locate and compare conditions are parsed by it, and
// its statement processor under the query component.
#pragma once

namespace orlo::engine {

// Idempotent; call before any database opens (tests and programs at start-up).
void RegisterSqlExpressionParser();

}  // namespace orlo::engine
