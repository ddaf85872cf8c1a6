#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// XTEA with 32 cycles over 8-byte blocks, in place. Each block is read as two
// little-endian words, the first from bytes 0 to 3. A trailing partial block is left alone.
namespace xtea {

using Key = std::array<uint32_t, 4>;

void encrypt(uint8_t* data, std::size_t size, const Key& key);
void decrypt(uint8_t* data, std::size_t size, const Key& key);

} // namespace xtea
