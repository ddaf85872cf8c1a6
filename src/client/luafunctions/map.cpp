/*
 * Registers g_map with the Lua engine as a singleton class.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerMap()
{
    g_lua.registerSingletonClass("g_map");
}

} // namespace clientluafunctions
