/*
 * Paints one floor of the minimap into a screen rectangle and computes where a given tile lands in
 * it. The draw pass walks the blocks the view touches, looks each one up under m_lock, rebuilds
 * its picture if its tiles changed, and queues its texture with the draw pool. Drawing and point
 * lookup share the same tile counts and centring arithmetic, so a marker meets its tile only while
 * both change together.
 */
#include <climits>
#include <cmath>
#include <mutex>

#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/minimap.h"
#include "framework/core/color.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/image.h"
#include "framework/graphics/texture.h"

namespace {

bool isMapPosition(const Position& position)
{
    return position.x >= 0 && position.x < 65535 && position.y >= 0 && position.y < 65535 &&
           position.z <= g_gameConfig.getMapMaxZ();
}

// How many tiles the rectangle shows across and down at the scale.
struct MinimapView
{
    // Columns round down and rows round up: at scale 8 a 100 x 100 rectangle gives 12 columns and
    // 13 rows. The initialisers read the members width and height, so those two must stay declared
    // first.
    MinimapView(const Rect& rect, float scale)
        : width(rect.width()), height(rect.height()), tilesX(toPixel(std::trunc(width / double(scale)))),
          tilesY(toPixel(std::ceil(height / double(scale))))
    {
    }

    int width;
    int height;
    int tilesX;
    int tilesY;
};

} // namespace

void MinimapBlock::rebuild(const std::array<MinimapTile, TileCount>& tiles)
{
    m_image = std::make_shared<Image>(::Size(Size, Size));
    uint8_t* pixel = m_image->getPixelData();
    bool hasColor = false;
    for (const MinimapTile& tile : tiles) {
        const Color color = tile.color == 255 ? Color::black : Color::from8bit(tile.color);
        hasColor |= tile.color != 255;
        pixel[0] = color.r();
        pixel[1] = color.g();
        pixel[2] = color.b();
        pixel[3] = color.a();
        pixel += 4;
    }
    // A block whose tiles all have colour 255 drops its texture, and draw then leaves the
    // background fill showing there instead of a black square.
    if (hasColor)
        m_texture = std::make_shared<Texture>(m_image);
    else
        m_texture.reset();
}

void Minimap::updateBlock(MinimapBlock& block) const
{
    // Cleared before the copy, so a colour stored meanwhile asks for the next rebuild.
    if (!block.m_mustUpdate.exchange(false, std::memory_order_acq_rel)) return;
    std::array<MinimapTile, MinimapBlock::TileCount> tiles;
    {
        // The lock covers only the copy; the pixels are converted from it afterwards without
        // holding up other users of the tiles.
        std::lock_guard lock(m_lock);
        tiles = block.m_tiles;
    }
    block.rebuild(tiles);
}

void Minimap::draw(const Rect& screenRect, const Position& mapCenter, float scale, const Color& color)
{
    if (!screenRect.isValid()) return;

    const DrawPool* pool = g_drawPool.getCurrentPool();
    const Rect oldClipRect = pool ? pool->getCurrentState().clipRect : Rect();
    g_drawPool.setClipRect(screenRect);

    const MinimapView view(screenRect, scale);
    const int startX = mapCenter.x - (view.tilesX - 1) / 2;
    const int startY = mapCenter.y - (view.tilesY - 1) / 2;

    g_drawPool.addFilledRect(screenRect, color);

    const float blockSize = scale * MinimapBlock::Size;
    // A step of more than one pixel makes px and py grow on each pass, which the loops below need
    // to end.
    if (blockSize > 1 && isMapPosition(mapCenter)) {
        // Remainders keep the dividend's sign: a view west of x 0 starts inside a block at -64.
        const int offX = startX % MinimapBlock::Size;
        const int offY = startY % MinimapBlock::Size;
        // Half of the tiles' excess over the rectangle is cut on the left: 12 columns at scale 8
        // are 4 short of 100 pixels, so the start moves 2 right. The part of the first block
        // before startX is then subtracted; for startX -5, offX is -5, bx starts at 0 and px0
        // moves 5 tiles right.
        const int px0 =
            toPixel(screenRect.left() - std::trunc((toPixel(view.tilesX * double(scale)) - view.width) * 0.5) -
                    std::trunc(offX * double(scale)));
        const int py0 =
            toPixel(screenRect.top() - std::trunc((toPixel(view.tilesY * double(scale)) - view.height) * 0.5) -
                    std::trunc(offY * double(scale)));

        for (int by = startY - offY, py = py0; py < screenRect.bottom();
             by += MinimapBlock::Size, py = toPixel(py + double(blockSize))) {
            if (by < 0 || by > 65535) continue;
            for (int bx = startX - offX, px = px0; px < screenRect.right();
                 bx += MinimapBlock::Size, px = toPixel(px + double(blockSize))) {
                // Skipped rather than ended, so px still advances and later blocks land in their
                // place.
                if (bx < 0 || bx > 65535) continue;
                MinimapBlockPtr block;
                {
                    std::lock_guard lock(m_lock);
                    block = findBlock(mapCenter.z, getBlockKey(Position(bx, by, mapCenter.z)));
                }
                if (!block) continue;
                updateBlock(*block);
                const TexturePtr& texture = block->getTexture();
                if (!texture) continue;
                if (px + static_cast<double>(blockSize) - 1 > INT_MAX ||
                    py + static_cast<double>(blockSize) - 1 > INT_MAX)
                    continue;
                const int side = static_cast<int>(blockSize);
                g_drawPool.addTexturedRect(Rect(Point(px, py), Point(px + side - 1, py + side - 1)), texture,
                                           Rect(0, 0, MinimapBlock::Size, MinimapBlock::Size), Color::white);
            }
        }
    }

    g_drawPool.setClipRect(oldClipRect);
}

// Gives the middle of the tile, or (-1, -1) for another floor or an invalid rectangle; the point
// may lie outside the rectangle. With width 100, scale 8, left 0 and centre x 1000, tile 1002 is
// at (5 - 1000 + 1002) * 8 = 56, plus 2 for centring and 4 for half a tile: 62.
Point Minimap::getTilePoint(const Position& position, const Rect& screenRect, const Position& mapCenter,
                            float scale) const
{
    if (!screenRect.isValid() || position.z != mapCenter.z) return {-1, -1};

    const MinimapView view(screenRect, scale);
    const int x = toPixel(std::trunc(((view.tilesX - 1) / 2 - mapCenter.x + position.x) * double(scale)) -
                          std::trunc((toPixel(view.tilesX * double(scale)) - view.width) * 0.5) + screenRect.left() +
                          std::trunc(toPixel(scale) * 0.5));
    const int y = toPixel(std::trunc(((view.tilesY - 1) / 2 - mapCenter.y + position.y) * double(scale)) -
                          std::trunc((toPixel(view.tilesY * double(scale)) - view.height) * 0.5) + screenRect.top() +
                          std::trunc(toPixel(scale) * 0.5));
    return {x, y};
}
