#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/declarations.h"
#include "framework/core/position.h"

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

// One floor: its missiles in flight and its tile blocks, walked in the order they were created.
// A block is found through a directory of pages, each of 32 x 32 block slots, made when its
// first block is: a look-up is three loads and no hashing, and a page covers 1024 x 1024 tiles,
// so the few pages a session touches stay in cache.
struct MapFloor
{
    static constexpr uint32_t PageSide = 32;
    static constexpr uint32_t PagesPerRow = TileBlock::BlocksPerRow / PageSide;

    TileBlock* findBlock(uint32_t index) const
    {
        if (!m_pages) return nullptr;
        const Page* page = m_pages[pageOf(index)].get();
        return page ? (*page)[slotOf(index)].get() : nullptr;
    }
    // The block at index, made (and appended to the order) when missing.
    TileBlock& getOrCreateBlock(uint32_t index)
    {
        if (!m_pages) m_pages = std::make_unique<std::unique_ptr<Page>[]>(PagesPerRow * PagesPerRow);
        std::unique_ptr<Page>& page = m_pages[pageOf(index)];
        if (!page) page = std::make_unique<Page>();
        std::unique_ptr<TileBlock>& block = (*page)[slotOf(index)];
        if (!block) {
            block = std::make_unique<TileBlock>();
            blockOrder.push_back(index);
        }
        return *block;
    }
    // Drops the block; the caller keeps the order list.
    void eraseBlock(uint32_t index)
    {
        if (!m_pages) return;
        if (Page* page = m_pages[pageOf(index)].get()) (*page)[slotOf(index)].reset();
    }
    void clearBlocks()
    {
        m_pages.reset();
        blockOrder.clear();
    }

    std::vector<MissilePtr> missiles;
    std::vector<uint32_t> blockOrder;

private:
    using Page = std::array<std::unique_ptr<TileBlock>, PageSide * PageSide>;

    static uint32_t pageOf(uint32_t index)
    {
        return (index / TileBlock::BlocksPerRow / PageSide) * PagesPerRow + index % TileBlock::BlocksPerRow / PageSide;
    }
    static uint32_t slotOf(uint32_t index)
    {
        return (index / TileBlock::BlocksPerRow % PageSide) * PageSide + index % TileBlock::BlocksPerRow % PageSide;
    }

    std::unique_ptr<std::unique_ptr<Page>[]> m_pages;
};
