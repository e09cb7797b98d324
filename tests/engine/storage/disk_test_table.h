// A table on a real database file for the tests of the table-level managers: its records
// in a disk record manager, its indexes through the index manager, its constraints in a
// constraint manager; a cursor per session with its own record buffers. Records go in and
// out as the engine's tables pass them: record first, then the keys of every index.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/memory/little_endian.h"
#include "engine/storage/index/index_manager.h"
#include "engine/storage/records/base_session.h"
#include "engine/storage/records/cursor.h"
#include "engine/storage/records/disk_record_manager.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/records/record_buffer.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/table_data.h"
#include "tests/engine/storage/field_test_util.h"
#include "tests/engine/storage/stub_table.h"
#include "tests/engine/storage/test_database.h"

namespace orlo::engine::testing {

class TestSession : public TZEMBaseSession {
  public:
    explicit TestSession(std::int32_t id) { SessionID = id; }
    void Rollback() override {}
};

// Hands out object ids; the tables are made by the tests.
class TestDatabaseData : public TZEMDatabaseData {
  public:
    TZEMTableData* CreateTableData(TZEMCursor*) override { return nullptr; }
    std::int32_t GetNextObjectID() override { return ++lastId; }
    std::int32_t lastId = 100;
};

class DiskTestTable : public StubTable {
  public:
    DiskTestTable(TestDatabaseData* database, TZEMDiskPageManager* pages,
                  std::initializer_list<Column> columns, std::int32_t tableId = 7)
        : StubTable(database, "T") {
        database->Tables.push_back(this);
        PageManager = pages;
        FieldManager = std::make_unique<TZEMBaseFieldManager>(this);
        TZEMFieldDefs defs;
        AddColumns(defs, columns);
        for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
            defs.GetFieldDef(i)->ObjectID = database->GetNextObjectID();
        }
        FieldManager->SetFieldDefs(defs);
        IndexManager = std::make_unique<TZEMBaseIndexManager>(this);
        ConstraintManager = std::make_unique<TZEMBaseConstraintManager>(this);
        auto records = std::make_unique<TZEMDiskRecordManager>(pages, tableId, FieldManager.get());
        records->SetRecordLayout(Fields().GetMemoryRecordSize(), Fields().GetDiskRecordSize());
        records->CreatePageIndex();
        pages->Commit(-2);
        Records = records.get();
        RecordManager = std::move(records);
    }

    std::int64_t GetPageRecordLimit(std::int32_t sessionId) override {
        return Records->GetPageRecordLimit(sessionId);
    }
    std::int64_t RecordIDToPhysicalNo(const TZEMRecordID& recordId) override {
        return Records->RecordIDToPhysicalNo(recordId);
    }
    void PhysicalNoToRecordID(TZEMRecordID& recordId, std::int64_t physicalNo) override {
        Records->PhysicalNoToRecordID(recordId, physicalNo);
    }
    bool InsertRecord(TZEMCursor* cursor) override {
        TZEMRecordID id{};
        if (!Records->InsertRecord(cursor->Session->SessionID, cursor->CurrentRecord, id)) {
            return false;
        }
        cursor->CurrentRecordID = id;
        IndexManager->InsertRecordKeys(cursor);
        return true;
    }
    bool DeleteRecord(TZEMCursor* cursor) override {
        IndexManager->DeleteRecordKeys(cursor);
        return Records->DeleteRecord(cursor->Session->SessionID, cursor->CurrentRecordID);
    }
    bool UpdateRecord(TZEMCursor* cursor) override {
        IndexManager->UpdateRecordKeys(cursor, true);
        bool done = Records->UpdateRecord(cursor->Session->SessionID, cursor->CurrentRecord,
                                          cursor->CurrentRecordID);
        IndexManager->UpdateRecordKeys(cursor, false);
        return done;
    }
    std::int64_t GetTableRecordCount(TZEMCursor*) override { return Records->RecordCount; }

    const TZEMFieldDefs& Fields() const { return FieldManager->FieldDefs; }

    TZEMDiskRecordManager* Records;
};

// A cursor of one session over a table, with its current and old record buffers.
class TestCursor : public TZEMCursor {
  public:
    TestCursor(DiskTestTable& table, TZEMBaseSession& session)
        : table_(table), current_(NewRecord(table.Fields())), old_(NewRecord(table.Fields())) {
        Session = &session;
        CurrentRecord = current_.data();
        OldRecord = old_.data();
        RecordSize = static_cast<std::int32_t>(current_.size());
    }

