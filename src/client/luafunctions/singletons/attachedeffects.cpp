/*
 * Lets scripts reach the one attached effect manager through g_attachedEffects: the class is
 * registered first, then five manager methods are bound to it.
 */
#include "client/appearance/attachedeffect.h"
#include "client/appearance/attachedeffectmanager.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerAttachedEffects()
{
    g_lua.registerSingletonClass("g_attachedEffects");
    const auto bind = luabinder::singleton_binder("g_attachedEffects", &g_attachedEffects);
    // The string is the scripts' name; renaming the member alone leaves scripts working.
    bind("getById", &AttachedEffectManager::getById);
    bind("registerByThing", &AttachedEffectManager::registerByThing);
    bind("registerByImage", &AttachedEffectManager::registerByImage);
    bind("remove", &AttachedEffectManager::remove);
    bind("clear", &AttachedEffectManager::clear);
}

} // namespace clientluafunctions
