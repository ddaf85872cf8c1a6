#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace Qel {

enum Direction : uint8_t
{
    North = 0,
    East,
    South,
    West,
    NorthEast,
    SouthEast,
    SouthWest,
    NorthWest,
    InvalidDirection
};

} // namespace Qel

// A world coordinate: y grows southwards, z is the floor.
class Position
{
public:
    static constexpr uint8_t MAX_Z = 15;

    // The default is the invalid position (65535, 65535, 255).
    constexpr Position() = default;
    constexpr Position(int32_t x, int32_t y, uint8_t z) : x(x), y(y), z(z) {}

    constexpr bool isValid() const { return x >= 0 && x < 65535 && y >= 0 && y < 65535 && z <= MAX_Z; }

    // One tile towards the direction; z is kept, an invalid direction moves nothing.
    Position translatedToDirection(Qel::Direction direction) const;

    // "x,y,z" in decimal.
    std::string toString() const;

    constexpr bool operator==(const Position&) const = default;

    template<typename H>
    friend H AbslHashValue(H h, const Position& p)
    {
        return H::combine(std::move(h), p.x, p.y, p.z);
    }

    int32_t x = 65535;
    int32_t y = 65535;
    uint8_t z = 255;
};

// Radians in [0, 2pi) with north up, or -1 for the same x and y (floors are ignored).
double getAngleFromPos(const Position& from, const Position& to);
// The compass sector of that angle; East when x and y are equal.
Qel::Direction getDirectionFromPos(const Position& from, const Position& to);

template<>
struct std::hash<Position>
{
    size_t operator()(const Position& p) const noexcept
    {
        // 16 bits of each coordinate cover every map position; mixed so that
        // neighbouring tiles spread over the buckets.
        uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(p.x)) << 32) ^
                       (static_cast<uint64_t>(static_cast<uint32_t>(p.y)) << 8) ^ p.z;
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdULL;
        key ^= key >> 33;
        return static_cast<size_t>(key);
    }
};

template<>
struct fmt::formatter<Position> : fmt::formatter<std::string_view>
{
    template<typename FormatContext>
    auto format(const Position& position, FormatContext& ctx) const
    {
        return fmt::formatter<std::string_view>::format(position.toString(), ctx);
    }
};
