// Test helpers for BLOB columns of table objects: a value written into the cursor's current
// record through a write-mode BLOB stream and stored, and a value read back through a
// read-only one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/streams/stream.h"
#include "engine/storage/records/cursor.h"
#include "engine/storage/session/local_blob_stream.h"
#include "engine/storage/tables/table_data.h"

namespace orlo::engine::testing {

inline void PutBlob(TZEMTableData& table, TZEMCursor& cursor, std::int32_t fieldNo,
                    const std::string& value) {
    std::unique_ptr<TZEMLocalBLOBStream> stream(
        table.OpenBlobStream(&cursor, false, fieldNo, TZEMLocalBLOBStream::kModeWrite));
    WriteBufferChecked(value.data(), static_cast<std::int32_t>(value.size()), *stream, 1);
    stream->Modified = true;
    table.StoreBlobStream(&cursor, fieldNo, stream.get());
}

inline std::string GetBlob(TZEMTableData& table, TZEMCursor& cursor, std::int32_t fieldNo) {
    std::unique_ptr<TZEMLocalBLOBStream> stream(
        table.OpenBlobStream(&cursor, false, fieldNo, TZEMLocalBLOBStream::kModeRead));
    std::string value(static_cast<std::size_t>(stream->GetSize()), '\0');
    ReadBufferChecked(value.data(), static_cast<std::int32_t>(value.size()), *stream, 1);
    return value;
}

// A value of n bytes that compresses somewhat but not to nothing.
inline std::string BlobValue(std::size_t n, std::uint32_t seed) {
    std::string value(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        value[i] = static_cast<char>(i % 7 == 0 ? (seed >> 16) : 'a' + i % 13);
    }
    return value;
}

}  // namespace orlo::engine::testing
