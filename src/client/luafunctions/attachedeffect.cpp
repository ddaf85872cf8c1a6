/*
 * Registers AttachedEffect with Lua and binds only create, as a class function that needs no
 * existing effect.
 */
#include "client/appearance/attachedeffect.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerAttachedEffect()
{
    g_lua.registerClass<AttachedEffect>();
    g_lua.bindClassStaticFunction<AttachedEffect>("create", &AttachedEffect::create);
}

} // namespace clientluafunctions
