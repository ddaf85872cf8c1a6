/*
 * Registers the Paperdoll class, without a base class, with the Lua engine.
 */
#include "client/appearance/paperdoll.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerPaperdoll()
{
    g_lua.registerClass<Paperdoll>();
}

} // namespace clientluafunctions
