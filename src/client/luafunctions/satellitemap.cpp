/*
 * Registers g_satelliteMap as a singleton class and binds no functions to it.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerSatelliteMap()
{
    g_lua.registerSingletonClass("g_satelliteMap");
}

} // namespace clientluafunctions
