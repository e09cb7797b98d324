// Field values: native buffer forms to and from the variant, calculated values and BLOB
// values through the dataset's streams.
#include "engine/components/framework/field.h"

#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/framework/data_set.h"
#include "engine/components/framework/database_error.h"
#include "engine/foundation/streams/stream.h"
#include "engine/foundation/values/date_time.h"

namespace orlo::engine {

namespace {

// Copies the bytes out instead of casting the pointer, because a value in a record buffer need not
// be aligned for T.
template <typename T>
T Load(const void* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// The caller must have sized bytes to at least sizeof(T); VariantToNative does so from DataSize().
template <typename T>
void Store(std::string& bytes, T value) {
    std::memcpy(bytes.data(), &value, sizeof(T));
}

TVariantValue Kind(std::uint16_t kind) {
    TVariantValue value;
    value.VType = kind;
    return value;
}

// A text read as a number by read (std::stod, std::stoll); a text that is none raises
// the conversion error.
template <typename Read>
auto TextAsNumber(const std::string& text, Read read, const char* kind) {
    try {
        return read(text);
    } catch (const std::logic_error&) {
        throw EConvertError("'" + text + "' is not a valid " + kind + " value");
    }
}

// The variant as a number, whatever numeric or date kind it has.
double AsNumber(const TVariantValue& value) {
    switch (value.VType) {
        case varSingle:
        case varDouble:
        case varCurrency:
        case varDate:
            return value.Real;
        case varBoolean:
            return value.Boolean ? 1 : 0;
        case varString:
            return TextAsNumber(
                value.Ansi, [](const std::string& text) { return std::stod(text); },
                "floating point");
        default:
            return static_cast<double>(value.Integer);
    }
}

std::int64_t AsInteger(const TVariantValue& value) {
    switch (value.VType) {
        case varSingle:
        case varDouble:
        case varCurrency:
        case varDate:
            // Rounds to the nearest integer with halves away from zero: 2.5 gives 3 and -2.5 gives
            // -3.
            return std::llround(value.Real);
        case varBoolean:
            return value.Boolean ? 1 : 0;
        case varString:
            return TextAsNumber(
                value.Ansi, [](const std::string& text) { return std::stoll(text); }, "integer");
        default:
            return value.Integer;
    }
}

std::string AsText(const TVariantValue& value) {
    switch (value.VType) {
        case varString:
            return value.Ansi;
        case varOleStr: {
            std::string text;
            // Code units up to 0xFF become the byte of the same value, the others a question mark;
            // AsWide maps bytes back the same way.
            for (char16_t c : value.Wide) text += c < 0x100 ? static_cast<char>(c) : '?';
            return text;
        }
        case varBoolean:
            return value.Boolean ? "True" : "False";
        case varSingle:
        case varDouble:
        case varCurrency:
        case varDate: {
            // The real kinds, varDate among them, take their text form from the engine's own
            // variant, as a float.
            TZEMVariant engine;
            engine.SetAsFloat(value.Real);
            return engine.GetAsString();
        }
        case varEmpty:
        case varNull:
            // Without this case a null would reach the default and come out as the text of its
            // Integer.
            return "";
        default:
            return std::to_string(value.Integer);
    }
}

std::u16string AsWide(const TVariantValue& value) {
    if (value.VType == varOleStr) return value.Wide;
    std::u16string wide;
    // The unsigned loop variable matters: byte 0xE9 must widen to 0x00E9, and a signed char would
    // give 0xFFE9. Bytes are taken one by one, with no UTF-8 decoding.
    for (unsigned char c : AsText(value)) wide += static_cast<char16_t>(c);
    return wide;
}

}  // namespace

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
    // Before 1899-12-30 the stored time is negative: the time of day is its size.
    const TZEMStoredDateTime stored = DateTimeToStoredDateTime(value);
    const std::int32_t time = stored.Time < 0 ? -stored.Time : stored.Time;
    int year = 0, month = 0, day = 0;
    DecodeStoredDate(stored.Date, year, month, day);
    TSQLTimeStamp stamp;
    stamp.Year = static_cast<std::int16_t>(year);
    stamp.Month = static_cast<std::uint16_t>(month);
    stamp.Day = static_cast<std::uint16_t>(day);
    // The time is in milliseconds. 45296789 gives hour 12, minute 754 % 60 = 34, second 45296 % 60
    // = 56 and Fractions 789, which is 12:34:56.789.
    stamp.Hour = static_cast<std::uint16_t>(time / 3600000);
    stamp.Minute = static_cast<std::uint16_t>(time / 60000 % 60);
    stamp.Second = static_cast<std::uint16_t>(time / 1000 % 60);
    stamp.Fractions = static_cast<std::uint32_t>(time % 1000);
    return stamp;
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& stamp) {
    const TDateTime days =
        StoredDateToDateTime(EncodeStoredDate(stamp.Year, stamp.Month, stamp.Day));
    const TDateTime time = StoredTimeToDateTime(EncodeStoredTime(
        stamp.Hour, stamp.Minute, stamp.Second, static_cast<int>(stamp.Fractions)));
    // In a TDateTime the fraction counts away from zero on both sides, so 06:00 on day -2 is -2.25
    // and not -1.75.
    return days < 0 ? days - time : days + time;
}

bool IsBlobFieldType(TFieldType dataType) {
    switch (dataType) {
        case ftBlob:
        case ftMemo:
        case ftGraphic:
        case ftFmtMemo:
        case ftParadoxOle:
        case ftDBaseOle:
        case ftTypedBinary:
        case ftOraBlob:
        case ftOraClob:
            return true;
        default:
            return false;
    }
}

// The size of a value's slot in bytes, where size counts characters for text: 10 gives 11 for
// ftString and 22 for ftWideString, terminator included. BLOB types fall to 0, as their content
// travels through streams. The widths must match what NativeToVariant loads and VariantToNative
// stores.
std::int32_t NativeDataSize(TFieldType dataType, std::int32_t size) {
    switch (dataType) {
        case ftString:
        case ftFixedChar:
        case ftGuid:
            return size + 1;
        case ftWideString:
            return (size + 1) * 2;
        case ftSmallint:
        case ftWord:
        case ftBoolean:
            return 2;
        case ftInteger:
        case ftAutoInc:
        case ftDate:
        case ftTime:
            return 4;
        case ftLargeint:
        case ftFloat:
        case ftBCD:
        case ftCurrency:
        case ftDateTime:
            return 8;
        case ftTimeStamp:
            return static_cast<std::int32_t>(sizeof(TSQLTimeStamp));
        case ftBytes:
        case ftVarBytes:
            return size + 1;
        default:
            return 0;
    }
}

TField::TField(TComponent* owner, TFieldType dataType, std::int32_t size, TFieldKind kind)
    : TComponent(owner), dataType_(dataType), size_(size), kind_(kind) {}

TField::~TField() {
    // Takes the field off its dataset's list, so the dataset keeps no pointer to a destroyed
    // field.
    SetDataSet(nullptr);
}

void TField::SetDataSet(TDataSet* dataSet) {
    if (dataSet_ == dataSet) return;
    // The old dataset lets go first, and dataSet_ already names the new one when AddField runs.
    if (dataSet_ != nullptr) dataSet_->RemoveField(this);
    dataSet_ = dataSet;
    if (dataSet_ != nullptr) dataSet_->AddField(this);
}

bool TField::IsIndexField() {
    return dataSet_ != nullptr && dataSet_->GetIsIndexField(this);
}

// False means the value is null. A null buffer asks just that question without copying data, which
// is how IsNull uses it.
bool TField::GetData(void* buffer) {
    if (dataSet_ == nullptr) DatabaseError("Field '" + DisplayName() + "' has no dataset");
    return dataSet_->GetFieldData(this, buffer);
}

// The handler has no result to return, so it refuses a value by throwing.
void TField::Validate(const void* buffer) {
    (void)buffer;
    if (OnValidate) OnValidate(*this);
}

// A null buffer stores null; SetAsVariant relies on this.
void TField::SetData(const void* buffer) {
    if (dataSet_ == nullptr) DatabaseError("Field '" + DisplayName() + "' has no dataset");
    dataSet_->SetFieldData(this, buffer);
}

void TField::Change() {
    if (OnChange) OnChange(*this);
}

bool TField::IsNull() {
    // A BLOB has no null flag on this path: its content is read in full, and an empty one counts
    // as null.
    if (IsBlob()) return GetAsVariant().VType == varNull;
    return !GetData(nullptr);
}

TVariantValue TField::NativeToVariant(const void* buffer) const {
    TVariantValue value;
    switch (dataType_) {
        case ftString:
        case ftFixedChar:
        case ftGuid:
            value = Kind(varString);
            // Reads up to the first zero byte, so the buffer must be terminated; GetAsVariant
            // provides spare zero bytes for that.
            value.Ansi = static_cast<const char*>(buffer);
            break;
        case ftWideString: {
            value = Kind(varOleStr);
            const auto* bytes = static_cast<const std::uint8_t*>(buffer);
            // Ends at a zero unit or after size_ units, so a text that fills its slot needs no
            // terminator here.
            for (std::int32_t i = 0; i < size_; ++i) {
                const auto c = Load<char16_t>(bytes + 2 * i);
                if (c == 0) break;
                value.Wide += c;
            }
            break;
        }
        case ftSmallint:
            value = Kind(varSmallint);
            value.Integer = Load<std::int16_t>(buffer);
            break;
        case ftWord:
            value = Kind(varWord);
            value.Integer = Load<std::uint16_t>(buffer);
            break;
        case ftBoolean:
            value = Kind(varBoolean);
            value.Boolean = Load<std::uint16_t>(buffer) != 0;
            break;
        case ftInteger:
        case ftAutoInc:
            value = Kind(varInteger);
            value.Integer = Load<std::int32_t>(buffer);
            break;
        case ftLargeint:
            value = Kind(varInt64);
            value.Integer = Load<std::int64_t>(buffer);
            break;
        case ftFloat:
        case ftBCD:
            value = Kind(varDouble);
            value.Real = Load<double>(buffer);
            break;
        case ftCurrency:
            value = Kind(varCurrency);
            value.Real = Load<double>(buffer);
            break;
        case ftDate:
            value = Kind(varDate);
            value.Real = StoredDateToDateTime(Load<std::int32_t>(buffer));
            break;
        case ftTime:
            value = Kind(varDate);
            value.Real = StoredTimeToDateTime(Load<std::int32_t>(buffer));
            break;
        case ftDateTime:
            value = Kind(varDate);
            // The buffer holds milliseconds as a double, counted from a day DateDelta days before
            // the TDateTime origin. VariantToNative applies the reverse: 1.5 is stored as (1.5 +
            // DateDelta) * MSecsPerDay and read back as 1.5.
            value.Real = Load<double>(buffer) / MSecsPerDay - DateDelta;
            break;
        case ftTimeStamp:
            value = Kind(varDate);
            value.Real = SQLTimeStampToDateTime(Load<TSQLTimeStamp>(buffer));
            break;
        case ftBytes:
        case ftVarBytes:
            value = Kind(varString);
            // Copies exactly size_ bytes, zeros included, because binary data may contain them; a
            // shorter value comes back with its zero padding.
            value.Ansi.assign(static_cast<const char*>(buffer), static_cast<std::size_t>(size_));
            break;
        default:
            DatabaseError("Field '" + DisplayName() + "' is of an unsupported type");
    }
    return value;
}

std::string TField::VariantToNative(const TVariantValue& value) const {
    // Starts zeroed, so short texts are terminated and short binary values padded without further
    // work.
    std::string bytes(static_cast<std::size_t>(DataSize()), '\0');
    switch (dataType_) {
        case ftString:
        case ftFixedChar:
        case ftGuid: {
            const std::string text = AsText(value);
            // Longer text is cut so that the last byte stays zero: a DataSize of 11 takes at most
            // 10 characters.
            std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size() - 1));
            break;
        }
        case ftWideString: {
            const std::u16string text = AsWide(value);
            // The limit is in characters, not bytes, which leaves the last two bytes zero as the
            // terminator.
            const std::size_t count = std::min(text.size(), static_cast<std::size_t>(size_));
            std::memcpy(bytes.data(), text.data(), count * 2);
            break;
        }
        case ftSmallint:
            Store(bytes, static_cast<std::int16_t>(AsInteger(value)));
            break;
        case ftWord:
            // The cast keeps the low 16 bits, so 70000 is stored as 4464.
            Store(bytes, static_cast<std::uint16_t>(AsInteger(value)));
            break;
        case ftBoolean:
            // Stored as exactly 0 or 1, whatever nonzero number came in. A real is rounded first,
            // so 0.4 is stored as false.
            Store(bytes, static_cast<std::uint16_t>(AsInteger(value) != 0 ? 1 : 0));
            break;
        case ftInteger:
        case ftAutoInc:
            Store(bytes, static_cast<std::int32_t>(AsInteger(value)));
            break;
        case ftLargeint:
            Store(bytes, AsInteger(value));
            break;
        case ftFloat:
        case ftBCD:
        case ftCurrency:
            Store(bytes, AsNumber(value));
            break;
        case ftDate:
            Store(bytes, DateTimeToStoredDate(AsNumber(value)));
            break;
        case ftTime:
            Store(bytes, DateTimeToStoredTime(AsNumber(value)));
            break;
        case ftDateTime:
            Store(bytes, (AsNumber(value) + DateDelta) * MSecsPerDay);
            break;
        case ftTimeStamp:
            Store(bytes, DateTimeToSQLTimeStamp(AsNumber(value)));
            break;
        case ftBytes:
        case ftVarBytes: {
            const std::string& raw = value.Ansi;
            std::memcpy(bytes.data(), raw.data(), std::min(raw.size(), bytes.size()));
            break;
        }
        default:
            DatabaseError("Field '" + DisplayName() + "' is of an unsupported type");
    }
    return bytes;
}

