/*
 * Makes Container known to scripts, with no base class and no functions.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/container.h"

namespace clientluafunctions {

void registerContainer()
{
    g_lua.registerClass<Container>();
}

} // namespace clientluafunctions
