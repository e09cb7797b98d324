// Test helpers for record indexes: a table layout of a few typed columns, record buffers
// filled column by column, and a record manager that keeps records in a map by record id
// so that index comparisons which read records can be served.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/foundation/memory/bits_array.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/storage/metadata/field_def.h"
#include "engine/storage/records/base_record_manager.h"

namespace orlo::engine::testing {

// Whether key stands in the relation op (a scan operator) to k.
template <typename Key>
bool HoldsOperator(const Key& key, std::uint8_t op, const Key& k) {
    switch (op) {
        case 1:
            return key == k;
        case 2:
            return key < k;
        case 3:
            return k < key;
        case 4:
            return !(k < key);
        case 5:
            return !(key < k);
        default:
            return true;
    }
}

inline TZEMRecordID MakeRecordID(std::int32_t page, std::uint16_t slot) {
    TZEMRecordID id{};
    StoreLE<std::int32_t>(id.data(), page);
    StoreLE<std::uint16_t>(id.data() + 4, slot);
    return id;
}

class MapRecordManager : public TZEMBaseRecordManager {
  public:
    void DeleteAllRecords(std::int32_t) override { records.clear(); }
    bool InsertRecord(std::int32_t, const std::uint8_t* buffer, TZEMRecordID& id) override {
        id = MakeRecordID(static_cast<std::int32_t>(records.size()), 0);
        records[id].assign(buffer, buffer + RecordSize);
        return true;
    }
    bool UpdateRecord(std::int32_t, const std::uint8_t* buffer, const TZEMRecordID& id) override {
        records[id].assign(buffer, buffer + RecordSize);
        return true;
    }
    bool DeleteRecord(std::int32_t, const TZEMRecordID& id) override {
        return records.erase(id) != 0;
    }
    // Current reads and, for index builds, next in record id order.
    void GetRecord(std::int32_t, TZEMNavigationInfo& request) override {
        ++reads;
        auto it = records.end();
        if (request.GetMode == grmCurrent) {
            if (!request.BeforeFirst && !request.AfterLast) it = records.find(request.RecordID);
        } else if (request.GetMode == grmNext && !request.AfterLast) {
            it = request.BeforeFirst ? records.begin() : records.upper_bound(request.RecordID);
        }
        if (it == records.end()) {
            request.Result = request.GetMode == grmCurrent ? grNoRecord : grEOF;
            return;
        }
        std::memcpy(request.RecordBuffer, it->second.data(), it->second.size());
        request.RecordID = it->first;
        request.BeforeFirst = request.AfterLast = false;
        request.Result = grOK;
    }
    std::int32_t CompareRecordIDs(const TZEMRecordID& a, const TZEMRecordID& b) const override {
        return a < b ? -1 : b < a ? 1 : 0;
    }
    std::int64_t GetApproxRecNo(std::int32_t, const TZEMRecordID&) override { return 0; }

    std::map<TZEMRecordID, std::vector<std::uint8_t>> records;
    int reads = 0;
};

// Columns given as (name, advanced type, size); the layout is computed.
struct Column {
    std::string name;
    std::uint8_t type;
    std::int32_t size;
};

inline void DefineFields(TZEMFieldDefs& defs, const std::vector<Column>& columns) {
    for (const Column& column : columns) {
        TZEMFieldDef* field = defs.AddFieldDef();
        field->Name = column.name;
        field->SetDataType(column.type, column.size);
    }
    defs.ComputeLayout();
}

// A zeroed memory record of the layout with every column null.
inline std::vector<std::uint8_t> NullRecord(const TZEMFieldDefs& defs) {
    std::vector<std::uint8_t> record(static_cast<std::size_t>(defs.GetMemoryRecordSize()));
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) SetBufferBit(true, i, record.data());
    return record;
}

inline void SetInteger(const TZEMFieldDefs& defs, std::vector<std::uint8_t>& record,
                       std::int32_t fieldNo, std::int32_t value) {
    StoreLE<std::int32_t>(record.data() + defs.GetFieldDef(fieldNo)->MemoryOffset, value);
    SetBufferBit(false, fieldNo, record.data());
}

