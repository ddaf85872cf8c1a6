/*
 * Registers the name g_spriteAppearances with the script engine and binds no functions.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerSpriteAppearances()
{
    g_lua.registerSingletonClass("g_spriteAppearances");
}

} // namespace clientluafunctions
