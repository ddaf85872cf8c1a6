#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/declarations.h"
#include "framework/core/declarations.h"
#include "framework/core/position.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"

class Color;
class Image;
class Texture;
using ImagePtr = std::shared_ptr<Image>;
using TexturePtr = std::shared_ptr<Texture>;

// A pixel coordinate held within int: at the largest zooms a tile spans more pixels than int holds.
inline int toPixel(double value)
{
    return static_cast<int>(std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

enum MinimapTileFlags : uint8_t
{
    MinimapTileWasSeen = 1,
    MinimapTileNotPathable = 2,
    MinimapTileNotWalkable = 4,
    // Never written by this client; files from elsewhere use it, and the background path
    // search honours it as blocking.
    MinimapTileEmpty = 8
};

// What the minimap remembers of one tile; three bytes, the layout of a KLMM block.
struct MinimapTile
{
    bool operator==(const MinimapTile&) const = default;
    bool hasFlag(uint8_t flag) const { return (flags & flag) != 0; }

    uint8_t flags{0};
    uint8_t color{255};
    uint8_t speed{10};
};
static_assert(sizeof(MinimapTile) == 3);

// 64 x 64 records and the texture drawn from them. The records are guarded by the minimap's
// lock; the image and texture belong to the thread that draws.
class MinimapBlock
{
public:
    static constexpr int Size = 64;
    static constexpr int TileCount = Size * Size;
    static constexpr std::size_t ByteSize = TileCount * sizeof(MinimapTile);

    static std::size_t indexOf(int x, int y) { return static_cast<std::size_t>((y % Size) * Size + (x % Size)); }

    const TexturePtr& getTexture() const { return m_texture; }
    bool mustUpdate() const { return m_mustUpdate.load(std::memory_order_acquire); }
    bool wasSeen() const { return m_seen.load(std::memory_order_acquire); }

private:
    friend class Minimap;

    // Makes the picture from a copy of the records; no texture when nothing has a colour.
    void rebuild(const std::array<MinimapTile, TileCount>& tiles);

    TexturePtr m_texture;
    ImagePtr m_image;
    std::array<MinimapTile, TileCount> m_tiles{};
    // Set by the logic thread, taken by the drawing thread.
    std::atomic<bool> m_mustUpdate{true};
    // Holds a record written by the client or read from a file; only such blocks are saved.
    std::atomic<bool> m_seen{false};
};
using MinimapBlockPtr = std::shared_ptr<MinimapBlock>;

// What the player has seen of the world, one record per tile in blocks of 64 x 64. The logic
// thread writes the records; the background path search and the UI-pool task read them.
class Minimap
{
public:
    // Sizes the floors to the configured max z; the client's start-up calls it.
    void init();
    void clean();

    // A null tile marks the position as not pathable and not walkable.
    void updateTile(const Position& position, const TilePtr& tile);

    // The blocks cover x and y from 0 to 65535; a position outside has no block and reads the default record.
    static bool isOnMinimap(const Position& position)
    {
        return position.x >= 0 && position.x <= 65535 && position.y >= 0 && position.y <= 65535;
    }

    bool hasBlock(const Position& position) const;
    // Finds or creates the block; a position off the minimap throws.
    MinimapBlock& getBlock(const Position& position);
    // A copy taken under the lock: the default record without a block, off the minimap or past the top floor.
    MinimapTile getTile(const Position& position) const;

    void draw(const Rect& screenRect, const Position& mapCenter, float scale, const Color& color);
    Point getTilePoint(const Position& position, const Rect& screenRect, const Position& mapCenter, float scale) const;

    bool loadImage(const std::string& fileName, const Position& topLeft, float colorFactor);
    // Writes nothing: the minimap is saved as KLMM only.
    void saveImage(const std::string& fileName, const Rect& rect);
    bool loadKlmm(const std::string& fileName);
    void saveKlmm(const std::string& fileName);

    static uint32_t getBlockKey(const Position& position)
    {
        return static_cast<uint32_t>((position.y / MinimapBlock::Size) * 1024 + position.x / MinimapBlock::Size);
    }

private:
    // A busy wait on one flag: every hold is one hash lookup or one block copy.
    class SpinLock
    {
    public:
        void lock();
        void unlock() { m_flag.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> m_flag{false};
    };

    // One floor's blocks; the order list keeps insertion order, the order files are written in.
    struct Floor
    {
        std::unordered_map<uint32_t, MinimapBlockPtr> blocks;
        std::vector<std::pair<uint32_t, MinimapBlockPtr>> order;
    };

    // Both under the lock; a found handle is copied before the lock is released.
    const MinimapBlockPtr& findBlock(uint8_t z, uint32_t key) const;
    MinimapBlock& getOrCreateBlock(uint8_t z, uint32_t key);
    // Rebuilds the block's texture when a colour changed since the last draw.
    void updateBlock(MinimapBlock& block) const;
    void readKlmm(const FileStreamPtr& file);

    std::vector<Floor> m_floors;
    mutable SpinLock m_lock;
};

extern Minimap g_minimap;
