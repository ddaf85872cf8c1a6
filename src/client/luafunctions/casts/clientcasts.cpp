#include "client/luafunctions/clientcasts.h"

#include "client/appearance/outfit.h"
#include "client/const.h"
#include "client/game/game.h"
#include "framework/luaengine/luacastrules.h"
#include "framework/luaengine/luainterface.h"

namespace {

// The integer rule on a field of the table at an absolute index; a missing key is nil, so 0.
// Three calls into Lua: the read (through the table's metamethods), the number, the pop.
bool integerField(int table, const char* key, int64_t& out)
{
    lua_State* const L = g_lua.L;
    lua_getfield(L, table, key);
    const bool accepted = luaengine::readNumberRule(L, -1, out);
    lua_settop(L, -2);
    return accepted;
}

// The integer rule where a refused value reads as 0 instead of refusing the record.
int64_t integerOrZero(int table, const char* key)
{
    int64_t value = 0;
    if (!integerField(table, key, value)) value = 0;
    return value;
}

} // namespace

bool luavalue_cast(int index, Outfit& outfit)
{
    if (!g_lua.isTable(index)) return false;
    const int table = g_lua.absIndex(index);
    const auto id = [table](const char* key) { return static_cast<uint16_t>(integerOrZero(table, key)); };
    const auto colour = [table](const char* key, uint8_t& held, Color& color) {
        const auto value = static_cast<uint8_t>(integerOrZero(table, key));
        if (value == held) return;
        held = value;
        color = getOutfitColor(value);
    };
    outfit.type = id("type");
    outfit.auxType = id("auxType");
    if (g_game.getFeature(Qel::GamePlayerAddons)) outfit.addons = static_cast<uint8_t>(integerOrZero(table, "addons"));
    colour("head", outfit.head, outfit.headColor);
    colour("body", outfit.body, outfit.bodyColor);
    colour("legs", outfit.legs, outfit.legsColor);
    colour("feet", outfit.feet, outfit.feetColor);
    if (g_game.getFeature(Qel::GamePlayerMounts)) outfit.mount = id("mount");
    if (g_game.getFeature(Qel::GameFamiliars)) outfit.familiar = id("familiar");
    if (g_game.getFeature(Qel::GameOutfitExtension)) {
        outfit.wings = id("wings");
        outfit.effects = id("effects");
        outfit.auras = id("auras");
        g_lua.getField(table, "shaders");
        // Only a string or a number has a text; toString would give other values a name.
        outfit.shader = g_lua.isString(-1) ? g_lua.toString(-1) : std::string();
        g_lua.pop();
    }
    return true;
}

bool luavalue_cast(int index, Position& position)
{
    if (!g_lua.isTable(index)) return false;
    const int table = g_lua.absIndex(index);
    int64_t x, y, z;
    if (!integerField(table, "x", x) || !integerField(table, "y", y) || !integerField(table, "z", z)) return false;
    position = Position(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<uint8_t>(z));
    return true;
}

bool luavalue_cast(int index, Light& light)
{
    if (!g_lua.isTable(index)) return false;
    const int table = g_lua.absIndex(index);
    int64_t color, intensity;
    if (!integerField(table, "color", color) || !integerField(table, "intensity", intensity)) return false;
    light.color = static_cast<uint8_t>(color);
    light.intensity = static_cast<uint8_t>(intensity);
    return true;
}

bool luavalue_cast(int index, std::map<std::string, std::string>& map)
{
    map.clear();
    // toString reads a number key from a copy: converting it in place would break the walk.
    return luaengine::forEachEntry(index, [&map] { map[g_lua.toString(-2)] = g_lua.toString(-1); });
}

bool luavalue_cast(int index, std::map<uint16_t, uint8_t>& map)
{
    map.clear();
    return luaengine::forEachEntry(index, [&map] {
        int64_t key, value;
        if (luaengine::castInteger(-2, key) && luaengine::castInteger(-1, value))
            map[static_cast<uint16_t>(key)] = static_cast<uint8_t>(value);
    });
}
