/*
 * Registers UIMapAnchorLayout with UIAnchorLayout as its base and binds no functions of its own.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/ui/uiminimap.h"

namespace clientluafunctions {

void registerUIMapAnchorLayout()
{
    g_lua.registerClass<UIMapAnchorLayout, UIAnchorLayout>();
}

} // namespace clientluafunctions
