/*
 * Registers the singleton name g_attachedEffects with Lua, binding no functions to it here.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerAttachedEffects()
{
    g_lua.registerSingletonClass("g_attachedEffects");
}

} // namespace clientluafunctions
