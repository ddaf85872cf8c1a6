/*
 * Makes UIItem a script class based on UIWidget, with a create function that takes no arguments.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/ui/uiitem.h"

namespace clientluafunctions {

void registerUIItem()
{
    g_lua.registerClass<UIItem, UIWidget>();
    g_lua.bindClassStaticFunction<UIItem>("create", [] { return UIItem::create(); });
}

} // namespace clientluafunctions
