#pragma once

#include <string>
#include <string_view>

#include "framework/stdext/exception.h"

// The Lua engine's error. Building one clears the stack of g_lua.L, so a
// failed call never leaves half of its values behind.
class LuaException : public stdext::exception
{
public:
    // traceLevel below 0 keeps the text as it is (it already carries a
    // traceback); otherwise debug.traceback(error, traceLevel) is appended.
    explicit LuaException(std::string_view error, int traceLevel = -1);

    const char* what() const noexcept override { return m_errorMessage.c_str(); }

protected:
    LuaException() = default;
    void generateLuaErrorMessage(std::string_view error, int traceLevel);

    std::string m_errorMessage;
};

class LuaBadValueCastException : public LuaException
{
public:
    LuaBadValueCastException(std::string_view luaTypeName, std::string_view cppTypeName);
};
