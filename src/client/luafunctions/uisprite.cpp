/*
 * Makes UISprite a script class based on UIWidget, with a create function that takes no arguments.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/ui/uisprite.h"

namespace clientluafunctions {

void registerUISprite()
{
    g_lua.registerClass<UISprite, UIWidget>();
    g_lua.bindClassStaticFunction<UISprite>("create", [] { return UISprite::create(); });
}

} // namespace clientluafunctions
