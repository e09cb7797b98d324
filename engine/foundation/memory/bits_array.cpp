/*
 * Keeps a packed bit block together with a running count of its set bits, so that ordinal lookups
 * can check their range and answer a full array without scanning. SetSize and LoadFromStream
 * replace or resize the block. The mutators keep two facts true that the searches rely on: padding
 * bits are 0, and the stored count matches the bits. CountUpTo is the shared counter behind
 * recounting after a shrink or load and behind GetSetBitOrdinal. The two buffer helpers at the end
 * use the same bit order on memory the caller owns.
 */
#include "engine/foundation/memory/bits_array.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/memory/memory_manager.h"

namespace orlo::engine {

namespace {

constexpr const char* kInvalidBitNo = "Invalid bit no = %d, number of bits = %d";

// The bit number, within w, of its set bit with the given 0-based ordinal.
template <typename Word>
std::int32_t SelectInWord(Word w, std::int32_t ordinal) {
    // Each pass clears the lowest set bit, so the wanted one ends up lowest. For w = 10110 in
    // binary and ordinal 2, w becomes 10100, then 10000, and the result is 4. The word must hold
    // more than ordinal set bits.
    for (; ordinal > 0; --ordinal) w &= static_cast<Word>(w - 1);
    return std::countr_zero(w);
}

}  // namespace

void TZEMBitsArray::ClearPadding() {
    // With 11 bits, byte 1 is masked with 0x07. When the count is a multiple of 8 there is no
    // padding, and the index would lie one past the block.
    if (bitCount_ % 8 != 0)
        bits_[bitCount_ / 8] &= static_cast<unsigned char>((1u << (bitCount_ % 8)) - 1);
}

// Counts by 8-byte words, then bytes, then the low bits of a partial byte. For 75 bits that is one
// word, byte 8, and the low 3 bits of byte 9. Zero bits touch no memory, so a null block is fine
// then.
std::int32_t TZEMBitsArray::CountUpTo(std::int32_t bits) const {
    const std::int32_t whole = bits / 8;
    std::int32_t count = 0, i = 0;
    for (; i + 8 <= whole; i += 8) count += std::popcount(LoadLE<std::uint64_t>(bits_ + i));
    for (; i < whole; ++i) count += std::popcount(bits_[i]);
    if (bits % 8 != 0)
        count += std::popcount(static_cast<unsigned>(bits_[whole] & ((1u << (bits % 8)) - 1)));
    return count;
}

void TZEMBitsArray::SetSize(std::int32_t newBitCount) {
    if (newBitCount < 0)
        throw EZEMException::CreateFmt(10394, kInvalidBitNo, newBitCount, bitCount_);
    if (newBitCount == 0) {
        if (bits_ != nullptr) MemoryManager().FreeAndNillMem(bits_);
        bitCount_ = setBitCount_ = 0;
        return;
    }
    // Computed in 64 bits because adding 7 to a count near the int32 maximum would overflow.
    const std::int64_t newBytes = (std::int64_t{newBitCount} + 7) / 8;
    if (bits_ == nullptr) {
        bits_ = static_cast<unsigned char*>(MemoryManager().AllocMem(newBytes));
    } else if (newBytes != ByteCount()) {
        MemoryManager().ReallocMemZeroed(bits_, newBytes);
    }
    // Growth needs no recount: former padding bits that become real bits are already 0, as when
    // going from 5 to 8 bits in the same byte.
    const bool shrinks = newBitCount < bitCount_;
    bitCount_ = newBitCount;
    if (shrinks) {
        // Works from bitCount_, so the new count has to be stored first.
        ClearPadding();
        setBitCount_ = CountUpTo(bitCount_);
    }
}

std::int32_t TZEMBitsArray::CountSetBits() const {
    return CountUpTo(bitCount_);
}

bool TZEMBitsArray::GetBit(std::int32_t bitNo) const {
    if (bitNo < 0 || bitNo >= bitCount_)
        throw EZEMException::CreateFmt(10394, kInvalidBitNo, bitNo, bitCount_);
    return (bits_[bitNo / 8] >> (bitNo % 8)) & 1;
}

void TZEMBitsArray::SetBit(std::int32_t bitNo, bool value) {
    if (bitNo < 0 || bitNo >= bitCount_)
        throw EZEMException::CreateFmt(10395, kInvalidBitNo, bitNo, bitCount_);
    unsigned char& byte = bits_[bitNo / 8];
    const auto mask = static_cast<unsigned char>(1u << (bitNo % 8));
    // Returning when the bit already has the value means the toggle below is a real change, and
    // the count moves by exactly one.
    if (((byte & mask) != 0) == value) return;
    byte ^= mask;
    setBitCount_ += value ? 1 : -1;
}

void TZEMBitsArray::SetAllBits() {
    if (bits_ == nullptr) return;
    std::memset(bits_, 0xFF, static_cast<std::size_t>(ByteCount()));
    // The fill also set the padding bits, which must go back to 0 before the count can equal
    // bitCount_.
    ClearPadding();
    setBitCount_ = bitCount_;
}

void TZEMBitsArray::InsertZeroBytes(std::int32_t byteCount) {
    if (byteCount <= 0) return;
    // Taken before SetSize changes the count. With 12 bits and byteCount 2, the array grows to 28
    // bits, the 2 old bytes move to bytes 2 and 3, and old bit 5 becomes bit 21.
    const std::int32_t oldBytes = ByteCount();
    SetSize(bitCount_ + 8 * byteCount);
    // The padding of the old last byte is clear, so the bits that enter the count are 0.
    std::memmove(bits_ + byteCount, bits_, static_cast<std::size_t>(oldBytes));
    std::memset(bits_, 0, static_cast<std::size_t>(byteCount));
}

bool TZEMBitsArray::FindFirstBit(bool value, std::int32_t& bitNo) const {
    const unsigned char skip = value ? 0x00 : 0xFF;
    for (std::int32_t i = 0; i < ByteCount(); ++i) {
        if (bits_[i] == skip) continue;
        const unsigned char wanted = value ? bits_[i] : static_cast<unsigned char>(~bits_[i]);
        const std::int32_t found = i * 8 + std::countr_zero(wanted);
        // Padding looks like a hit when searching for a 0. With 11 bits all set, byte 1 is 0x07,
        // its complement 0xF8, and found is 11, which is outside the array.
        if (found >= bitCount_) return false;  // only padding was left
        bitNo = found;
        return true;
    }
    return false;
}

bool TZEMBitsArray::FindSetBit(bool first, bool forward, std::int32_t current,
                               std::int32_t& bitNo) const {
    // 64-bit arithmetic keeps current + 1 from overflowing. An empty array gives 0 or -1 as the
    // first start, and both fail the range check.
    std::int64_t start = first ? (forward ? 0 : std::int64_t{bitCount_} - 1)
                               : std::int64_t{current} + (forward ? 1 : -1);
    if (start < 0 || start >= bitCount_) return false;
    std::int32_t i = static_cast<std::int32_t>(start / 8);
    const unsigned shift = static_cast<unsigned>(start % 8);
    if (forward) {
        // Padding bits are 0, so nothing past BitCount is ever found.
        unsigned byte = bits_[i] & (0xFFu << shift);
        while (byte == 0) {
            if (++i == ByteCount()) return false;
            byte = bits_[i];
        }
        bitNo = i * 8 + std::countr_zero(static_cast<unsigned char>(byte));
    } else {
        // Keeps bits 0 to shift of the starting byte; shift 2 gives the mask 0x07.
        unsigned byte = bits_[i] & (0xFFu >> (7 - shift));
        while (byte == 0) {
            if (--i < 0) return false;
            byte = bits_[i];
        }
        // The highest set bit is the nearest one going backward: byte 0x12 has 3 leading zeros, so
        // with i = 2 the result is 20.
        bitNo = i * 8 + 7 - std::countl_zero(static_cast<unsigned char>(byte));
    }
    return true;
}

std::int32_t TZEMBitsArray::FindNthSetBit(std::int32_t ordinal) const {
    if (ordinal < 0 || ordinal >= setBitCount_) {
        throw EZEMException::CreateFmt(10428, kInvalidBitNo, ordinal, setBitCount_);
    }
    if (setBitCount_ == bitCount_) return ordinal;
    std::int32_t left = ordinal, i = 0;
    const std::int32_t bytes = ByteCount();
    // Skips whole words by their set-bit count. With bits 3, 70 and 71 set among 80 and ordinal 2,
    // the first word uses up one, and byte 8 (0xC0) yields its bit 7, giving 71.
    for (; i + 8 <= bytes; i += 8) {
        const auto word = LoadLE<std::uint64_t>(bits_ + i);
        const int count = std::popcount(word);
        if (left < count) return i * 8 + SelectInWord(word, left);
        left -= count;
    }
    for (; i < bytes; ++i) {
        const int count = std::popcount(bits_[i]);
        if (left < count) return i * 8 + SelectInWord(bits_[i], left);
        left -= count;
    }
    // Only reachable when SetBitCount disagrees with the bits.
    throw EZEMException::CreateFmt(10428, kInvalidBitNo, ordinal, setBitCount_);
}

std::int32_t TZEMBitsArray::GetSetBitOrdinal(std::int32_t bitNo) const {
    if (bitNo < 0 || bitNo >= bitCount_) {
        throw EZEMException::CreateFmt(10429, kInvalidBitNo, bitNo, bitCount_);
    }
    if (setBitCount_ == bitCount_) return bitNo;
    // For a set bit this inverts FindNthSetBit. A clear bit gets the ordinal of the nearest set
    // bit below it, or -1 if there is none.
    return CountUpTo(bitNo + 1) - 1;
}

void TZEMBitsArray::SaveToStream(TStream& stream) const {
    unsigned char field[4];
    StoreLE<std::int32_t>(field, bitCount_);
    WriteBufferChecked(field, 4, stream, 10398);
    StoreLE<std::int32_t>(field, setBitCount_);
    WriteBufferChecked(field, 4, stream, 10427);
    if (bitCount_ >= 1) {
        if (bits_ == nullptr) throw EZEMException(10399, "Nil pointer occured");
        WriteBufferChecked(bits_, ByteCount(), stream, 10400);
    }
}

// Members change only after the whole form has been read, so an exception before that leaves the
// array as it was.
void TZEMBitsArray::LoadFromStream(TStream& stream) {
    unsigned char field[4];
    ReadBufferChecked(field, 4, stream, 10401);
    const auto bitCount = LoadLE<std::int32_t>(field);
    ReadBufferChecked(field, 4, stream, 10426);  // the stored set-bit count is recounted below
    if (bitCount < 0) {
        throw EZEMException::CreateFmt(10401, "Invalid number of bits in stream = %d", bitCount);
    }
    const std::int32_t bytes = static_cast<std::int32_t>((std::int64_t{bitCount} + 7) / 8);
    unsigned char* block = nullptr;
    if (bytes > 0) {
        // A count that promises more bytes than the stream holds is refused before any
        // memory is taken for it.
        const std::int64_t position = stream.Position();
        const std::int64_t available = stream.Size() - position;
        if (available < bytes) {
            throw EZEMException::CreateFmt(
                10402,
                "Cannot read from stream. Position = %d, Stream size = %d, "
                "Block size = %d, Bytes Read = %d",
                position, stream.Size(), bytes, std::max<std::int64_t>(available, 0));
        }
        // Holds the memory while the read can still throw; release then passes ownership to the
        // raw pointer.
        TZEMMemoryBlock read(bytes);
        ReadBufferChecked(read.get(), bytes, stream, 10402);
        block = static_cast<unsigned char*>(read.release());
    }
    if (bits_ != nullptr) MemoryManager().FreeAndNillMem(bits_);
    bits_ = block;
    bitCount_ = bitCount;
    // Stored padding may be nonzero, and FindSetBit would report such bits as real.
    if (bits_ != nullptr) ClearPadding();
    setBitCount_ = CountUpTo(bitCount_);
}

// The buffer's length is unknown here, so the caller must make sure it reaches byte bitNo / 8. Bit
// 10 is read from byte 1 with a shift of 2.
bool GetBufferBit(std::int32_t bitNo, const void* buffer) {
    if (bitNo < 0) throw EZEMException::CreateFmt(10394, kInvalidBitNo, bitNo, 0);
    return (static_cast<const unsigned char*>(buffer)[bitNo / 8] >> (bitNo % 8)) & 1;
}

void SetBufferBit(bool value, std::int32_t bitNo, void* buffer) {
    if (bitNo < 0) throw EZEMException::CreateFmt(10395, kInvalidBitNo, bitNo, 0);
    unsigned char& byte = static_cast<unsigned char*>(buffer)[bitNo / 8];
    const auto mask = static_cast<unsigned char>(1u << (bitNo % 8));
    byte = value ? (byte | mask) : (byte & ~mask);
}

}  // namespace orlo::engine
