#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/attachableobject.h"
#include "client/declarations.h"
#include "framework/core/position.h"

// Summary bits of a tile's things (Tile::addThingFlags).
enum TileThingFlags : uint32_t
{
    TileThingHookEast = 0x8000,
    TileThingHookSouth = 0x10000,
    TileThingCreature = 0x20000,
};

// One cell of the map. Only what the world objects ask of a tile so far: its position, its
// stack of things, the creatures whose walk animation shows them over it, and the flags its
// things leave.
class Tile : public AttachableObject
{
public:
    explicit Tile(const Position& position) : m_position(position) {}

    bool isTile() const override { return true; }

    const Position& getPosition() const { return m_position; }
    const std::vector<ThingPtr>& getThings() const { return m_things; }
    // Grounds first, creatures before the other items; gives the thing the tile's position.
    void addThing(const ThingPtr& thing, int stackPos);
    ItemPtr getGround() const;
    // The ground type's speed: 100 without a ground, 0 when the ground has no type.
    uint16_t getGroundSpeed() const;
    // Pixels by which the things above the elevated ones are raised.
    uint8_t getDrawElevation() const { return m_elevation; }
    bool hasCreatures() const { return hasThingWithFlags(TileThingCreature); }

    const std::vector<CreaturePtr>& getWalkingCreatures() const { return m_walkingCreatures; }
    void addWalkingCreature(const CreaturePtr& creature);
    void removeWalkingCreature(const CreaturePtr& creature);

    // ORs the flags the thing's type leaves on the tile.
    void addThingFlags(const ThingPtr& thing);
    // The flags and creature indices from the stack again; walking creatures do not count.
    void recomputeThingFlags();
    bool hasThingWithFlags(uint32_t flags) const { return (m_flags & flags) != 0; }
    bool updateSelection(uint8_t selectType);
    bool canShoot(int distance) const;

private:
    std::vector<CreaturePtr> m_walkingCreatures;
    std::vector<ThingPtr> m_things;
    uint32_t m_flags{0};
    Position m_position;
    uint8_t m_elevation{0};
    int16_t m_firstCreature{-1};
    int16_t m_lastCreature{-1};
};
