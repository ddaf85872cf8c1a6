#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "client/declarations.h"
#include "framework/core/position.h"

// 32 x 32 tile slots of one floor. Blocks live on the heap so that a slot
// reference stays valid while the floor's index rehashes.
class TileBlock
{
public:
    static constexpr uint32_t Side = 32;
    static constexpr uint32_t BlocksPerRow = 2048;

    static uint32_t indexOf(const Position& position)
    {
        return (static_cast<uint32_t>(position.y) / Side) * BlocksPerRow + static_cast<uint32_t>(position.x) / Side;
    }
    static uint32_t slotOf(const Position& position)
    {
        return static_cast<uint32_t>(position.x) % Side + (static_cast<uint32_t>(position.y) % Side) * Side;
    }

    const TilePtr& get(const Position& position) const { return m_tiles[slotOf(position)]; }
    TilePtr& at(const Position& position) { return m_tiles[slotOf(position)]; }
    void remove(const Position& position) { m_tiles[slotOf(position)].reset(); }
    std::array<TilePtr, Side * Side>& getTiles() { return m_tiles; }
    const std::array<TilePtr, Side * Side>& getTiles() const { return m_tiles; }

private:
    std::array<TilePtr, Side * Side> m_tiles;
};

// One floor: its missiles in flight and its tile blocks, walked in the order they were created.
struct MapFloor
{
    TileBlock* findBlock(uint32_t index) const
    {
        const auto it = blocks.find(index);
        return it == blocks.end() ? nullptr : it->second.get();
    }

    std::vector<MissilePtr> missiles;
    absl::flat_hash_map<uint32_t, std::unique_ptr<TileBlock>> blocks;
    std::vector<uint32_t> blockOrder;
};
