// How a tile puts itself on screen.

#include <algorithm>

#include <fmt/format.h>

#include "client/map.h"
#include "client/statictext.h"
#include "client/thing.h"
#include "client/thingtype.h"
#include "client/tile.h"
#include "framework/core/clock.h"

// Marks the tiles that a lying corpse extends over, up and left of this one. Each tile first
// switches its own flag on, and a corpse then switches off its neighbours', so a neighbour's own
// pass has to come first for the off state to last.
void Tile::updateCorpseCoveredTiles()
{
    m_drawTopAndCreature = true;
    if (m_corpseCoveredTiles) m_corpseCoveredTiles->clear();
    if (!hasThingWithFlags(TileThingHasCorpse)) return;
    if (!m_corpseCoveredTiles) m_corpseCoveredTiles = std::make_unique<std::vector<TilePtr>>();

    uint8_t width = 0;
    uint8_t height = 0;
    for (const ThingPtr& thing : m_things) {
        const ThingType* type = thing->getThingType();
        if (!type || !thing->isLyingCorpse()) continue;
        // Width and height are maximised separately: a 2x1 and a 1x2 corpse together cover a 2x2
        // area, which makes three neighbours.
        width = std::max<uint8_t>(width, static_cast<uint8_t>(type->getWidth() - 1));
        height = std::max<uint8_t>(height, static_cast<uint8_t>(type->getHeight() - 1));
    }
    for (int dx = -width; dx <= 0; ++dx) {
        for (int dy = -height; dy <= 0; ++dy) {
            if (dx == 0 && dy == 0) continue;
            const TilePtr& tile = g_map.getTile(Position(m_position.x + dx, m_position.y + dy, m_position.z));
            if (!tile) continue;
            tile->m_drawTopAndCreature = false;
            m_corpseCoveredTiles->push_back(tile);
        }
    }
}

// Tells whether any draw flag is left for this tile. In range the caller's flags stay untouched;
// outside, those that no longer apply are cleared in place.
bool Tile::canRender(uint32_t& flags, const Position& camera, const AwareRange& range) const
{
    constexpr uint32_t ReachesOut = TileThingHasWideThings | TileThingHasDisplacement;
    constexpr uint32_t ReachesDown = TileThingHasWideThings2 | TileThingHasTallThings | TileThingHasDisplacement;
    // Floors are offset diagonally: a tile whose z is 2 greater than the camera's is tested two
    // columns further right and two rows further down.
    const int dz = static_cast<int8_t>(m_position.z - camera.z);
    const int px = m_position.x + dz;
    const int py = m_position.y + dz;
    const int dx = px - camera.x;
    const int dy = py - camera.y;
    const bool elevated = m_elevatedItems != 0 && hasThingWithFlags(TileThingHasElevatedItem);
    const bool walking = !m_walkingCreatures.empty();
    const bool reachesOut = hasThingWithFlags(ReachesOut) || elevated || walking;
    const bool tall = hasThingWithFlags(TileThingHasTallThings2);

    const auto render = [&] {
        // The left and top limits are exclusive: with range.left 8, seven columns left is in and
        // eight is out. The right and bottom edge lines count only if something on the tile
        // reaches beyond it.
        if (camera.x - px >= range.left) return false;
        if (dx == range.right && !reachesOut) return false;
        if (camera.y - py >= range.top) return false;
        if (dy == range.bottom && !hasThingWithFlags(ReachesDown) && !elevated && !walking) return false;
        if (dx > range.right) {
            const bool wideAndDisplaced =
                hasThingWithFlags(TileThingHasWideThings) && hasThingWithFlags(TileThingHasDisplacement);
            return (wideAndDisplaced && elevated && dy <= range.bottom) || tall;
        }
        return dy <= range.bottom || tall;
    };
    if (render()) return flags != 0;

    // Outside: the names, bars and light of what still shows there.
    flags &= ~1u;
    // Flags 0x1F on an outside tile with light but no creatures shrink to 0x02, so the result is
    // still true.
    if (!hasThingWithFlags(TileThingHasLight)) flags &= ~2u;
    if (!hasCreatures()) flags &= ~(0x4u | 0x8u | 0x10u);
    return flags != 0;
}

void Tile::drawTexts(Point p)
{
    const bool hasText = m_text && !m_text->getText().empty();
    const int64_t now = g_clock.millis();
    if (m_timerText && now < m_timerEnd) {
        // With both present the timer sits 8 pixels above p and the text 8 below; either one alone
        // is drawn at p.
        if (hasText) p.y -= 8;
        const std::string remaining = fmt::format("{:.1f}", (m_timerEnd - now) * 0.001);
        if (m_timerText->getText() != remaining) m_timerText->setText(remaining);
        m_timerText->drawText(p, Rect(p.x - 64, p.y - 64, 128, 128));
        p.y += 16;
    }
    if (hasText) m_text->drawText(p, Rect(p.x - 64, p.y - 64, 128, 128));
}
