// How a tile puts itself on screen.

#include <algorithm>

#include "client/map.h"
#include "client/thing.h"
#include "client/thingtype.h"
#include "client/tile.h"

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
