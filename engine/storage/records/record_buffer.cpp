// Column access in record buffers, with the dataset's value forms.
#include "engine/storage/records/record_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/bits_array.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/value_conversion.h"
#include "engine/foundation/values/variant.h"
#include "engine/storage/metadata/field_def.h"

namespace orlo::engine {
namespace {

// Moves single column values between a packed record and two outside forms: the raw bytes of the
// dataset's field types, and TZEMVariant values. Access in the dataset's form checks the field
// number, then the record pointer, then handles the null bit, and last takes one of four routes:
// resize an integer, convert a single, convert an extended, or copy the slot bytes.
// GetRecordFieldData and SetRecordFieldData mirror each other branch for branch, and
// SlotIsDatasetValue repeats their conditions, so a change to one route has to be made in all
// three.
constexpr const char* kInvalidFieldNo = "Invalid field number - FieldNo = %d, FieldCount = %d";
constexpr const char* kNilPointer = "Nil pointer occured";

// The caller supplies the error code, so the same bad number raises 10000 from a read and 10004
// from a write.
const TZEMFieldDef& CheckedField(std::int32_t fieldNo, const TZEMFieldDefs& fieldDefs,
                                 std::int32_t code) {
    if (fieldNo < 0 || fieldNo >= fieldDefs.GetCount()) {
        throw EZEMException::CreateFmt(code, kInvalidFieldNo, fieldNo, fieldDefs.GetCount());
    }
    return *fieldDefs.GetFieldDef(fieldNo);
}

// Bytes of an integer in the dataset's form of a field type; 0 for other field types.
std::int32_t DatasetIntegerWidth(TFieldType fieldType) {
    // The 0 for other types makes the callers' test of width against MemorySize fail, which sends
    // those columns on to the float or plain copy routes.
    switch (fieldType) {
        case ftSmallint:
        case ftWord:
            return 2;
        case ftInteger:
        case ftAutoInc:
            return 4;
        case ftLargeint:
            return 8;
        default:
            return 0;
    }
}

// The dataset's integer at `at`, sign-extended except for WORD fields.
std::int64_t LoadDatasetInteger(const void* at, TFieldType fieldType) {
    // Callers come here only when DatasetIntegerWidth exceeds the slot size, so the default case
    // stands for ftInteger and ftAutoInc.
    switch (fieldType) {
        case ftSmallint:
            return LoadLE<std::int16_t>(at);
        case ftWord:
            return LoadLE<std::uint16_t>(at);
        case ftLargeint:
            return LoadLE<std::int64_t>(at);
        default:
            return LoadLE<std::int32_t>(at);
    }
}

}  // namespace

std::int64_t LoadSlotInteger(std::uint8_t baseType, const void* slot) {
    // Slots and values share the host's little-endian form.
    return IsIntegerBaseType(baseType) ? LoadIntegerValue(slot, baseType) : 0;
}

void StoreSlotInteger(void* slot, std::int32_t size, std::int64_t value) {
    auto bits = static_cast<std::uint64_t>(value);
    auto* p = static_cast<std::uint8_t*>(slot);
    // The bound of 8 keeps the shift below 64 bits; bytes past the eighth are left untouched. A
    // value of -2 with size 2 writes FE FF.
    for (std::int32_t i = 0; i < size && i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

bool FitsIntegerBaseType(std::uint8_t baseType, std::int64_t value) {
    // The argument only carries the type T. Comparing in 64 bits is exact, since each T used below
    // has at most 32 bits.
    auto within = [value]<typename T>(T) {
        return value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max();
    };
    switch (baseType) {
        case dtShortInt:
            return within(std::int8_t{});
        case dtSmallInt:
            return within(std::int16_t{});
        case dtInteger:
            return within(std::int32_t{});
        case dtByte:
            return within(std::uint8_t{});
        case dtWord:
            return within(std::uint16_t{});
        case dtCardinal:
            return within(std::uint32_t{});
        default:
            // A base type without a case above passes with any value, so the caller has to know
            // that it is asking about an integer type.
            return true;
    }
}

bool SlotIsDatasetValue(const TZEMFieldDef& field) {
    const TFieldType fieldType = AdvancedTypeToFieldType(field.AdvancedType);
    // Text is excluded although its bytes are copied unchanged, because SetRecordFieldData turns
    // an empty text into NULL. A 1-byte slot with field type ftWord fails, as 2 > 1; a 4-byte slot
    // with ftInteger passes, as 4 is not above 4.
    return !IsBlobBaseType(field.BaseType) && !IsStringBaseType(field.BaseType) &&
           !IsWideStringBaseType(field.BaseType) && field.AdvancedType != aftChar &&
           field.AdvancedType != aftString && field.AdvancedType != aftGuid &&
           !(IsIntegerBaseType(field.BaseType) &&
             DatasetIntegerWidth(fieldType) > field.MemorySize) &&
           !((field.BaseType == dtSingle || field.BaseType == dtExtended) && fieldType == ftFloat);
}

bool GetRecordFieldData(std::int32_t fieldNo, const TZEMFieldDefs& fieldDefs, void* dest,
                        const std::uint8_t* recordBuffer) {
    const TZEMFieldDef& field = CheckedField(fieldNo, fieldDefs, 10000);
    if (recordBuffer == nullptr) throw EZEMException(10003, kNilPointer);
    if (IsRecordFieldNull(recordBuffer, fieldNo)) return false;
    // With a nil dest the call only asks whether the column has a value. A BLOB column answers the
    // same way and leaves dest as it was.
    if (dest == nullptr || IsBlobBaseType(field.BaseType)) return true;
    const std::uint8_t* slot = recordBuffer + field.MemoryOffset;
    const TFieldType fieldType = AdvancedTypeToFieldType(field.AdvancedType);
    const std::int32_t width = DatasetIntegerWidth(fieldType);
    if (IsIntegerBaseType(field.BaseType) && width > field.MemorySize) {
        // The base type decides the sign extension and the field type the number of bytes written:
        // a dtShortInt slot holding FE is -2 and leaves as FE FF in two bytes. The dest therefore
        // needs room for width bytes, more than the slot has.
        StoreSlotInteger(dest, width, LoadSlotInteger(field.BaseType, slot));
    } else if (field.BaseType == dtSingle && fieldType == ftFloat) {
        StoreLE<double>(dest, std::bit_cast<float>(LoadLE<std::uint32_t>(slot)));
    } else if (field.BaseType == dtExtended && fieldType == ftFloat) {
        StoreLE<double>(dest, static_cast<double>(LoadExtended(slot)));
    } else {
        std::memcpy(dest, slot, static_cast<std::size_t>(field.MemorySize));
    }
    return true;
}

void SetRecordFieldData(std::int32_t fieldNo, const TZEMFieldDefs& fieldDefs, const void* source,
                        std::uint8_t* recordBuffer) {
    const TZEMFieldDef& field = CheckedField(fieldNo, fieldDefs, 10004);
    if (recordBuffer == nullptr) throw EZEMException(10003, kNilPointer);
    // These two flags tell which kind of terminator counts as empty for the column, not that the
    // value is empty; the test below looks at the value itself.
    const bool emptyNarrow = (field.AdvancedType == aftChar || field.AdvancedType == aftString ||
                              field.AdvancedType == aftGuid);
    const bool emptyWide = IsWideStringBaseType(field.BaseType);
    // The nil test has to come first, since the other two read through source.
    if (source == nullptr || (emptyNarrow && *static_cast<const char*>(source) == 0) ||
        (emptyWide && LoadLE<std::uint16_t>(source) == 0)) {
        // Only the flag changes; the slot keeps its old bytes, so a reader must test the null bit
        // before using them.
        SetRecordFieldNull(recordBuffer, fieldNo, true);
        return;
    }
    SetRecordFieldNull(recordBuffer, fieldNo, false);
    std::uint8_t* slot = recordBuffer + field.MemoryOffset;
    const TFieldType fieldType = AdvancedTypeToFieldType(field.AdvancedType);
    const std::int32_t width = DatasetIntegerWidth(fieldType);
    if (IsIntegerBaseType(field.BaseType) && width > field.MemorySize) {
        // Only the low MemorySize bytes are kept: 300 is 012C in hex and would leave 2C, or 44, in
        // a 1-byte slot. FitsIntegerBaseType can tell beforehand whether a value survives this.
        StoreSlotInteger(slot, field.MemorySize, LoadDatasetInteger(source, fieldType));
    } else if (field.BaseType == dtSingle && fieldType == ftFloat) {
        // Narrowing to a float rounds, so a double such as 0.1 does not read back exactly as it
        // was given.
        StoreLE<std::uint32_t>(
            slot, std::bit_cast<std::uint32_t>(static_cast<float>(LoadLE<double>(source))));
    } else if (field.BaseType == dtExtended && fieldType == ftFloat) {
        StoreExtended(slot, LoadLE<double>(source));
    } else {
        // This reads the full MemorySize bytes, so source must be that long even when a text in it
        // ends earlier.
        std::memcpy(slot, source, static_cast<std::size_t>(field.MemorySize));
    }
}

bool WriteFieldValue(const TZEMFieldDef& field, std::int32_t fieldNo, const TZEMVariant& value,
                     std::uint8_t* recordBuffer) {
    if (value.IsNull() || IsBlobBaseType(field.BaseType)) return false;
    std::uint8_t* slot = recordBuffer + field.MemoryOffset;
    const auto slotSize = static_cast<std::size_t>(field.MemorySize);
    // A value of the column's own type is written from where it is; a whole fixed-size
    // value of another fixed-size type from the converter's bytes, others from a
    // converted copy.
    const void* data = value.Data();
    std::int32_t size = value.DataSize();
    // Both holders are declared outside the branches because data may point into one of them until
    // the copy into the slot is done.
    TZEMConvertedValue fixed;
    TZEMVariant converted;
    if (FixedSizeConversions::InPlaceAllowed && value.DataType() != field.BaseType &&
        IsFixedSizeBaseType(field.BaseType) && IsFixedSizeBaseType(value.DataType()) &&
        size >= FixedBaseTypeSize(value.DataType())) {
        ConvertInto(data, size, value.DataType(), field.BaseType, fixed);
        data = fixed.Data();
        size = fixed.Size();
    } else if (value.DataType() != field.BaseType || size <= 0) {
        converted.Assign(value, true);
        converted.ConvertTo(field.BaseType);
        // A conversion can end in NULL; leaving here, before the slot is cleared, keeps the record
        // unchanged.
        if (converted.IsNull()) return false;
        data = converted.Data();
        size = converted.DataSize();
    }
    const auto dataSize = static_cast<std::size_t>(std::max(size, 0));
    // Clearing the whole slot first leaves no old bytes behind a shorter value, which matters to
    // byte-wise comparison of records.
    std::memset(slot, 0, slotSize);
    std::memcpy(slot, data, std::min(dataSize, slotSize));
    // A cut text loses its last character to the terminator: "hello" in a 4-byte narrow slot
    // becomes "hel" and a zero. The size test below keeps the write from starting before the slot.
    if (dataSize > slotSize && IsStringBaseType(field.BaseType)) {
        const std::size_t terminator = IsWideStringBaseType(field.BaseType) ? 2 : 1;
        if (slotSize >= terminator) std::memset(slot + slotSize - terminator, 0, terminator);
    }
    SetRecordFieldNull(recordBuffer, fieldNo, false);
    return true;
}

bool BuffersEqual(const void* buffer1, const void* buffer2, std::int32_t count) {
    if (buffer1 == nullptr) throw EZEMException(10122, kNilPointer);
    if (buffer2 == nullptr) throw EZEMException(10123, kNilPointer);
    // The nil checks above apply even when count is 0. A count of 0 or less is equal, and a
    // negative one never reaches the cast to an unsigned size.
    return count <= 0 || std::memcmp(buffer1, buffer2, static_cast<std::size_t>(count)) == 0;
}

}  // namespace orlo::engine
