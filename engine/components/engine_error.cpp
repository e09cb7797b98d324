// The texts of the record-operation result codes and the engine error built from them.
#include "engine/components/engine_error.h"

#include <array>

namespace orlo::engine {
namespace {

// Turns a negative result code into its text and, for the dataset layer, into a thrown
// EZEMEngineError. CheckEngineResult lets 0 pass and gives other codes to RaiseEngineError, whose
// exception builds its message and its stored text through TextOf. The table is read at -code - 1,
// so the order of its entries is tied to the code values: a text moved or inserted changes what
// the codes after it say.
constexpr std::array<const char*, 13> kTexts = {
    "Error adding record",
    "Error updating record",
    "Error deleting record",
    "Error updating record - record was modified by other process",
    "Error deleting record - record was modified by other process",
    "Error updating record - record was deleted by other process",
    "Error deleting record - record was deleted by other process",
    "",  // -8: the text of the error that stopped the write
    "Cannot update record in temporary mode",
    "Cannot delete record in temporary mode",
    "Cannot cancel operation in temporary mode",
    "Record is locked",
    "Table is locked",
};

constexpr std::int32_t kPostErrorCode = -8;

std::string TextOf(std::int32_t code, const std::string& text) {
    return code == kPostErrorCode ? text : std::string(EngineResultText(code));
}

}  // namespace

const char* EngineResultText(std::int32_t code) {
    // The range test comes before the negation, so the index stays within 0 to 12: -1 reads entry
    // 0, -13 reads entry 12, and 0, 1 or -14 give the empty text.
    if (code > -1 || code < -static_cast<std::int32_t>(kTexts.size())) return "";
    return kTexts[static_cast<std::size_t>(-code - 1)];
}

EZEMEngineError::EZEMEngineError(std::int32_t code, const std::string& text)
    : EDatabaseError("Zemvarid Engine Error # " + std::to_string(code) + " " + TextOf(code, text)),
      errorCode_(code),
      errorText_(TextOf(code, text)) {}

void RaiseEngineError(std::int32_t code, const std::string& text) {
    throw EZEMEngineError(code, text);
}

void CheckEngineResult(std::int32_t code, const std::string& text) {
    if (code != 0) RaiseEngineError(code, text);
}

}  // namespace orlo::engine
