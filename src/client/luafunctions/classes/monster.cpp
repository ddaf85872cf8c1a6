/*
 * Makes Monster known to scripts as a Creature, adding no functions here.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/creature.h"

namespace clientluafunctions {

void registerMonster()
{
    g_lua.registerClass<Monster, Creature>();
}

} // namespace clientluafunctions
