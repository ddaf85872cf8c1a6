/*
 * Exposes the game protocol to scripts as a Protocol, with a no-argument create and the call that
 * sends an extended opcode.
 */
#include "client/protocol/protocolgame.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerProtocolGame()
{
    g_lua.registerClass<ProtocolGame, Protocol>();
    g_lua.bindClassStaticFunction<ProtocolGame>("create", [] { return ProtocolGame::create(); });
    g_lua.bindClassMemberFunction<ProtocolGame>("sendExtendedOpcode", &ProtocolGame::sendExtendedOpcode);
}

} // namespace clientluafunctions