inline void SetLargeInt(const TZEMFieldDefs& defs, std::vector<std::uint8_t>& record,
                        std::int32_t fieldNo, std::int64_t value) {
    StoreLE<std::int64_t>(record.data() + defs.GetFieldDef(fieldNo)->MemoryOffset, value);
    SetBufferBit(false, fieldNo, record.data());
}

// Sets the column to a number from -spread/2 to spread/2 (values repeat where spread is
// small beside the records), but leaves it null one time in eight.
template <typename Random>
void SetRandomLargeInt(const TZEMFieldDefs& defs, std::vector<std::uint8_t>& record,
                       std::int32_t fieldNo, Random& random, std::int32_t spread) {
    if (random() % 8 == 0) return;
    SetLargeInt(defs, record, fieldNo, static_cast<std::int64_t>(random() % spread) - spread / 2);
}

inline void SetText(const TZEMFieldDefs& defs, std::vector<std::uint8_t>& record,
                    std::int32_t fieldNo, const std::string& text) {
    const TZEMFieldDef& field = *defs.GetFieldDef(fieldNo);
    std::uint8_t* slot = record.data() + field.MemoryOffset;
    std::memset(slot, 0, static_cast<std::size_t>(field.MemorySize));
    std::memcpy(slot, text.data(), std::min<std::size_t>(text.size(), field.MemorySize - 1));
    SetBufferBit(false, fieldNo, record.data());
}

inline void SetWideText(const TZEMFieldDefs& defs, std::vector<std::uint8_t>& record,
                        std::int32_t fieldNo, const std::u16string& text) {
    const TZEMFieldDef& field = *defs.GetFieldDef(fieldNo);
    std::uint8_t* slot = record.data() + field.MemoryOffset;
    std::memset(slot, 0, static_cast<std::size_t>(field.MemorySize));
    for (std::size_t i = 0;
         i < text.size() && (i + 1) * 2 < static_cast<std::size_t>(field.MemorySize); ++i) {
        StoreLE<std::uint16_t>(slot + i * 2, text[i]);
    }
    SetBufferBit(false, fieldNo, record.data());
}

}  // namespace orlo::engine::testing

#include "engine/storage/file/page_manager.h"
#include "engine/storage/index/btree_record_index.h"
#include "engine/storage/index/index_manager.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/tables/table_data.h"
#include "tests/engine/storage/stub_table.h"

namespace orlo::engine::testing {

// A table object with the base behaviour over a MapRecordManager and a given page store;
// nothing but its managers is used by the indexes.
class IndexedTable : public StubTable {
  public:
    IndexedTable(TZEMPageManager* pages, const std::vector<Column>& columns)
        : StubTable(nullptr, "T") {
        PageManager = pages;
        FieldManager = std::make_unique<TZEMBaseFieldManager>(this);
        DefineFields(FieldManager->FieldDefs, columns);
        IndexManager = std::make_unique<TZEMBaseIndexManager>(this);
        auto records = std::make_unique<MapRecordManager>();
        records->RecordSize = FieldManager->FieldDefs.GetMemoryRecordSize();
        Records = records.get();
        RecordManager = std::move(records);
    }
    std::int64_t GetTableRecordCount(TZEMCursor*) override {
        return static_cast<std::int64_t>(Records->records.size());
    }

    const TZEMFieldDefs& Fields() const { return FieldManager->FieldDefs; }
    MapRecordManager* Records;
};

// A B-tree index "IDX" of the index columns on a fresh IndexedTable of the store, made and
// its making committed.
struct CreatedIndex {
    CreatedIndex(TZEMPageManager* pages, const std::vector<Column>& fields,
                 const std::vector<TZEMIndexColumn>& columns)
        : table(pages, fields) {
        TZEMIndexDef def;
        def.Name = "IDX";
        def.ObjectID = 42;
        def.Columns = columns;
        table.IndexManager->IndexDefs.AddIndexDef()->Assign(def);
        index.CreateIndex(nullptr, def);
        pages->Commit(TZEMPageManager::kInternalSession);
    }

    IndexedTable table;
    TZEMBTreeRecordIndex index{table.IndexManager.get()};
};

}  // namespace orlo::engine::testing
