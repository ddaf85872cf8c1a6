/*
 * Makes UIMissile a script class based on UIWidget, with a create function that takes no
 * arguments.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/ui/uimissile.h"

namespace clientluafunctions {

void registerUIMissile()
{
    g_lua.registerClass<UIMissile, UIWidget>();
    g_lua.bindClassStaticFunction<UIMissile>("create", [] { return UIMissile::create(); });
}

} // namespace clientluafunctions
