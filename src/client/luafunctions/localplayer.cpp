/*
 * Makes LocalPlayer known to scripts as a Player, adding no functions here.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/localplayer.h"

namespace clientluafunctions {

void registerLocalPlayer()
{
    g_lua.registerClass<LocalPlayer, Player>();
}

} // namespace clientluafunctions
