// CopyFieldValue: gives a dataset field the value of another, of a possibly different field
// type, as records move between tables and result sets. Null stays null; 64-bit integers
// travel in full (also into a large-integer field from any other type), BLOB contents and
// wide texts byte for byte (a picture header in front of a BLOB is left out). A value the
// destination cannot take raises the framework's conversion error.
#pragma once

#include "engine/components/framework/field.h"

namespace orlo::engine {

void CopyFieldValue(TField& source, TField& dest);

// Whether a value of this type and size passes through a variant unchanged (after the
// text's tail past its end is zeroed), so that a field of the same type and size can take
// the native bytes as they are. Booleans are made 0 or 1 and dates go through a double on
// the way: they take the variant.
bool NativeCopyKeepsValue(TFieldType type);

}  // namespace orlo::engine
