// The reference a disk record holds for a stored BLOB value and the cache in which a value
// that was read or written is kept in memory while a record buffer uses it. A reference is
// {PageNo: i32, BlobID: u16}, 6 bytes little-endian in the record; PageNo 0 or -1 stores no
// value. A cache's Data is a block of the engine memory manager holding the packed bytes
// (its block size is the packed size), or none for an empty value.
#pragma once

#include <cstdint>

#include "engine/foundation/memory/memory_manager.h"

namespace orlo::engine {

struct TZEMBlobRef {
    static constexpr std::uint16_t kLargeBlobID = 0xFFFF;
    // Both a small BLOB's id and, in files of older writers, a large BLOB's mark.
    static constexpr std::uint16_t kAmbiguousBlobID = 0x00FF;
    static constexpr std::int32_t kSize = 6;

    std::int32_t PageNo = -1;
    std::uint16_t BlobID = kLargeBlobID;

    bool Stored() const { return PageNo != 0 && PageNo != -1; }
    void Load(const std::uint8_t* bytes);
    void Store(std::uint8_t* bytes) const;
};

struct TZEMBlobCache {
    TZEMBlobCache() = default;
    ~TZEMBlobCache() { MemoryManager().FreeInDestructor(Data); }
    TZEMBlobCache(const TZEMBlobCache&) = delete;
    TZEMBlobCache& operator=(const TZEMBlobCache&) = delete;

    std::int64_t PackedSize() const { return MemoryManager().GetMemSize(Data); }
    // Replaces Data with a copy of count packed bytes (none for 0); a block of that size is
    // written over. Only for a cache nothing else reads.
    void SetData(const void* bytes, std::int64_t count);
    void FreeData() {
        if (Data != nullptr) MemoryManager().FreeAndNillMem(Data);
    }

    std::int32_t BlockCount = 0;
    std::int64_t Size = 0;  // unpacked
    bool Modified = false;  // Data is new and not yet stored
    void* Data = nullptr;
    // The record buffer and column the cache serves, by which a handle is checked.
    const std::uint8_t* Buffer = nullptr;
    std::int32_t FieldNo = -1;
};

}  // namespace orlo::engine
