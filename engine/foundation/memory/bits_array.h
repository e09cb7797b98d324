// A bit array that keeps the number of its set bits and translates between bit numbers
// and their ordinal among the set bits (record bitmaps), with its stream form, and the
// single-bit helpers for any byte buffer (null flags of record buffers).
// Bit n is bit n mod 8 (least significant first) of byte n div 8. Invariants: Bits is a
// block of the memory manager of ceil(BitCount / 8) bytes (nil when BitCount is 0); the
// padding bits past BitCount in the last byte are always 0; SetBitCount is the number of
// set bits. Stream form, little-endian: BitCount (int32), SetBitCount (int32), the bytes.
#pragma once

#include <cstdint>

#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/streams/stream.h"

namespace orlo::engine {

class TZEMBitsArray {
  public:
    TZEMBitsArray() = default;
    ~TZEMBitsArray() { MemoryManager().FreeInDestructor(bits_); }
    TZEMBitsArray(const TZEMBitsArray&) = delete;
    TZEMBitsArray& operator=(const TZEMBitsArray&) = delete;

    // New bits are 0; shrinking drops the bits past the new count. Negative raises 10394.
    void SetSize(std::int32_t newBitCount);
    // Counts the set bits among 0 to BitCount - 1 (SetBitCount is kept current anyway).
    std::int32_t CountSetBits() const;

    // A bit number outside 0 to BitCount - 1 raises 10394 (get) or 10395 (set).
    bool GetBit(std::int32_t bitNo) const;
    void SetBit(std::int32_t bitNo, bool value);
    void SetAllBits();
    // Puts byteCount zero bytes before the first: bit n becomes bit n + 8 * byteCount.
    void InsertZeroBytes(std::int32_t byteCount);

    // The lowest bit equal to value; false when there is none.
    bool FindFirstBit(bool value, std::int32_t& bitNo) const;
    // Steps one bit at a time forward or backward from the first or last bit (first) or
    // from current +/- 1, and finds the first set bit met inside the array.
    bool FindSetBit(bool first, bool forward, std::int32_t current, std::int32_t& bitNo) const;
    // The bit number of the set bit with the 0-based ordinal; outside 0 to SetBitCount - 1
    // raises 10428.
    std::int32_t FindNthSetBit(std::int32_t ordinal) const;
    // Set bits among 0 to bitNo, minus 1; outside 0 to BitCount - 1 raises 10429.
    std::int32_t GetSetBitOrdinal(std::int32_t bitNo) const;

    // Write errors 10398, 10427, 10400; read errors 10401, 10426, 10402. A stream form
    // that is truncated or whose bit count is negative is refused; its set-bit count is
    // recounted from the bits, which also have their padding cleared.
    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);

    const unsigned char* Bits() const { return bits_; }
    std::int32_t BitCount() const { return bitCount_; }
    std::int32_t SetBitCount() const { return setBitCount_; }

  private:
    std::int32_t ByteCount() const { return (bitCount_ + 7) / 8; }
    void ClearPadding();
    // Set bits among the first `bits` bits.
    std::int32_t CountUpTo(std::int32_t bits) const;

    unsigned char* bits_ = nullptr;
    std::int32_t bitCount_ = 0;
    std::int32_t setBitCount_ = 0;
};

// Bit bitNo of a byte buffer; a negative bit number raises 10394 (get) or 10395 (set).
bool GetBufferBit(std::int32_t bitNo, const void* buffer);
void SetBufferBit(bool value, std::int32_t bitNo, void* buffer);

}  // namespace orlo::engine
