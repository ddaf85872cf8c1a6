#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/attachableobject.h"
#include "client/declarations.h"
#include "framework/core/position.h"

// One cell of the map: its stack of things, the creatures whose walk
// animation shows them over it, and the flags that summarise the stack.
class Tile : public AttachableObject
{
public:
    // Flag bits of the summary.
    static constexpr uint32_t HoldsCreature = 0x20000;

    explicit Tile(const Position& position) : m_position(position) {}

    bool isTile() const override { return true; }
    bool isThing() const override { return false; }

    const Position& getPosition() const { return m_position; }
    const std::vector<ThingPtr>& getThings() const { return m_things; }
    // Appends the thing in stack-priority order and gives it the tile's position.
    void addThing(const ThingPtr& thing, int stackPos);
    ItemPtr getGround() const;
    // The ground type's speed: 100 without a ground, 0 when the ground has no type.
    uint16_t getGroundSpeed() const;
    // Pixels by which the things above the elevated ones are raised.
    uint8_t getDrawElevation() const { return m_elevation; }
    bool hasCreatures() const { return (m_flags & HoldsCreature) != 0; }

    const std::vector<CreaturePtr>& getWalkingCreatures() const { return m_walkingCreatures; }
    void addWalkingCreature(const CreaturePtr& creature);
    void removeWalkingCreature(const CreaturePtr& creature);

    void recomputeThingFlags();
    void addThingFlags(const ThingPtr& thing);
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
