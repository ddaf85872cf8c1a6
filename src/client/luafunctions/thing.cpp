/*
 * Registers Thing as a script class based on AttachableObject, binding no functions itself.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/thing.h"

namespace clientluafunctions {

void registerThing()
{
    g_lua.registerClass<Thing, AttachableObject>();
}

} // namespace clientluafunctions
