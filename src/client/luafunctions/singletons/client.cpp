/*
 * Gives scripts the g_client table, whose functions set the opacity of effects and missiles on the
 * one Client object.
 */
#include "client/client.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerClient()
{
    g_lua.registerSingletonClass("g_client");
    const auto bind = luabinder::singleton_binder("g_client", &g_client);
    // Setters alone are bound here, so a script that needs the current value must keep it itself.
    bind("setEffectAlpha", &Client::setEffectAlpha);
    bind("setOwnSpellEffectAlpha", &Client::setOwnSpellEffectAlpha);
    bind("setOtherPlayerSpellEffectAlpha", &Client::setOtherPlayerSpellEffectAlpha);
    bind("setCreatureSpellEffectAlpha", &Client::setCreatureSpellEffectAlpha);
    bind("setBossAreaCreatureEffectAlpha", &Client::setBossAreaCreatureEffectAlpha);
    bind("setMissileAlpha", &Client::setMissileAlpha);
}

} // namespace clientluafunctions
