// The record storage contract (record_storage_contract.h) run through a table object: the
// contract's inserts, updates, deletes and emptying go through the table, and so through
// its index on column A; reads go to the table's record manager; record numbers through
// GetPhysicalNo and GotoPhysicalNo. After every walk the index is checked against the
// stored records: the same records, in key order.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "engine/foundation/values/data_types.h"
#include "engine/storage/index/index.h"
#include "engine/storage/index/index_manager.h"
#include "engine/storage/metadata/constraint_def.h"
#include "engine/storage/records/cursor.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/table_data.h"
#include "tests/engine/storage/record_storage_contract.h"
#include "tests/engine/storage/record_store_util.h"

namespace orlo::engine::testing {

// Columns A INTEGER (indexed), B SMALLINT, C LARGEINT: a 15-byte memory record whose bytes
// may all be random (the null bits included).
constexpr std::int32_t kContractRecordSize = 15;

inline void DefineContractTable(TZEMFieldDefs& fields, TZEMIndexDefs& indexes) {
    DefineFields(fields, {{"A", aftInteger, 0}, {"B", aftSmallInt, 0}, {"C", aftLargeInt, 0}});
    TZEMIndexDef* index = indexes.AddIndexDef();
    index->Name = "BY_A";
    index->Columns.push_back({"A", false, false, 20});
}

// Forwards the record manager interface to the table object through one cursor.
class TableRecords : public TZEMBaseRecordManager {
  public:
    TableRecords(TZEMTableData& table, TZEMCursor& cursor)
        : table_(table), cursor_(cursor), buffer_(kContractRecordSize) {
        cursor_.CurrentRecord = buffer_.data();
        RecordSize = kContractRecordSize;
    }
    void DeleteAllRecords(std::int32_t) override {
        table_.EmptyTable(&cursor_);
        Sync();
    }
    bool InsertRecord(std::int32_t, const std::uint8_t* record, TZEMRecordID& id) override {
        std::memcpy(buffer_.data(), record, buffer_.size());
        const bool done = table_.InsertRecord(&cursor_);
        if (done) id = cursor_.CurrentRecordID;
        Sync();
        return done;
    }
    bool UpdateRecord(std::int32_t, const std::uint8_t* record, const TZEMRecordID& id) override {
        std::memcpy(buffer_.data(), record, buffer_.size());
        cursor_.CurrentRecordID = id;
        const bool done = table_.UpdateRecord(&cursor_);
        Sync();
        return done;
    }
    bool DeleteRecord(std::int32_t, const TZEMRecordID& id) override {
        cursor_.CurrentRecordID = id;
        const bool done = table_.DeleteRecord(&cursor_);
        Sync();
        return done;
    }
    void GetRecord(std::int32_t sessionId, TZEMNavigationInfo& request) override {
        table_.RecordManager->GetRecord(sessionId, request);
    }
    std::int32_t CompareRecordIDs(const TZEMRecordID& a, const TZEMRecordID& b) const override {
        return table_.RecordManager->CompareRecordIDs(a, b);
    }
    std::int64_t GetApproxRecNo(std::int32_t sessionId, const TZEMRecordID& id) override {
        return table_.RecordManager->GetApproxRecNo(sessionId, id);
    }

  private:
    void Sync() { RecordCount = table_.RecordManager->RecordCount; }

    TZEMTableData& table_;
    TZEMCursor& cursor_;
    std::vector<std::uint8_t> buffer_;
};

// Owns a database of the engine under test and one table "T" created in it.
template <typename Database>
class TableRecordSubject : public RecordStorageSubject {
  public:
    // prepare runs on the new table object before it is created.
    template <typename Prepare>
    explicit TableRecordSubject(bool appendOnly, Prepare prepare) : appendOnly_(appendOnly) {
        cursor_.TableName = "T";
        table_ = database_.GetTableData(&cursor_);
        prepare(*table_);
        TZEMFieldDefs fields;
        TZEMIndexDefs indexes;
        DefineContractTable(fields, indexes);
        table_->CreateTable(&cursor_, fields, indexes, TZEMConstraintDefs());
        table_->ConnectCursor(&cursor_);
        records_ = std::make_unique<TableRecords>(*table_, cursor_);
    }
    ~TableRecordSubject() override { table_->DisconnectCursor(&cursor_); }

    TZEMBaseRecordManager& Records() override { return *records_; }
    std::int32_t SessionID() const override { return -2; }
    bool UpdatesAndDeletes() const override { return !appendOnly_; }
    std::optional<std::int64_t> RecordNumberOf(const TZEMRecordID& id) override {
        cursor_.CurrentRecordID = id;
        return table_->GetPhysicalNo(&cursor_);
    }
    std::optional<TZEMRecordID> RecordOfNumber(std::int64_t number) override {
        cursor_.CurrentRecordID.fill(0xFF);
        table_->GotoPhysicalNo(&cursor_, number);
        return cursor_.CurrentRecordID;
    }
    void CheckConsistent() override {
        TZEMBaseIndexManager& indexes = *table_->IndexManager;
        const std::int32_t indexId = indexes.IndexDefs.GetIndexDef(0)->ObjectID;
        TZEMIndex& index = *indexes.GetIndex(indexId);
        std::vector<std::uint8_t> previous, record(kContractRecordSize);
        std::set<TZEMRecordID> viaIndex;
        TZEMNavigationInfo request;
        request.GetMode = grmNext;
        request.IndexID = indexId;
        request.RecordBuffer = record.data();
        request.BeforeFirst = true;
        for (;;) {
            indexes.GetRecordThroughIndex(-2, request, table_->RecordManager->ChangeCounter,
                                          nullptr);
            if (request.Result != grOK) break;
            ASSERT_TRUE(viaIndex.insert(request.RecordID).second) << "a record indexed twice";
            if (!previous.empty()) {
                ASSERT_LE(index.CompareRecordKeys(previous.data(), record.data(), 1), 0)
                    << "index out of key order";
            }
            previous = record;
        }
        EXPECT_EQ(static_cast<std::int64_t>(viaIndex.size()), table_->RecordManager->RecordCount)
            << "the index and the records disagree";
    }

    TZEMTableData& Table() { return *table_; }

  private:
    bool appendOnly_;
    Database database_;
    TZEMCursor cursor_;
    TZEMTableData* table_ = nullptr;
    std::unique_ptr<TableRecords> records_;
};

}  // namespace orlo::engine::testing
