// Whole-buffer PPM compression (compression algorithm 3): an order-n context
// model with inherited statistics, binary contexts, SEE and a carry-less range
// coder, behind a 4-byte header word ($6000 | (MB - 1) << 4 | (order - 1)). The
// model's memory accounting is part of the format: a restart happens exactly when
// the sub-allocator runs dry, so encoder and decoder share every allocation rule.
#pragma once

#include <cstdint>

namespace orlo::engine {

struct TPpmLevel {
    std::int32_t maxOrder;  // 0 for level 0 (no model: compression fails)
    std::int32_t memoryMB;
};

// Model order and memory of a compression level 0..9 (levels above 9 as 9).
TPpmLevel PpmLevel(std::uint8_t level);

// Writes the stream of the input into output (outputCapacity bytes) and returns
// its length including the header; 0 when the model memory cannot be taken, the
// parameters are out of range or the stream would not fit.
std::int32_t PpmEncodeBuffer(const void* input, std::int32_t inputSize, void* output,
                             std::int32_t outputCapacity, std::int32_t maxOrder,
                             std::int32_t memoryMB);

// Decodes a stream into output and returns the bytes produced; 0 for a header of
// another variant or out of range, missing memory, a corrupt stream, or output
// that would exceed outputCapacity.
std::int32_t PpmDecodeBuffer(const void* input, std::int32_t inputSize, void* output,
                             std::int32_t outputCapacity);

}  // namespace orlo::engine
