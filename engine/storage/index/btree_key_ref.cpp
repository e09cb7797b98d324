/*
 * Supplies the parts of a key reference that do not depend on the column layout: buffers for keys,
 * the order of stored values among equal keys, and the plain 32-bit key comparison. A key buffer
 * picks its storage once, when it is built, and its destructor tells from the pointer alone
 * whether there is a block to give back.
 */
#include "engine/storage/index/btree_key_ref.h"

#include <cstring>

#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/values/data_types.h"

namespace orlo::engine {

namespace {

// Callers widen to 64 bits before subtracting: -2147483648 minus 1 does not fit in 32 bits.
std::int32_t Sign(std::int64_t difference) {
    return difference < 0 ? -1 : difference > 0 ? 1 : 0;
}

}  // namespace

void TZEMBTreeKeyRef::SetColumnCount(std::int32_t count) {
    Columns.resize(static_cast<std::size_t>(count < 0 ? 0 : count));
}

const TZEMLeadingText* TZEMBTreeKeyRef::LeadingTextOf(const std::uint8_t*) const {
    return nullptr;
}

std::uint8_t* TZEMBTreeKeyRef::AllocKey() const {
    return static_cast<std::uint8_t*>(MemoryManager().AllocMem(KeySize));
}

std::uint8_t* TZEMBTreeKeyRef::AllocFullKey() const {
    return static_cast<std::uint8_t*>(MemoryManager().AllocMem(FullKeySize));
}

std::int32_t TZEMBTreeKeyRef::CompareEntryRefs(const std::uint8_t* ref1, const std::uint8_t* ref2,
                                               std::int32_t size) {
    // Comparing a record id byte by byte would misorder it: page 256 is stored as 00 01 00 00 and
    // page 1 as 01 00 00 00, so 256 would come first.
    if (size == 6) {
        const std::int32_t pages =
            Sign(std::int64_t{LoadLE<std::int32_t>(ref1)} - LoadLE<std::int32_t>(ref2));
        if (pages != 0) return pages;
        return Sign(std::int64_t{LoadLE<std::uint16_t>(ref1 + 4)} -
                    LoadLE<std::uint16_t>(ref2 + 4));
    }
    for (std::int32_t i = 0; i < size; ++i) {
        if (ref1[i] != ref2[i]) return ref1[i] < ref2[i] ? -1 : 1;
    }
    return 0;
}

TZEMPageKeyRef::TZEMPageKeyRef() {
    KeySize = 4;
    FullKeySize = 4;
    RefSize = 2;
    SetColumnCount(1);
    CompareColumnCount = 1;
    TZEMKeyColumn& column = Columns[0];
    column.KeyPartSize = 4;
    column.FullPartSize = 4;
    column.DataType = dtInteger;
}

std::int32_t TZEMPageKeyRef::CompareKeys(const std::uint8_t* key1, const std::uint8_t* key2, bool,
                                         std::int32_t, const std::uint8_t*, const std::uint8_t*) {
    return Sign(std::int64_t{LoadLE<std::int32_t>(key1)} - LoadLE<std::int32_t>(key2));
}

std::int32_t TZEMPageKeyRef::CompareFullKeys(const std::uint8_t* key1, const std::uint8_t* key2) {
    // Stored and full keys are the same four bytes here, so one comparison serves both.
    return CompareKeys(key1, key2, false, -1, nullptr, nullptr);
}

TZEMKeyBuffer::TZEMKeyBuffer(const TZEMBTreeKeyRef& keyRef, bool full) {
    const std::int32_t size = full ? keyRef.FullKeySize : keyRef.KeySize;
    // A size of 0 goes to the memory manager, which refuses it.
    if (InlineKeysAllowed && size > 0 && size <= kInlineSize) {
        // Matches the zero-filled blocks that AllocKey and AllocFullKey return.
        std::memset(inline_, 0, static_cast<std::size_t>(size));
        p_ = inline_;
    } else {
        p_ = full ? keyRef.AllocFullKey() : keyRef.AllocKey();
    }
}

TZEMKeyBuffer::~TZEMKeyBuffer() {
    if (p_ != inline_) MemoryManager().FreeInDestructor(p_);
}

}  // namespace orlo::engine
