#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerSprites()
{
    g_lua.registerSingletonClass("g_sprites");
}

} // namespace clientluafunctions
