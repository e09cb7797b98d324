// Whether a column's stored default is an expression evaluated for each new record (NOW,
// 1+1, 'abc' with its quotes) rather than a constant (5, abc, 10 kg).
#pragma once

#include "engine/foundation/values/variant.h"

namespace orlo::engine {

// The default must be a non-empty text that parses as a whole into one value expression
// which is no field reference and has none among its direct operands, and whose value
// reads otherwise than the text; any error on the way answers false.
bool IsDefaultValueExpression(const TZEMVariant& value);

}  // namespace orlo::engine
