#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/declarations.h"
#include "framework/core/position.h"
#include "framework/stdext/zeroedpages.h"

// 32 x 32 tile slots of one floor. Blocks live on the heap so that a slot
// reference stays valid while blocks come and go.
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

// One floor: its missiles in flight and its tile blocks, walked in the order they were made.
// A block is found through a directory with a slot for each block the floor can hold
// (2048 x 2048): a look-up is two loads and no hashing. The directory lies on zero pages that
// take memory once written, a page for 512 blocks of a row, so the blocks a session keeps cost
// a few pages of it.
struct MapFloor
{
    struct Block
    {
        uint32_t index;
        std::unique_ptr<TileBlock> tiles;
    };

    TileBlock* findBlock(const Position& position) const
    {
        return m_directory ? m_directory[TileBlock::indexOf(position)] : nullptr;
    }
    // The block holding the position, made (and appended to the order) when missing.
    TileBlock& getOrCreateBlock(const Position& position)
    {
        if (!m_directory) m_directory = stdext::ZeroedPages<TileBlock*>(DirectorySize);
        const uint32_t index = TileBlock::indexOf(position);
        TileBlock*& slot = m_directory[index];
        if (!slot) {
            m_blocks.push_back({index, std::make_unique<TileBlock>()});
            slot = m_blocks.back().tiles.get();
        }
        return *slot;
    }
    // In the order they were made. A block's tiles stay where they are while blocks are added.
    const std::vector<Block>& getBlocks() const { return m_blocks; }
    // Drops the first dropped.size() blocks marked in it; the others, and any made since, stay in order.
    void dropBlocks(const std::vector<bool>& dropped)
    {
        std::size_t i = 0;
        std::erase_if(m_blocks, [&](const Block& block) {
            const bool drop = i < dropped.size() && dropped[i];
            ++i;
            if (drop) m_directory[block.index] = nullptr;
            return drop;
        });
    }
    void clearBlocks()
    {
        m_blocks.clear();
        m_directory = {};
    }

    std::vector<MissilePtr> missiles;

private:
    static constexpr std::size_t DirectorySize = std::size_t(TileBlock::BlocksPerRow) * TileBlock::BlocksPerRow;

    std::vector<Block> m_blocks;
    stdext::ZeroedPages<TileBlock*> m_directory;
};
