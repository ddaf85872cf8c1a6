/*
 * Publishes the global sprite manager to Lua as g_sprites, through a local helper that repeats the
 * table name and object.
 */
#include "client/appearance/spritemanager.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerSprites()
{
    g_lua.registerSingletonClass("g_sprites");
    // The member's type is deduced from the argument, so an overloaded member would need a cast
    // here.
    const auto bind = [](std::string_view name, auto member) {
        g_lua.bindSingletonFunction("g_sprites", name, member, &g_sprites);
    };
    bind("loadSpr", &SpriteManager::loadSpr);
    bind("unload", &SpriteManager::unload);
    bind("isLoaded", &SpriteManager::isLoaded);
    bind("getSprSignature", &SpriteManager::getSprSignature);
    bind("getSpritesCount", &SpriteManager::getSpritesCount);
}

} // namespace clientluafunctions
