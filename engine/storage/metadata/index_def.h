// Index definitions: the key columns of one index (name, direction, case rule, key
// length), its unique and primary flags and its B-tree root, and the list of a table's
// indexes with the search for an index that serves given column lists. Temporary indexes
// belong to one session and are never stored; a partial one holds only the records a cursor
// filters for, so no search for an index or a condition ever finds it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/metadata/meta_object_def.h"

namespace orlo::engine {

class TZEMFieldDefs;

struct TZEMIndexColumn {
    std::string FieldName;
    bool Descending = false;
    bool CaseInsensitive = false;
    std::int32_t Length = 0;
};

struct TZEMHeldRecords;

// For a partial index over the records of a filter its statement trusts (one that reads the
// record alone and never fails): that filter (not owned, compared only), and the table's
// change stamp and layout version after the build. While both stand, every entry is a
// record the filter takes (TZEMTableData::ListsOnlyMatches).
struct TZEMListedMatches {
    const void* filter = nullptr;
    std::int32_t changeCounter = 0;
    std::uint64_t layout = 0;
};

class TZEMIndexDef : public TZEMMetaObjectDef {
  public:
    // Key length of the columns made from name lists.
    static constexpr std::int32_t kListColumnLength = 20;

    void Assign(const TZEMMetaObjectDef& source) override;
    // Clears Temporary; SessionID and ChangeCount keep their values.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void CheckStorable() const override;

    TZEMIndexColumn& GetColumn(std::int32_t position);
    const TZEMIndexColumn& GetColumn(std::int32_t position) const;
    std::int32_t GetColumnCount() const { return static_cast<std::int32_t>(Columns.size()); }
    // Grows with empty columns, shrinks from the end.
    void SetColumnCount(std::int32_t count);
    // One column per entry of equal-length lists (10278, 10279): Descending for "DESC",
    // CaseInsensitive for "NO_CASE", Length 20.
    void SetFromLists(const std::vector<std::string>& fieldNames,
                      const std::vector<std::string>& descFields,
                      const std::vector<std::string>& caseFields);

    std::uint8_t IndexKind = 0;
    std::vector<TZEMIndexColumn> Columns;
    bool Unique = false;
    bool Primary = false;
    std::int32_t RootPageNo = -1;
    bool Temporary = false;
    // A temporary index over only the records its cursor's filter took (until the table's
    // first change makes it whole): served to that cursor alone.
    bool Partial = false;
    // The stored forms of a partial index's records, taken at its build and shared by every
    // copy of its definition (TZEMBTreeRecordIndex); nil for every other index.
    std::shared_ptr<const TZEMHeldRecords> HeldRecords;
    TZEMListedMatches ListedMatches;
    std::int32_t SessionID = -1;
    std::int32_t ChangeCount = 0;
};

class TZEMIndexDefs : public TZEMMetaObjectDefs {
  public:
    TZEMMetaObjectDef* AddNew() override;
    // Writes only the indexes that are not temporary, behind their number (10343).
    void SaveToStream(TStream& stream) const override;

    TZEMIndexDef* GetIndexDef(std::int32_t position) const;
    TZEMIndexDef* AddIndexDef() { return static_cast<TZEMIndexDef*>(AddNew()); }
    TZEMIndexDef* FindIndexDef(std::string_view name) const;

    // The ObjectID of the first index that serves the lists, or -1. Missing lists raise
    // 10389, 10390, 10391; lists of other lengths 10276, 10277. fieldDefs gives the column
    // types for the case rule.
    std::int32_t FindIndexID(const std::vector<std::string>* fieldNames,
                             const std::vector<std::string>* descFields,
                             const std::vector<std::string>* caseFields, std::int32_t sessionId,
                             const TZEMFieldDefs* fieldDefs) const;
    bool IndexExists(const std::vector<std::string>* fieldNames,
                     const std::vector<std::string>* descFields,
                     const std::vector<std::string>* caseFields, std::int32_t sessionId,
                     const TZEMFieldDefs* fieldDefs) const;

  protected:
    bool HoldsKind(const TZEMMetaObjectDef& definition) const override;
    const char* ClassName() const override { return "TZEMIndexDefs"; }
};

}  // namespace orlo::engine
