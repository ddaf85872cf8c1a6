/*
 * Keeps a map cell's stack in priority order together with what is derived from it: creature
 * indices, flag bits, elevation and stack positions. addThing brings these up to date, so changing
 * m_things without the same steps would leave them stale. Walking creatures are kept in a separate
 * list.
 */
#include "client/tile.h"

#include <algorithm>
#include <cstdlib>

#include "client/creature.h"
#include "client/game.h"
#include "client/gameconfig.h"
#include "client/item.h"
#include "client/localplayer.h"
#include "client/thingtype.h"

void Tile::addThing(const ThingPtr& thing, int /*stackPos*/)
{
    if (!thing) return;
    const int priority = thing->getStackPriority();
    // The thing goes in before the first higher priority, hence after its equals: a new 3 among 0,
    // 3, 5 lands at index 2.
    const auto at = std::find_if(m_things.begin(), m_things.end(),
                                 [&](const ThingPtr& t) { return t->getStackPriority() > priority; });
    m_things.insert(at, thing);
    recomputeThingFlags();
    // Elevation accumulates up to the configured limit: with a limit of 24, 20 + 8 gives 24.
    if (const ThingType* type = thing->getThingType(); type && type->getElevation())
        m_elevation =
            static_cast<uint8_t>(std::min<int>(g_gameConfig.getTileMaxElevation(), m_elevation + type->getElevation()));
    // Insertion shifts the things behind it, so the stack is renumbered, and this is done before
    // setPosition can trigger the position hook.
    for (std::size_t i = 0; i < m_things.size(); ++i) m_things[i]->setStackPos(static_cast<int8_t>(i));
    thing->setPosition(m_position);
}

ItemPtr Tile::getGround() const
{
    if (m_things.empty() || !m_things.front()->isItem()) return nullptr;
    const ThingType* type = m_things.front()->getThingType();
    if (!type || !type->isGround()) return nullptr;
    return std::static_pointer_cast<Item>(m_things.front());
}

uint16_t Tile::getGroundSpeed() const
{
    const ItemPtr ground = getGround();
    if (!ground) return 100;
    const ThingType* type = ground->getThingType();
    return type ? type->getGroundSpeed() : 0;
}

void Tile::addWalkingCreature(const CreaturePtr& creature)
{
    m_walkingCreatures.push_back(creature);
}

// Drops one entry: a creature added twice needs two removals, and one that is not listed is
// ignored.
void Tile::removeWalkingCreature(const CreaturePtr& creature)
{
    const auto it = std::find(m_walkingCreatures.begin(), m_walkingCreatures.end(), creature);
    if (it != m_walkingCreatures.end()) m_walkingCreatures.erase(it);
}

void Tile::recomputeThingFlags()
{
    m_firstCreature = m_lastCreature = -1;
    m_flags = 0;
    for (std::size_t i = 0; i < m_things.size(); ++i) {
        if (!m_things[i]->isCreature()) continue;
        if (m_firstCreature == -1) m_firstCreature = static_cast<int16_t>(i);
        m_lastCreature = static_cast<int16_t>(i);
    }
    for (const auto& thing : m_things) addThingFlags(thing);
}

void Tile::addThingFlags(const ThingPtr& thing)
{
    if (!thing) return;
    if (thing->isCreature()) m_flags |= TileThingCreature;
    if (!thing->isOnBottom()) return;
    const ThingType* type = thing->getThingType();
    if (type->isHookEast()) m_flags |= TileThingHookEast;
    if (type->isHookSouth()) m_flags |= TileThingHookSouth;
}

bool Tile::updateSelection(uint8_t /*selectType*/)
{
    return false;
}

bool Tile::canShoot(int distance) const
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if (!player) return false;
    const Position& p = player->getPosition();
    // A distance of 0 or less means no range limit. The larger axis counts: 3 across and 5 down is
    // out of range at 4.
    if (distance > 0 && std::max(std::abs(m_position.x - p.x), std::abs(m_position.y - p.y)) > distance) return false;
    return m_position.z == p.z;
}
