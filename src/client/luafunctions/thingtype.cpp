#include "client/appearance/thingtype.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerThingType()
{
    g_lua.registerClass<ThingType>();
    g_lua.bindClassStaticFunction<ThingType>("create", [] { return ThingType::create(); });
}

} // namespace clientluafunctions
