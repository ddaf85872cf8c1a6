/*
 * Publishes the global minimap to Lua as g_minimap, with functions to clean it and to load or save
 * it as an image or in the klmm form.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/map/minimap.h"

namespace clientluafunctions {

void registerMinimap()
{
    g_lua.registerSingletonClass("g_minimap");
    const auto bind = luabinder::singleton_binder("g_minimap", &g_minimap);
    bind("clean", &Minimap::clean);
    bind("loadImage", &Minimap::loadImage);
    bind("saveImage", &Minimap::saveImage);
    bind("loadKlmm", &Minimap::loadKlmm);
    bind("saveKlmm", &Minimap::saveKlmm);
}

} // namespace clientluafunctions
