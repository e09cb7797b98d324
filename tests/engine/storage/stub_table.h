// A table object whose engine slots do nothing: the base of the tests' tables, each of
// which overrides only the slots it serves.
#pragma once

#include "engine/storage/tables/table_data.h"

namespace orlo::engine::testing {

// Inherits the constructors of TZEMTableData, so a derived table is built with the same arguments.
// Slots with a result answer zero, false or null, and the empty ones leave their reference
// arguments as they were, so a caller reading a record identifier or a BLOB header back gets what
// it passed in.
class StubTable : public TZEMTableData {
  public:
    using TZEMTableData::TZEMTableData;
    void CreateRecordManager() override {}
    void CreateTable(TZEMCursor*, const TZEMFieldDefs&, const TZEMIndexDefs&,
                     const TZEMConstraintDefs&) override {}
    std::int64_t GetPageRecordLimit(std::int32_t) override { return 0; }
    std::int64_t RecordIDToPhysicalNo(const TZEMRecordID&) override { return 0; }
    void PhysicalNoToRecordID(TZEMRecordID&, std::int64_t) override {}
    void StoreBlobStream(TZEMCursor*, std::int32_t, TZEMLocalBLOBStream*) override {}
    // PutBlob and GetBlob dereference the stream this slot returns, so a table used with those
    // helpers must override it.
    TZEMLocalBLOBStream* OpenBlobStream(TZEMCursor*, bool, std::int32_t, std::uint8_t) override {
        return nullptr;
    }
    void ReadBlob(TZEMCursor*, std::int32_t, std::uint8_t*, TZEMBlobHeader&, void*&) override {}
    void WriteBlob(TZEMCursor*, std::int32_t, std::uint8_t*, const TZEMBlobHeader&,
                   const void*) override {}
    void FreeBlob(TZEMCursor*, std::int32_t, std::uint8_t*, const TZEMBlobHeader&,
                  void*&) override {}
    // False is the answer for all three record changes, so a test that expects a change to succeed
    // needs its own override.
    bool InsertRecord(TZEMCursor*) override { return false; }
    bool DeleteRecord(TZEMCursor*) override { return false; }
    bool UpdateRecord(TZEMCursor*) override { return false; }
    void GotoPhysicalNo(TZEMCursor*, std::int64_t) override {}
    std::int64_t GetPhysicalNo(TZEMCursor*) override { return 0; }
    std::int64_t GetTableRecordCount(TZEMCursor*) override { return 0; }
};

}  // namespace orlo::engine::testing
