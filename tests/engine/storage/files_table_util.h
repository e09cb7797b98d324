// Test helpers for the Files table of the BLOB stream tests: its creation (Number LARGEINT
// primary key, Text, then BLOB columns) and a value written through a cursor's BLOB stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/storage/session/local_blob_stream.h"
#include "tests/engine/storage/cursor_test_util.h"

namespace orlo::engine::testing {

// Creates Files (Number LARGEINT primary key, Text, Data BLOB of the algorithm at level 6 in
// blocks of 4096 plain bytes, and with notes a Notes BLOB as Data).
inline void CreateFiles(TZEMLocalSession& session, std::uint8_t algorithm, bool notes = false) {
    TZEMFieldDefs fields;
    AddColumns(fields, {{"Number", aftLargeInt}, {"Text", aftString, 20}, {"Data", aftBlob}});
    if (notes) AddColumns(fields, {{"Notes", aftBlob}});
    for (std::int32_t blob = 2; blob < fields.GetCount(); ++blob) {
        fields.GetFieldDef(blob)->BlobCompressionAlgorithm = algorithm;
        fields.GetFieldDef(blob)->BlobBlockSize = 4096;
        fields.GetFieldDef(blob)->BlobCompressionMode = 6;
    }
    TZEMIndexDefs indexes;
    TZEMConstraintDefs constraints;
    AddPrimaryKey(indexes, constraints);
    TZEMLocalCursor creator;
    PointAt(creator, session, "Files");
    creator.CreateTable(fields, indexes, constraints);
}

// Writes the value (NULL when empty) into a BLOB column of the cursor's current record.
inline void WriteValue(TZEMLocalCursor& cursor, bool isInsert, std::int32_t field,
                       const std::string& value) {
    TZEMLocalBLOBStream* stream =
        cursor.OpenBlob(isInsert, !isInsert, field, isInsert ? bomWrite : bomReadWrite, false);
    ASSERT_NE(stream, nullptr);
    stream->SetSize(0);
    if (!value.empty()) stream->Write(value.data(), static_cast<std::int32_t>(value.size()));
    stream->Modified = true;
    cursor.CloseBlob(field);
}

}  // namespace orlo::engine::testing
