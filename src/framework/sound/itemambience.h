#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/core/position.h"
#include "framework/sound/declarations.h"

// The item-ambience tables are keyed by map positions, packed into 64 bits. The open-addressing
// table reads its control bits from the low end, where the floor alone would sit, so the packed
// key is mixed (the 64-bit finaliser of MurmurHash3).
struct AmbiencePositionHash
{
    size_t operator()(const Position& p) const noexcept
    {
        const uint64_t x = static_cast<uint32_t>(p.x);
        const uint64_t y = static_cast<uint32_t>(p.y);
        uint64_t key = (x * 8192 + y) * 16 + p.z;
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdULL;
        key ^= key >> 33;
        key *= 0xc4ceb9fe1a85ec53ULL;
        key ^= key >> 33;
        return static_cast<size_t>(key);
    }
};

template <typename V> using AmbiencePositionMap = absl::flat_hash_map<Position, V, AmbiencePositionHash>;

// Counts per stream id. A tile's items name a handful of streams at most, so a short list
// beats a hash map: a rebuild builds one for every tile in range.
class StreamCounts
{
public:
    using Entry = std::pair<uint32_t, int>;

    void add(uint32_t streamId)
    {
        for (Entry& entry : m_entries)
            if (entry.first == streamId) {
                ++entry.second;
                return;
            }
        m_entries.emplace_back(streamId, 1);
    }
    // 0 for a stream without items here.
    int get(uint32_t streamId) const
    {
        for (const Entry& entry : m_entries)
            if (entry.first == streamId) return entry.second;
        return 0;
    }
    bool empty() const { return m_entries.empty(); }
    std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

private:
    std::vector<Entry> m_entries;
};

// The ambience items of one tile, counted per object stream within the stream's distance.
struct PositionAmbience
{
    StreamCounts counts;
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
