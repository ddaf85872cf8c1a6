/*
 * Registers g_paperdolls with the Lua engine as a singleton class.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerPaperdolls()
{
    g_lua.registerSingletonClass("g_paperdolls");
}

} // namespace clientluafunctions
