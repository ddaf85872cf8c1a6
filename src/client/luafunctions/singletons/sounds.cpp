#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "framework/sound/soundmanager.h"

namespace clientluafunctions {

void registerSounds()
{
    // The snapshot names client records (the items on the map), so the client adds it.
    g_lua.bindSingletonFunction("g_sounds", "getDebugSnapshot", &SoundManager::getDebugSnapshot, &g_sounds);
}

} // namespace clientluafunctions
