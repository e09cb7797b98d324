// Reserved-word test of a token.
#include "engine/sql/parsing/token.h"

namespace orlo::engine {

bool IsReservedWord(const TToken& token, std::int32_t index) {
    return token.TokenType == tktReservedWord &&
           (index == kReservedWordCount || token.ReservedWord == index);
}

}  // namespace orlo::engine
