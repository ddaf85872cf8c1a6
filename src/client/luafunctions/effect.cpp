/*
 * Exposes effects to scripts as a kind of Thing, adding a create that takes no arguments.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/effect.h"

namespace clientluafunctions {

void registerEffect()
{
    g_lua.registerClass<Effect, Thing>();
    g_lua.bindClassStaticFunction<Effect>("create", [] { return Effect::create(); });
}

} // namespace clientluafunctions
