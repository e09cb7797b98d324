// A test-only dataset over one named table of its database component, in the order of an
// index given by name (none: physical order). Tests and benchmarks open datasets with it
// before the table component exists; it lends the protected overrides to the tests.
#pragma once

#include <memory>
#include <string>

#include "engine/components/data_set.h"
#include "engine/components/database.h"
#include "engine/storage/session/local_session.h"

namespace orlo::engine::testing {

class TableDataSet : public TZEMDataSet {
  public:
    using TZEMDataSet::TZEMDataSet;
    ~TableDataSet() override { Close(); }

    std::string TableName;
    std::string IndexName;

    TZEMLocalCursor* CreateHandle() override {
        auto cursor = std::make_unique<TZEMLocalCursor>();
        TZEMLocalSession& session = *Database()->Handle();
        cursor->Session = &session;
        cursor->TableName = TableName;
        cursor->InMemory = session.DatabaseName == "MEMORY";
        cursor->MemoryOnly = cursor->InMemory;
        cursor->Temporary = session.DatabaseName == "TEMP";
        cursor->OpenTable(TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs());
        cursor->SetIndexName(IndexName);
        return cursor.release();
    }

    using TZEMDataSet::AllocRecordBuffer;
    using TZEMDataSet::ClearCalcFields;
    using TZEMDataSet::FreeRecordBuffer;
    using TZEMDataSet::GetBookmarkData;
    using TZEMDataSet::GetBookmarkFlag;
    using TZEMDataSet::GetRecordSize;
    using TZEMDataSet::InternalAddRecord;
    using TZEMDataSet::InternalCancel;
    using TZEMDataSet::InternalDelete;
    using TZEMDataSet::InternalFirst;
    using TZEMDataSet::InternalGotoBookmark;
    using TZEMDataSet::InternalInitRecord;
    using TZEMDataSet::InternalLast;
    using TZEMDataSet::InternalPost;
    using TZEMDataSet::InternalSetToRecord;
    using TZEMDataSet::SetBookmarkData;
    using TZEMDataSet::SetBookmarkFlag;
};

}  // namespace orlo::engine::testing
