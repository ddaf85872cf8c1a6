/*
 * Encrypts and decrypts a buffer in place with XTEA, one independent 8-byte block at a time. Both
 * directions load two words, run the cycles and store the words back; decryption takes the same
 * steps in reverse.
 */
#include "xtea.h"

namespace {

constexpr uint32_t Delta = 0x9E3779B9;
constexpr int Cycles = 32;
constexpr uint32_t DecryptSum = Delta * Cycles; // 0xC6EF3720

inline uint32_t loadLittle(const uint8_t* p)
{
    // The top byte is widened first, since shifting a value of 0x80 or more by 24 would overflow a
    // signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void storeLittle(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

} // namespace

namespace xtea {

void encrypt(uint8_t* data, std::size_t size, const Key& key)
{
    // With size 20, the blocks at 0 and 8 are processed and the last 4 bytes stay unchanged.
    for (std::size_t offset = 0; offset + 8 <= size; offset += 8) {
        uint32_t v0 = loadLittle(data + offset);
        uint32_t v1 = loadLittle(data + offset + 4);
        uint32_t sum = 0;
        for (int i = 0; i < Cycles; ++i) {
            v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
            sum += Delta;
            v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
        }
        storeLittle(data + offset, v0);
        storeLittle(data + offset + 4, v1);
    }
}

void decrypt(uint8_t* data, std::size_t size, const Key& key)
{
    for (std::size_t offset = 0; offset + 8 <= size; offset += 8) {
        uint32_t v0 = loadLittle(data + offset);
        uint32_t v1 = loadLittle(data + offset + 4);
        uint32_t sum = DecryptSum;
        for (int i = 0; i < Cycles; ++i) {
            // Undoes the last encryption step first: v1 must be restored with the current sum
            // before the sum is lowered for v0.
            v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
            sum -= Delta;
            v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
        }
        storeLittle(data + offset, v0);
        storeLittle(data + offset + 4, v1);
    }
}

} // namespace xtea
