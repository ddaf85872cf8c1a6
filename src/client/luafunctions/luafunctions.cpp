/*
 * Binds the client's script API in one fixed sequence, started by Client::registerLuaFunctions,
 * with sounds bound after the session classes.
 */
#include "client/luafunctions/luafunctions.h"

#include "client/client.h"

namespace clientluafunctions {

void registerAll()
{
    registerGame();
    registerGameConfig();
    registerClient();
    registerProtocolGame();
    registerSessionClasses();
    registerSounds();
}

} // namespace clientluafunctions

void Client::registerLuaFunctions()
{
    clientluafunctions::registerAll();
}
