#pragma once

#include <cstdint>

#include "client/attachableobject.h"
#include "framework/core/position.h"

// Summary bits of a tile's things (Tile::addThingFlags).
enum TileThingFlags : uint32_t
{
    TileThingHookEast = 0x8000,
    TileThingHookSouth = 0x10000,
};

// One cell of the map. Only what the world objects ask of a tile so far: its position and
// the flags its things leave.
class Tile : public AttachableObject
{
public:
    explicit Tile(const Position& position) : m_position(position) {}

    bool isTile() const override { return true; }

    const Position& getPosition() const { return m_position; }

    // ORs the flags the thing's type leaves on the tile.
    void addThingFlags(const ThingPtr& thing);
    bool hasThingWithFlags(uint32_t flags) const { return (m_flags & flags) != 0; }

private:
    uint32_t m_flags{0};
    Position m_position;
};
