// Little-endian loads and stores of fixed-size integers and doubles at byte
// addresses, for every stored layout of the engine (file, pages, stream forms, block
// headers). Never copies a struct; each field goes through one of these at its own offset.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace orlo::engine {

namespace detail {
// The unsigned integer that carries a stored value's bits.
template <typename T>
struct StoredBits {
    using type = std::make_unsigned_t<T>;
};
template <>
struct StoredBits<double> {
    using type = std::uint64_t;
};
}  // namespace detail

// Byte by byte, whatever the host's order.
template <typename T>
T LoadLEByBytes(const void* at) {
    static_assert(std::is_integral_v<T> || std::is_same_v<T, double>);
    using U = typename detail::StoredBits<T>::type;
    const auto* p = static_cast<const std::uint8_t*>(at);
    U value = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) value |= static_cast<U>(p[i]) << (8 * i);
    return std::bit_cast<T>(value);
}

template <typename T>
void StoreLEByBytes(void* at, T value) {
    static_assert(std::is_integral_v<T> || std::is_same_v<T, double>);
    using U = typename detail::StoredBits<T>::type;
    auto bits = std::bit_cast<U>(value);
    auto* p = static_cast<std::uint8_t*>(at);
    for (std::size_t i = 0; i < sizeof(U); ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// On a little-endian host the stored bytes are the value's own: one unaligned move, where
// the compiler does not always merge the loop's bytes into one (an 8-byte load took 24
// instructions).
template <typename T>
T LoadLE(const void* at) {
    static_assert(std::is_integral_v<T> || std::is_same_v<T, double>);
    if constexpr (std::endian::native == std::endian::little) {
        T value;
        std::memcpy(&value, at, sizeof(T));
        return value;
    } else {
        return LoadLEByBytes<T>(at);
    }
}

template <typename T>
void StoreLE(void* at, T value) {
    static_assert(std::is_integral_v<T> || std::is_same_v<T, double>);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &value, sizeof(T));
    } else {
        StoreLEByBytes<T>(at, value);
    }
}

}  // namespace orlo::engine
