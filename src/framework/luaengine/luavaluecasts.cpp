#include "luavaluecasts.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "framework/core/logger.h"

int push_luavalue(bool b)
{
    g_lua.pushBoolean(b);
    return 1;
}

bool luavalue_cast(int index, bool& b)
{
    b = g_lua.toBoolean(index);
    return true;
}

namespace luaengine {

bool castInteger(int index, int64_t& v)
{
    v = g_lua.toInteger(index);
    return v != 0 || g_lua.isNumber(index) || g_lua.isNil(index);
}

bool castNumber(int index, double& v)
{
    v = g_lua.toNumber(index);
    return v != 0 || g_lua.isNumber(index) || g_lua.isNil(index);
}

int64_t truncateToInt64(double v)
{
    // A plain cast of a double outside the 64-bit range is undefined.
    if (std::isnan(v))
        return 0;
    if (v >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (v < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

[[noreturn]] void throwExpiredFunction()
{
    throw LuaException(
        "attempt to call an expired lua function from C++,did you forget to hold a reference for that function?", 0);
}

void logCallbackFailure(const LuaException& e)
{
    g_logger.error("Lua function callback failed: {}", e.what());
}

} // namespace luaengine

int push_luavalue(float v)
{
    g_lua.pushNumber(static_cast<double>(v));
    return 1;
}

int push_luavalue(double v)
{
    g_lua.pushNumber(v);
    return 1;
}

bool luavalue_cast(int index, float& v)
{
    double d;
    if (!luaengine::castNumber(index, d))
        return false;
    v = static_cast<float>(d);
    return true;
}

bool luavalue_cast(int index, double& v)
{
    return luaengine::castNumber(index, v);
}

int push_luavalue(std::string_view s)
{
    g_lua.pushString(s);
    return 1;
}

int push_luavalue(const std::string& s)
{
    g_lua.pushString(s);
    return 1;
}

int push_luavalue(const char* s)
{
    g_lua.pushString(s ? std::string_view(s) : std::string_view());
    return 1;
}

bool luavalue_cast(int index, std::string& s)
{
    s = g_lua.toString(index);
    return true;
}

bool luavalue_cast(int index, std::string_view& s)
{
    const std::string_view text = g_lua.toStringView(index);
    // Lua strings are always terminated, so strlen stays inside the string.
    s = text.empty() ? std::string_view() : std::string_view(text.data(), std::strlen(text.data()));
    return true;
}
