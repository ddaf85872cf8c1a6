/*
 * Makes UIGraph a script class based on UIWidget, with a create function that takes no arguments.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/ui/uigraph.h"

namespace clientluafunctions {

void registerUIGraph()
{
    g_lua.registerClass<UIGraph, UIWidget>();
    g_lua.bindClassStaticFunction<UIGraph>("create", [] { return UIGraph::create(); });
}

} // namespace clientluafunctions
