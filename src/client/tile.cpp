#include "client/tile.h"

#include "client/thing.h"

void Tile::addThingFlags(const ThingPtr& thing)
{
    if (!thing || !thing->isOnBottom()) return;
    const ThingType* type = thing->getThingType();
    if (type->isHookEast()) m_flags |= TileThingHookEast;
    if (type->isHookSouth()) m_flags |= TileThingHookSouth;
}