TVariantValue TField::ReadBlob() {
    std::unique_ptr<TStream> stream = dataSet_->CreateBlobStream(this, bmRead);
    const auto size = static_cast<std::size_t>(stream->GetSize());
    // An empty stream is reported as null, the counterpart of SetAsVariant writing an empty string
    // for null.
    if (size == 0) return Kind(varNull);
    std::string bytes(size, '\0');
    ReadBufferChecked(bytes.data(), static_cast<std::int32_t>(size), *stream, 10112);
    // The content comes back as varString for every BLOB type, binary ones too; Ansi carries its
    // length, so zero bytes survive.
    TVariantValue value = Kind(varString);
    value.Ansi = std::move(bytes);
    return value;
}

void TField::WriteBlob(const TVariantValue& value) {
    std::unique_ptr<TStream> stream = dataSet_->CreateBlobStream(this, bmWrite);
    // Non-text values are written in their text form, so the number 12 becomes the two bytes "12".
    const std::string bytes = AsText(value);
    WriteBufferChecked(bytes.data(), static_cast<std::int32_t>(bytes.size()), *stream, 10113);
}

TVariantValue TField::GetAsVariant() {
    if (dataSet_ == nullptr) DatabaseError("Field '" + DisplayName() + "' has no dataset");
    if (IsBlob()) return ReadBlob();
    // Most values fit the stack; the zeroed tail ends a text that fills its slot.
    constexpr std::size_t kSmall = 64;
    // Two extra bytes, as a wide terminator is that long. A DataSize of 62 makes 64 and stays in
    // small; 63 goes to the heap.
    const auto size = static_cast<std::size_t>(DataSize()) + 2;
    std::array<std::uint8_t, kSmall> small{};
    // Stays empty, and so allocates nothing, when small is enough.
    std::vector<std::uint8_t> large(size > kSmall ? size : 0, 0);
    std::uint8_t* buffer = size > kSmall ? large.data() : small.data();
    if (!GetData(buffer)) return Kind(varNull);
    return NativeToVariant(buffer);
}

