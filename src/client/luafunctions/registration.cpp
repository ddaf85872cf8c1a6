#include <string>
#include <string_view>

#include <lua.hpp>

#include "client/client.h"
#include "client/luafunctions/luafunctions.h"
#include "framework/core/logger.h"
#include "framework/luaengine/luainterface.h"

void Client::registerLuaFunctions()
{
    using namespace clientluafunctions;
    registerThings();
    registerSprites();
    registerSpriteAppearances();
    registerViewportEdge();
    registerMap();
    registerMinimap();
    registerSatelliteMap();
    registerGame();
    registerGameConfig();
    registerClient();
    registerAttachedEffects();
    registerPaperdolls();
    registerGlobalHelpers();

    registerProtocolGame();
    registerContainer();
    registerAttachableObject();
    registerThing();
    registerCreature();
    registerThingType();
    registerItem();
    registerEffect();
    registerMissile();
    registerAttachedEffect();
    registerPaperdoll();
    registerStaticText();
    registerAnimatedText();
    registerPlayer();
    registerNpc();
    registerMonster();
    registerLocalPlayer();
    registerTile();
    registerUIItem();
    registerUIEffect();
    registerUIMissile();
    registerUISprite();
    registerUICreature();
    registerUIMap();
    registerSounds();
    registerUIMinimap();
    registerUIProgressRect();
    registerUIGraph();
    registerUIMapAnchorLayout();

    // A gap shows now, at start-up, rather than as the fatal end of the first push.
    checkClasses();
}

namespace clientluafunctions {

void registerSessionClasses()
{
    registerContainer();
    registerAttachableObject();
    registerThing();
    registerCreature();
    registerItem();
    registerEffect();
    registerMissile();
    registerAttachedEffect();
    registerPaperdoll();
    registerStaticText();
    registerAnimatedText();
    registerPlayer();
    registerNpc();
    registerMonster();
    registerLocalPlayer();
    registerTile();
}

namespace {

// The classes as scripts know them.
constexpr std::string_view ClientClasses[] = {
    "ProtocolGame", "Container", "AttachableObject", "Thing",   "Creature",   "ThingType", "Item",
    "Effect",       "Missile",   "AttachedEffect",   "Paperdoll", "StaticText", "AnimatedText", "Player",
    "Npc",          "Monster",   "LocalPlayer",      "Tile",    "UIItem",     "UIEffect",  "UIMissile",
    "UISprite",     "UICreature", "UIMap",           "UIMinimap", "UIProgressRect", "UIGraph", "UIMapAnchorLayout",
};

// Deeper than any class tree: a longer chain loops.
constexpr int MaxBaseDepth = 64;

// Whether the chain of base links from the class table meets LuaObject's table.
bool reachesLuaObject(lua_State* L, const std::string& name)
{
    lua_getglobal(L, "LuaObject");
    const int root = lua_gettop(L);
    lua_getglobal(L, name.c_str());
    bool reached = false;
    for (int depth = 0; depth < MaxBaseDepth && lua_istable(L, -1) && lua_istable(L, root); ++depth) {
        if (lua_rawequal(L, -1, root)) {
            reached = true;
            break;
        }
        if (!lua_getmetatable(L, -1)) break;
        lua_pushstring(L, "__index");
        lua_rawget(L, -2);
        lua_replace(L, -3);
        lua_pop(L, 1);
    }
    lua_settop(L, root - 1);
    return reached;
}

bool isGlobalTable(lua_State* L, const std::string& name)
{
    lua_getglobal(L, name.c_str());
    const bool table = lua_istable(L, -1);
    lua_pop(L, 1);
    return table;
}

// Why scripts could not use the class; null when they can.
const char* classGap(lua_State* L, std::string_view className)
{
    const std::string name(className);
    if (!isGlobalTable(L, name)) return "no class table";
    if (!isGlobalTable(L, name + "_fieldmethods")) return "no field methods table";
    if (!isGlobalTable(L, name + "_mt")) return "no metatable";
    if (!reachesLuaObject(L, name)) return "its base chain does not reach LuaObject";
    return nullptr;
}

} // namespace

bool checkClasses()
{
    bool complete = true;
    for (const std::string_view name : ClientClasses) {
        if (const char* gap = classGap(g_lua.L, name)) {
            g_logger.error("Lua class '{}' cannot be used by scripts: {}", name, gap);
            complete = false;
        }
    }
    return complete;
}

} // namespace clientluafunctions
