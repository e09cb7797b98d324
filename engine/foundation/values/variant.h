// TZEMVariant, the engine's one value type: a typed, nullable value whose bytes
// (in the form of its base data type) live in a memory-manager block. Invariants:
// (1) the value is null when NullFlag is not 0 or there is no block; (2) text
// values keep their terminator inside the block; (3) an owned block is released
// whenever the value takes other data or dies, a borrowed one never; (4) a typed
// value keeps its type: setters convert into it. Stream form (little-endian):
// type byte, null byte (0 value follows, 0xFF null), then int32 size and bytes.
#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/streams/stream.h"
#include "engine/foundation/values/date_time.h"

namespace orlo::engine {

// Kinds of the platform variant the bridge maps (the automation type codes,
// 256 a single-byte string).
enum : std::uint16_t {
    varEmpty = 0,
    varNull = 1,
    varSmallint = 2,
    varInteger = 3,
    varSingle = 4,
    varDouble = 5,
    varCurrency = 6,
    varDate = 7,
    varOleStr = 8,
    varBoolean = 11,
    varShortInt = 16,
    varByte = 17,
    varWord = 18,
    varLongWord = 19,
    varInt64 = 20,
    varString = 256,
};

// A platform variant: its kind and the one field that kind uses (integers in
// Integer, single, double, currency and date in Real, texts in Ansi or Wide).
struct TVariantValue {
    std::uint16_t VType = varEmpty;
    std::int64_t Integer = 0;
    double Real = 0;
    bool Boolean = false;
    std::string Ansi;
    std::u16string Wide;
};

class TZEMVariant {
  public:
    explicit TZEMVariant(std::uint8_t dataType = 0) : dataType_(dataType) {}
    ~TZEMVariant();
    TZEMVariant(const TZEMVariant&) = delete;
    TZEMVariant& operator=(const TZEMVariant&) = delete;

    std::uint8_t DataType() const { return dataType_; }
    std::int32_t DataSize() const { return dataSize_; }
    const void* Data() const { return data_; }
    bool DataBorrowed() const { return dataBorrowed_; }
    std::uint8_t NullFlag() const { return nullFlag_; }

    // Gives back an owned block; no data, the given type, owned, null.
    void Clear(std::uint8_t dataType);
    void SetNull() { nullFlag_ = 0xFF; }
    bool IsNull() const { return nullFlag_ != 0 || data_ == nullptr; }
    // Raises 30016 when null.
    void CheckNotNull() const;

    // Makes the value `size` bytes of `dataType`, not null: copied into an owned
    // block (reused when it has that size) or borrowed. A size below 1 makes the
    // value null of that type.
    void SetData(const void* buffer, std::int32_t size, std::uint8_t dataType, bool copyData);
    // False when null or empty text; else copies DataSize bytes. bufferSize -1 is
    // unchecked; any other size below DataSize raises 20056.
    bool GetData(void* buffer, std::int32_t bufferSize) const;
    // Takes the source's type, size and null state, copying or borrowing its bytes.
    void Assign(const TZEMVariant& source, bool copyData);
    // Makes a borrowed block the value's own (a copy), as before it is changed in place.
    void OwnData();
    // Exchanges the two values, blocks included, copying nothing.
    void Swap(TZEMVariant& other) noexcept;
    // Converts into the type; a failed conversion leaves a null of the new type.
    void SetDataType(std::uint8_t dataType);
    // Converts into the type, raising the conversion's errors.
    void ConvertTo(std::uint8_t dataType);
    // Characters of a text value; -1 when null or not text.
    std::int32_t GetStringLength() const;

    bool IsNumeric() const;
    bool IsString() const;
    bool IsWideString() const;
    bool IsBlob() const;
    bool IsDateTime() const;

    // The stream form; loading checks the type code, the size against the bytes
    // left and the terminator of texts (errors 10183 to 10186).
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

    void SetAsShortInt(std::int8_t value);
    void SetAsSmallInt(std::int16_t value);
    void SetAsInteger(std::int32_t value);
    void SetAsLargeInt(std::int64_t value);
    void SetAsByte(std::uint8_t value);
    void SetAsWord(std::uint16_t value);
    void SetAsCardinal(std::uint32_t value);
    void SetAsSingle(float value);
    void SetAsFloat(double value);
    void SetAsStoredDate(std::int32_t value);
    void SetAsStoredTime(std::int32_t value);
    void SetAsStoredDateTime(TZEMStoredDateTime value);
    void SetAsBoolean(bool value);
    void SetAsCurrency(double value);
    // Empty text makes the value null.
    void SetAsString(const std::string& value);
    void SetAsWideString(const std::u16string& value);
    void SetAsDate(TDateTime value);
    void SetAsTime(TDateTime value);
    void SetAsDateTime(TDateTime value);

    // Non-text getters of a null value raise 30016; text getters give empty text.
    std::int8_t GetAsShortInt() const;
    std::int16_t GetAsSmallInt() const;
    std::int32_t GetAsInteger() const;
    std::int64_t GetAsLargeInt() const;
    std::uint8_t GetAsByte() const;
    std::uint16_t GetAsWord() const;
    std::uint32_t GetAsCardinal() const;
    float GetAsSingle() const;
    double GetAsFloat() const;
    long double GetAsExtended() const;
    std::int32_t GetAsStoredDate() const;
    std::int32_t GetAsStoredTime() const;
    TZEMStoredDateTime GetAsStoredDateTime() const;
    bool GetAsBoolean() const;
    double GetAsCurrency() const;
    std::string GetAsString() const;
    std::u16string GetAsWideString() const;
    TDateTime GetAsTime() const;
    TDateTime GetAsDateTime() const;

    // The platform variant bridge; unsupported kinds raise 30113 and 30114.
    void SetAsVariant(const TVariantValue& value);
    TVariantValue GetAsVariant() const;

    // Arithmetic of SQL expressions, in place. Integer results wrap; division by
    // zero, INT_MIN / -1 and floating-point faults raise 30128.
    void Negate();
    void Add(const TZEMVariant& other);
    void Multiply(const TZEMVariant& other);
    void Divide(const TZEMVariant& other);
    // A result code of CompareValues (raw) or with nulls first: 3 -> 1, 4 -> 2, 5 -> 0.
    std::uint8_t Compare(const TZEMVariant& other, bool rawResult, bool caseInsensitive,
                         bool prefixOnly) const;

  private:
    // Not null, of an integer type and as long as that type.
    bool HoldsWholeInteger() const;
    void SetTypedValue(const void* value, std::uint8_t valueType);
    // Copies the value as valueType into out (fixed-size types).
    void GetTypedValue(void* out, std::uint8_t valueType) const;
    std::string GetText() const;
    std::u16string GetWideText() const;
    void ReleaseBlock();
    void TakeBlock(void* block, std::int32_t size);
    enum class ArithmeticOp { Add, Multiply, Divide };
    // Brings both to their common type and applies the operation to this value.
    void Arithmetic(const TZEMVariant& other, ArithmeticOp op);

    std::uint8_t dataType_ = 0;
    std::int32_t dataSize_ = 0;
    // The user size of an owned block (dataSize_ may be less after a reuse in place).
    std::int32_t capacity_ = 0;
    void* data_ = nullptr;
    bool dataBorrowed_ = false;
    std::uint8_t nullFlag_ = 0xFF;
};

}  // namespace orlo::engine
