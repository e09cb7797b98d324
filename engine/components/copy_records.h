// CopyRecords: copies every record of one open dataset into another, field by field, with a
// progress report the handler can stop and a log of every problem. Rules: (1) the source is
// back on its former record on every path; (2) a record that fails is cancelled, never left
// half-inserted in the destination; (3) the log is only ever appended to.
#pragma once

#include <cstdint>
#include <string>

#include "engine/components/database.h"

namespace orlo::engine {

class TDataSet;

// caller names the table in log messages when it is a table component ("unknown" else).
// With ignoreErrors false the first failure passes on after its log line; with it true
// failures only show in the log and the result. matchByFieldIdentity maps fields of two
// table components through the source's stored column ids and RestructureFieldDefs.
// Progress is reported in [progressStart, progressEnd] after the first record and then every
// min(step, 30) records. True when every record and field was copied and nobody stopped.
bool CopyRecords(TComponent* caller, TDataSet& source, TDataSet& destination, std::string& log,
                 bool& continueWork, bool ignoreErrors, bool matchByFieldIdentity,
                 const TZEMProgressEvent& progress, std::int32_t progressStart,
                 std::int32_t progressEnd);

}  // namespace orlo::engine
