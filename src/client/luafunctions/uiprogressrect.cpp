/*
 * Makes UIProgressRect a script class based on UIWidget, with a create function that takes no
 * arguments.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/ui/uiprogressrect.h"

namespace clientluafunctions {

void registerUIProgressRect()
{
    g_lua.registerClass<UIProgressRect, UIWidget>();
    g_lua.bindClassStaticFunction<UIProgressRect>("create", [] { return UIProgressRect::create(); });
}

} // namespace clientluafunctions
