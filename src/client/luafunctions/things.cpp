/*
 * Registers the name g_things with the script engine and binds no functions.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerThings()
{
    g_lua.registerSingletonClass("g_things");
}

} // namespace clientluafunctions
