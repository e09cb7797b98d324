// Constraint definitions (NOT NULL, CHECK with its bounds, UNIQUE and PRIMARY KEY with
// their columns) and the constraint list of a table, whose stream form puts a type byte
// before every definition. Every kind carries three name/id pairs: reserved (never filled),
// the owning table, and the target (the constrained column, or the backing index). NOT NULL
// and CHECK count their names in one byte, so those names hold at most 254 characters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/values/variant.h"
#include "engine/storage/metadata/meta_object_def.h"

namespace orlo::engine {

enum : std::uint8_t {
    kConstraintPrimaryKey = 0,
    kConstraintUnique = 2,
    kConstraintNotNull = 3,
    kConstraintCheck = 4,
};

class TZEMConstraintDef : public TZEMMetaObjectDef {
  public:
    void Assign(const TZEMMetaObjectDef& source) override;

    const std::uint8_t ConstraintType;
    std::string ReservedName;
    std::int32_t ReservedID = 0;
    std::string TableName;
    std::int32_t TableID = 0;
    std::string TargetName;
    std::int32_t TargetID = 0;

  protected:
    explicit TZEMConstraintDef(std::uint8_t constraintType) : ConstraintType(constraintType) {}
};

// The NOT NULL and CHECK form: three ids, then three names behind one-byte counts.
class TZEMConstraintDefColumn : public TZEMConstraintDef {
  public:
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void CheckStorable() const override;

    // Stream codes of the ids, name counts and names, in the order Reserved, Table, Target.
    struct StreamCodes {
        std::int32_t writeID[3], readID[3];
        std::int32_t writeCount[3], writeName[3];
        std::int32_t readCount[3], readName[3];
    };

  protected:
    TZEMConstraintDefColumn(std::uint8_t constraintType, const StreamCodes& codes)
        : TZEMConstraintDef(constraintType), codes_(codes) {}

  private:
    const StreamCodes& codes_;
};

class TZEMConstraintDefNotNull : public TZEMConstraintDefColumn {
  public:
    TZEMConstraintDefNotNull();
};

class TZEMConstraintDefCheck : public TZEMConstraintDefColumn {
  public:
    TZEMConstraintDefCheck();
    void Assign(const TZEMMetaObjectDef& source) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    TZEMVariant MinValue;
    TZEMVariant MaxValue;
};

struct TZEMConstraintColumn {
    std::string Name;
    // The column's ObjectID once resolved, else 0.
    std::int32_t ColumnID = 0;
};

class TZEMConstraintDefUnique : public TZEMConstraintDef {
  public:
    TZEMConstraintDefUnique();
    void Assign(const TZEMMetaObjectDef& source) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void CheckStorable() const override;

    std::vector<TZEMConstraintColumn> Columns;

  protected:
    explicit TZEMConstraintDefUnique(std::uint8_t constraintType);
};

class TZEMConstraintDefPrimary : public TZEMConstraintDefUnique {
  public:
    TZEMConstraintDefPrimary();
};

class TZEMConstraintDefs : public TZEMMetaObjectDefs {
  public:
    // Each definition behind its type byte; an unknown type read raises 30316.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // Makes each kind by its type (another type raises 30035); names are not tested.
    void Assign(const TZEMMetaObjectDefs& source) override;

    TZEMConstraintDefNotNull* AddNotNull();
    TZEMConstraintDefCheck* AddCheck();
    TZEMConstraintDefPrimary* AddPrimaryKey();
    TZEMConstraintDefUnique* AddUnique();
    TZEMConstraintDef* GetConstraintDef(std::int32_t position) const;

  protected:
    bool HoldsKind(const TZEMMetaObjectDef& definition) const override;
    const char* ClassName() const override { return "TZEMConstraintDefs"; }
};

}  // namespace orlo::engine
