#pragma once

// Conversions between native values and Lua values on g_lua.L.
//  push_luavalue(value) pushes and returns the number of values pushed;
//  luavalue_cast(index, out) reads the value at index and says whether it was acceptable.

#include <climits>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/core/color.h"
#include "framework/core/position.h"
#include "framework/klml/klmlnode.h"
#include "framework/luaengine/luaexception.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luaobject.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

// bool: any value casts, nil and false give false.
int push_luavalue(bool b);
bool luavalue_cast(int index, bool& b);

// Numbers.
namespace luaengine {
// Integer rule: lua_tointeger, accepted when non-zero, a number, a numeric string or nil.
bool castInteger(int index, int64_t& v);
// Number rule: lua_tonumber, accepted the same way.
bool castNumber(int index, double& v);
// Truncation toward zero into 64 bits; false for NaN, the infinities and
// values outside the signed 64-bit range.
inline bool truncateToInt64(double v, int64_t& out)
{
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return false;
    out = static_cast<int64_t>(v);
    return true;
}
// Whole numbers from 0 to 2^53 only.
bool castUnsigned64(int index, uint64_t& v);
} // namespace luaengine

template <typename T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) int push_luavalue(T v)
{
    if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>))
        g_lua.pushInteger(v);
    else
        g_lua.pushNumber(static_cast<double>(v)); // uint32 stays positive; 64 bits are exact up to 2^53
    return 1;
}

template <typename T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) bool luavalue_cast(int index, T& out)
{
    if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>)) {
        int64_t v;
        if (!luaengine::castInteger(index, v)) return false;
        out = static_cast<T>(v);
    } else if constexpr (sizeof(T) == 8 && std::is_unsigned_v<T>) {
        uint64_t v;
        if (!luaengine::castUnsigned64(index, v)) return false;
        out = static_cast<T>(v);
    } else {
        double d;
        int64_t v;
        if (!luaengine::castNumber(index, d) || !luaengine::truncateToInt64(d, v)) return false;
        out = static_cast<T>(v);
    }
    return true;
}

int push_luavalue(float v);
int push_luavalue(double v);
bool luavalue_cast(int index, float& v);
bool luavalue_cast(int index, double& v);

// Enumerations cross as integers, cut to the width of the enumeration.
template <typename T>
requires std::is_enum_v<T>
int push_luavalue(T v)
{
    g_lua.pushInteger(static_cast<int64_t>(v));
    return 1;
}

template <typename T>
requires std::is_enum_v<T>
bool luavalue_cast(int index, T& out)
{
    int64_t v;
    if (!luaengine::castInteger(index, v)) return false;
    out = static_cast<T>(static_cast<std::underlying_type_t<T>>(v));
    return true;
}

// Strings: every value casts; strings and numbers give their text, anything else "".
int push_luavalue(std::string_view s);
int push_luavalue(const std::string& s);
int push_luavalue(const char* s);
bool luavalue_cast(int index, std::string& s);
// A view ends at the first zero byte and points into the Lua string.
bool luavalue_cast(int index, std::string_view& s);

// Colours cross as {r, g, b, a} tables of 0..255; nil casts to white and a
// colour text is accepted when it is read whole.
int push_luavalue(const Color& color);
bool luavalue_cast(int index, Color& color);

// Geometry: {x, y}, {width, height} and {x, y, width, height} tables, or their
// text forms; nil gives (0, 0) and the invalid rectangle.
int push_luavalue(const Point& point);
bool luavalue_cast(int index, Point& point);
int push_luavalue(const Size& size);
bool luavalue_cast(int index, Size& size);
int push_luavalue(const Rect& rect);
bool luavalue_cast(int index, Rect& rect);

// {x, y, z}, or nil for the invalid position (65535, 65535, 255).
int push_luavalue(const Position& position);

// KLML nodes cross as tables: unique tagged children by tag, the others as an array.
int push_luavalue(const KLMLNodePtr& node);
bool luavalue_cast(int index, KLMLNodePtr& node);

// Objects.
template <typename T>
requires std::is_base_of_v<LuaObject, T>
int push_luavalue(const std::shared_ptr<T>& object)
{
    if (!object) {
        g_lua.pushNil();
        return 1;
    }
    g_lua.pushObject(object);
    return 1;
}

