/*
 * Registers Effect with Lua as a Thing; create takes no arguments, so a script gives the new
 * effect its id afterwards through setId.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/effect.h"

namespace clientluafunctions {

void registerEffect()
{
    g_lua.registerClass<Effect, Thing>();
    g_lua.bindClassStaticFunction<Effect>("create", [] { return Effect::create(); });
    g_lua.bindClassMemberFunction<Effect>("setId", &Effect::setId);
    g_lua.bindClassMemberFunction<Effect>("setPermanent", &Effect::setPermanent);
    g_lua.bindClassMemberFunction<Effect>("isPermanent", &Effect::isPermanent);
}

} // namespace clientluafunctions
