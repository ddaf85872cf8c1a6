/*
 * Registers ProtocolGame with the Lua engine as a subclass of Protocol, then binds its static
 * create and its member function sendExtendedOpcode.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/protocol/protocolgame.h"

namespace clientluafunctions {

void registerProtocolGame()
{
    g_lua.registerClass<ProtocolGame, Protocol>();
    g_lua.bindClassStaticFunction<ProtocolGame>("create", &ProtocolGame::create);
    g_lua.bindClassMemberFunction<ProtocolGame>("sendExtendedOpcode", &ProtocolGame::sendExtendedOpcode);
}

} // namespace clientluafunctions
