/*
 * Publishes the global satellite map to Lua as g_satelliteMap, so that scripts can load and clear
 * its data and ask which chunks are present.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/map/satellitemap.h"

namespace clientluafunctions {

void registerSatelliteMap()
{
    g_lua.registerSingletonClass("g_satelliteMap");
    const auto bind = luabinder::singleton_binder("g_satelliteMap", &g_satelliteMap);
    bind("loadDirectory", &SatelliteMap::loadDirectory);
    bind("loadFloors", &SatelliteMap::loadFloors);
    bind("clear", &SatelliteMap::clear);
    // The floor and view queries are separate script names, as is the minimap one below, so none
    // stands in for another.
    bind("hasChunksForFloor", &SatelliteMap::hasChunksForFloor);
    bind("hasChunksForView", &SatelliteMap::hasChunksForView);
    bind("hasMinimapChunksForFloor", &SatelliteMap::hasMinimapChunksForFloor);
}

} // namespace clientluafunctions
