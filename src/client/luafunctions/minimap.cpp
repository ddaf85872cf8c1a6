/*
 * Registers g_minimap with the Lua engine as a singleton class.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerMinimap()
{
    g_lua.registerSingletonClass("g_minimap");
}

} // namespace clientluafunctions
