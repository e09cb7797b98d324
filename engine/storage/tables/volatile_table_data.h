// TZEMVolatileTableData: the base of the tables of the "MEMORY" and "TEMP" databases: base
// field, index and constraint managers made anew with each set of definitions, table
// creation in one order (stores, definitions, record manager, cursor layout, indexes),
// index changes committed at once outside a transaction, and a table that frees itself
// when it is deleted. The engines supply their stores and their error codes.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/tables/table_data.h"

namespace orlo::engine {

class TZEMVolatileTableData : public TZEMTableData {
  public:
    using TZEMTableData::TZEMTableData;

    void SetFieldDefs(TZEMFieldDefs& fieldDefs) override;
    void SetIndexDefs(const TZEMIndexDefs& indexDefs) override;
    void SetConstraintDefs(const TZEMConstraintDefs& constraintDefs) override;
    // No columns raise the database's NoFieldsCode(); the table takes the cursor's table
    // name.
    void CreateTable(TZEMCursor* cursor, const TZEMFieldDefs& fieldDefs,
                     const TZEMIndexDefs& indexDefs,
                     const TZEMConstraintDefs& constraintDefs) override;
    // The same, with the checked copy taken over as the columns instead of copied twice.
    void CreateFromChecked(TZEMCursor* cursor, const TZEMFieldDefs& fieldDefs,
                           TZEMFieldDefs& checked, const TZEMIndexDefs& indexDefs,
                           const TZEMConstraintDefs& constraintDefs) override;
    // The base check, then the table frees itself unless forced while cursors remain.
    void DeleteTable(TZEMCursor* cursor, bool force) override;
    void ConnectCursor(TZEMCursor* cursor) override;
    void AddIndex(TZEMIndexDef& indexDef, TZEMCursor* cursor) override;
    void DeleteIndex(std::int32_t indexId, TZEMCursor* cursor) override;
    // Gives back what ReadBlob handed out.
    void FreeBlob(TZEMCursor* cursor, std::int32_t fieldNo, std::uint8_t* recordBuffer,
                  const TZEMBlobHeader& header, void*& data) override;

  private:
    // CreateTable's steps; the columns are copies of fieldDefs, or checked taken over.
    void Create(TZEMCursor* cursor, const TZEMFieldDefs& fieldDefs, TZEMFieldDefs* checked,
                const TZEMIndexDefs& indexDefs, const TZEMConstraintDefs& constraintDefs);

  protected:
    // Makes the table's page store before any definition is set.
    virtual void PrepareStores(TZEMCursor*) {}
    // Runs once the record layout is known.
    virtual void LayoutDone() {}
    // Keeps the cursor's active record bitmap in step after the cursor stored (stored) or
    // deleted the record recordId: a stored record whose buffer passes the cursor's
    // restrictions is included, any other excluded. When the bitmap was current before the
    // change (its stamp was counterBefore), it stays current.
    void KeepCursorBitmap(TZEMCursor* cursor, const TZEMRecordID& recordId, bool stored,
                          std::int32_t counterBefore);
};

}  // namespace orlo::engine
