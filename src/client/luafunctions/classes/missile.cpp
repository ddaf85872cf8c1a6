/*
 * Exposes missiles to scripts as a kind of Thing, with a no-argument create and with setId bound
 * again for the derived class.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/missile.h"

namespace clientluafunctions {

void registerMissile()
{
    g_lua.registerClass<Missile, Thing>();
    g_lua.bindClassStaticFunction<Missile>("create", [] { return Missile::create(); });
    g_lua.bindClassMemberFunction<Missile>("setId", &Missile::setId);
    g_lua.bindClassMemberFunction<Missile>("setPath", &Missile::setPath);
}

} // namespace clientluafunctions
