#include "client/attachableobject.h"
#include "client/creature.h"
#include "client/localplayer.h"
#include "client/luafunctions.h"
#include "client/player.h"
#include "client/thing.h"
#include "framework/luaengine/luainterface.h"

namespace clientluafunctions {

// A session hands its local player to the scripts from the login on ("onCreate"), so
// the player's class chain must exist; the classes' names come with their own API.
void registerSessionClasses()
{
    g_lua.registerClass<AttachableObject>();
    g_lua.registerClass<Thing, AttachableObject>();
    g_lua.registerClass<Creature, Thing>();
    g_lua.registerClass<Player, Creature>();
    g_lua.registerClass<LocalPlayer, Player>();
}

} // namespace clientluafunctions
