// Whether a native error code is one the engine's sources define (the list is generated
// at configure time from every number from 1000 to 39999 written in engine/).
#pragma once

#include <cstdint>

namespace orlo::fuzz {

bool IsEngineCode(std::int32_t code);

}  // namespace orlo::fuzz
