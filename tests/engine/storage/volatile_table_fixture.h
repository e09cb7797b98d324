// VolatileTable<Database, Table>: a table "T" (ID INTEGER indexed, DATA BLOB in blocks of
// 4096 bytes) of a MEMORY or TEMP database, with one cursor attached whose current record is
// the fixture's buffer; helpers to fill, insert and read back records, and the BLOB round
// trip both engines must pass. The database lives as long as the fixture unless a test
// resets it; table is nil once the table is dropped.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/records/cursor.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/engine/storage/table_blob_util.h"

namespace orlo::engine::testing {

template <class Database, class Table>
class VolatileTable : public ::testing::Test {
  protected:
    void SetUp() override { Create(0); }
    void TearDown() override {
        if (table != nullptr) table->DisconnectCursor(&cursor);
    }

    // Settings of the table object before it is created.
    virtual void Prepare(Table&) {}

    void Create(std::uint8_t algorithm) {
        cursor.TableName = "T";
        TZEMFieldDefs fields;
        DefineFields(fields, {{"ID", aftInteger, 0}, {"DATA", aftBlob, 0}});
        fields.GetFieldDef(1)->BlobCompressionAlgorithm = algorithm;
        fields.GetFieldDef(1)->BlobCompressionMode = 6;
        fields.GetFieldDef(1)->BlobBlockSize = 4096;
        TZEMIndexDefs indexes;
        indexes.AddIndexDef()->Columns.push_back({"ID", false, false, 20});
        table = static_cast<Table*>(database->GetTableData(&cursor));
        Prepare(*table);
        table->CreateTable(&cursor, fields, indexes, TZEMConstraintDefs());
        table->ConnectCursor(&cursor);
        record.assign(static_cast<std::size_t>(cursor.RecordSize), 0);
        cursor.CurrentRecord = record.data();
    }
    // Detaches the cursor and deletes the table.
    void Drop() {
        table->DisconnectCursor(&cursor);
        table->DeleteTable(&cursor, false);
        table = nullptr;
    }

    const TZEMFieldDefs& Fields() const { return table->FieldManager->FieldDefs; }
    std::int32_t IdOffset() const { return Fields().GetFieldDef(0)->MemoryOffset; }
    // Fresh record buffer with ID set, DATA null.
    void NewRecord(std::int32_t id) {
        std::fill(record.begin(), record.end(), 0);
        SetBufferBit(true, 1, record.data());
        StoreLE<std::int32_t>(record.data() + IdOffset(), id);
    }
    TZEMRecordID Insert(std::int32_t id, const std::string& blob) {
        NewRecord(id);
        if (!blob.empty()) PutBlob(*table, cursor, 1, blob);
        EXPECT_TRUE(table->InsertRecord(&cursor));
        return cursor.CurrentRecordID;
    }
    // Makes the stored record current, as a cursor does before an edit.
    void Load(const TZEMRecordID& id) { LoadInto(cursor, record, id); }
    // Load for another cursor attached to the table and its record buffer.
    void LoadInto(TZEMCursor& into, std::vector<std::uint8_t>& buffer, const TZEMRecordID& id) {
        TZEMNavigationInfo request;
        request.RecordID = id;
        request.RecordBuffer = buffer.data();
        table->RecordManager->GetRecord(-2, request);
        ASSERT_EQ(request.Result, grOK);
        into.CurrentRecordID = id;
    }

    // In a table made anew for each compression, values around and at the block size and of
    // many blocks read back as written.
    void ExpectBlobsRoundTripInEveryCompression() {
        Drop();
        const std::size_t sizes[] = {1, 4095, 4096, 4097, 12288, 100000};
        for (std::uint8_t algorithm : {0, 1, 2, 3}) {
            SCOPED_TRACE("algorithm " + std::to_string(algorithm));
            Create(algorithm);
            std::vector<std::pair<TZEMRecordID, std::string>> stored;
            std::int32_t id = 0;
            for (std::size_t size : sizes) {
                const std::string value = BlobValue(size, static_cast<std::uint32_t>(size));
                stored.emplace_back(Insert(++id, value), value);
            }
            for (const auto& [recordId, value] : stored) {
                Load(recordId);
                EXPECT_EQ(GetBlob(*table, cursor, 1), value) << value.size() << " bytes";
            }
            Drop();
        }
    }

    std::unique_ptr<Database> database = std::make_unique<Database>();
    TZEMCursor cursor;
    Table* table = nullptr;
    std::vector<std::uint8_t> record;
};

}  // namespace orlo::engine::testing
