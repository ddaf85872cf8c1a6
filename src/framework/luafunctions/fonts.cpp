/*
 * Publishes the font manager to Lua as the table g_fonts, with script calls for clearing,
 * importing and looking up fonts going straight to the shared g_fonts object, without any
 * adaptation of arguments or results.
 */
#include "framework/graphics/text/fontmanager.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"

namespace luafunctions {

void registerFonts()
{
    g_lua.registerSingletonClass("g_fonts");
    g_lua.bindSingletonFunction("g_fonts", "clearFonts", &FontManager::clearFonts, &g_fonts);
    g_lua.bindSingletonFunction("g_fonts", "importFont", &FontManager::importFont, &g_fonts);
    g_lua.bindSingletonFunction("g_fonts", "importFontWithSize", &FontManager::importFontWithSize, &g_fonts);
    g_lua.bindSingletonFunction("g_fonts", "fontExists", &FontManager::fontExists, &g_fonts);
}

} // namespace luafunctions
