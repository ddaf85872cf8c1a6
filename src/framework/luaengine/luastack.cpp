/*
 * Lets native code work on the Lua stack through one shared state, L, so values pass between calls
 * by position and callers balance their own pushes and pops. Named access through getField and
 * setField also moves m_changeCount, while raw access leaves it alone. References park values in
 * the registry: ref pops one, getRef pushes it back and unref frees the slot.
 */
#include "luainterface.h"

#include <cstring>

#include <lua.hpp>

// Stack operations: thin wrappers over the Lua C API on L.

namespace {

// lua_getfield and lua_setfield need terminated keys; short keys are copied
// onto the stack instead of into a heap string.
class TerminatedKey
{
public:
    explicit TerminatedKey(std::string_view key)
    {
        // Strictly less, as the terminator needs a byte: 63 characters still fit the buffer, 64 go
        // to m_long.
        if (key.size() < sizeof(m_buffer)) {
            std::memcpy(m_buffer, key.data(), key.size());
            m_buffer[key.size()] = '\0';
        } else {
            m_long.assign(key);
        }
    }
    // A key in m_long has at least 64 characters, so an empty m_long means the buffer, also for an
    // empty key.
    const char* c_str() const { return m_long.empty() ? m_buffer : m_long.c_str(); }

private:
    char m_buffer[64];
    std::string m_long;
};

} // namespace

int LuaInterface::getTop()
{
    return lua_gettop(L);
}
void LuaInterface::clearStack()
{
    lua_settop(L, 0);
}
void LuaInterface::pop(int n)
{
    // pop(2) sets the top to -3, just below the two removed values; zero or less leaves the stack
    // alone.
    if (n > 0) lua_settop(L, -n - 1);
}
void LuaInterface::insert(int index)
{
    lua_insert(L, index);
}
void LuaInterface::remove(int index)
{
    lua_remove(L, index);
}
bool LuaInterface::next(int index)
{
    // Takes the key on top and leaves the next key and its value, or nothing at the end, so a loop
    // pops just the value.
    return lua_next(L, index) != 0;
}

void LuaInterface::pushNil()
{
    lua_pushnil(L);
}
void LuaInterface::pushBoolean(bool v)
{
    lua_pushboolean(L, v);
}
void LuaInterface::pushInteger(int64_t v)
{
    lua_pushinteger(L, static_cast<lua_Integer>(v));
}
void LuaInterface::pushNumber(double v)
{
    lua_pushnumber(L, v);
}
void LuaInterface::pushString(std::string_view v)
{
    lua_pushlstring(L, v.data(), v.size());
}
void LuaInterface::pushValue(int index)
{
    lua_pushvalue(L, index);
}
void LuaInterface::pushThread()
{
    lua_pushthread(L);
}
void LuaInterface::pushLightUserdata(void* pointer)
{
    lua_pushlightuserdata(L, pointer);
}

