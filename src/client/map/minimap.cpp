/*
 * Keeps the minimap's records in 64 x 64 blocks, created on first write and looked up by floor and
 * then by block key. Public calls first reject positions off the minimap, then take the spin lock
 * and go through findBlock or getOrCreateBlock, which rely on the caller holding it. Until init
 * has sized the floors, reads give defaults, updateTile drops its record and getBlock throws.
 */
#include "client/map/minimap.h"

#include <algorithm>
#include <mutex>

#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/tile.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/thread.h"

Minimap g_minimap;

void Minimap::SpinLock::lock()
{
    for (;;) {
        // Acquire pairs with the release store in unlock, so the new holder sees the previous
        // holder's writes. Waiters then spin on a plain load, which avoids contending writes to
        // the flag.
        if (!m_flag.exchange(true, std::memory_order_acquire)) return;
        while (m_flag.load(std::memory_order_relaxed)) stdext::cpuRelax();
    }
}

void Minimap::init()
{
    std::lock_guard lock(m_lock);
    // Floors are indexed by z itself, so a max z of 15 needs 16 entries.
    m_floors.resize(g_gameConfig.getMapMaxZ() + 1u);
}

void Minimap::clean()
{
    std::lock_guard lock(m_lock);
    for (auto& floor : m_floors) {
        // Both containers share ownership of each block, so both must be emptied to let it go.
        floor.blocks.clear();
        floor.order.clear();
    }
}

const MinimapBlockPtr& Minimap::findBlock(uint8_t z, uint32_t key) const
{
    // Static, because a miss returns a reference that must outlive the call.
    static const MinimapBlockPtr none;
    if (z >= m_floors.size()) return none;
    const auto& blocks = m_floors[z].blocks;
    const auto it = blocks.find(key);
    return it == blocks.end() ? none : it->second;
}

MinimapBlock& Minimap::getOrCreateBlock(uint8_t z, uint32_t key)
{
    if (z >= m_floors.size()) throw stdext::exception("no minimap floor {}", z);
    Floor& floor = m_floors[z];
    auto& block = floor.blocks[key];
    if (!block) {
        block = std::make_shared<MinimapBlock>();
        floor.order.emplace_back(key, block);
    }
    return *block;
}

// A position off the minimap would find a block by a key it only shares (x = -5 has the key of
// x = 0) and index it with a remainder below 0.
bool Minimap::hasBlock(const Position& position) const
{
    if (!isOnMinimap(position)) return false;
    std::lock_guard lock(m_lock);
    return findBlock(position.z, getBlockKey(position)) != nullptr;
}

MinimapBlock& Minimap::getBlock(const Position& position)
{
    if (!isOnMinimap(position)) throw stdext::exception("no minimap block at {}", position);
    std::lock_guard lock(m_lock);
    return getOrCreateBlock(position.z, getBlockKey(position));
}

MinimapTile Minimap::getTile(const Position& position) const
{
    if (!isOnMinimap(position)) return {};
    std::lock_guard lock(m_lock);
    const MinimapBlockPtr& block = findBlock(position.z, getBlockKey(position));
    // For x = 130, y = 70 the key is 1 * 1024 + 2 = 1026 and the index 6 * 64 + 2 = 386.
    return block ? block->m_tiles[MinimapBlock::indexOf(position.x, position.y)] : MinimapTile{};
}

void Minimap::updateTile(const Position& position, const TilePtr& tile)
{
    if (!isOnMinimap(position)) return;
    MinimapTile record{MinimapTileNotPathable | MinimapTileNotWalkable, 255, 10};
    if (tile) {
        record.color = tile->getMinimapColor();
        record.flags = MinimapTileWasSeen;
        if (!tile->isPathable()) record.flags |= MinimapTileNotPathable;
        if (!tile->isWalkable(true)) record.flags |= MinimapTileNotWalkable;
        // Rounds up to tens and caps at a byte: 150 gives 15, 151 gives 16, anything above 2540
        // gives 255.
        record.speed = static_cast<uint8_t>(std::min((tile->getGroundSpeed() + 9) / 10, 255));
    }

    // Stored under the lock: the background path search reads records while this runs.
    std::lock_guard lock(m_lock);
    // Tested first because getOrCreateBlock would throw for such a floor.
    if (position.z >= m_floors.size()) return;
    MinimapBlock& block = getOrCreateBlock(position.z, getBlockKey(position));
    MinimapTile& stored = block.m_tiles[MinimapBlock::indexOf(position.x, position.y)];
    // Compared before the overwrite; a change of flags or speed alone requests no redraw.
    if (stored.color != record.color) block.m_mustUpdate.store(true, std::memory_order_release);
    stored = record;
    block.m_seen.store(true, std::memory_order_release);
}
