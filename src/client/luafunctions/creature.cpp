/*
 * Exposes creatures to scripts as a kind of Thing, and the base for monsters, npcs and players,
 * with a no-argument create.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/creature.h"

namespace clientluafunctions {

void registerCreature()
{
    g_lua.registerClass<Creature, Thing>();
    g_lua.bindClassStaticFunction<Creature>("create", [] { return Creature::create(); });
}

} // namespace clientluafunctions
