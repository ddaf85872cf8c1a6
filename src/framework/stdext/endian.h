#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace stdext {

// Files and the game wire are little-endian; these assemble the bytes one by
// one so the host's byte order never matters.
template<typename T>
T readLE(const uint8_t* bytes)
{
    static_assert(std::is_unsigned_v<T>);
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(bytes[i]) << (8 * i));
    return value;
}

template<typename T>
void writeLE(uint8_t* bytes, T value)
{
    static_assert(std::is_unsigned_v<T>);
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace stdext