    // Makes the current record buffer hold the values; nullptr makes a column NULL.
    void Fill(const std::vector<const char*>& values) {
        const std::vector<std::uint8_t> fresh = NewRecord(table_.Fields());
        std::copy(fresh.begin(), fresh.end(), current_.begin());
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i] == nullptr) continue;
            const TZEMFieldDef& field = *table_.Fields().GetFieldDef(static_cast<std::int32_t>(i));
            std::uint8_t* slot = current_.data() + field.MemoryOffset;
            if (IsStringBaseType(field.BaseType)) {
                std::memset(slot, 0, static_cast<std::size_t>(field.MemorySize));
                std::memcpy(slot, values[i], std::strlen(values[i]));
            } else {
                StoreSlotInteger(slot, field.MemorySize, std::stoll(values[i]));
            }
            SetRecordFieldNull(current_.data(), static_cast<std::int32_t>(i), false);
        }
    }
    bool Insert(const std::vector<const char*>& values) {
        Fill(values);
        return table_.InsertRecord(this);
    }
    // Rewrites the record id with new values (the stored form becomes the old record).
    bool Update(const TZEMRecordID& id, const std::vector<const char*>& values) {
        if (!Read(id)) return false;
        std::copy(current_.begin(), current_.end(), old_.begin());
        Fill(values);
        CurrentRecordID = id;
        return table_.UpdateRecord(this);
    }
    bool Delete(const TZEMRecordID& id) {
        CurrentRecordID = id;
        return table_.DeleteRecord(this);
    }
    bool Read(const TZEMRecordID& id) {
        TZEMNavigationInfo request;
        request.RecordID = id;
        request.RecordBuffer = current_.data();
        table_.Records->GetRecord(Session->SessionID, request);
        CurrentRecordID = id;
        return request.Result == grOK;
    }
    // The integer in an integer column of the current record.
    std::int64_t Integer(std::int32_t fieldNo) const {
        const TZEMFieldDef& field = *table_.Fields().GetFieldDef(fieldNo);
        return LoadSlotInteger(field.BaseType, current_.data() + field.MemoryOffset);
    }
    std::string Text(std::int32_t fieldNo) const {
        const TZEMFieldDef& field = *table_.Fields().GetFieldDef(fieldNo);
        return reinterpret_cast<const char*>(current_.data() + field.MemoryOffset);
    }
    std::vector<std::uint8_t>& Buffer() { return current_; }

  private:
    DiskTestTable& table_;
    std::vector<std::uint8_t> current_, old_;
};

// A table on a fresh database file and a cursor of session 0 over it.
class DiskTableTest : public ::testing::Test {
  protected:
    explicit DiskTableTest(std::initializer_list<Column> columns)
        : pm(db.Open()),
          table(new DiskTestTable(&database, pm.get(), columns)),
          session(0),
          cursor(*table, session) {}
    ~DiskTableTest() override { pm->Rollback(0); }

    // Adds and builds an index over (column, descending) pairs; answers its id.
    std::int32_t AddIndex(const std::string& name,
                          const std::vector<std::pair<std::string, bool>>& columns,
                          bool unique = false, bool primary = false) {
        TZEMIndexDef def;
        def.Name = name;
        def.Unique = unique;
        def.Primary = primary;
        for (const auto& [field, desc] : columns) def.Columns.push_back({field, desc, false, 20});
        std::int32_t id = table->IndexManager->AddIndex(&cursor, def);
        table->ConstraintManager->AddIndexConstraint(def);
        return id;
    }
    // The record ids in the order of the index, read through the index manager; a walk
    // past more entries than the table has records fails and stops.
    std::vector<TZEMRecordID> WalkIndex(std::int32_t indexId, TestCursor& by) {
        std::vector<TZEMRecordID> ids;
        TZEMNavigationInfo request;
        request.GetMode = grmNext;
        request.IndexID = indexId;
        request.BeforeFirst = true;
        request.RecordBuffer = by.Buffer().data();
        for (;;) {
            table->IndexManager->GetRecordThroughIndex(by.Session->SessionID, request,
                                                       table->Records->ChangeCounter, nullptr);
            if (request.Result != grOK) break;
            ids.push_back(request.RecordID);
            if (static_cast<std::int64_t>(ids.size()) > table->Records->RecordCount) {
                ADD_FAILURE() << "index " << indexId << " walks past the table's records";
                break;
            }
        }
        return ids;
    }

    TestDatabase db;
    std::unique_ptr<TZEMDiskPageManager> pm;
    TestDatabaseData database;
    DiskTestTable* table;  // owned by the database
    TestSession session;
    TestCursor cursor;
};

}  // namespace orlo::engine::testing
