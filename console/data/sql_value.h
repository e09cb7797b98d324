// Named parameter values for the console's SQL texts, written the way callers think of
// them (a text, an integer, a float, a date-time, NULL) and bound onto a query's
// parameters by name. A name the text does not hold raises the framework's
// "Parameter '%s' not found", so a misspelt name never passes silently.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/values/date_time.h"
#include "engine/foundation/values/variant.h"

namespace orlo::engine {
class TZEMQuery;
}

namespace orlo::console {

struct SqlParam {
    std::string name;
    engine::TVariantValue value;
};
using SqlParams = std::vector<SqlParam>;

engine::TVariantValue SqlText(const std::string& text);
engine::TVariantValue SqlInt(std::int64_t value);
engine::TVariantValue SqlFloat(double value);
engine::TVariantValue SqlDateTime(engine::TDateTime value);
engine::TVariantValue SqlBool(bool value);
engine::TVariantValue SqlNull();

// Sets each parameter's value on the query (whose text is already set).
void BindParams(engine::TZEMQuery& query, const SqlParams& params);

}  // namespace orlo::console
