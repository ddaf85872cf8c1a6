#include "client/appearance/attachedeffect.h"
#include "client/appearance/paperdoll.h"
#include "client/luafunctions/luafunctions.h"
#include "client/map/tile.h"
#include "client/world/animatedtext.h"
#include "client/world/attachableobject.h"
#include "client/world/container.h"
#include "client/world/creature.h"
#include "client/world/effect.h"
#include "client/world/item.h"
#include "client/world/localplayer.h"
#include "client/world/missile.h"
#include "client/world/player.h"
#include "client/world/statictext.h"
#include "client/world/thing.h"
#include "framework/luaengine/luainterface.h"

namespace clientluafunctions {

// A session hands its world objects to the scripts (the local player's "onCreate" at the
// login, items, containers and creatures in the server's messages), and pushing an object
// of a class the scripts do not know ends the program: every such class must exist. Their
// names come with their own API.
void registerSessionClasses()
{
    g_lua.registerClass<AttachableObject>();
    g_lua.registerClass<Thing, AttachableObject>();
    g_lua.registerClass<Item, Thing>();
    g_lua.registerClass<Effect, Thing>();
    g_lua.registerClass<Missile, Thing>();
    g_lua.registerClass<Creature, Thing>();
    g_lua.registerClass<Npc, Creature>();
    g_lua.registerClass<Monster, Creature>();
    g_lua.registerClass<Player, Creature>();
    g_lua.registerClass<LocalPlayer, Player>();
    g_lua.registerClass<Tile, AttachableObject>();
    g_lua.registerClass<Container>();
    g_lua.registerClass<StaticText>();
    g_lua.registerClass<AnimatedText>();
    g_lua.registerClass<AttachedEffect>();
    g_lua.registerClass<Paperdoll>();
}

} // namespace clientluafunctions
