// Byte forms of typed engine values for tests: each helper gives the bytes a
// value of that base type holds (text with its terminator), so conversions and
// comparisons can be fed and checked as plain byte vectors.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/values/data_types.h"

namespace orlo::test {

using Bytes = std::vector<unsigned char>;

template <typename T>
Bytes Raw(T value) {
    Bytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

inline Bytes Str(const std::string& text) {
    return Bytes(text.c_str(), text.c_str() + text.size() + 1);
}

inline Bytes WStr(const std::u16string& text) {
    Bytes bytes(2 * (text.size() + 1));
    std::memcpy(bytes.data(), text.c_str(), bytes.size());
    return bytes;
}

inline Bytes Ext(long double value) {
    Bytes bytes(engine::kExtendedSize);
    engine::StoreExtended(bytes.data(), value);
    return bytes;
}

inline Bytes DateTimeBytes(std::int32_t date, std::int32_t time) {
    Bytes bytes = Raw(date), second = Raw(time);
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
}

inline Bytes Logical(bool value) {
    return Raw<std::int16_t>(value ? -1 : 0);
}

}  // namespace orlo::test
