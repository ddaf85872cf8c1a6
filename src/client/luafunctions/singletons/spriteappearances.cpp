/*
 * Publishes the global sprite appearances object to Lua as g_spriteAppearances, offering two
 * exports to file, one for a sprite and one for the sheet found by a sprite.
 */
#include "client/appearance/spriteappearances.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerSpriteAppearances()
{
    g_lua.registerSingletonClass("g_spriteAppearances");
    const auto bind = luabinder::singleton_binder("g_spriteAppearances", &g_spriteAppearances);
    bind("saveSpriteToFile", &SpriteAppearances::saveSpriteToFile);
    bind("saveSheetToFileBySprite", &SpriteAppearances::saveSheetToFileBySprite);
}

} // namespace clientluafunctions
