// CopyFieldValue: gives a dataset field the value of another, of a possibly different field
// type, as records move between tables and result sets. Null stays null; 64-bit integers
// travel in full (also into a large-integer field from any other type), BLOB contents and
// wide texts byte for byte (a picture header in front of a BLOB is left out). A value the
// destination cannot take raises the framework's conversion error.
#pragma once

namespace orlo::engine {

class TField;

void CopyFieldValue(TField& source, TField& dest);

}  // namespace orlo::engine
