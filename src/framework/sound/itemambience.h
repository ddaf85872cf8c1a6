#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "framework/core/position.h"
#include "framework/sound/declarations.h"

// The item-ambience tables are keyed by map positions; this packs one into 64 bits.
struct AmbiencePositionHash
{
    size_t operator()(const Position& p) const noexcept
    {
        const uint64_t x = static_cast<uint32_t>(p.x);
        const uint64_t y = static_cast<uint32_t>(p.y);
        return static_cast<size_t>((x * 8192 + y) * 16 + p.z);
    }
};

template <typename V> using AmbiencePositionMap = std::unordered_map<Position, V, AmbiencePositionHash>;

// The ambience items of one tile, counted per object stream within the stream's distance.
struct PositionAmbience
{
    std::unordered_map<uint32_t, int> counts;
    bool hasItems{false};
    uint32_t minDistance{UINT32_MAX};
    uint32_t maxDistance{0};
};

struct AmbienceStreamState
{
    int total{0};
    double nearestDistance{std::numeric_limits<double>::max()};
    Position nearestPosition;
    bool active{false};
};

struct ItemAmbienceSource
{
    uint32_t soundId{0};
    SoundSourcePtr source;
};
