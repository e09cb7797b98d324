/*
 * Describes the columns of a table and works out where each one lies in a record. Data flows one
 * way: the declared type gives the base type, the base type and size give the two slot sizes, and
 * the slot sizes of all columns give the offsets. The first steps run by themselves when a type is
 * set or a definition is loaded, but offsets change only when ComputeLayout is called, so it must
 * follow the last change of a type, size or column order. The parsed default is derived in the
 * same way from DefaultValue and must be prepared again whenever that value changes.
 */
#include "engine/storage/metadata/field_def.h"

#include <stdexcept>
#include <string>
#include <typeinfo>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/streams/stream_fields.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/metadata/field_def_copy.h"

namespace orlo::engine {

namespace {

[[noreturn]] void RaiseUnsupportedType(std::uint8_t advancedType) {
    throw EZEMException::CreateFmt(30007, "Unsupported data type '%s'",
                                   std::string(AdvancedTypeToName(advancedType)));
}

// The source as a field definition; nil for another kind of definition.
const TZEMFieldDef* AsFieldDef(const TZEMMetaObjectDef& source) {
    // The static cast is valid because the run-time type is exactly the target type. A derived
    // class fails this test and is accepted by the dynamic_cast below, so the switch changes the
    // cost and not the answer.
    if (TZEMFieldDefCopy::ExactTypeAllowed && typeid(source) == typeid(TZEMFieldDef)) {
        return static_cast<const TZEMFieldDef*>(&source);
    }
    return dynamic_cast<const TZEMFieldDef*>(&source);
}

}  // namespace

TZEMFieldDef::TZEMFieldDef() = default;

TZEMFieldDef::~TZEMFieldDef() = default;

bool TZEMFieldDef::IsBlob() const {
    return IsBlobBaseType(BaseType);
}

// The base type is looked up before any member changes, so an unknown type leaves the definition
// as it was. A size that ComputeSizes refuses is found after the type and size have been stored.
void TZEMFieldDef::SetDataType(std::uint8_t advancedType, std::int32_t size) {
    const std::uint8_t baseType = AdvancedTypeToBaseType(advancedType);
    if (baseType == dtUnknown) RaiseUnsupportedType(advancedType);
    AdvancedType = advancedType;
    BaseType = baseType;
    Size = size;
    ComputeSizes();
}

void TZEMFieldDef::ComputeSizes() {
    std::int32_t memorySize = 0;
    try {
        // Overflow is turned into -1 so that it meets negative sizes in the one test below. An
        // engine error is raised again as 30007, naming the declared type. Neither size member
        // changes unless all of this passes.
        memorySize = GetDataTypeSize(BaseType, Size);
    } catch (const std::overflow_error&) {
        memorySize = -1;
    } catch (const EZEMException&) {
        RaiseUnsupportedType(AdvancedType);
    }
    // A negative or overflowing declared size (damaged metadata) has no slot.
    if (memorySize < 0) RaiseUnsupportedType(AdvancedType);
    MemorySize = memorySize;
    DiskSize = IsBlob() ? kBlobDiskSize : MemorySize;
}

// Nothing links the two members automatically, so a change of DefaultValue without this call
// leaves an expression parsed from the old value.
void TZEMFieldDef::PrepareDefault() {
    DefaultExpression = ExpressionParser().ParseDefault(DefaultValue);
}

void TZEMFieldDef::Assign(const TZEMMetaObjectDef& source) {
    if (&source == this) return;
    TZEMMetaObjectDef::Assign(source);
    const TZEMFieldDef* field = AsFieldDef(source);
    if (field == nullptr) return;
    BaseType = field->BaseType;
    AdvancedType = field->AdvancedType;
    Size = field->Size;
    // Sizes and offsets are taken over as they stand, not recomputed, so they match the source's
    // layout until this column's own list computes one.
    DiskSize = field->DiskSize;
    MemorySize = field->MemorySize;
    DiskOffset = field->DiskOffset;
    MemoryOffset = field->MemoryOffset;
    DefaultValue.Assign(field->DefaultValue, true);
    BlobCompressionAlgorithm = field->BlobCompressionAlgorithm;
    BlobCompressionMode = field->BlobCompressionMode;
    BlobBlockSize = field->BlobBlockSize;
    AutoincIncrement = field->AutoincIncrement;
    AutoincInitialValue = field->AutoincInitialValue;
    AutoincMinValue = field->AutoincMinValue;
    AutoincMaxValue = field->AutoincMaxValue;
    AutoincCycled = field->AutoincCycled;
    // The expression is held by a unique_ptr and is not copied; it is parsed anew, which must wait
    // until the default has been assigned.
    PrepareDefault();
}

void TZEMFieldDef::BecomeOwnCopy() {
    PhysicalFieldNo = 0;
    // Owning comes before preparing, so the new expression is parsed from the owned value.
    DefaultValue.OwnData();
    PrepareDefault();
}

void TZEMFieldDef::SaveToStream(TStream& stream) const {
    CheckStorable();
    TZEMMetaObjectDef::SaveToStream(stream);
    WriteFieldChecked<std::uint8_t>(stream, BaseType, 10170);
    WriteFieldChecked<std::uint8_t>(stream, AdvancedType, 10171);
    WriteFieldChecked<std::int32_t>(stream, Size, 10172);
    // These settings exist in the stream for BLOB columns alone. The loader decides by the base
    // type it has just read, so that byte must stay ahead of them.
    if (IsBlob()) {
        WriteFieldChecked<std::uint8_t>(stream, BlobCompressionAlgorithm, 10175);
        WriteFieldChecked<std::uint8_t>(stream, BlobCompressionMode, 10176);
        WriteFieldChecked<std::int32_t>(stream, BlobBlockSize, 10177);
    }
    WriteFieldChecked<std::int64_t>(stream, AutoincIncrement, 30412);
    WriteFieldChecked<std::int64_t>(stream, AutoincInitialValue, 30413);
    WriteFieldChecked<std::int64_t>(stream, AutoincMinValue, 30414);
    WriteFieldChecked<std::int64_t>(stream, AutoincMaxValue, 30415);
    WriteFlagChecked(stream, AutoincCycled, 30416);
    DefaultValue.SaveToStream(stream);
}

// Must change together with SaveToStream. A non-BLOB column named ID with a null default takes 1 +
// 2 + 4 + 1 + 1 + 4 + 0 + 32 + 1 + 2 = 48 bytes; a default of 4 data bytes makes it 56.
std::int64_t TZEMFieldDef::StoredSize() const {
    // The name with its length byte and the object id; the types and size; the BLOB
    // settings; the auto-increment values and flag; the default's type and null bytes, then
    // its size and bytes unless null.
    const std::int64_t blob = IsBlob() ? 1 + 1 + 4 : 0;
    const std::int64_t value = 1 + 1 + (DefaultValue.IsNull() ? 0 : 4 + DefaultValue.DataSize());
    return 1 + static_cast<std::int64_t>(Name.size()) + 4 + 1 + 1 + 4 + blob + 4 * 8 + 1 + value;
}

void TZEMFieldDef::LoadFromStream(TStream& stream) {
    TZEMMetaObjectDef::LoadFromStream(stream);
    BaseType = ReadFieldChecked<std::uint8_t>(stream, 10187);
    AdvancedType = ReadFieldChecked<std::uint8_t>(stream, 10188);
    Size = ReadFieldChecked<std::int32_t>(stream, 10189);
    // For other types the BLOB members keep the values they had before the load.
    if (IsBlob()) {
        BlobCompressionAlgorithm = ReadFieldChecked<std::uint8_t>(stream, 10192);
        BlobCompressionMode = ReadFieldChecked<std::uint8_t>(stream, 10193);
        BlobBlockSize = ReadFieldChecked<std::int32_t>(stream, 10194);
    }
    AutoincIncrement = ReadFieldChecked<std::int64_t>(stream, 30407);
    AutoincInitialValue = ReadFieldChecked<std::int64_t>(stream, 30408);
    AutoincMinValue = ReadFieldChecked<std::int64_t>(stream, 30409);
    AutoincMaxValue = ReadFieldChecked<std::int64_t>(stream, 30410);
    AutoincCycled = ReadFlagChecked(stream, 30411);
    DefaultValue.SetNull();
    DefaultValue.LoadFromStream(stream);
    PrepareDefault();
    ComputeSizes();
}

bool TZEMFieldDefs::HoldsKind(const TZEMMetaObjectDef& definition) const {
    return dynamic_cast<const TZEMFieldDef*>(&definition) != nullptr;
}

TZEMMetaObjectDef* TZEMFieldDefs::AddNew() {
    return AddOwnKind<TZEMFieldDef>();
}

std::int64_t TZEMFieldDefs::StoredSize() const {
    // The column count takes four bytes, so an empty list still needs 4, and two columns of 48
    // bytes need 100.
    std::int64_t size = 4;
    for (std::int32_t i = 0; i < GetCount(); ++i) size += GetFieldDef(i)->StoredSize();
    return size;
}

TZEMFieldDef* TZEMFieldDefs::FindFieldDef(std::string_view name) const {
    // A null from FindByName stays null through the cast, so callers must test for it.
    return static_cast<TZEMFieldDef*>(FindByName(name));
}

std::int32_t TZEMFieldDefs::RecordSize(bool disk) const {
    // Summed in 64 bits and tested after each column, so the total cannot wrap before the test
    // sees it and the final cast loses nothing.
    std::int64_t size = GetNullBitmapSize();
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        const TZEMFieldDef& field = *GetFieldDef(i);
        size += disk ? field.DiskSize : field.MemorySize;
        if (size > std::numeric_limits<std::int32_t>::max()) {
            throw EZEMException(20174,
                                "Cannot create table. Record is too large to fit in current "
                                "database page. Please increase page size of database file or "
                                "decrease record size");
        }
    }
    return static_cast<std::int32_t>(size);
}

void TZEMFieldDefs::ComputeLayout() {
    // Both record sizes are checked first, so every offset below fits.
    RecordSize(false);
    RecordSize(true);
    // Both records start with the same bitmap and drift apart after the first BLOB. For a 4-byte
    // column, a BLOB and another 4-byte column the bitmap takes 1 byte, the disk offsets are 1, 5
    // and 11, and the memory offsets 1, 5 and 15.
    std::int32_t diskOffset = GetNullBitmapSize();
    std::int32_t memoryOffset = diskOffset;
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        TZEMFieldDef& field = *GetFieldDef(i);
        field.DiskOffset = diskOffset;
        field.MemoryOffset = memoryOffset;
        diskOffset += field.DiskSize;
        memoryOffset += field.MemorySize;
    }
}

std::int32_t TZEMFieldDefs::GetMemoryRecordSize() const {
    return RecordSize(false);
}

std::int32_t TZEMFieldDefs::GetDiskRecordSize() const {
    return RecordSize(true);
}

}  // namespace orlo::engine
