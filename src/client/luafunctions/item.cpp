/*
 * Exposes items to scripts as a kind of Thing; create is bound directly, so scripts supply its
 * arguments.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/item.h"

namespace clientluafunctions {

void registerItem()
{
    g_lua.registerClass<Item, Thing>();
    g_lua.bindClassStaticFunction<Item>("create", &Item::create);
}

} // namespace clientluafunctions
