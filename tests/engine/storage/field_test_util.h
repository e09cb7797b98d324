// Column lists and record buffers for the storage tests: a list built from (name, declared
// type, size) triples with its layout computed, and a fresh memory record of it (every
// null bit set, every slot zeroed).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/storage/metadata/field_def.h"

namespace orlo::engine::testing {

struct Column {
    const char* name;
    std::uint8_t type;  // advanced (declared) type
    std::int32_t size = 0;
};

inline void AddColumns(TZEMFieldDefs& defs, std::initializer_list<Column> columns) {
    for (const Column& column : columns) {
        TZEMFieldDef* field = defs.AddFieldDef();
        field->Name = column.name;
        field->SetDataType(column.type, column.size);
    }
    defs.ComputeLayout();
}

inline std::vector<std::uint8_t> NewRecord(const TZEMFieldDefs& defs) {
    std::vector<std::uint8_t> record(static_cast<std::size_t>(defs.GetMemoryRecordSize()), 0);
    std::fill_n(record.begin(), defs.GetNullBitmapSize(), std::uint8_t{0xFF});
    return record;
}

}  // namespace orlo::engine::testing
