// Column definitions and the column list of a table, which also computes the record
// layout: a null bitmap of ceil(n / 8) bytes, then the columns in list order, packed
// without padding, in a memory record (a BLOB column takes 10 bytes) and in a disk record
// (a BLOB column takes its 6-byte reference). Sizes and offsets are never stored; they are
// recomputed from the types whenever a type changes or a definition is loaded.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "engine/foundation/memory/thread_block_cache.h"
#include "engine/foundation/values/variant.h"
#include "engine/storage/expression/cursor_expression.h"
#include "engine/storage/metadata/meta_object_def.h"

namespace orlo::engine {

class TZEMFieldDef : public TZEMMetaObjectDef, public TZEMBlocksKeptPerThread<TZEMFieldDef> {
  public:
    static constexpr std::int32_t kDefaultBlobBlockSize = 102400;
    // Bytes of a BLOB column in a disk record: its stored reference.
    static constexpr std::int32_t kBlobDiskSize = 6;

    TZEMFieldDef();
    ~TZEMFieldDef() override;

    // Every field but PhysicalFieldNo; the default is deep-copied and prepared again.
    void Assign(const TZEMMetaObjectDef& source) override;
    // PhysicalFieldNo 0, a borrowed default copied into a block of its own, the default
    // prepared again.
    void BecomeOwnCopy() override;
    // The default is null before it is read; afterwards PrepareDefault and ComputeSizes.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // The bytes SaveToStream writes.
    std::int64_t StoredSize() const;

    // Stores the declared type, derives the base type and recomputes the sizes. A type
    // without a base type raises 30007.
    void SetDataType(std::uint8_t advancedType, std::int32_t size);
    // MemorySize from the base type and size; DiskSize 6 for a BLOB column, else the same.
    // A size whose slot cannot be represented raises 30007.
    void ComputeSizes();
    // Replaces the parsed default: one is kept only when the default value is an
    // expression to evaluate per record.
    void PrepareDefault();
    bool IsBlob() const;

    std::uint8_t BaseType = 0;
    std::uint8_t AdvancedType = 0;
    std::int32_t Size = 0;
    std::int32_t DiskSize = 0;
    std::int32_t MemorySize = 0;
    std::int32_t DiskOffset = 0;
    std::int32_t MemoryOffset = 0;
    std::int32_t PhysicalFieldNo = 0;
    TZEMVariant DefaultValue;
    std::unique_ptr<TZEMCursorExpression> DefaultExpression;
    std::uint8_t BlobCompressionAlgorithm = 0;
    std::uint8_t BlobCompressionMode = 0;
    std::int32_t BlobBlockSize = kDefaultBlobBlockSize;
    std::int64_t AutoincIncrement = 1;
    std::int64_t AutoincInitialValue = 0;
    std::int64_t AutoincMinValue = 0;
    std::int64_t AutoincMaxValue = std::numeric_limits<std::int64_t>::max();
    bool AutoincCycled = false;
};

class TZEMFieldDefs : public TZEMMetaObjectDefs {
  public:
    TZEMMetaObjectDef* AddNew() override;

    TZEMFieldDef* GetFieldDef(std::int32_t position) const {
        return static_cast<TZEMFieldDef*>(GetItem(position));
    }
    TZEMFieldDef* AddFieldDef() { return static_cast<TZEMFieldDef*>(AddNew()); }
    TZEMFieldDef* FindFieldDef(std::string_view name) const;
    // The bytes SaveToStream writes: the count and every definition.
    std::int64_t StoredSize() const;

    // Sets every column's disk and memory offset. A record beyond 2 GB raises 20174.
    void ComputeLayout();
    std::int32_t GetNullBitmapSize() const { return (GetCount() + 7) / 8; }
    std::int32_t GetMemoryRecordSize() const;
    std::int32_t GetDiskRecordSize() const;

  protected:
    bool HoldsKind(const TZEMMetaObjectDef& definition) const override;
    const char* ClassName() const override { return "TZEMFieldDefs"; }

  private:
    std::int32_t RecordSize(bool disk) const;
};

}  // namespace orlo::engine
