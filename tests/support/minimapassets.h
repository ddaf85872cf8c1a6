#pragma once

// Writes KLMM minimap files for tests, fuzz seeds and benchmarks, byte by byte from the
// file layout; nothing here calls the client's minimap code.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "spriteassets.h"

namespace assets {

// One tile's record as the file stores it: flags, colour, speed.
using MinimapRecord = std::array<uint8_t, 3>;
// A block's 4096 records, row-major; every record {0, 255, 10} at first.
using MinimapRecords = std::vector<MinimapRecord>;

inline MinimapRecords defaultMinimapRecords()
{
    return MinimapRecords(64 * 64, MinimapRecord{0, 255, 10});
}

// "KLMM", the start offset, the version, zero flags and the description "KLMM 1.0".
inline Bytes klmmHeader(uint16_t version = 1, uint16_t start = 22)
{
    Bytes out = {'K', 'L', 'M', 'M'};
    putU16(out, start);
    putU16(out, version);
    putU32(out, 0);
    const std::string description = "KLMM 1.0";
    putU16(out, static_cast<uint16_t>(description.size()));
    out.insert(out.end(), description.begin(), description.end());
    return out;
}

inline Bytes zlibCompress(const Bytes& raw, int level = 3)
{
    uLongf length = compressBound(raw.size());
    Bytes out(length);
    compress2(out.data(), &length, raw.data(), raw.size(), level);
    out.resize(length);
    return out;
}

// A block record around the given zlib bytes.
inline Bytes klmmBlockRaw(uint16_t x, uint16_t y, uint8_t z, const Bytes& zlibData)
{
    Bytes out;
    putU16(out, x);
    putU16(out, y);
    out.push_back(z);
    putU16(out, static_cast<uint16_t>(zlibData.size()));
    out.insert(out.end(), zlibData.begin(), zlibData.end());
    return out;
}

inline Bytes klmmBlock(uint16_t x, uint16_t y, uint8_t z, const MinimapRecords& records)
{
    Bytes raw;
    for (const auto& record : records) raw.insert(raw.end(), record.begin(), record.end());
    return klmmBlockRaw(x, y, z, zlibCompress(raw));
}

inline Bytes klmmEnd()
{
    return {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
}

} // namespace assets
