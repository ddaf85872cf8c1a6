/*
 * Both constructors compose their text through one generator, which uses g_lua only while a state
 * is open.
 */
#include "luaexception.h"

#include <fmt/format.h>

#include "framework/luaengine/luainterface.h"

LuaException::LuaException(std::string_view error, int traceLevel)
{
    generateLuaErrorMessage(error, traceLevel);
}

// The error view must not rest on a string that only the Lua stack keeps alive: the stack is
// cleared before the text is read.
void LuaException::generateLuaErrorMessage(std::string_view error, int traceLevel)
{
    if (g_lua.L)
        g_lua.clearStack();

    if (traceLevel < 0)
        m_errorMessage = fmt::format("LUA ERROR:\n{}", error);
    else
        m_errorMessage = fmt::format("LUA ERROR: {}", g_lua.L ? g_lua.traceback(error, traceLevel) : std::string(error));
}

// The protected default constructor runs first, so the message is generated just once.
LuaBadValueCastException::LuaBadValueCastException(std::string_view luaTypeName, std::string_view cppTypeName)
{
    generateLuaErrorMessage(fmt::format("attempt to cast a '{}' lua value to '{}'", luaTypeName, cppTypeName), 0);
}