namespace luaengine {
// The object of the object userdata at index as the handle its block holds (null when the
// block was emptied); accepted is false for a value that is neither such a userdata nor nil.
const LuaObjectPtr* objectHandleAt(int index, bool& accepted);

// The object as a T, or null when it is not one. The offset of T within each dynamic class
// is kept, so a class seen before costs no dynamic_cast (Lua runs on one thread).
template <typename T> T* objectAs(LuaObject* object)
{
    if constexpr (std::is_same_v<T, LuaObject>) {
        return object;
    } else {
        constexpr std::ptrdiff_t NotAT = PTRDIFF_MIN;
        struct Seen
        {
            const std::type_info* type{nullptr};
            std::ptrdiff_t offset{NotAT};
        };
        static Seen seen[4];
        static unsigned nextSlot = 0;
        const std::type_info* const type = &typeid(*object);
        for (const Seen& entry : seen) {
            if (entry.type != type) continue;
            if (entry.offset == NotAT) return nullptr;
            return reinterpret_cast<T*>(reinterpret_cast<char*>(object) + entry.offset);
        }
        T* const cast = dynamic_cast<T*>(object);
        seen[nextSlot++ % 4] = {type, cast ? reinterpret_cast<char*>(cast) - reinterpret_cast<char*>(object) : NotAT};
        return cast;
    }
}
} // namespace luaengine

// An object userdata of another class gives an empty handle; nil gives an
// empty handle; a userdata that is not one of our objects fails.
template <typename T>
requires std::is_base_of_v<LuaObject, T>
bool luavalue_cast(int index, std::shared_ptr<T>& object)
{
    bool accepted = false;
    const LuaObjectPtr* const handle = luaengine::objectHandleAt(index, accepted);
    T* const cast = handle && *handle ? luaengine::objectAs<T>(handle->get()) : nullptr;
    if (cast)
        object = std::shared_ptr<T>(*handle, cast);
    else
        object.reset();
    return accepted;
}

// Callables: a Lua function is kept through a weak reference only, so the
// script must hold its own reference to it.
namespace luaengine {
[[noreturn]] void throwExpiredFunction();
void logCallbackFailure(const LuaException& e);
} // namespace luaengine

template <typename Ret, typename... Args> bool luavalue_cast(int index, std::function<Ret(Args...)>& function)
{
    if (g_lua.isFunction(index)) {
        g_lua.pushValue(index);
        const int functionRef = g_lua.weakRef();
        function = [functionRef](Args... args) -> Ret {
            if (g_lua.L) {
                try {
                    g_lua.getWeakRef(functionRef);
                    if (!g_lua.isFunction()) luaengine::throwExpiredFunction();
                    const int numArgs = g_lua.pushArguments(args...);
                    // A Lua error is logged by safeCall and then once more below, as
                    // the callback's failure; it never reaches the native caller.
                    const int numRets = g_lua.safeCall(numArgs, -1);
                    if constexpr (std::is_void_v<Ret>) {
                        g_lua.pop(numRets);
                        return;
                    } else {
                        Ret result{};
                        if (numRets > 0) result = g_lua.castValue<Ret>(-numRets);
                        g_lua.pop(numRets);
                        return result;
                    }
                } catch (const LuaException& e) {
                    luaengine::logCallbackFailure(e);
                }
            }
            if constexpr (!std::is_void_v<Ret>) return Ret{};
        };
        return true;
    }
    if (g_lua.isNil(index)) {
        function = nullptr;
        return true;
    }
    return false;
}

// Tuples: as a result, each element is its own value.
template <typename... T> int push_luavalue(const std::tuple<T...>& tuple)
{
    return std::apply([](const auto&... values) { return g_lua.pushArguments(values...); }, tuple);
}

// Declared ahead of the element pusher so that a list of lists or of maps finds them: std
// containers of plain values bring no namespace of ours for argument-dependent lookup.
template <typename T> int push_luavalue(const std::vector<T>& v);
template <typename T> int push_luavalue(const std::deque<T>& v);
template <typename K, typename V> int push_luavalue(const std::map<K, V>& m);
template <typename K, typename V> int push_luavalue(const std::unordered_map<K, V>& m);
template <typename K, typename V> int push_luavalue(const absl::flat_hash_map<K, V>& m);

