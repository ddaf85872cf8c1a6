/*
 * Registers AttachableObject with Lua as a bare class, with no base named and no functions bound
 * here.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/attachableobject.h"

namespace clientluafunctions {

void registerAttachableObject()
{
    g_lua.registerClass<AttachableObject>();
}

} // namespace clientluafunctions
