/*
 * Makes UICreature a script class based on UIWidget, with a create function that takes no
 * arguments.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/ui/uicreature.h"

namespace clientluafunctions {

void registerUICreature()
{
    g_lua.registerClass<UICreature, UIWidget>();
    g_lua.bindClassStaticFunction<UICreature>("create", [] { return UICreature::create(); });
}

} // namespace clientluafunctions