namespace luaengine {
template <typename T> struct is_tuple : std::false_type
{
};
template <typename... T> struct is_tuple<std::tuple<T...>> : std::true_type
{
};

// An element of a container: a tuple becomes an array table of its elements.
template <typename T> void pushElement(const T& value)
{
    if constexpr (is_tuple<T>::value) {
        g_lua.createTable(std::tuple_size_v<T>, 0);
        int i = 0;
        std::apply([&i](const auto&... values) { ((pushElement(values), g_lua.rawSeti(-2, ++i)), ...); }, value);
    } else {
        push_luavalue(value);
    }
}

template <typename C> int pushArray(const C& container)
{
    g_lua.createTable(static_cast<int>(container.size()), 0);
    int i = 0;
    for (const auto& value : container) {
        pushElement(value);
        g_lua.rawSeti(-2, ++i);
    }
    return 1;
}

// A key that pushes as nil (the invalid position) has no place in a table: its entry is
// skipped, where a raw set would raise "table index is nil" out of the caller.
template <typename M> int pushMap(const M& map)
{
    g_lua.newTable();
    for (const auto& [key, value] : map) {
        pushElement(key);
        if (g_lua.isNil()) {
            g_lua.pop();
            continue;
        }
        pushElement(value);
        g_lua.rawSet(-3);
    }
    return 1;
}

// Walks a table; values the element cast refuses are skipped.
template <typename C> bool castArray(int index, C& container)
{
    if (!g_lua.isTable(index)) return false;
    const int table = g_lua.absIndex(index);
    container.clear();
    g_lua.pushNil();
    while (g_lua.next(table)) {
        typename C::value_type value;
        if (luavalue_cast(-1, value)) container.push_back(std::move(value));
        g_lua.pop();
    }
    return true;
}
} // namespace luaengine

template <typename T> int push_luavalue(const std::vector<T>& v)
{
    return luaengine::pushArray(v);
}
template <typename T> int push_luavalue(const std::deque<T>& v)
{
    return luaengine::pushArray(v);
}
template <typename T> bool luavalue_cast(int index, std::vector<T>& v)
{
    return luaengine::castArray(index, v);
}
template <typename T> bool luavalue_cast(int index, std::deque<T>& v)
{
    return luaengine::castArray(index, v);
}

template <typename K, typename V> int push_luavalue(const std::map<K, V>& m)
{
    return luaengine::pushMap(m);
}
template <typename K, typename V> int push_luavalue(const std::unordered_map<K, V>& m)
{
    return luaengine::pushMap(m);
}
template <typename K, typename V> int push_luavalue(const absl::flat_hash_map<K, V>& m)
{
    return luaengine::pushMap(m);
}

// Members of LuaInterface and LuaObject that need the conversions above.

template <typename... T> int LuaInterface::pushArguments(const T&... args)
{
    int count = 0;
    ((count += push_luavalue(args)), ...);
    return count;
}

template <typename T> T LuaInterface::castValue(int index)
{
    T value{};
    if (!luavalue_cast(index, value)) throw LuaBadValueCastException(typeName(index), demangle_type<T>());
    return value;
}

template <typename T> T LuaInterface::popValue()
{
    T value = castValue<T>(-1);
    pop();
    return value;
}

template <typename... T>
int LuaInterface::luaCallGlobalField(std::string_view global, std::string_view field, const T&... args)
{
    const LuaCallTimer timer(global, field);
    if (!pushGlobalField(global, field)) return 0;
    if (isNil()) {
        pop();
        return 0;
    }
    const int base = getTop() - 1;
    try {
        const int numArgs = pushArguments(args...);
        return signalCall(numArgs, -1);
    } catch (...) {
        // An argument that could not be pushed (or an error signalCall lets through) leaves
        // neither the handler nor the arguments pushed so far; a Lua error keeps its value.
        unwindTo(base);
        throw;
    }
}

template <typename R, typename... T>
R LuaInterface::callGlobalField(std::string_view global, std::string_view field, const T&... args)
{
    static_assert(std::is_void_v<R> || std::is_same_v<R, bool> || std::is_same_v<R, LuaObjectPtr>);
    if (!isCallAllowed(global, field)) {
        if constexpr (std::is_void_v<R>)
            return;
        else
            return R{};
    }
    const int count = luaCallGlobalField(global, field, args...);
    if constexpr (std::is_void_v<R>) {
        if (count > 0) pop(count);
    } else if constexpr (std::is_same_v<R, LuaObjectPtr>) {
        if (count <= 0) return nullptr;
        LuaObjectPtr object = toObjectPtr(-count);
        pop(count);
        return object;
    } else {
        if (count <= 0) return false;
        const bool result = toBoolean(-1);
        pop(count);
        return result;
    }
}

template <typename T> void LuaObject::setLuaField(std::string_view key, const T& value)
{
    push_luavalue(value);
    luaSetField(key);
}
