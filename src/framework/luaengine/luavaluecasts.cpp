#include "luavaluecasts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <lua.hpp>

#include "framework/core/logger.h"
#include "framework/luaengine/luacastrules.h"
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
    // Numbers go through the checked truncation: lua_tointeger's plain cast is
    // undefined for NaN, the infinities and values beyond 64 bits.
    return readNumberRule(g_lua.L, index, v);
}

bool castNumber(int index, double& v)
{
    return readNumberRule(g_lua.L, index, v);
}

const LuaObjectPtr* objectHandleAt(int index, bool& accepted)
{
    LuaObject* object = nullptr;
    accepted = readObjectRule(g_lua.L, index, object);
    return object ? &readObjectBlock(g_lua.L, index)->object : nullptr;
}

bool castUnsigned64(int index, uint64_t& v)
{
    // Doubles are whole and exact only up to 2^53; anything else would arrive changed.
    double d;
    if (!castNumber(index, d) || !(d >= 0 && d <= 9007199254740992.0) || d != std::trunc(d)) return false;
    v = static_cast<uint64_t>(d);
    return true;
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
    if (!luaengine::castNumber(index, d)) return false;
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
template <typename T, typename FromTable> bool castTableOrText(int index, T& out, FromTable fromTable)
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

namespace {

bool isIntegerText(std::string_view text)
{
    return text.find_first_not_of("-0123456789") == std::string_view::npos &&
           text.find('-', 1) == std::string_view::npos;
}

bool isNumberText(std::string_view text)
{
    const auto dot = text.find('.');
    return text.find_first_not_of("-0123456789.") == std::string_view::npos &&
           text.find('-', 1) == std::string_view::npos && dot != std::string_view::npos && dot != 0 &&
           dot != text.size() - 1 && text.find('.', dot + 1) == std::string_view::npos;
}

// Pushes the value of one child node: its text as a boolean, integer, number or
// string, a table of its own children, or nil.
void pushNodeValue(const KLMLNodePtr& node)
{
    const std::string& value = node->rawValue();
    if (!value.empty()) {
        if (value == "true" || value == "false") {
            g_lua.pushBoolean(value == "true");
        } else if (isIntegerText(value)) {
            // Read as atol would, kept within 32 bits.
            const long long number = std::strtoll(value.c_str(), nullptr, 10);
            g_lua.pushInteger(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
        } else if (isNumberText(value)) {
            g_lua.pushNumber(std::strtod(value.c_str(), nullptr));
        } else {
            g_lua.pushString(value);
        }
        return;
    }

    const KLMLNodeList children = node->children();
    if (children.empty()) {
        g_lua.pushNil();
        return;
    }
    g_lua.newTable();
    int index = 0;
    bool stored = false;
    for (const auto& child : children) {
        pushNodeValue(child);
        if (g_lua.isNil()) {
            g_lua.pop();
            continue;
        }
        if (child->isUnique())
            g_lua.setField(-2, child->tag());
        else
            g_lua.rawSeti(-2, ++index);
        stored = true;
    }
    if (!stored) {
        g_lua.pop();
        g_lua.pushNil();
    }
}

// A table is no node once it nests deeper than this or holds more entries than this in all (a
// sub-table shared two ways at every level doubles them level by level): the cast raises.
constexpr std::size_t MaxNodeDepth = 64;
constexpr int MaxNodeEntries = 100000;

// The tables from the one cast to the one being read, with the keys that lead to each.
struct NodePath
{
    std::vector<const void*> tables;
    std::vector<std::string> keys;
    int entries{0};

    std::string through(const std::string& key) const
    {
        std::string path;
        for (const std::string& step : keys) path.append(step).append(".");
        return path + key;
    }
};

bool castNode(int index, KLMLNodePtr& node, NodePath& path)
{
    if (!g_lua.isTable(index)) return false;
    const int table = g_lua.absIndex(index);
    path.tables.push_back(lua_topointer(g_lua.L, table));
    node = KLMLNode::create();
    node->setUnique(true);

    g_lua.pushNil();
    while (g_lua.next(table)) {
        if (++path.entries > MaxNodeEntries)
            throw LuaException(
                fmt::format("attempt to cast a table of more than {} entries to a KLML node", MaxNodeEntries), 0);
        // toString works on a copy of the key, so the walk stays valid.
        const std::string name = g_lua.toString(-2);
        if (g_lua.isTable()) {
            if (std::find(path.tables.begin(), path.tables.end(), lua_topointer(g_lua.L, -1)) != path.tables.end())
                throw LuaException(fmt::format("attempt to cast a table that contains itself ('{}') to a KLML node",
                                               path.through(name)),
                                   0);
            if (path.tables.size() > MaxNodeDepth)
                throw LuaException(
                    fmt::format("attempt to cast a table nested more than {} deep to a KLML node", MaxNodeDepth), 0);
            path.keys.push_back(name);
            KLMLNodePtr child;
            castNode(-1, child, path);
            path.keys.pop_back();
            if (name.empty())
                child->setUnique(false);
            else
                child->setTag(name);
            node->addChild(child);
        } else {
            std::string text;
            if (g_lua.isBoolean())
                text = g_lua.toBoolean() ? "true" : "false";
            else
                text = g_lua.toString();
            if (name.empty())
                node->writeIn(text);
            else
                node->writeAt(name, text);
        }
        g_lua.pop();
    }
    path.tables.pop_back();
    return true;
}

} // namespace

int push_luavalue(const KLMLNodePtr& node)
{
    if (!node) {
        g_lua.pushNil();
        return 1;
    }
    g_lua.newTable();
    int index = 0;
    for (const auto& child : node->children()) {
        pushNodeValue(child);
        // A nil value leaves no entry but still uses up its array index.
        if (child->isUnique() && !child->tag().empty())
            g_lua.setField(-2, child->tag());
        else
            g_lua.rawSeti(-2, ++index);
    }
    return 1;
}

bool luavalue_cast(int index, KLMLNodePtr& node)
{
    NodePath path;
    const int top = g_lua.getTop();
    try {
        return castNode(index, node, path);
    } catch (...) {
        // The walk's keys and values stay on the stack no longer than the walk (a LuaException
        // has cleared it already).
        if (g_lua.getTop() > top) lua_settop(g_lua.L, top);
        throw;
    }
}
