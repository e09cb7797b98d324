// Column access in record buffers. A record is the null bitmap (ceil(n / 8) bytes, column
// i at bit i mod 8 of byte i div 8, least significant bit first, a set bit meaning NULL)
// followed by the column slots, packed, in column order. A slot holds its base type's
// storage form, integers little-endian. The dataset layer exchanges some values in wider
// forms of its own field types (see GetRecordFieldData); these routines convert.
#pragma once

#include <cstdint>

#include "engine/foundation/memory/bits_array.h"

namespace orlo::engine {

class TZEMFieldDef;
class TZEMFieldDefs;
class TZEMVariant;

// Whether column fieldNo is NULL in the record (a negative fieldNo raises 10394).
inline bool IsRecordFieldNull(const std::uint8_t* recordBuffer, std::int32_t fieldNo) {
    if (fieldNo < 0) return GetBufferBit(fieldNo, recordBuffer);
    return (recordBuffer[fieldNo / 8] >> (fieldNo % 8)) & 1;
}
// Sets or clears column fieldNo's NULL flag (a negative fieldNo raises 10395).
inline void SetRecordFieldNull(std::uint8_t* recordBuffer, std::int32_t fieldNo, bool isNull) {
    if (fieldNo < 0) {
        SetBufferBit(isNull, fieldNo, recordBuffer);
        return;
    }
    std::uint8_t& flags = recordBuffer[fieldNo / 8];
    const auto mask = static_cast<std::uint8_t>(1u << (fieldNo % 8));
    flags = isNull ? (flags | mask) : static_cast<std::uint8_t>(flags & ~mask);
}

// False when the column is NULL. Otherwise true, and with a dest the value is copied there
// in the dataset's form of the column's field type: integers widen to the field type's
// width (SHORTINT to 16 bits, BYTE to 16 bits unsigned, CARDINAL to 64 bits, the narrow
// auto-increment types to 32 bits), SINGLE and EXTENDED become doubles, anything else is
// the slot itself; BLOB columns copy nothing. fieldNo out of range raises 10000; a nil
// record 10003.
bool GetRecordFieldData(std::int32_t fieldNo, const TZEMFieldDefs& fieldDefs, void* dest,
                        const std::uint8_t* recordBuffer);
// Whether GetRecordFieldData gives the column's slot itself and SetRecordFieldData takes a
// value back into it unchanged: no integer widened, no float converted, no BLOB, and no
// text (whose empty value becomes NULL).
bool SlotIsDatasetValue(const TZEMFieldDef& field);
// The reverse. A nil source, an empty narrow text (CHAR, STRING, GUID) or an empty wide
// text (WIDECHAR, WIDESTRING) makes the column NULL; otherwise the null bit is cleared and
// the value narrowed back into the slot. fieldNo out of range raises 10004.
void SetRecordFieldData(std::int32_t fieldNo, const TZEMFieldDefs& fieldDefs, const void* source,
                        std::uint8_t* recordBuffer);

// Writes a value into the column's slot, converted to the column's base type and cut to
// the slot (a text keeps its terminator inside the slot), and clears the null bit. A NULL
// value leaves the record unchanged; the answer is whether anything was written.
bool WriteFieldValue(const TZEMFieldDef& field, std::int32_t fieldNo, const TZEMVariant& value,
                     std::uint8_t* recordBuffer);

// The integer a slot of an integer base type holds, sign- or zero-extended by the type.
std::int64_t LoadSlotInteger(std::uint8_t baseType, const void* slot);
// The low `size` bytes of value, little-endian.
void StoreSlotInteger(void* slot, std::int32_t size, std::int64_t value);
// Whether a value fits the range of an integer base type.
bool FitsIntegerBaseType(std::uint8_t baseType, std::int64_t value);

// Byte-wise equality of the first count bytes; a nil first buffer raises 10122, a nil
// second 10123.
bool BuffersEqual(const void* buffer1, const void* buffer2, std::int32_t count);

}  // namespace orlo::engine
