#pragma once

#include <cstdint>

#include "client/declarations.h"
#include "framework/core/position.h"

// What the minimap remembers of one tile.
struct MinimapTile
{
    uint8_t flags{0};
    uint8_t color{255};
    uint8_t speed{10};
};

// The minimap's records of the tiles the client has seen. The map tells it of
// every item entering or leaving a tile; the record blocks come with the
// minimap work, and until then every position reads the default record.
class Minimap
{
public:
    // A null tile marks the position as not walkable.
    void updateTile(const Position&, const TilePtr&) {}
    const MinimapTile& getTile(const Position&) const { return m_defaultTile; }

private:
    MinimapTile m_defaultTile;
};

extern Minimap g_minimap;