void LuaInterface::createTable(int narr, int nrec)
{
    lua_createtable(L, narr, nrec);
}
// A metamethod may run Lua code on the way (luaobjectindex.cpp).
void LuaInterface::getField(int index, std::string_view key)
{
    lua_getfield(L, index, TerminatedKey(key).c_str());
    // Counted after the call, so that answers kept before a metamethod ran are stale once it
    // returns.
    ++m_changeCount;
}
void LuaInterface::setField(int index, std::string_view key)
{
    lua_setfield(L, index, TerminatedKey(key).c_str());
    ++m_changeCount;
}
void LuaInterface::getGlobal(std::string_view key)
{
    getField(LUA_GLOBALSINDEX, key);
}
void LuaInterface::setGlobal(std::string_view key)
{
    setField(LUA_GLOBALSINDEX, key);
}
void LuaInterface::rawGet(int index)
{
    lua_rawget(L, index);
}
void LuaInterface::rawSet(int index)
{
    lua_rawset(L, index);
}
void LuaInterface::rawGeti(int index, int n)
{
    lua_rawgeti(L, index, n);
}
void LuaInterface::rawSeti(int index, int n)
{
    lua_rawseti(L, index, n);
}
bool LuaInterface::getMetatable(int index)
{
    return lua_getmetatable(L, index) != 0;
}
void LuaInterface::setMetatable(int index)
{
    lua_setmetatable(L, index);
}
void LuaInterface::getRef(int ref)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
}
int LuaInterface::ref()
{
    // References waiting for a late release go first, so that their slots can serve the new one.
    if (m_lateRefs.load(std::memory_order_acquire)) [[unlikely]]
        releaseLateRefs();
    return luaL_ref(L, LUA_REGISTRYINDEX);
}
void LuaInterface::unref(int ref)
{
    // luaL_ref answers nil with a negative reference that has no slot to free, and without a state
    // there is no registry.
    if (ref >= 0 && L) luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

bool LuaInterface::isNil(int index)
{
    return lua_isnil(L, index);
}
bool LuaInterface::isBoolean(int index)
{
    return lua_isboolean(L, index);
}
bool LuaInterface::isNumber(int index)
{
    return lua_isnumber(L, index) != 0;
}
bool LuaInterface::isString(int index)
{
    return lua_isstring(L, index) != 0;
}
bool LuaInterface::isTable(int index)
{
    return lua_istable(L, index);
}
bool LuaInterface::isFunction(int index)
{
    return lua_isfunction(L, index);
}
bool LuaInterface::isCFunction(int index)
{
    return lua_iscfunction(L, index) != 0;
}
bool LuaInterface::isUserdata(int index)
{
    return lua_isuserdata(L, index) != 0;
}
bool LuaInterface::isLightUserdata(int index)
{
    return lua_islightuserdata(L, index);
}

bool LuaInterface::toBoolean(int index)
{
    return lua_toboolean(L, index) != 0;
}
int64_t LuaInterface::toInteger(int index)
{
    return lua_tointeger(L, index);
}
double LuaInterface::toNumber(int index)
{
    return lua_tonumber(L, index);
}

std::string LuaInterface::toString(int index)
{
    switch (lua_type(L, index)) {
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return std::string(text, length);
    }
    case LUA_TNUMBER: {
        // lua_tolstring turns a number into a string in place; work on a copy
        // so that a table walk's key stays a number.
        lua_pushvalue(L, index);
        std::size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        std::string result(text, length);
        lua_pop(L, 1);
        return result;
    }
    default:
        return {};
    }
}

// The view points into Lua's own string, so it holds only while that value stays reachable. Unlike
// toString, this turns a number into a string in its slot, so it must not be used on the key of a
// table walk.
std::string_view LuaInterface::toStringView(int index)
{
    if (!lua_isstring(L, index)) return {};
    std::size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return {text, length};
}

void* LuaInterface::toUserdata(int index)
{
    return lua_touserdata(L, index);
}
void* LuaInterface::newUserdata(std::size_t size)
{
    return lua_newuserdata(L, size);
}

bool LuaInterface::popBoolean()
{
    const bool v = toBoolean();
    pop();
    return v;
}
int64_t LuaInterface::popInteger()
{
    const int64_t v = toInteger();
    pop();
    return v;
}
double LuaInterface::popNumber()
{
    const double v = toNumber();
    pop();
    return v;
}
std::string LuaInterface::popString()
{
    // Copied before the pop, after which Lua may collect the string.
    std::string v = toString();
    pop();
    return v;
}

std::string LuaInterface::typeName(int index)
{
    return lua_typename(L, lua_type(L, index));
}

// Turns an index relative to the top into one that later pushes don't shift: with five values, -2
// becomes 5 - 2 + 1 = 4. Positive and pseudo-indices already stay put.
int LuaInterface::absIndex(int index)
{
    if (index > 0 || index <= LUA_REGISTRYINDEX) return index;
    return lua_gettop(L) + index + 1;
}
