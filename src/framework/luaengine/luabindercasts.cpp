#include "luabindercasts.h"

bool luavalue_cast(int index, std::set<std::string>& set)
{
    set.clear();
    return luaengine::forEachEntry(index, [&set] { set.insert(g_lua.toString(-1)); });
}

bool luavalue_cast(int index, std::unordered_map<std::string, std::string>& map)
{
    map.clear();
    // toString reads a numeric key from a copy, so the walk's key stays a number.
    return luaengine::forEachEntry(index, [&map] { map[g_lua.toString(-2)] = g_lua.toString(-1); });
}

int push_luavalue(const Platform::Device& device)
{
    g_lua.createTable(0, 2);
    g_lua.pushInteger(device.type);
    g_lua.setField(-2, "type");
    g_lua.pushInteger(device.os);
    g_lua.setField(-2, "os");
    return 1;
}
