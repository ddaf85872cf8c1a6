#pragma once

// Script callbacks stored in an object's own fields: obj.onOpen = function(self, ...) end.
// Include this header where callLuaField is raised.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luaobject.h"
#include "framework/luaengine/luavaluecasts.h"

namespace luaengine {

// Logs the thread warning; false.
bool refuseFieldCall(std::string_view field);

// False, after logging the thread warning, when the caller may not enter Lua. Inline: every raised
// event asks it, and the game protocol before each record.
inline bool fieldCallAllowed(std::string_view field)
{
    // Before the engine starts or after it closed there is no script to call.
    if (!g_lua.L) return false;
    if (LuaInterface::isOnLuaThread()) [[likely]]
        return true;
    return refuseFieldCall(field);
}
void warnFieldCallDuringConstruction(const LuaObject& object);

} // namespace luaengine

// -1: nothing was called (the field is nil, or no shared handle owns the
// object). Otherwise the number of results left on the stack for the caller.
template <typename... T> int LuaObject::luaCallLuaField(std::string_view field, const T&... args)
{
    if (!luaengine::fieldCallAllowed(field)) return 0;

    // Held for the whole call, so that the script cannot destroy the object under us.
    const LuaObjectPtr self = weak_from_this().lock();
    if (!self) {
        luaengine::warnFieldCallDuringConstruction(*this);
        return -1;
    }

    const LuaCallTimer timer(*this, field);
    const int base = g_lua.getTop();
    // A read that raised (and was logged) tried something: the callback cache does not write the
    // field off.
    const int pushed = g_lua.pushFieldCall(self, field);
    if (pushed < 1) return pushed;
    try {
        const int numArgs = 1 + g_lua.pushArguments(args...);
        return g_lua.signalCall(numArgs, -1);
    } catch (...) {
        // An argument that could not be pushed leaves neither the handler nor the object; a Lua
        // error keeps its value.
        g_lua.unwindTo(base);
        throw;
    }
}

template <typename R, typename... T> R LuaObject::callLuaField(std::string_view field, const T&... args)
{
    static_assert(std::is_void_v<R> || std::is_same_v<R, bool> || std::is_same_v<R, std::string>);
    if constexpr (std::is_void_v<R>) {
        // Refused before the cache is touched: the cache has no lock.
        if (!luaengine::fieldCallAllowed(field)) return;
        const std::optional<bool> cached = m_callbackCache.find(field);
        const bool known = cached.has_value();
        if (known && !*cached) return;
        const int rets = luaCallLuaField(field, args...);
        if (rets > 0) g_lua.pop(rets);
        if (!known) m_callbackCache.insert_or_assign(field, rets >= 0);
    } else {
        const int rets = luaCallLuaField(field, args...);
        if (rets < 1) return R{};
        R result;
        if constexpr (std::is_same_v<R, bool>)
            result = g_lua.toBoolean(-1);
        else
            result = g_lua.toString(-1);
        g_lua.pop(rets);
        return result;
    }
}
