/*
 * Publishes the global paperdoll manager to Lua as g_paperdolls, for looking up, adding and
 * removing entries.
 */
#include "client/appearance/paperdoll.h"
#include "client/appearance/paperdollmanager.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerPaperdolls()
{
    g_lua.registerSingletonClass("g_paperdolls");
    const auto bind = luabinder::singleton_binder("g_paperdolls", &g_paperdolls);
    bind("getById", &PaperdollManager::getById);
    // The script name differs from the member's because register is a reserved word in C++ and
    // cannot name a function.
    bind("register", &PaperdollManager::registerPaperdoll);
    bind("remove", &PaperdollManager::remove);
    bind("clear", &PaperdollManager::clear);
}

} // namespace clientluafunctions
