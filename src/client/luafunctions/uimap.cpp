/*
 * Makes UIMap a script class based on UIWidget, with a create function that takes no arguments.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/ui/uimap.h"

namespace clientluafunctions {

void registerUIMap()
{
    g_lua.registerClass<UIMap, UIWidget>();
    g_lua.bindClassStaticFunction<UIMap>("create", [] { return UIMap::create(); });
}

} // namespace clientluafunctions
