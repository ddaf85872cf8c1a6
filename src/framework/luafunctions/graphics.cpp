#include "framework/graphics/graphics.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"

namespace luafunctions {

void registerGraphics()
{
    g_lua.registerSingletonClass("g_graphics");
    g_lua.bindSingletonFunction("g_graphics", "getViewportSize", &Graphics::getViewportSize, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getVendor", &Graphics::getVendor, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getRenderer", &Graphics::getRenderer, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getVersion", &Graphics::getVersion, &g_graphics);
}

} // namespace luafunctions
