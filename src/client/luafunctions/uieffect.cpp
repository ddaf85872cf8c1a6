/*
 * Makes UIEffect a script class based on UIWidget, with a create function that takes no arguments.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/ui/uieffect.h"

namespace clientluafunctions {

void registerUIEffect()
{
    g_lua.registerClass<UIEffect, UIWidget>();
    g_lua.bindClassStaticFunction<UIEffect>("create", [] { return UIEffect::create(); });
}

} // namespace clientluafunctions
