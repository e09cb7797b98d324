// The copy of one dataset field's value into another.
#include "engine/components/copy_field_value.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/components/framework/data_set.h"
#include "engine/components/framework/database_error.h"
#include "engine/components/framework/field.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/streams/stream.h"

namespace orlo::engine {
namespace {

// Copies a field's value by the first route that fits: native bytes, null, BLOB to BLOB, wide text
// to or from a BLOB, 64-bit integer, and last the variant. CopyFieldValue runs that choice and
// turns the standard library's conversion exceptions into EConvertError, naming the value and the
// destination field. Wide text is held in a BLOB as little-endian 16-bit units, whatever the
// machine's byte order.
constexpr std::int32_t kReadError = 10112;
constexpr std::int32_t kWriteError = 10113;
// A picture stored with its header: {u16 1, u16 0x0100, i32 length of the rest}.
constexpr std::size_t kPictureHeaderSize = 8;

std::string ReadBlobBytes(TField& field) {
    std::unique_ptr<TStream> stream = field.DataSet()->CreateBlobStream(&field, bmRead);
    std::string bytes(static_cast<std::size_t>(stream->GetSize()), '\0');
    ReadBufferChecked(bytes.data(), static_cast<std::int32_t>(bytes.size()), *stream, kReadError);
    return bytes;
}

void WriteBlobBytes(TField& field, const void* data, std::size_t size) {
    // The local stream is destroyed on return; with a TZEMBLOBStream that is when the BLOB is
    // closed into the record.
    std::unique_ptr<TStream> stream = field.DataSet()->CreateBlobStream(&field, bmWrite);
    WriteBufferChecked(data, static_cast<std::int32_t>(size), *stream, kWriteError);
}

// The length must match exactly, so ordinary data that merely starts with the same four bytes is
// kept whole. A 108-byte BLOB has a header if its length field says 100; the copy then writes
// those 100 bytes.
bool HasPictureHeader(const std::string& bytes) {
    if (bytes.size() < kPictureHeaderSize) return false;
    const char* data = bytes.data();
    return LoadLE<std::uint16_t>(data) == 1 && LoadLE<std::uint16_t>(data + 2) == 0x0100 &&
           static_cast<std::int64_t>(LoadLE<std::int32_t>(data + 4)) ==
               static_cast<std::int64_t>(bytes.size() - kPictureHeaderSize);
}

// The copy between fields of the same plain type and size: the native bytes, with a text
// ended and zero-filled as its variant would write it. False when it does not apply.
bool CopyNative(TField& source, TField& dest) {
    if (source.DataType() != dest.DataType() || source.Size() != dest.Size() ||
        !NativeCopyKeepsValue(source.DataType()) || source.DataSet() == nullptr ||
        dest.DataSet() == nullptr) {
        return false;
    }
    constexpr std::size_t kSmall = 64;
    const auto size = static_cast<std::size_t>(source.DataSize());
    // Native sizes up to 62 bytes fit, leaving at least two zero bytes after the data so that
    // strlen below stops inside the buffer; larger fields take the later routes.
    if (size + 2 > kSmall) return false;
    std::array<std::uint8_t, kSmall> buffer{};
    // No data means null, which is passed on by clearing the destination.
    if (!source.GetData(buffer.data())) {
        dest.Clear();
        return true;
    }
    if (source.DataType() == ftString || source.DataType() == ftFixedChar) {
        // With a data size of 11 and the text "abc", length is 3 and everything from byte 3 on is
        // zeroed, so leftovers behind the terminator are not copied. The cap of size - 1 keeps
        // room for the terminator.
        const std::size_t length =
            std::min(std::strlen(reinterpret_cast<const char*>(buffer.data())), size - 1);
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(length), buffer.end(), 0);
    }
    dest.SetData(buffer.data());
    return true;
}

void Copy(TField& source, TField& dest) {
    if (CopyNative(source, dest)) return;
    // Tested before the conversions below, which would otherwise turn null into an empty text or a
    // zero.
    if (source.IsNull()) {
        dest.Clear();
        return;
    }
    if (source.IsBlob() && dest.IsBlob()) {
        const std::string bytes = ReadBlobBytes(source);
        const std::size_t skip = HasPictureHeader(bytes) ? kPictureHeaderSize : 0;
        WriteBlobBytes(dest, bytes.data() + skip, bytes.size() - skip);
    } else if (source.DataType() == ftWideString && dest.IsBlob()) {
        const std::u16string text = source.GetAsWideString();
        // Two bytes for each UTF-16 unit and no terminator: "hi" becomes 68 00 69 00.
        std::string bytes(text.size() * 2, '\0');
        for (std::size_t i = 0; i < text.size(); ++i) {
            StoreLE<std::uint16_t>(bytes.data() + 2 * i, static_cast<std::uint16_t>(text[i]));
        }
        WriteBlobBytes(dest, bytes.data(), bytes.size());
    } else if (dest.DataType() == ftWideString && source.IsBlob()) {
        const std::string bytes = ReadBlobBytes(source);
        // An odd last byte is dropped: 5 bytes give 2 units.
        std::u16string text(bytes.size() / 2, u'\0');
        for (std::size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<char16_t>(LoadLE<std::uint16_t>(bytes.data() + 2 * i));
        }
        dest.SetAsWideString(text);
    } else if (source.DataType() == ftLargeint || dest.DataType() == ftLargeint) {
        // All 64 bits, whichever side is the large integer.
        dest.SetAsLargeInt(source.GetAsLargeInt());
    } else {
        dest.SetAsVariant(source.GetAsVariant());
    }
}

}  // namespace

bool NativeCopyKeepsValue(TFieldType type) {
    switch (type) {
        case ftString:
        case ftFixedChar:
        case ftSmallint:
        case ftWord:
        case ftInteger:
        case ftAutoInc:
        case ftLargeint:
        case ftFloat:
        case ftCurrency:
            return true;
        // A type added to the framework goes through the variant until it is listed above.
        default:
            return false;
    }
}

void CopyFieldValue(TField& source, TField& dest) {
    try {
        Copy(source, dest);
    } catch (const std::invalid_argument&) {
        // The source is read again as text for the message; exceptions of other types pass through
        // unchanged.
        throw EConvertError("'" + source.GetAsString() + "' is not a valid value for field '" +
                            dest.DisplayName() + "'");
    } catch (const std::out_of_range&) {
        throw EConvertError("'" + source.GetAsString() + "' is out of range for field '" +
                            dest.DisplayName() + "'");
    }
}

}  // namespace orlo::engine
