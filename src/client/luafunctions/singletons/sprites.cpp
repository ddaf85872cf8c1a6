/*
 * Publishes the global sprite manager to Lua as g_sprites, so that scripts can load and unload the
 * sprite file and query its state, signature and count.
 */
#include "client/appearance/spritemanager.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerSprites()
{
    g_lua.registerSingletonClass("g_sprites");
    const auto bind = luabinder::singleton_binder("g_sprites", &g_sprites);
    bind("loadSpr", &SpriteManager::loadSpr);
    bind("unload", &SpriteManager::unload);
    bind("isLoaded", &SpriteManager::isLoaded);
    bind("getSprSignature", &SpriteManager::getSprSignature);
    bind("getSpritesCount", &SpriteManager::getSpritesCount);
}

} // namespace clientluafunctions
