// EZEMEngineError: how the dataset layer reports a record operation's result code (0 for
// success, -1 to -13). The message is "Zemvarid Engine Error # ", the code in decimal, one
// blank and the code's text; -8 carries the text of the error that stopped the write, and
// a code without a text of its own ends in the blank.
#pragma once

#include <cstdint>
#include <string>

#include "engine/components/framework/database_error.h"

namespace orlo::engine {

class EZEMEngineError : public EDatabaseError {
  public:
    // text is used for -8 only; every other code has its fixed text.
    EZEMEngineError(std::int32_t code, const std::string& text);

    std::int32_t ErrorCode() const noexcept { return errorCode_; }
    const std::string& ErrorText() const noexcept { return errorText_; }

  private:
    std::int32_t errorCode_;
    std::string errorText_;
};

// The fixed text of a result code; empty for -8, 0 and codes outside -1 to -13.
const char* EngineResultText(std::int32_t code);

[[noreturn]] void RaiseEngineError(std::int32_t code, const std::string& text);
// Nothing for 0; any other code raises EZEMEngineError.
void CheckEngineResult(std::int32_t code, const std::string& text);

}  // namespace orlo::engine
