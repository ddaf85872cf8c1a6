#include "luainterface.h"

#include <chrono>
#include <exception>
#include <functional>
#include <new>

#include <fmt/format.h>
#include <lua.hpp>

#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/luaengine/luaexception.h"
#include "framework/luaengine/luakeptfunction.h"
#include "framework/luaengine/luaobject.h"
#include "framework/stdext/time.h"

// Protected calls into Lua and native functions called from Lua: the error
// handler, error texts, and the native-function userdata.

int LuaInterface::safeCall(int numArgs, int numRets)
{
    lua_State* const state = L;
    const int previousTop = getTop();
    const int handlerIndex = previousTop - numArgs;

    luaengine::pushKeptFunction(state, &LuaInterface::luaErrorHandler);
    insert(handlerIndex);
    const int status = lua_pcall(state, numArgs, LUA_MULTRET, handlerIndex);
    // Native functions restore L on every exit; this also covers a Lua error
    // that unwound past one of them.
    L = state;
    ++m_changeCount;
    remove(handlerIndex);

    if (status != 0) {
        const std::string error = popString();
        g_logger.error("Lua exception: {}", error);
        throw LuaException(error, -1);
    }

    int rets = getTop() - (previousTop - numArgs - 1);
    if (numRets != -1) {
        for (; rets < numRets; ++rets) pushNil();
        if (rets > numRets) {
            pop(rets - numRets);
            rets = numRets;
        }
    }
    return rets;
}

int LuaInterface::signalCall(int numArgs, int numRets)
{
    int rets = 0;
    try {
        const int functionIndex = -numArgs - 1;
        if (isFunction(functionIndex)) {
            rets = safeCall(numArgs, -1);
            if (numRets != -1 && rets != numRets)
                throw LuaException("function call didn't return the expected number of results", 0);
        } else if (isTable(functionIndex)) {
            const int table = absIndex(functionIndex);
            bool done = false;
            pushNil();
            while (nextHandler(table)) {
                if (!isFunction()) throw LuaException("attempt to call a non function", 0);
                for (int i = 1; i <= numArgs; ++i) pushValue(table + i);
                const int count = safeCall(numArgs, -1);
                if (count == 1) {
                    done = toBoolean();
                    pop();
                    if (done) {
                        pop(); // the key: the walk ends here
                        break;
                    }
                } else if (count > 1) {
                    throw LuaException("function call didn't return the expected number of results", 0);
                }
            }
            pop(numArgs + 1);
            if (numRets == -1 || numRets == 1) {
                pushBoolean(done);
                rets = 1;
            }
        } else if (isNil(functionIndex)) {
            pop(numArgs + 1);
        } else {
            throw LuaException("attempt to call a non function value", 0);
        }
    } catch (const stdext::exception& e) {
        // A script error was logged by safeCall already; this line says the call was abandoned.
        g_logger.error("Protected lua call failed: {}", e.what());
        rets = 0;
    }

    if (numRets != -1) {
        for (; rets < numRets; ++rets) pushNil();
    }
    return rets;
}

namespace {

int nextEntry(lua_State* L)
{
    // Stack: table, key.
    return lua_next(L, 1) ? 2 : 0;
}

} // namespace

bool LuaInterface::nextHandler(int table)
{
    luaengine::pushKeptFunction(L, &nextEntry);
    pushValue(table);
    pushValue(-3);
    if (lua_pcall(L, 2, 2, 0) != 0) throw LuaException(popString(), 0);
    // Stack: key, next key, value; two nils at the end.
    remove(-3);
    if (!isNil(-2)) return true;
    pop(2);
    return false;
}

bool LuaInterface::pushGlobalField(std::string_view global, std::string_view field)
{
    pushString(global);
    pushString(field);
    return lookUpProtected(&LuaInterface::luaGetGlobalField, 2);
}

bool LuaInterface::pushField(std::string_view field)
{
    pushValue(-1);
    pushString(field);
    return lookUpProtected(&LuaInterface::luaGetField, 2);
}

bool LuaInterface::lookUpProtected(int (*lookUp)(lua_State*), int numArgs)
{
    lua_State* const state = L;
    const int base = getTop() - numArgs;
    luaengine::pushKeptFunction(state, lookUp);
    insert(base + 1);
    luaengine::pushKeptFunction(state, &LuaInterface::luaErrorHandler);
    insert(base + 1);
    const int status = lua_pcall(state, numArgs, 1, base + 1);
    L = state;
    remove(base + 1);
    if (status == 0) return true;
    g_logger.error("Lua exception: {}", popString());
    return false;
}

namespace {

// Whether the value at index has a metatable, whose metamethods may run Lua code.
bool mayRunLua(lua_State* L, int index)
{
    if (!lua_getmetatable(L, index)) return false;
    lua_pop(L, 1);
    return true;
}

} // namespace

int LuaInterface::luaGetGlobalField(lua_State* L)
{
    // Stack: global name, field name. Event raises pass here every time: a plain _G and global
    // table run no Lua code, so a kept look-up answer stays.
    const bool strictGlobals = mayRunLua(L, LUA_GLOBALSINDEX);
    lua_pushvalue(L, 1);
    lua_gettable(L, LUA_GLOBALSINDEX);
    // A global that is not a table has no fields to raise.
    if (!lua_istable(L, -1)) {
        if (strictGlobals) ++g_lua.m_changeCount;
        lua_pushnil(L);
        return 1;
    }
    const bool ranLua = strictGlobals || mayRunLua(L, -1);
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    if (ranLua) ++g_lua.m_changeCount;
    return 1;
}

