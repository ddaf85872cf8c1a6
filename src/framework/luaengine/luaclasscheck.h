#pragma once

// Whether scripts can use a class that LuaInterface::registerClass made: the three global tables
// it builds and the base links that lead to LuaObject. The check reads those tables as the engine
// lays them out, so that knowledge stays here. Include it from a .cpp only: it brings lua.hpp.

#include <string>
#include <string_view>

#include <lua.hpp>

namespace luaengine {

namespace classcheck {

// Deeper than any class tree: a longer chain loops.
constexpr int MaxBaseDepth = 64;

// Whether the chain of base links from the class table meets LuaObject's table.
inline bool reachesLuaObject(lua_State* L, const std::string& name)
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

inline bool isGlobalTable(lua_State* L, const std::string& name)
{
    lua_getglobal(L, name.c_str());
    const bool table = lua_istable(L, -1);
    lua_pop(L, 1);
    return table;
}

} // namespace classcheck

// Why scripts could not use the class; null when they can.
inline const char* luaClassGap(lua_State* L, std::string_view className)
{
    const std::string name(className);
    if (!classcheck::isGlobalTable(L, name)) return "no class table";
    if (!classcheck::isGlobalTable(L, name + "_fieldmethods")) return "no field methods table";
    if (!classcheck::isGlobalTable(L, name + "_mt")) return "no metatable";
    if (!classcheck::reachesLuaObject(L, name)) return "its base chain does not reach LuaObject";
    return nullptr;
}

} // namespace luaengine
