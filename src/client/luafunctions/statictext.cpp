/*
 * Makes StaticText a script class whose one function here, create, returns a new object without
 * taking arguments.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/statictext.h"

namespace clientluafunctions {

void registerStaticText()
{
    g_lua.registerClass<StaticText>();
    g_lua.bindClassStaticFunction<StaticText>("create", [] { return StaticText::create(); });
}

} // namespace clientluafunctions
