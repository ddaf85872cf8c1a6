/*
 * Makes Npc known to scripts as a Creature, adding no functions here.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/creature.h"

namespace clientluafunctions {

void registerNpc()
{
    g_lua.registerClass<Npc, Creature>();
}

} // namespace clientluafunctions
