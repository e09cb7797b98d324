/*
 * Keeps one typed value that may be null, in a block the variant owns or borrows, and converts it
 * on the way in and out. The typed setters meet in SetTypedValue, which turns the value into the
 * type the variant already has, if any; the getters convert to the type the caller wants.
 * Arithmetic converts the variant to the common type of both operands and, except for text,
 * computes in its own block. data_, dataSize_, capacity_, dataBorrowed_ and nullFlag_ describe one
 * block and have to agree, and code that writes into the block must own it first.
 */
#include "engine/foundation/values/variant.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/value_comparison.h"
#include "engine/foundation/values/value_conversion.h"
#include "engine/foundation/values/variant_assign.h"
#include "engine/foundation/values/variant_reads.h"

namespace orlo::engine {

namespace {

// Calls f with a value of the C++ type that holds integer base type `type`.
template <typename F>
void WithIntegerType(std::uint8_t type, F f) {
    // The zero passed in only carries the type: a generic lambda reads it with decltype, so one
    // body is compiled for each integer type. CARDINAL is the default, so callers pass integer
    // types only.
    switch (type) {
        case dtShortInt:
            f(std::int8_t{});
            break;
        case dtSmallInt:
            f(std::int16_t{});
            break;
        case dtInteger:
            f(std::int32_t{});
            break;
        case dtLargeInt:
            f(std::int64_t{});
            break;
        case dtByte:
            f(std::uint8_t{});
            break;
        case dtWord:
            f(std::uint16_t{});
            break;
        default:
            f(std::uint32_t{});
            break;
    }
}

[[noreturn]] void NotNumeric(std::int32_t code, const char* operation) {
    throw EZEMException::CreateFmt(code, "Not numeric argument in numeric operator '%s'",
                                   std::string(operation));
}

// A standard exception without a code: Divide turns it into 30128, while Negate lets it out as it
// is.
[[noreturn]] void IntegerOverflow() {
    throw std::overflow_error("Integer overflow");
}

// Wrapping integer arithmetic of T (modular, never signed overflow).
template <typename T>
T WrapAdd(T a, T b) {
    // Going through 64 unsigned bits keeps the low bits of the sum without signed overflow:
    // SHORTINT 127 + 1 gives 128, whose low byte reads as -128.
    return static_cast<T>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
template <typename T>
T WrapMultiply(T a, T b) {
    // Without the widening two WORD values would multiply as int, and 65535 * 65535 does not fit
    // there.
    return static_cast<T>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
template <typename T>
T CheckedDivide(T a, T b) {
    if (b == 0) throw std::domain_error("Division by zero");
    if constexpr (std::is_signed_v<T> && sizeof(T) >= 4) {
        // The least value divided by -1 has no result in 32 or 64 bits. SHORTINT and SMALLINT skip
        // this test: -128 / -1 is 128 in int and wraps to -128.
        if (a == std::numeric_limits<T>::min() && b == -1) IntegerOverflow();
    }
    // Narrow types divide in int, as the language promotes them; the result wraps.
    return static_cast<T>(a / b);
}

long double FloatDivide(long double a, long double b) {
    if (b == 0) {
        // Zero or NaN over zero is invalid; other numbers over zero are a division by zero. Plain
        // floating arithmetic would give NaN or an infinity here instead of an error.
        throw std::domain_error(a == 0 || std::isnan(a) ? "Invalid floating point operation"
                                                        : "Floating point division by zero");
    }
    long double result = a / b;
    // An infinite result counts as overflow when the dividend was finite; an infinite dividend
    // passes through.
    if (std::isinf(result) && std::isfinite(a))
        throw std::overflow_error("Floating point overflow");
    return result;
}

// Whether an own block of `capacity` bytes can take a value of size bytes in place. A
// reader of many fields sets values of a few sizes in turn; a block far larger than the
// value is given back rather than kept.
bool BlockFits(std::int32_t capacity, std::int32_t size) {
    // A value of 8 bytes reuses blocks of 8 to 64 bytes, one of 100 bytes blocks of 100 to 200.
    // The doubling is done in 64 bits, as it could overflow std::int32_t.
    return capacity >= size && capacity <= std::max<std::int64_t>(std::int64_t{size} * 2, 64);
}

}  // namespace

TZEMVariant::~TZEMVariant() {
    if (!dataBorrowed_) MemoryManager().FreeInDestructor(data_);
}

// Moves pointers, not bytes, so it cannot fail. The ownership flag travels with the pointer; a new
// member that describes the block has to be added here too.
void TZEMVariant::Swap(TZEMVariant& other) noexcept {
    std::swap(dataType_, other.dataType_);
    std::swap(dataSize_, other.dataSize_);
    std::swap(capacity_, other.capacity_);
    std::swap(data_, other.data_);
    std::swap(dataBorrowed_, other.dataBorrowed_);
    std::swap(nullFlag_, other.nullFlag_);
}

// Leaves type, size and null flag as they were, so a caller must follow with TakeBlock, Clear or
// its own assignments. Borrowed bytes are forgotten, not freed.
void TZEMVariant::ReleaseBlock() {
    if (data_ != nullptr && !dataBorrowed_) MemoryManager().FreeAndNillMem(data_);
    data_ = nullptr;
    dataBorrowed_ = false;
    capacity_ = 0;
}

// Takes ownership of a memory-manager block. It neither frees the block held before nor sets the
// type, so callers release first and assign dataType_ themselves where it changes.
void TZEMVariant::TakeBlock(void* block, std::int32_t size) {
    data_ = block;
    dataSize_ = size;
    capacity_ = size;
    dataBorrowed_ = false;
    nullFlag_ = 0;
}

// The type outlives the value: a null variant keeps one, and SetTypedValue later converts into it.
void TZEMVariant::Clear(std::uint8_t dataType) {
    ReleaseBlock();
    dataType_ = dataType;
    dataSize_ = 0;
    nullFlag_ = 0xFF;
}

void TZEMVariant::CheckNotNull() const {
    if (IsNull()) throw EZEMException(30016, "Value is Null");
}

void TZEMVariant::SetData(const void* buffer, std::int32_t size, std::uint8_t dataType,
                          bool copyData) {
    // Zero bytes cannot be stored as a value: they give a null of the given type.
    if (size < 1 || buffer == nullptr) {
        Clear(dataType);
        return;
    }
    if (!copyData) {
        ReleaseBlock();
        // The variant only points at the caller's bytes, which must outlive that use. The
        // const_cast relies on writers checking dataBorrowed_ or calling OwnData before they touch
        // the bytes.
        data_ = const_cast<void*>(buffer);
        dataBorrowed_ = true;
    } else if (data_ == nullptr || dataBorrowed_ || !BlockFits(capacity_, size)) {
        ReleaseBlock();
        TZEMMemoryBlock block(size);
        std::memcpy(block.get(), buffer, static_cast<std::size_t>(size));
        data_ = block.release();
        capacity_ = size;
    } else if (buffer != data_) {
        std::memmove(data_, buffer, static_cast<std::size_t>(size));
    }
    dataType_ = dataType;
    dataSize_ = size;
    nullFlag_ = 0;
}

bool TZEMVariant::GetData(void* buffer, std::int32_t bufferSize) const {
    // GetStringLength is -1 for types other than text, so the zero test catches empty text alone.
    // As with a null, the buffer is left untouched.
    if (IsNull() || GetStringLength() == 0) return false;
    if (bufferSize != -1 && bufferSize < dataSize_) {
        throw EZEMException(20056, "Buffer size exceeded");
    }
    std::memcpy(buffer, data_, static_cast<std::size_t>(dataSize_));
    return true;
}

void TZEMVariant::Assign(const TZEMVariant& source, bool copyData) {
    if (&source == this) return;
    // A copy goes into the block the value owns where it fits, as SetData's does.
    if (copyData && VariantAssign::IntoOwnBlockAllowed && !source.IsNull() && data_ != nullptr &&
        !dataBorrowed_ && BlockFits(capacity_, source.dataSize_)) {
        // The source may borrow this very block: memmove.
        std::memmove(data_, source.data_, static_cast<std::size_t>(source.dataSize_));
        dataType_ = source.dataType_;
        nullFlag_ = source.nullFlag_;
        dataSize_ = source.dataSize_;
        return;
    }
    Clear(0);
    // Type and null flag are taken before the null test, so a null source gives a null of its
    // type.
    dataType_ = source.dataType_;
    nullFlag_ = source.nullFlag_;
    if (source.IsNull()) return;
    if (copyData) {
        TZEMMemoryBlock block(source.dataSize_);
        std::memcpy(block.get(), source.data_, static_cast<std::size_t>(source.dataSize_));
        data_ = block.release();
        capacity_ = source.dataSize_;
    } else {
        // Shares the source's bytes, so the source must keep its block for as long as this value
        // is read.
        data_ = source.data_;
        dataBorrowed_ = true;
    }
    dataSize_ = source.dataSize_;
}

void TZEMVariant::ConvertTo(std::uint8_t dataType) {
    if (dataType == dataType_) return;
    if (IsNull()) {
        Clear(dataType);
        return;
    }
    std::int32_t size = 0;
    void* block = nullptr;
    if (dataType_ == dtMemo && dataType == dtString) {
        // The memo's bytes with one zero byte after them.
        TZEMMemoryBlock text(std::int64_t{dataSize_} + 1);
        std::memcpy(text.get(), data_, static_cast<std::size_t>(dataSize_));
        text.bytes()[dataSize_] = 0;
        size = dataSize_ + 1;
        block = text.release();
    } else {
        block = ConvertValue(data_, dataSize_, dataType_, dataType, size);
    }
    // The old block goes only after the new one is complete, because the conversion reads it and a
    // failed one leaves the variant unchanged.
    ReleaseBlock();
    TakeBlock(block, size);
    dataType_ = dataType;
}

void TZEMVariant::SetDataType(std::uint8_t dataType) {
    if (IsNull()) {
        Clear(dataType);
        return;
    }
    try {
        ConvertTo(dataType);
    } catch (const std::exception&) {
        // Unlike ConvertTo, a value that does not convert is dropped: the variant becomes a null
        // of the new type and no error goes out.
        Clear(dataType);
    }
}

std::int32_t TZEMVariant::GetStringLength() const {
    if (IsNull() || !IsStringBaseType(dataType_)) return -1;
    // Length in characters or UTF-16 units without the terminator: wide text of 6 bytes gives 6 /
    // 2 - 1 = 2. The -1 above stands for null and for types other than text.
    return IsWideStringBaseType(dataType_) ? dataSize_ / 2 - 1 : dataSize_ - 1;
}

bool TZEMVariant::IsNumeric() const {
    return IsNumericBaseType(dataType_);
}
bool TZEMVariant::IsString() const {
    return IsStringBaseType(dataType_);
}
bool TZEMVariant::IsWideString() const {
    return IsWideStringBaseType(dataType_);
}
bool TZEMVariant::IsBlob() const {
    return IsBlobBaseType(dataType_);
}
bool TZEMVariant::IsDateTime() const {
    return IsDateTimeBaseType(dataType_);
}

// Writes the type byte, a null byte and, for a value, its size and bytes. Each write has its own
// error code, which tells where the stream broke, and LoadFromStream reads the parts in the same
// order.
void TZEMVariant::SaveToStream(TStream& stream) const {
    WriteBufferChecked(&dataType_, 1, stream, 10179);
    const std::uint8_t nullByte = IsNull() ? 0xFF : 0;
    WriteBufferChecked(&nullByte, 1, stream, 10180);
    if (nullByte != 0) return;
    unsigned char size[4];
    StoreLE<std::int32_t>(size, dataSize_);
    WriteBufferChecked(size, 4, stream, 10181);
    WriteBufferChecked(data_, dataSize_, stream, 10182);
}

void TZEMVariant::LoadFromStream(TStream& stream) {
    // Cleared first, so a failure further down leaves a null, of the type read if that was
    // reached. The value is installed by TakeBlock only after every check has passed.
    Clear(0);
    std::uint8_t type = 0, nullByte = 0;
    ReadBufferChecked(&type, 1, stream, 10183);
    if (type > kLastBaseDataType) {
        throw EZEMException::CreateFmt(10183, "Invalid data type %d in stream", int{type});
    }
    ReadBufferChecked(&nullByte, 1, stream, 10184);
    dataType_ = type;
    if (nullByte != 0) return;
    if (type == dtUnknown) {
        throw EZEMException::CreateFmt(10183, "Invalid data type %d in stream", int{type});
    }
    unsigned char sizeBytes[4];
    ReadBufferChecked(sizeBytes, 4, stream, 10185);
    const auto size = LoadLE<std::int32_t>(sizeBytes);
    // The size is held against the bytes left before anything is allocated, so a damaged stream
    // cannot ask for a huge block.
    const std::int64_t left = stream.Size() - stream.Position();
    // Fixed-size types need their exact size. UTF-16 text needs whole units and at least its
    // terminator, 2 bytes; the rest needs one byte, since zero bytes would be a null.
    const bool sizeFits = IsFixedSizeBaseType(type)    ? size == GetDataTypeSize(type, 0)
                          : IsWideStringBaseType(type) ? size >= 2 && size % 2 == 0
                                                       : size >= 1;
    if (!sizeFits || size > left) {
        throw EZEMException::CreateFmt(10185, "Invalid value size %d in stream", size);
    }
    TZEMMemoryBlock block(size);
    ReadBufferChecked(block.get(), size, stream, 10186);
    const unsigned char* bytes = block.bytes();
    // The converter reads CHAR and STRING text and their wide forms up to the terminator and
    // ignores the size, so text without one must not get in. Memos are exempt, since their size
    // goes with them.
    bool terminated = true;
    if (type == dtChar || type == dtString) terminated = bytes[size - 1] == 0;
    if (IsWideStringBaseType(type)) terminated = bytes[size - 1] == 0 && bytes[size - 2] == 0;
    if (!terminated) throw EZEMException(10186, "Text value without its terminator in stream");
    TakeBlock(block.release(), size);
}

void TZEMVariant::SetTypedValue(const void* value, std::uint8_t valueType) {
    const bool text = IsStringBaseType(valueType);
    // A value of the variant's own fixed-size type overwrites the block, with no allocation. A
    // borrowed block is excluded because its bytes belong to someone else.
    if (dataType_ == valueType && data_ != nullptr && !text && !dataBorrowed_ &&
        dataSize_ == FixedBaseTypeSize(valueType)) {
        std::memcpy(data_, value, static_cast<std::size_t>(dataSize_));
        nullFlag_ = 0;
        return;
    }
    if (FixedSizeConversions::InPlaceAllowed && IsFixedSizeBaseType(valueType) &&
        IsFixedSizeBaseType(dataType_) && data_ != nullptr && !dataBorrowed_ &&
        dataSize_ == FixedBaseTypeSize(dataType_)) {
        // Converted into the block that holds the variant's own type; a failed conversion
        // leaves it null, as the fresh block's path does.
        TZEMConvertedValue converted;
        try {
            ConvertInto(value, -1, valueType, dataType_, converted);
        } catch (...) {
            Clear(dataType_);
            throw;
        }
        if (converted.Size() == dataSize_) {
            std::memcpy(data_, converted.Data(), static_cast<std::size_t>(dataSize_));
            nullFlag_ = 0;
            return;
        }
    }
    // An untyped variant takes the type of the value; a typed one keeps its own. The old block is
    // gone before the value is read, so value must not point into it.
    Clear(dataType_ == dtUnknown ? valueType : dataType_);
    if (text && (IsWideStringBaseType(valueType) ? *static_cast<const char16_t*>(value) == 0
                                                 : *static_cast<const char*>(value) == 0)) {
        return;  // empty text is how a text value is made null
    }
    std::int32_t size = 0;
    // A throw from here leaves the variant null, since Clear has already run.
    void* block = dataType_ == valueType ? CopyTypedValue(valueType, value, size)
                                         : ConvertValue(value, -1, valueType, dataType_, size);
    TakeBlock(block, size);
}

// out must have room for the fixed size of valueType; text is read by GetText and GetWideText
// instead.
void TZEMVariant::GetTypedValue(void* out, std::uint8_t valueType) const {
    CheckNotNull();
    const auto size = static_cast<std::size_t>(FixedBaseTypeSize(valueType));
    if (dataType_ == valueType) {
        // A block shorter than the type (set raw) is read as far as it goes.
        std::memset(out, 0, size);
        // Zeros fill what a short block lacks, and bytes beyond the type are ignored.
        std::memcpy(out, data_, std::min(size, static_cast<std::size_t>(dataSize_)));
        return;
    }
    TZEMConvertedValue converted;
    ConvertInto(data_, dataSize_, dataType_, valueType, converted);
    std::memcpy(out, converted.Data(), size);
}

std::string TZEMVariant::GetText() const {
    if (IsNull()) return {};
    if (dataType_ == dtChar || dataType_ == dtString) {
        const char* text = static_cast<const char*>(data_);
        // Stops at the first zero byte but does not run past the block, so bytes set raw without a
        // terminator can be read too.
        return std::string(text, strnlen(text, static_cast<std::size_t>(dataSize_)));
    }
    TZEMConvertedValue converted;
    ConvertInto(data_, dataSize_, dataType_, dtString, converted);
    return std::string(static_cast<const char*>(converted.Data()));
}

std::u16string TZEMVariant::GetWideText() const {
    if (IsNull()) return {};
    if (IsWideStringBaseType(dataType_)) {
        const char16_t* text = static_cast<const char16_t*>(data_);
        std::size_t length = 0;
        while (length < static_cast<std::size_t>(dataSize_) / 2 && text[length] != 0) ++length;
        return std::u16string(text, length);
    }
    TZEMConvertedValue converted;
    ConvertInto(data_, dataSize_, dataType_, dtWideString, converted);
    return std::u16string(static_cast<const char16_t*>(converted.Data()));
}

bool TZEMVariant::HoldsWholeInteger() const {
    // SetData can store fewer bytes than the type needs; LoadIntegerValue reads the full width and
    // must be kept from such a block.
    return !IsNull() && IsIntegerBaseType(dataType_) && dataSize_ >= FixedBaseTypeSize(dataType_);
}

namespace {

// A value read as its own fixed-size type whose block holds the type's bytes whole: those
// bytes as they are, as GetTypedValue's same-type copy gives them.
template <typename T>
bool LoadedAsOwnType(const TZEMVariant& value, std::uint8_t type, T& out) {
    // False sends the caller to GetTypedValue, which raises 30016 for a null, converts another
    // type and pads a short block. out is not written in that case.
    if (!VariantReads::OwnTypeLoadsAllowed || value.DataType() != type || value.IsNull() ||
        value.DataSize() < static_cast<std::int32_t>(sizeof(T))) {
        return false;
    }
    out = LoadValue<T>(value.Data());
    return true;
}

}  // namespace

// An integer read as an integer type takes the converter's rule (the low bits) without
// its general path; read as FLOAT, the converter's rounding (one rounding of the exact
// integer to the nearest double).
#define ORLO_TYPED_ACCESSORS(Name, Type, Code)                                 \
    void TZEMVariant::SetAs##Name(Type value) {                                \
        SetTypedValue(&value, Code);                                           \
    }                                                                          \
    Type TZEMVariant::GetAs##Name() const {                                    \
        if ((IsIntegerBaseType(Code) ||                                        \
             (Code == dtFloat && VariantReads::IntegersAsFloatAllowed)) &&     \
            HoldsWholeInteger()) {                                             \
            return static_cast<Type>(LoadIntegerValue(data_, dataType_));      \
        }                                                                      \
        Type value;                                                            \
        if (!LoadedAsOwnType(*this, Code, value)) GetTypedValue(&value, Code); \
        return value;                                                          \
    }
// Getters try three ways in turn: the low bits of a whole integer, the bytes of their own type,
// then the converter. A SMALLINT of 300 read through GetAsByte takes the first and gives 44.
// Setters pass on to SetTypedValue, so SetAsByte on an INTEGER variant stores four bytes.
ORLO_TYPED_ACCESSORS(ShortInt, std::int8_t, dtShortInt)
ORLO_TYPED_ACCESSORS(SmallInt, std::int16_t, dtSmallInt)
ORLO_TYPED_ACCESSORS(Integer, std::int32_t, dtInteger)
ORLO_TYPED_ACCESSORS(LargeInt, std::int64_t, dtLargeInt)
ORLO_TYPED_ACCESSORS(Byte, std::uint8_t, dtByte)
ORLO_TYPED_ACCESSORS(Word, std::uint16_t, dtWord)
ORLO_TYPED_ACCESSORS(Cardinal, std::uint32_t, dtCardinal)
ORLO_TYPED_ACCESSORS(Single, float, dtSingle)
ORLO_TYPED_ACCESSORS(Float, double, dtFloat)
ORLO_TYPED_ACCESSORS(StoredDate, std::int32_t, dtDate)
ORLO_TYPED_ACCESSORS(StoredTime, std::int32_t, dtTime)
ORLO_TYPED_ACCESSORS(Currency, double, dtCurrency)
#undef ORLO_TYPED_ACCESSORS

long double TZEMVariant::GetAsExtended() const {
    // EXTENDED is kept as kExtendedSize stored bytes and not as a long double, so it needs its own
    // accessor instead of the macro.
    unsigned char bytes[kExtendedSize];
    GetTypedValue(bytes, dtExtended);
    return LoadExtended(bytes);
}

void TZEMVariant::SetAsStoredDateTime(TZEMStoredDateTime value) {
    unsigned char bytes[8];
    StoreValue(bytes, value.Date);
    StoreValue(bytes + 4, value.Time);
    SetTypedValue(bytes, dtDateTime);
}

TZEMStoredDateTime TZEMVariant::GetAsStoredDateTime() const {
    unsigned char bytes[8];
    GetTypedValue(bytes, dtDateTime);
    return {LoadValue<std::int32_t>(bytes), LoadValue<std::int32_t>(bytes + 4)};
}

void TZEMVariant::SetAsBoolean(bool value) {
    std::int16_t flag = value ? -1 : 0;
    SetTypedValue(&flag, dtLogical);
}

bool TZEMVariant::GetAsBoolean() const {
    std::int16_t flag;
    if (!LoadedAsOwnType(*this, dtLogical, flag)) GetTypedValue(&flag, dtLogical);
    return flag != 0;
}

void TZEMVariant::SetAsString(const std::string& value) {
    // An empty string makes the variant null, because SetTypedValue sees the terminator first.
    SetTypedValue(value.c_str(), dtString);
}

void TZEMVariant::SetAsWideString(const std::u16string& value) {
    SetTypedValue(value.c_str(), dtWideString);
}

std::string TZEMVariant::GetAsString() const {
    return GetText();
}
std::u16string TZEMVariant::GetAsWideString() const {
    return GetWideText();
}

void TZEMVariant::SetAsDate(TDateTime value) {
    SetAsStoredDate(DateTimeToStoredDate(value));
}
void TZEMVariant::SetAsTime(TDateTime value) {
    SetAsStoredTime(DateTimeToStoredTime(value));
}
void TZEMVariant::SetAsDateTime(TDateTime value) {
    SetAsStoredDateTime(DateTimeToStoredDateTime(value));
}
TDateTime TZEMVariant::GetAsTime() const {
    return StoredTimeToDateTime(GetAsStoredTime());
}
TDateTime TZEMVariant::GetAsDateTime() const {
    // A TIME converts with an empty date: its date-time is the fraction of a day alone.
    const TZEMStoredDateTime stored = GetAsStoredDateTime();
    if (stored.Date == EmptyDateValue) return StoredTimeToDateTime(stored.Time);
    return StoredDateTimeToDateTime(stored);
}

void TZEMVariant::SetAsVariant(const TVariantValue& value) {
    // VType picks the member of value that is read and the typed setter. That setter still
    // converts to the type the variant already has, so an INTEGER variant given a varDouble of 2.9
    // holds 2.
    switch (value.VType) {
        case varEmpty:
        case varNull:
            SetNull();
            return;
        case varSmallint:
            SetAsSmallInt(static_cast<std::int16_t>(value.Integer));
            return;
        case varInteger:
            SetAsInteger(static_cast<std::int32_t>(value.Integer));
            return;
        case varSingle:
            SetAsSingle(static_cast<float>(value.Real));
            return;
        case varDouble:
            SetAsFloat(value.Real);
            return;
        case varCurrency:
            SetAsCurrency(value.Real);
            return;
        case varDate:
            SetAsDateTime(value.Real);
            return;
        case varOleStr:
            SetAsWideString(value.Wide);
            return;
        case varBoolean:
            SetAsBoolean(value.Boolean);
            return;
        case varShortInt:
            SetAsShortInt(static_cast<std::int8_t>(value.Integer));
            return;
        case varByte:
            SetAsByte(static_cast<std::uint8_t>(value.Integer));
            return;
        case varWord:
            SetAsWord(static_cast<std::uint16_t>(value.Integer));
            return;
        case varLongWord:
            SetAsCardinal(static_cast<std::uint32_t>(value.Integer));
            return;
        case varInt64:
            SetAsLargeInt(value.Integer);
            return;
        default:
            if (value.VType >= varString && value.VType <= varString + 31) {
                SetAsString(value.Ansi);
                return;
            }
            throw EZEMException::CreateFmt(30113, "Unsupported Variant Type %s",
                                           std::to_string(value.VType));
    }
}

TVariantValue TZEMVariant::GetAsVariant() const {
    TVariantValue result;
    if (IsNull()) {
        result.VType = varNull;
        return result;
    }
    switch (dataType_) {
        case dtChar:
        case dtString:
        case dtBlob:
            result.VType = varString, result.Ansi = GetAsString();
            break;
        case dtWideChar:
        case dtWideString:
            result.VType = varOleStr, result.Wide = GetAsWideString();
            break;
        case dtShortInt:
            result.VType = varShortInt, result.Integer = GetAsShortInt();
            break;
        case dtSmallInt:
            result.VType = varSmallint, result.Integer = GetAsSmallInt();
            break;
        case dtInteger:
            result.VType = varInteger, result.Integer = GetAsInteger();
            break;
        case dtLargeInt:
            result.VType = varInt64, result.Integer = GetAsLargeInt();
            break;
        case dtByte:
            result.VType = varByte, result.Integer = GetAsByte();
            break;
        case dtWord:
            result.VType = varWord, result.Integer = GetAsWord();
            break;
        case dtCardinal:
            result.VType = varLongWord, result.Integer = GetAsCardinal();
            break;
        // The floating types and CURRENCY all go out as a double, so CURRENCY comes back as
        // varDouble and not as varCurrency.
        case dtSingle:
        case dtFloat:
        case dtExtended:
        case dtCurrency:
            result.VType = varDouble, result.Real = GetAsFloat();
            break;
        // One tag serves all three: GetAsDateTime gives a TIME as the fraction of a day.
        case dtDate:
        case dtTime:
        case dtDateTime:
            result.VType = varDate, result.Real = GetAsDateTime();
            break;
        case dtLogical:
            result.VType = varBoolean, result.Boolean = GetAsBoolean();
            break;
        default:
            throw EZEMException::CreateFmt(30114, "Unsupported Variant Type %s",
                                           std::string(BaseTypeToName(dataType_)));
    }
    return result;
}

void TZEMVariant::OwnData() {
    if (!dataBorrowed_ || data_ == nullptr) return;
    TZEMMemoryBlock block(dataSize_);
    std::memcpy(block.get(), data_, static_cast<std::size_t>(dataSize_));
    // The copy is finished before data_ moves to it, and the lender's bytes stay as they were.
    data_ = block.release();
    dataBorrowed_ = false;
    capacity_ = dataSize_;
}

void TZEMVariant::Negate() {
    if (IsNull()) return;
    OwnData();
    if (IsIntegerBaseType(dataType_)) {
        // Unsigned 32-bit values have no negative, so a CARDINAL other than 0 raises, as does the
        // least INTEGER or LARGEINT. The narrow unsigned types wrap instead: WORD 1 becomes 65535.
        WithIntegerType(dataType_, [this](auto zero) {
            using T = decltype(zero);
            T value = LoadValue<T>(data_);
            if constexpr (std::is_unsigned_v<T> && sizeof(T) == 4) {
                if (value != 0) IntegerOverflow();
            } else if constexpr (std::is_signed_v<T> && sizeof(T) >= 4) {
                if (value == std::numeric_limits<T>::min()) IntegerOverflow();
            }
            // Narrow types negate as signed numbers of their width and wrap.
            StoreValue(data_, static_cast<T>(0 - static_cast<std::uint64_t>(value)));
        });
        return;
    }
    switch (dataType_) {
        case dtSingle:
            StoreValue(data_, -LoadValue<float>(data_));
            return;
        case dtFloat:
        case dtCurrency:
            StoreValue(data_, -LoadValue<double>(data_));
            return;
        case dtExtended:
            StoreExtended(data_, -LoadExtended(data_));
            return;
        case dtDate: {
            auto date = LoadValue<std::int32_t>(data_);
            if (date == EmptyDateValue) IntegerOverflow();
            StoreValue(data_, -date);
            return;
        }
        // For a LOGICAL, negation is NOT: any nonzero value becomes 0, and 0 becomes -1.
        case dtLogical:
            StoreValue<std::int16_t>(data_, LoadValue<std::int16_t>(data_) != 0 ? 0 : -1);
            return;
        default:
            throw EZEMException::CreateFmt(30123, "Cannot invert value with not numeric type '%s'",
                                           std::string(BaseTypeToName(dataType_)));
    }
}

// Both operands must be non-null, which Add, Multiply and Divide make sure of before the call.
void TZEMVariant::Arithmetic(const TZEMVariant& other, ArithmeticOp op) {
    // Indexed by ArithmeticOp, so the rows must keep the order of its values.
    static constexpr struct {
        std::int32_t code;
        const char* symbol;
    } kNotNumeric[] = {{30124, "+"}, {30126, "*"}, {30127, "/"}};
    const auto& refusal = kNotNumeric[static_cast<int>(op)];
    const std::uint8_t type = GetResultDataType(dataType_, other.dataType_, false);
    // This changes the type of the variant for good, not just for the calculation.
    ConvertTo(type);
    if (IsStringBaseType(type)) {
        if (op != ArithmeticOp::Add) NotNumeric(refusal.code, refusal.symbol);
        if (IsWideStringBaseType(type)) {
            SetAsWideString(GetWideText() + other.GetWideText());
        } else {
            SetAsString(GetText() + other.GetText());
        }
        return;
    }
    if (!IsFixedSizeBaseType(type)) NotNumeric(refusal.code, refusal.symbol);
    // ConvertTo leaves the block alone when the type already fits, so it may still be borrowed.
    OwnData();
    unsigned char operand[16] = {};
    // The other operand is copied out before anything is stored, so a variant can be combined with
    // itself.
    other.GetTypedValue(operand, type);
    auto integer = [op](auto a, auto b) {
        switch (op) {
            case ArithmeticOp::Add:
                return WrapAdd(a, b);
            case ArithmeticOp::Multiply:
                return WrapMultiply(a, b);
            default:
                return CheckedDivide(a, b);
        }
    };
    auto real = [op](long double a, long double b) {
        switch (op) {
            case ArithmeticOp::Add:
                return a + b;
            case ArithmeticOp::Multiply:
                return a * b;
            default:
                return FloatDivide(a, b);
        }
    };
    auto* self = static_cast<unsigned char*>(data_);
    switch (type) {
        case dtSingle:
            StoreValue(self,
                       static_cast<float>(real(LoadValue<float>(self), LoadValue<float>(operand))));
            return;
        case dtFloat:
        case dtCurrency:
            StoreValue(self, static_cast<double>(
                                 real(LoadValue<double>(self), LoadValue<double>(operand))));
            return;
        case dtExtended:
            StoreExtended(self, real(LoadExtended(self), LoadExtended(operand)));
            return;
        case dtDateTime: {
            // Dates and times each on their own; whole days of the times move into the date.
            auto date = LoadValue<std::int32_t>(self), time = LoadValue<std::int32_t>(self + 4);
            auto otherDate = LoadValue<std::int32_t>(operand),
                 otherTime = LoadValue<std::int32_t>(operand + 4);
            if (op == ArithmeticOp::Divide) {
                StoreValue(self, CheckedDivide(date, otherDate));
                StoreValue(self + 4, CheckedDivide(time, otherTime));
                return;
            }
            // Two 32-bit values added or multiplied fit in 64 bits. 18:00 plus 12:00 is 30 hours:
            // the carry is 1 day and 06:00 remains.
            std::int64_t times = op == ArithmeticOp::Add ? std::int64_t{time} + otherTime
                                                         : std::int64_t{time} * otherTime;
            auto carry = static_cast<std::int32_t>(times / MSecsPerDay);
            StoreValue(self, WrapAdd(integer(date, otherDate), carry));
            StoreValue(self + 4, static_cast<std::int32_t>(times % MSecsPerDay));
            return;
        }
        case dtLogical:
            SetAsBoolean(LoadValue<std::int16_t>(self) != 0 ||
                         LoadValue<std::int16_t>(operand) != 0);
            return;
        default:
            // The integer types, and DATE and TIME as their stored integers.
            WithIntegerType(
                IsIntegerBaseType(type) ? type : std::uint8_t{dtInteger}, [&](auto zero) {
                    using T = decltype(zero);
                    StoreValue(self, integer(LoadValue<T>(self), LoadValue<T>(operand)));
                });
            return;
    }
}

void TZEMVariant::Add(const TZEMVariant& other) {
    if (other.IsNull()) {
        // Adding a null keeps text as it is but makes other types null; a null text variant in
        // turn takes over the other operand, type included.
        if (!IsString()) SetNull();
        return;
    }
    if (IsNull()) {
        if (IsString()) Assign(other, true);
        return;
    }
    Arithmetic(other, ArithmeticOp::Add);
}

void TZEMVariant::Multiply(const TZEMVariant& other) {
    if (IsNull() || other.IsNull()) {
        SetNull();
        return;
    }
    Arithmetic(other, ArithmeticOp::Multiply);
}

void TZEMVariant::Divide(const TZEMVariant& other) {
    if (IsNull() || other.IsNull()) {
        SetNull();
        return;
    }
    try {
        Arithmetic(other, ArithmeticOp::Divide);
    } catch (const EZEMException&) {
        // Errors that already have a code pass unchanged, so this handler has to stand before the
        // general one. A division by zero becomes 30128 with its message.
        throw;
    } catch (const std::exception& e) {
        throw EZEMException::CreateFmt(30128, "Division error: %s", std::string(e.what()));
    }
}

std::uint8_t TZEMVariant::Compare(const TZEMVariant& other, bool rawResult, bool caseInsensitive,
                                  bool prefixOnly) const {
    // Without prefixOnly the length is -1, the same value GetStringLength gives for a null or a
    // type other than text.
    const std::int32_t partial = prefixOnly ? other.GetStringLength() : -1;
    std::uint8_t code = CompareValuesInUserLocale(data_, other.data_, dataType_, other.dataType_,
                                                  IsNull(), other.IsNull(), partial,
                                                  caseInsensitive, dataSize_, other.dataSize_);
    return rawResult ? code : NullsFirstCode(code);
}

}  // namespace orlo::engine
