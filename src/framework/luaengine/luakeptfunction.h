#pragma once

// Native functions the engine pushes around its own protected calls (an error handler, a look-up).
// lua_pushcfunction makes a new closure each time, garbage that every script call and slow read
// left for the collector; the closure made once per state and kept in its registry is pushed
// instead. Include it from a .cpp only: it brings lua.hpp.

#include <lua.hpp>

namespace luaengine {

inline void pushKeptFunction(lua_State* L, lua_CFunction function)
{
    // Keyed by the function's address: the registry belongs to the state, and so goes with it.
    void* const key = reinterpret_cast<void*>(function);
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isfunction(L, -1)) [[likely]]
        return;
    lua_pop(L, 1);
    lua_pushcfunction(L, function);
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

} // namespace luaengine
