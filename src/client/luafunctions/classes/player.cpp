/*
 * Makes Player known to scripts as a Creature, adding no functions here.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/player.h"

namespace clientluafunctions {

void registerPlayer()
{
    g_lua.registerClass<Player, Creature>();
}

} // namespace clientluafunctions