void TField::SetAsVariant(const TVariantValue& value) {
    if (dataSet_ == nullptr) DatabaseError("Field '" + DisplayName() + "' has no dataset");
    const bool null = value.VType == varEmpty || value.VType == varNull;
    if (IsBlob()) {
        // An empty varString overwrites the content with zero bytes, which ReadBlob later reports
        // as null.
        WriteBlob(null ? Kind(varString) : value);
        return;
    }
    if (null) {
        SetData(nullptr);
        return;
    }
    // Converted before the dataset is touched, so a text that is not a number raises its error and
    // leaves the old value in place.
    const std::string bytes = VariantToNative(value);
    SetData(bytes.data());
}

void TField::Clear() {
    SetAsVariant(Kind(varNull));
}

// Null reads as an empty text here and as 0 or false in the numeric and boolean getters; IsNull
// tells the difference.
std::string TField::GetAsString() {
    return AsText(GetAsVariant());
}
// The setters wrap their argument in a variant of the matching kind and leave conversion to
// SetAsVariant, so text "12" can be set on an integer field.
void TField::SetAsString(const std::string& value) {
    TVariantValue v = Kind(varString);
    v.Ansi = value;
    SetAsVariant(v);
}
std::u16string TField::GetAsWideString() {
    return AsWide(GetAsVariant());
}
// On a narrow text field, code units above 0xFF turn into question marks through AsText.
void TField::SetAsWideString(const std::u16string& value) {
    TVariantValue v = Kind(varOleStr);
    v.Wide = value;
    SetAsVariant(v);
}
std::int32_t TField::GetAsInteger() {
    // Keeps the low 32 bits of the 64-bit value; use GetAsLargeInt where an ftLargeint may exceed
    // them.
    return static_cast<std::int32_t>(GetAsLargeInt());
}
void TField::SetAsInteger(std::int32_t value) {
    SetAsLargeInt(value);
}
std::int64_t TField::GetAsLargeInt() {
    const TVariantValue value = GetAsVariant();
    // Null is answered here, before conversion. A real value is rounded, so a field holding 2.5
    // reads as 3.
    return value.VType == varNull ? 0 : AsInteger(value);
}
void TField::SetAsLargeInt(std::int64_t value) {
    TVariantValue v = Kind(varInt64);
    v.Integer = value;
    SetAsVariant(v);
}
double TField::GetAsFloat() {
    const TVariantValue value = GetAsVariant();
    return value.VType == varNull ? 0 : AsNumber(value);
}
void TField::SetAsFloat(double value) {
    TVariantValue v = Kind(varDouble);
    v.Real = value;
    SetAsVariant(v);
}
bool TField::GetAsBoolean() {
    // Goes through the integer form, so a real field holding 0.4 rounds to 0 and reads as false.
    return GetAsLargeInt() != 0;
}
void TField::SetAsBoolean(bool value) {
    // Keeping the boolean kind lets a text field receive "True" or "False" where a number would
    // give "1" or "0".
    TVariantValue v = Kind(varBoolean);
    v.Boolean = value;
    SetAsVariant(v);
}
TDateTime TField::GetAsDateTime() {
    // A TDateTime is a double counting days, so no conversion is needed. Null reads as 0, which is
    // midnight of 1899-12-30.
    return GetAsFloat();
}
void TField::SetAsDateTime(TDateTime value) {
    // Date and time fields split or scale this one day count themselves: ftDate stores its date
    // part and ftTime its time part.
    TVariantValue v = Kind(varDate);
    v.Real = value;
    SetAsVariant(v);
}

}  // namespace orlo::engine
