/*
 * Makes UIMinimap a script class based on UIWidget, with a create function that takes no
 * arguments.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/ui/uiminimap.h"

namespace clientluafunctions {

void registerUIMinimap()
{
    g_lua.registerClass<UIMinimap, UIWidget>();
    g_lua.bindClassStaticFunction<UIMinimap>("create", [] { return UIMinimap::create(); });
}

} // namespace clientluafunctions
