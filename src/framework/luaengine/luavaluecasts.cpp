#include "luavaluecasts.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "framework/core/logger.h"
#include "framework/stdext/cast.h"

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

namespace {

int fieldInteger(int table, std::string_view key)
{
    g_lua.getField(table, key);
    const auto v = static_cast<int>(g_lua.toInteger());
    g_lua.pop();
    return v;
}

void setIntegerField(std::string_view key, int64_t v)
{
    g_lua.pushInteger(v);
    g_lua.setField(-2, key);
}

// A table read by fromTable, nil as the default value (white for colours, the
// invalid rectangle), or a string read whole by the type's text form.
template<typename T, typename FromTable>
bool castTableOrText(int index, T& out, FromTable fromTable)
{
    if (g_lua.isTable(index)) {
        out = fromTable(g_lua.absIndex(index));
        return true;
    }
    if (g_lua.isNil(index)) {
        out = T();
        return true;
    }
    return g_lua.isString(index) && stdext::cast(g_lua.toString(index), out);
}

} // namespace

int push_luavalue(const Color& color)
{
    g_lua.createTable(0, 4);
    setIntegerField("r", static_cast<int>(color.rF() * 255.0f) & 0xff);
    setIntegerField("g", static_cast<int>(color.gF() * 255.0f) & 0xff);
    setIntegerField("b", static_cast<int>(color.bF() * 255.0f) & 0xff);
    setIntegerField("a", static_cast<int>(color.aF() * 255.0f) & 0xff);
    return 1;
}

bool luavalue_cast(int index, Color& color)
{
    return castTableOrText(index, color, [](int table) {
        return Color(fieldInteger(table, "r") & 0xff, fieldInteger(table, "g") & 0xff, fieldInteger(table, "b") & 0xff,
                     fieldInteger(table, "a") & 0xff);
    });
}

int push_luavalue(const Point& point)
{
    g_lua.createTable(0, 2);
    setIntegerField("x", point.x);
    setIntegerField("y", point.y);
    return 1;
}

bool luavalue_cast(int index, Point& point)
{
    return castTableOrText(index, point,
                           [](int table) { return Point(fieldInteger(table, "x"), fieldInteger(table, "y")); });
}

int push_luavalue(const Size& size)
{
    g_lua.createTable(0, 2);
    setIntegerField("width", size.width());
    setIntegerField("height", size.height());
    return 1;
}

bool luavalue_cast(int index, Size& size)
{
    return castTableOrText(index, size,
                           [](int table) { return Size(fieldInteger(table, "width"), fieldInteger(table, "height")); });
}

int push_luavalue(const Rect& rect)
{
    g_lua.createTable(0, 4);
    setIntegerField("x", rect.x());
    setIntegerField("y", rect.y());
    setIntegerField("width", rect.width());
    setIntegerField("height", rect.height());
    return 1;
}

bool luavalue_cast(int index, Rect& rect)
{
    return castTableOrText(index, rect, [](int table) {
        return Rect(fieldInteger(table, "x"), fieldInteger(table, "y"), fieldInteger(table, "width"),
                    fieldInteger(table, "height"));
    });
}

int push_luavalue(const Position& position)
{
    if (position.x == 65535 && position.y == 65535 && position.z == 255) {
        g_lua.pushNil();
        return 1;
    }
    g_lua.createTable(0, 3);
    setIntegerField("x", position.x);
    setIntegerField("y", position.y);
    setIntegerField("z", position.z);
    return 1;
}
