/*
 * Exposes the client's effect and missile opacity settings to scripts as functions of the global
 * g_client, each bound to the one C++ object.
 */
#include "client/client.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerClient()
{
    g_lua.registerSingletonClass("g_client");
    // Needs no capture because g_lua and g_client are globals; the auto parameter lets one helper
    // take members of differing signatures.
    const auto bind = [](std::string_view name, auto member) {
        g_lua.bindSingletonFunction("g_client", name, member, &g_client);
    };
    bind("setEffectAlpha", &Client::setEffectAlpha);
    bind("setOwnSpellEffectAlpha", &Client::setOwnSpellEffectAlpha);
    bind("setOtherPlayerSpellEffectAlpha", &Client::setOtherPlayerSpellEffectAlpha);
    bind("setCreatureSpellEffectAlpha", &Client::setCreatureSpellEffectAlpha);
    bind("setBossAreaCreatureEffectAlpha", &Client::setBossAreaCreatureEffectAlpha);
    bind("setMissileAlpha", &Client::setMissileAlpha);
}

} // namespace clientluafunctions
