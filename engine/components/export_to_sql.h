// The pieces of the SQL script a table writes of itself (TZEMTable::ExportToSql): names as
// the SQL reader reads them back, and numbers and date-time values in their script forms.
// Every text here is independent of the user's locale and of any process-wide setting:
// numbers always carry "." and date-time values a fixed layout.
#pragma once

#include <string>
#include <string_view>

#include "engine/foundation/values/date_time.h"

namespace orlo::engine {

// The name unchanged when the SQL reader takes it as one plain name that is no reserved
// word; otherwise in single quotes, inner single quotes doubled.
std::string QuotedSqlName(std::string_view name);

// Text in single quotes, inner single quotes doubled.
std::string QuotedSqlText(std::string_view text);

// Up to 15 significant digits, "." as separator whatever the locale ("0.5", "1E20").
std::string SqlFloatText(long double value);

// The script forms of the date-time types (milliseconds dropped):
// '2024-02-29', ToDate('13:05:09','HH24:NN:SS'), '2024-02-29 13:05:09'.
std::string SqlDateText(TDateTime value);
std::string SqlTimeText(TDateTime value);
std::string SqlDateTimeText(TDateTime value);

}  // namespace orlo::engine