int LuaInterface::luaGetField(lua_State* L)
{
    // Stack: value, field name. An object's read runs the class's Lua __index.
    lua_gettable(L, 1);
    ++g_lua.m_changeCount;
    return 1;
}

bool LuaInterface::isCallAllowed(std::string_view global, std::string_view field)
{
    if (isOnLuaThread()) return true;
    g_logger.warning("CallGlobalField({}, {}) is being called outside the context of the lua call.", global, field);
    return false;
}

namespace {
int64_t steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

LuaCallTimer::LuaCallTimer(std::string_view global, std::string_view field) noexcept
    : m_start(g_stats.isPaused() ? -1 : steadyNanos()), m_global(global), m_field(field)
{
}

LuaCallTimer::LuaCallTimer(const LuaObject& object, std::string_view field) noexcept
    : m_start(g_stats.isPaused() ? -1 : steadyNanos()), m_object(&object), m_field(field)
{
}

LuaCallTimer::~LuaCallTimer()
{
    if (m_start < 0) return;
    try {
        TimingRecord record;
        record.elapsed = (steadyNanos() - m_start) / 1000;
        record.name = m_object ? m_object->getClassName() : std::string(m_global);
        record.name += ':';
        record.name += m_field;
        g_stats.addTimer(Stats::Callbacks, std::move(record));
    } catch (...) {
        // Out of memory for the record's name: the call itself is not affected.
    }
}

// Native functions.

void LuaInterface::pushCppFunction(const LuaCppFunction& function)
{
    auto** block = static_cast<LuaCppFunction**>(newUserdata(sizeof(LuaCppFunction*)));
    *block = nullptr;
    newTable();
    lua_pushcfunction(L, &LuaInterface::luaCollectCppFunction);
    setField(-2, "__gc");
    setMetatable(-2);
    *block = new LuaCppFunction(function);
    lua_pushcclosure(L, &LuaInterface::luaCallCppFunction, 1);
}

int LuaInterface::luaCallCppFunction(lua_State* L)
{
    // Nothing with a destructor lives in this frame: lua_error leaves it by a long jump.
    const int results = g_lua.callCppFunction(L);
    if (results < 0) return lua_error(L);
    return results;
}

int LuaInterface::callCppFunction(lua_State* state) noexcept
{
    auto* const* block = static_cast<LuaCppFunction* const*>(lua_touserdata(state, lua_upvalueindex(1)));
    return runNative(state, [block](LuaInterface* lua) {
        if (!block || !*block) throw std::bad_function_call();
        return (**block)(lua);
    });
}

void LuaInterface::unwindTo(int base) noexcept
{
    if (getTop() <= base) return;
    if (std::current_exception()) {
        lua_settop(L, base);
        return;
    }
    // A Lua error: its value, on top, goes on from the first slot above base.
    if (getTop() > base + 1) {
        lua_replace(L, base + 1);
        lua_settop(L, base + 1);
    }
}

void LuaInterface::pushCurrentNativeError(lua_State* state) noexcept
{
    // A Lua error raised inside the native call (a metamethod run by a cast) unwinds as a
    // foreign exception, which has no exception_ptr; its value is on top of the stack and
    // goes on to the script unchanged.
    if (!std::current_exception()) {
        if (lua_gettop(state) == 0) {
            // Its value was lost on the way: the script still gets an error.
            pushCppError(state, "", "Unknown C++ exception");
            return;
        }
        lua_insert(state, 1);
        lua_settop(state, 1);
        return;
    }
    try {
        throw;
    } catch (const stdext::exception& e) {
        pushCppError(state, "C++ call failed: ", e.what());
    } catch (const std::exception& e) {
        pushCppError(state, "C++ std::exception: ", e.what());
    } catch (...) {
        pushCppError(state, "", "Unknown C++ exception");
    }
}

void LuaInterface::pushCppError(lua_State* state, std::string_view prefix, std::string_view message)
{
    try {
        L = state;
        clearStack();
        const std::string text = fmt::format("{}{}", prefix, traceback(message, 0));
        pushString(text);
    } catch (...) {
        // Out of memory while formatting: the bare message still reaches the script.
        clearStack();
        pushString(message);
    }
}

int LuaInterface::luaCollectCppFunction(lua_State* L)
{
    lua_State* const previous = g_lua.L;
    g_lua.L = L;
    auto** block = static_cast<LuaCppFunction**>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    if (block) {
        LuaCppFunction* function = *block;
        *block = nullptr;
        delete function;
    }
    g_lua.L = previous;
    return 0;
}

int LuaInterface::luaErrorHandler(lua_State* L)
{
    lua_State* const previous = g_lua.L;
    g_lua.L = L;
    std::size_t length = 0;
    const char* error =
        lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER ? lua_tolstring(L, -1, &length) : "";
    const std::string_view message(error, length);
    if (message.find("stack traceback:") == std::string_view::npos) {
        // debug.traceback(message, 1) replaces the message. Raw reads: a strict _G would raise
        // here for a missing debug and lose the message.
        lua_pushliteral(L, "debug");
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (lua_istable(L, -1)) {
            lua_pushliteral(L, "traceback");
            lua_rawget(L, -2);
            if (lua_isfunction(L, -1)) {
                lua_pushlstring(L, message.data(), message.size());
                lua_pushinteger(L, 1);
                lua_call(L, 2, 1);
                lua_remove(L, -2);
                g_lua.L = previous;
                return 1;
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        lua_pushlstring(L, message.data(), message.size());
        g_lua.L = previous;
        return 1;
    }
    lua_pushlstring(L, message.data(), message.size());
    g_lua.L = previous;
    return 1;
}
